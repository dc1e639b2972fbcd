#include "tray.h"

#include "icons.h"
#include "vcl.h"

#include <QTimer>

UINT MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // Qt reports the left button when it is pressed; the icon's window expects the release.
        return WM_LBUTTONUP;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::MiddleClick:
        return WM_MBUTTONUP;
    default:
        return 0;
    }
}

QtNotificationArea::~QtNotificationArea() = default;

bool QtNotificationArea::Notify(DWORD message, const NOTIFYICONDATA &data) {
    const auto key = std::make_pair(data.hWnd, data.uID);
    const auto found = icons_.find(key);
    switch (message) {
    case NIM_ADD: {
        if (found != icons_.end() || !data.hWnd)
            return FALSE;
        auto icon = std::make_unique<QSystemTrayIcon>();
        const HWND window = data.hWnd;
        const UINT id = data.uID;
        const UINT callback = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
        QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                         [window, id, callback](QSystemTrayIcon::ActivationReason reason) {
                             const UINT mouse = MouseMessageFor(reason);
                             if (!callback || !mouse)
                                 return;
                             // Leave Qt's own click handling before the window runs a menu.
                             QTimer::singleShot(0, [window, id, callback, mouse] {
                                 TMessage m{callback, id, LPARAM(mouse), 0};
                                 window->Dispatch(m);
                             });
                         });
        auto *raw = icon.get();
        icons_[key] = std::move(icon);
        Notify(NIM_MODIFY, data);
        raw->show();
        return TRUE;
    }
    case NIM_MODIFY:
        if (found == icons_.end())
            return FALSE;
        if (data.uFlags & NIF_ICON)
            found->second->setIcon(IconOf(data.hIcon));
        if (data.uFlags & NIF_TIP)
            found->second->setToolTip(
                QString::fromLocal8Bit(data.szTip, int(qstrnlen(data.szTip, sizeof data.szTip))));
        return TRUE;
    case NIM_DELETE:
        if (found == icons_.end())
            return FALSE;
        icons_.erase(found);
        return TRUE;
    default:
        return FALSE;
    }
}
