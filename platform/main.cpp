// Sets up Qt and the real backends, then runs the program's WinMain.
#include "clock.h"
#include "dialogs.h"
#include "resources.h"
#include "sound.h"
#include "tray.h"
#include "vcl.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int WinMain();

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM stop the program as "Stop Program" does. The handler only writes a byte;
// the event loop reads it, after any hour strikes that are playing have finished.
void StopOnSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (Application)
            Application->Terminate();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Where chime files are looked for after the working directory: beside the program as it is
// built, then where it is installed.
QStringList DataDirectories() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    QStringList dirs{programDir.path(), programDir.filePath("../share/tollmere")};
    dirs << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "tollmere",
                                      QStandardPaths::LocateDirectory);
    dirs << QStringLiteral(TOLLMERE_DATADIR);
    dirs.removeDuplicates();
    return dirs;
}

} // namespace

int main(int argc, char **argv) {
    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY") &&
                          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                          qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("tollmere");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle("Fusion");
    QApplication::setWindowIcon(QIcon(ReadPicture("MAINICON")));
    if (headless)
        std::fprintf(stderr, "tollmere: no display; running without a window or a tray icon\n");

    SystemClock clock;
    QtMessageBoxes windowBoxes;
    ConsoleMessageBoxes consoleBoxes;
    QtNotificationArea tray;
    NoNotificationArea noTray;
    SoundService sound(ReadResource("DEFAULTSOUND"), DataDirectories());
    UseBackend<Clock> useClock(clock);
    UseBackend<MessageBoxes> useBoxes(headless ? static_cast<MessageBoxes &>(consoleBoxes)
                                               : windowBoxes);
    UseBackend<NotificationArea> useTray(headless ? static_cast<NotificationArea &>(noTray) : tray);
    UseBackend<SoundPlayer> useSound(sound);
    StopOnSignals();

    int result;
    {
        TApplication application;
        Application = &application;
        result = WinMain();
    }
    return result;
}
