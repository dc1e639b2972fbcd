// The yardstick for Tollmere's idle cost: the least a Qt tray program can be. An icon in the
// notification area, and a timer that reads the local time every two seconds; nothing else.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <ctime>

#include "alarmclock.xpm"

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon icon{QIcon(QPixmap(alarmclock))};
    icon.setToolTip("baretray");
    icon.show();
    QTimer timer;
    volatile int minute = 0;
    QObject::connect(&timer, &QTimer::timeout, [&minute] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        minute = local.tm_min;
    });
    timer.start(2000);
    return application.exec();
}
