// Sets up Qt and the real backends, then runs the program's WinMain.
#include "appid.h"
#include "clock.h"
#include "dialogs.h"
#include "instance.h"
#include "notificationarea.h"
#include "resources.h"
#include "sound.h"
#include "vcl.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int WinMain();

namespace {

int signalPipe[2] = {-1, -1};

// The interrupted code may be about to read errno, which the write could change.
void OnSignal(int number) {
    const int savedErrno = errno;
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Shows the window as "Configure" does, or brings it to the front if it is open.
void ShowProgramWindow() {
    if (Application)
        Application->Restore();
}

// SIGINT and SIGTERM stop the program as "Stop Program" does; SIGUSR1, sent by a second start
// where there is no session bus, shows the window. The handler only writes the signal's number;
// the event loop reads it, after any hour strikes that are playing have finished.
void HandleSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        ssize_t n;
        while ((n = read(signalPipe[0], buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == SIGUSR1)
                    ShowProgramWindow();
                else if (Application)
                    Application->Terminate();
            }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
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

// On GNOME and KDE Plasma, a Wayland session with Xwayland runs the program through it. GNOME
// draws no title bars for Wayland programs, and the one Qt draws itself cuts this narrow window's
// title short and offers a maximise button for a window of fixed size; through Xwayland, the
// shell draws the title bar as for its own windows. And a Wayland program is never told that the
// window manager minimised it (xdg-shell has no such state), so the minimise button could not
// send Tollmere to the tray there; through Xwayland it can. A platform the user chose stands.
void PreferXwayland() {
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':');
    const bool wanted = desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive) ||
                        desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
    if (wanted && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

} // namespace

int main(int argc, char **argv) {
    PreferXwayland();
    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY") &&
                          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                          qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("tollmere");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle("Fusion");
    // No icon for the whole application: Qt would put it, at every size, on the tray icon's own
    // window and on every menu too. The program's windows take it when first shown.
    // Names the desktop entry, so that Wayland desktops show its name and icon for the window.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppId));

    // A second start leaves everything to the first, the settings file included.
    RunningInstance instance;
    if (!instance.Claim(ShowProgramWindow))
        return 0;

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
    if (headless)
        std::fprintf(stderr, "tollmere: no display; running without a window or a tray icon\n");
    HandleSignals();

    int result;
    {
        TApplication application;
        Application = &application;
        result = WinMain();
    }
    return result;
}
