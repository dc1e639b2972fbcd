#include "instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

bool RunningInstance::Claim(std::function<void()> onShow, QDBusConnection bus) {
    onShow_ = std::move(onShow);
    if (!bus.isConnected())
        return ClaimLock();
    const auto claimed = bus.interface()->registerService(
        QString::fromLatin1(BusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAllSlots);
        return true;
    }
    std::fprintf(stderr, "tollmere: already running in this session; showing its window\n");
    bus.call(QDBusMessage::createMethodCall(QString::fromLatin1(BusName), QStringLiteral("/"),
                                            QString::fromLatin1(BusName), QStringLiteral("Show")),
             QDBus::Block, 5000);
    return false;
}

// Showing the window may run an event loop (a message box), in which the bus may hand us more
// Show calls: they are answered and dropped, so that the window is shown once at a time.
void RunningInstance::Show() {
    if (!onShow_ || showing_)
        return;
    showing_ = true;
    onShow_();
    showing_ = false;
}

// The lock is held for the life of the process and goes with it, however it ends; the file
// holds the holder's process number, which is sent SIGUSR1 to show its window. A directory where
// no lock can be made (read-only) does not stop the program.
bool RunningInstance::ClaimLock() {
    const int fd = open(LockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) != ssize_t(pid.size()))
            std::fprintf(stderr, "tollmere: cannot write %s\n", LockName);
        return true;
    }
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    std::fprintf(stderr, "tollmere: already running in this directory; showing its window\n");
    if (pid > 0)
        kill(pid_t(pid), SIGUSR1);
    return false;
}
