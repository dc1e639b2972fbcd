// The desktop's notification area.
#pragma once

#include "backend.h"
#include "windows.h"

#include <QIcon>
#include <QPoint>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QDBusServiceWatcher;
class StatusNotifierItem;

class NotificationArea {
public:
    static constexpr const char *Kind = "notification area";
    virtual ~NotificationArea() = default;
    // NIM_ADD, NIM_MODIFY or NIM_DELETE; an icon is known by its window and identifier.
    virtual bool Notify(DWORD message, const NOTIFYICONDATA &data) = 0;
};

// The mouse message a click of the given kind sends to the icon's window.
UINT MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

// Where the desktop says the icon was clicked, while the click is being delivered; GetCursorPos
// reports it, since the pointer may be elsewhere (or, on Wayland, unknown) by then.
std::optional<QPoint> ClickPosition();

// Without a display there is no notification area: every request fails, as on a desktop whose
// tray has gone.
class NoNotificationArea : public NotificationArea {
public:
    bool Notify(DWORD, const NOTIFYICONDATA &) override { return FALSE; }
};

// Where a StatusNotifierWatcher is on the session bus, each icon is a StatusNotifierItem of our
// own whose menu the desktop draws; elsewhere it is a QSystemTrayIcon in an XEmbed tray, shown
// once a tray appears and again after the tray restarts. Icons move between the two as the
// watcher comes and goes.
class QtNotificationArea : public NotificationArea {
public:
    QtNotificationArea();
    ~QtNotificationArea() override;
    bool Notify(DWORD message, const NOTIFYICONDATA &data) override;

private:
    struct Icon;
    void Show(Icon &icon);
    void WatcherAppeared();
    void WatcherVanished();
    bool WatcherPresent() const;

    std::map<std::pair<HWND, UINT>, std::unique_ptr<Icon>> icons_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};
