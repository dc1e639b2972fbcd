// The system calls the program makes, and the few the class library makes besides, in one place.
// Each hands its work to a backend (windows.cpp); only what the program relies on is here.
#pragma once

#include "windef.h"

#include <QByteArray>
#include <QString>

#include <string>

class QMenu;
class QWidget;

// A window the calls can address: a form of the class library, or its application's taskbar
// button.
struct HWND__ {
    virtual ~HWND__() = default;
    virtual void ShowCmd(int nCmdShow) = 0;
    virtual void BringToFront() = 0;
    virtual void Dispatch(TMessage &Message) { Message.Result = 0; }
    // The popup menu that handling the message would open, found without opening it; null if none.
    virtual QMenu *MenuOpenedBy(TMessage &) { return nullptr; }
};

// ---- the program's calls

// Shows or hides a window. For the application's handle this is the taskbar button.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL SetForegroundWindow(HWND hWnd);
// Where the pointer is; while a click on the tray icon is being delivered, where the desktop says
// that click was, since the pointer may be elsewhere (or, on Wayland, unknown) by then.
BOOL GetCursorPos(POINT *lpPoint);
// Loads an icon resource by name, case-insensitively; cx and cy of 0 mean its own size.
HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
BOOL DestroyIcon(HICON hIcon);
BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATA *lpData);
BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);
void SetSoundOptions(const SOUNDOPTIONS &options);
void GetLocalTime(SYSTEMTIME *lpSystemTime);
void Sleep(DWORD dwMilliseconds);
// A modal box with the text and caption (UTF-8); returns the button chosen.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Replaces the file so that it always holds either its old or its new text; see desktop/files.h.
// Returns false with error set to the file's name and the system's reason.
bool ReplaceFile(const std::string &path, const std::string &text, std::string &error);

// ---- what the class library asks of the desktop

// The bytes of the program's resource of that name (case-insensitive), or a null array.
QByteArray ReadResourceBytes(const QString &name);
// Gives the window the program's icon (MAINICON) at every size the program has, for its title bar
// and the task switcher.
void SetProgramIcon(QWidget *window);
// Whether the window manager can be asked to keep a window out of the taskbar (X11 only).
bool CanSkipTaskbar();
// Keeps the window out of the taskbar or lets it back in; does nothing unless CanSkipTaskbar().
void SetSkipTaskbar(QWidget *window, bool skip);
// Whether there is a notification area for Shell_NotifyIconA to put an icon in.
bool HasNotificationArea();
// Whether there is a display at all: without one the program runs on unseen.
bool HasDisplay();
