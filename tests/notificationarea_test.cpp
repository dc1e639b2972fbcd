// The notification area on a session bus of the test's own, with no X server (offscreen): with
// no StatusNotifierWatcher there is none, adding the icon fails and the icon is kept; when a
// watcher comes, the icon registers with it. A balloon reaches the session's notification
// server. The stand-ins for the watcher and the server record what they are sent.
#include "fakes.h"
#include "notificationarea.h"
#include "notifications.h"
#include "privatebus.h"
#include "windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public slots:
    void RegisterStatusNotifierItem(const QString &service) { registered << service; }

public:
    QStringList registered;
};

class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int) {
        shown << QStringList{app, icon, summary, body, hints.value("desktop-entry").toString()};
        return uint(shown.size());
    }

public:
    QList<QStringList> shown;
};

namespace {

// One bus for all the tests: Qt connects to the session bus once a process.
class OwnBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateBus;
        address_ = QString::fromStdString(bus_->Address());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    static void TearDownTestSuite() { delete bus_; }
    // The stand-ins' connection, whose names go with it at the end of each test.
    OwnBus()
        : others_(std::make_unique<QDBusConnection>(
              QDBusConnection::connectToBus(address_, QStringLiteral("others")))) {}
    ~OwnBus() override {
        others_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("others"));
    }
    void SetUp() override {
        ASSERT_FALSE(address_.isEmpty()) << "no private session bus";
        ASSERT_TRUE(others_->isConnected());
    }

    NOTIFYICONDATA Icon() {
        NOTIFYICONDATA data;
        data.cbSize = 88;
        data.hWnd = &window_;
        data.uID = 1;
        data.uFlags = NIF_TIP;
        std::strncpy(data.szTip, "Tollmere", sizeof data.szTip - 1);
        return data;
    }

    struct Window : HWND__ {
        void ShowCmd(int) override {}
        void BringToFront() override {}
    } window_;
    static inline PrivateBus *bus_ = nullptr;
    static inline QString address_;
    std::unique_ptr<QDBusConnection> others_;
};

TEST_F(OwnBus, WithoutAWatcherTheIconWaitsAndRegistersWhenOneComes) {
    QtNotificationArea area;
    EXPECT_FALSE(area.Available());
    EXPECT_FALSE(area.Notify(NIM_ADD, Icon(), {})) << "added with no notification area";

    StandInWatcher watcher;
    ASSERT_TRUE(others_->registerObject("/StatusNotifierWatcher", &watcher,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(others_->registerService("org.kde.StatusNotifierWatcher"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.Available(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.registered.isEmpty(); }, 10000))
        << "the kept icon never registered with the watcher that came";
    EXPECT_EQ(watcher.registered, QStringList{"/StatusNotifierItem"});

    // Once there is a notification area, icons are added as anywhere.
    NOTIFYICONDATA second = Icon();
    second.uID = 2;
    EXPECT_TRUE(area.Notify(NIM_ADD, second, {}));
}

TEST_F(OwnBus, ABalloonIsADesktopNotification) {
    StandInNotifications server;
    ASSERT_TRUE(others_->registerObject("/org/freedesktop/Notifications", &server,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(others_->registerService("org.freedesktop.Notifications"));
    QtNotificationArea area;
    area.Notify(NIM_ADD, Icon(), {});
    NOTIFYICONDATA balloon = Icon();
    balloon.uFlags = NIF_INFO;
    std::strncpy(balloon.szInfoTitle, "Title", sizeof balloon.szInfoTitle - 1);
    std::strncpy(balloon.szInfo, "Text", sizeof balloon.szInfo - 1);
    EXPECT_TRUE(area.Notify(NIM_MODIFY, balloon, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, 10000));
    EXPECT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0],
              (QStringList{"Tollmere", "tollmere", "Title", "Text", "org.tollmere.Tollmere"}));
}

} // namespace

#include "notificationarea_test.moc"
