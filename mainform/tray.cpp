// The program's presence in the notification area, and the window coming and going.
#include "mainform.h"

#include <cstring>

namespace {

// The size of the single-byte notification record on the program's original platform.
constexpr DWORD NotifyIconDataSize = 88;

} // namespace

void TForm1::AddTrayIcon() {
    NOTIFYICONDATA data;
    data.cbSize = NotifyIconDataSize;
    data.hWnd = Handle();
    data.uID = TRAY_ICON_ID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAYNOTIFY;
    data.hIcon = TrayIcon->Handle();
    std::strncpy(data.szTip, "Tollmere", sizeof data.szTip - 1);
    Shell_NotifyIconA(NIM_ADD, &data);
}

void TForm1::RemoveTrayIcon() {
    NOTIFYICONDATA data;
    data.cbSize = NotifyIconDataSize;
    data.hWnd = Handle();
    data.uID = TRAY_ICON_ID;
    data.hIcon = TrayIcon->Handle();
    Shell_NotifyIconA(NIM_DELETE, &data);
}

void TForm1::Dispatch(TMessage &Message) {
    if (Message.Msg == WM_TRAYNOTIFY)
        TrayIconMessage(Message);
    else if (Message.Msg == WM_TIMECHANGE)
        Timer1Timer(this); // the moment the clock sleeps until may have moved
    else
        TForm::Dispatch(Message);
}

// The menu opens when the left button is released over the icon; every other mouse event is
// left alone.
void TForm1::TrayIconMessage(TMessage &Message) {
    if (Message.LParam == WM_LBUTTONUP) {
        POINT cursor;
        GetCursorPos(&cursor);
        PopupMenu1->Popup(cursor.x, cursor.y);
    }
}

void TForm1::Setup1Click(TObject *) {
    Application->Restore();
}

void TForm1::AppRestore(TObject *) {
    ShowWindow(Application->Handle(), SW_SHOW);
    SetVisible(true);
    SetForegroundWindow(Handle());
}

void TForm1::AppMinimize(TObject *) {
    ShowWindow(Application->Handle(), SW_HIDE);
    SetVisible(false);
    SaveSettings();
}
