#include "notifications.h"

#include "appid.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool SendDesktopNotification(const QString &summary, const QString &body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry lets the desktop show the program's own name and icon with the message.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(AppId)}};
    notify << QStringLiteral("Tollmere") << uint(0) << QStringLiteral("tollmere") << summary << body
           << QStringList() << hints << int(-1);
    return bus.send(notify);
}
