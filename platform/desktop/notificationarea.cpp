#include "notificationarea.h"

#include "icons.h"
#include "notifications.h"
#include "sni.h"
#include "x11.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace {

bool NativeWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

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

struct QtNotificationArea::Icon {
    IconOwner owner;
    QIcon picture;
    QString tip;
    std::unique_ptr<QSystemTrayIcon> xembed;
    std::unique_ptr<StatusNotifierItem> item;

    // Sends the icon's window the mouse message, as a click on the icon does.
    void Click(UINT mouse, std::optional<QPoint> at = std::nullopt) const {
        if (owner.click)
            owner.click(mouse, at);
    }

    // The menu a left click on the icon opens, found by asking the window without opening it.
    QMenu *Menu() const { return owner.menu ? owner.menu() : nullptr; }

    // A click on the item from a desktop that did not open the menu itself (Plasma 5 calls
    // Activate whatever the item says). On X11 our own menu opens where the desktop says. On
    // Wayland no menu can be placed by a program without a focused window, so the menu's first
    // item runs, as if chosen: the icon's one purpose is to open the window.
    void Activate(int x, int y) const {
        if (!NativeWayland()) {
            Click(WM_LBUTTONUP, x || y ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt);
            return;
        }
        if (QMenu *menu = Menu()) {
            QAction *chosen = menu->defaultAction();
            for (QAction *action : menu->actions())
                if (!chosen && !action->isSeparator() && !action->menu() && action->isEnabled() &&
                    action->isVisible())
                    chosen = action;
            if (chosen)
                chosen->trigger();
        }
    }

    // Lets the window that a chosen item opens take the focus where the desktop allows it.
    void PassOnActivation(const QString &token, uint timestamp) const {
        if (NativeWayland() && !token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        if (owner.window && timestamp && HasWindowManagerStates())
            SetUserTime(owner.window, timestamp);
    }
};

QtNotificationArea::QtNotificationArea() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        QString::fromLatin1(StatusNotifierItem::WatcherService), bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered,
                     [this] { WatcherAppeared(); });
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered,
                     [this] { WatcherVanished(); });
}

QtNotificationArea::~QtNotificationArea() = default;

bool QtNotificationArea::WatcherPresent() const {
    if (!watcher_)
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(StatusNotifierItem::WatcherService));
}

bool QtNotificationArea::Available() const {
    return WatcherPresent() || HasXEmbedTray();
}

void QtNotificationArea::WatcherAppeared() {
    for (auto &[key, icon] : icons_) {
        if (icon->item)
            icon->item->Register();
        else
            Show(*icon);
    }
}

// A watcher that restarts is gone only for a moment: the icons stay items unless it stays away.
// Qt also decides once, when its first tray icon is made, whether its icons are items of its
// own; making ours only once the watcher is gone keeps them in the XEmbed tray.
void QtNotificationArea::WatcherVanished() {
    QTimer::singleShot(1000, watcher_.get(), [this] {
        if (WatcherPresent())
            return;
        for (auto &[key, icon] : icons_)
            Show(*icon);
    });
}

void QtNotificationArea::Show(Icon &icon) {
    if (WatcherPresent()) {
        icon.xembed.reset();
        if (!icon.item) {
            icon.item = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(),
                                                             [&icon] { return icon.Menu(); });
            icon.item->OnActivate = [&icon](int x, int y) { icon.Activate(x, y); };
            icon.item->OnActivation = [&icon](const QString &token, uint timestamp) {
                icon.PassOnActivation(token, timestamp);
            };
            icon.item->Register();
        }
        icon.item->SetIcon(icon.picture);
        icon.item->SetToolTip(icon.tip);
        return;
    }
    icon.item.reset();
    if (!icon.xembed) {
        icon.xembed = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon.xembed.get(), &QSystemTrayIcon::activated,
                         [&icon](QSystemTrayIcon::ActivationReason reason) {
                             const UINT mouse = MouseMessageFor(reason);
                             // Leave Qt's own click handling before the window runs a menu.
                             if (mouse)
                                 QTimer::singleShot(0, icon.xembed.get(),
                                                    [&icon, mouse] { icon.Click(mouse); });
                         });
    }
    icon.xembed->setIcon(icon.picture);
    icon.xembed->setToolTip(icon.tip);
    icon.xembed->show();
}

bool QtNotificationArea::Notify(DWORD message, const NOTIFYICONDATA &data, const IconOwner &owner) {
    const auto key = std::make_pair(data.hWnd, data.uID);
    const auto found = icons_.find(key);
    switch (message) {
    case NIM_ADD: {
        if (found != icons_.end() || !data.hWnd)
            return FALSE;
        auto icon = std::make_unique<Icon>();
        icon->owner = owner;
        Icon &added = *icons_.emplace(key, std::move(icon)).first->second;
        Notify(NIM_MODIFY, data, owner);
        Show(added);
        return Available();
    }
    case NIM_MODIFY: {
        if (found == icons_.end())
            return FALSE;
        Icon &icon = *found->second;
        if (data.uFlags & NIF_ICON)
            icon.picture = IconOf(data.hIcon);
        if (data.uFlags & NIF_TIP)
            icon.tip =
                QString::fromLocal8Bit(data.szTip, int(qstrnlen(data.szTip, sizeof data.szTip)));
        if (icon.item || icon.xembed)
            Show(icon);
        if (data.uFlags & NIF_INFO)
            return SendDesktopNotification(
                QString::fromLocal8Bit(data.szInfoTitle,
                                       int(qstrnlen(data.szInfoTitle, sizeof data.szInfoTitle))),
                QString::fromLocal8Bit(data.szInfo,
                                       int(qstrnlen(data.szInfo, sizeof data.szInfo))));
        return TRUE;
    }
    case NIM_DELETE:
        if (found == icons_.end())
            return FALSE;
        icons_.erase(found);
        return TRUE;
    default:
        return FALSE;
    }
}
