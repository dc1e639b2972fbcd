// The desktop's notification area.
#pragma once

#include "backend.h"
#include "windows.h"

#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <utility>

class NotificationArea {
public:
    static constexpr const char *Kind = "notification area";
    virtual ~NotificationArea() = default;
    // NIM_ADD, NIM_MODIFY or NIM_DELETE; an icon is known by its window and identifier.
    virtual bool Notify(DWORD message, const NOTIFYICONDATA &data) = 0;
};

// The mouse message a click of the given kind sends to the icon's window.
UINT MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

// Without a display there is no notification area: every request fails, as on a desktop whose
// tray has gone.
class NoNotificationArea : public NotificationArea {
public:
    bool Notify(DWORD, const NOTIFYICONDATA &) override { return FALSE; }
};

// On QSystemTrayIcon, which speaks both the XEmbed and the StatusNotifierItem protocols, shows the
// icon once a tray appears and again after the tray restarts.
class QtNotificationArea : public NotificationArea {
public:
    ~QtNotificationArea() override;
    bool Notify(DWORD message, const NOTIFYICONDATA &data) override;

private:
    std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> icons_;
};
