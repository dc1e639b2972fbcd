// The desktop's notification area.
#pragma once

#include "backend.h"
#include "windef.h"

#include <QIcon>
#include <QPoint>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QDBusServiceWatcher;
class QMenu;
class QWidget;
class StatusNotifierItem;

// What an icon needs of the window it belongs to. Empty functions: the window takes no clicks.
struct IconOwner {
    // Delivers a click as the mouse message it stands for; at is where the desktop says the click
    // was, when it says.
    std::function<void(UINT mouse, std::optional<QPoint> at)> click;
    // The menu a left click opens, found without opening it; null if none.
    std::function<QMenu *()> menu;
    // The window, which a chosen item may bring up and which is then given the user's time.
    QWidget *window = nullptr;
};

class NotificationArea {
public:
    static constexpr const char *Kind = "notification area";
    virtual ~NotificationArea() = default;
    // NIM_ADD, NIM_MODIFY or NIM_DELETE; an icon is known by its window and identifier. The owner
    // given with NIM_ADD serves the icon until NIM_DELETE. NIM_ADD fails while the desktop has no
    // notification area; the icon is kept all the same and appears when one does. NIF_INFO with
    // NIM_MODIFY shows szInfoTitle and szInfo as a desktop notification.
    virtual bool Notify(DWORD message, const NOTIFYICONDATA &data, const IconOwner &owner) = 0;
    // Whether the desktop has a notification area now.
    virtual bool Available() const { return true; }
    // Whether there is a display at all, on which windows can be seen.
    virtual bool HasDisplay() const { return true; }
};

// The mouse message a click of the given kind sends to the icon's window.
UINT MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

// Without a display there is no notification area: every request fails, as on a desktop whose
// tray has gone.
class NoNotificationArea : public NotificationArea {
public:
    bool Notify(DWORD, const NOTIFYICONDATA &, const IconOwner &) override { return FALSE; }
    bool Available() const override { return false; }
    bool HasDisplay() const override { return false; }
};

// Where a StatusNotifierWatcher is on the session bus, each icon is a StatusNotifierItem of our
// own whose menu the desktop draws; elsewhere it is a QSystemTrayIcon in an XEmbed tray, shown
// once a tray appears and again after the tray restarts. Icons move between the two as the
// watcher comes and goes.
class QtNotificationArea : public NotificationArea {
public:
    QtNotificationArea();
    ~QtNotificationArea() override;
    bool Notify(DWORD message, const NOTIFYICONDATA &data, const IconOwner &owner) override;
    // A StatusNotifierWatcher on the session bus, or an XEmbed tray on the X server.
    bool Available() const override;

private:
    struct Icon;
    void Show(Icon &icon);
    void WatcherAppeared();
    void WatcherVanished();
    bool WatcherPresent() const;

    std::map<std::pair<HWND, UINT>, std::unique_ptr<Icon>> icons_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};
