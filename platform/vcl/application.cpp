#include "clock.h"
#include "dialogs.h"
#include "icons.h"
#include "resources.h"
#include "sound.h"
#include "tray.h"
#include "vcl.h"
#include "x11.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>

TApplication *Application = nullptr;
HINSTANCE HInstance = reinterpret_cast<HINSTANCE>(&HInstance);

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    DestroyComponents();
    if (Application == this)
        Application = nullptr;
}

// Kept apart from Qt's display name, which Qt would add to every window's caption.
String TApplication::Title() const {
    return title_;
}
void TApplication::SetTitle(const String &title) {
    title_ = title;
}

void TApplication::Minimize() {
    if (minimized_)
        return;
    minimized_ = true;
    if (OnMinimize)
        OnMinimize(this);
}

void TApplication::Restore() {
    if (!minimized_) {
        // Asked again while its window is open: the window comes to the front.
        if (mainForm_ && mainForm_->Visible())
            mainForm_->BringToFront();
        return;
    }
    minimized_ = false;
    if (OnRestore)
        OnRestore(this);
}

void TApplication::Run() {
    if (terminated_)
        return;
    if (ShowMainForm && mainForm_)
        mainForm_->SetVisible(true);
    QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    // exit(), not quit(): quit() first asks every window to close, and the form refuses.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::MessageBox(const String &Text, const String &Caption, int Flags) {
    return Backend<MessageBoxes>::Get().Show(Text, Caption, UINT(Flags));
}

void TApplication::ShowException(const Exception *E) {
    MessageBox(E->Message, Title(), MB_OK | MB_ICONERROR);
}

void TApplication::ShowCmd(int nCmdShow) {
    inTaskbar_ = nCmdShow != SW_HIDE;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto *form = dynamic_cast<TForm *>(Components(i)); form && form->Visible())
            SetSkipTaskbar(form, !inTaskbar_);
}

// ---- system calls

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    if (!hWnd)
        return FALSE;
    hWnd->ShowCmd(nCmdShow);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) {
    if (!hWnd)
        return FALSE;
    hWnd->BringToFront();
    return TRUE;
}

BOOL GetCursorPos(POINT *lpPoint) {
    const QPoint p = ClickPosition().value_or(QCursor::pos());
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return TRUE;
}

HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT) {
    if (hInst != HInstance || type != IMAGE_ICON || !name)
        return nullptr;
    if (cx <= 0 || cy <= 0) {
        // The default size: every size the program has, for the desktop to choose from.
        QIcon icon = ReadIcon(QString::fromLatin1(name));
        return icon.isNull() ? nullptr : new HICON__{icon};
    }
    const QPixmap picture = ReadPicture(QString::fromLatin1(name));
    if (picture.isNull())
        return nullptr;
    return new HICON__{QIcon(picture.scaled(cx, cy))};
}

BOOL DestroyIcon(HICON hIcon) {
    delete hIcon;
    return TRUE;
}

TIcon::~TIcon() {
    DestroyIcon(handle_);
}

void TIcon::SetHandle(HICON handle) {
    if (handle != handle_)
        DestroyIcon(handle_);
    handle_ = handle;
}

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATA *lpData) {
    return lpData && Backend<NotificationArea>::Get().Notify(dwMessage, *lpData);
}

BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound) {
    return Backend<SoundPlayer>::Get().Play(pszSound, hmod, fdwSound);
}

void SetSoundOptions(const SOUNDOPTIONS &options) {
    Backend<SoundPlayer>::Get().SetOptions(options);
}

void GetLocalTime(SYSTEMTIME *lpSystemTime) {
    *lpSystemTime = Backend<Clock>::Get().LocalTime();
}

void Sleep(DWORD dwMilliseconds) {
    Backend<Clock>::Get().Sleep(dwMilliseconds);
}
