#include "sound.h"

#include "resources.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

extern char **environ;

QString FindSoundFile(const QString &name, const QStringList &dataDirectories) {
    if (name.isEmpty())
        return {};
    QStringList candidates{name};
    if (QDir::isRelativePath(name))
        for (const QString &dir : dataDirectories)
            candidates << QDir(dir).filePath(name);
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return {};
}

SoundService::SoundService(const QByteArray &defaultSound, const QStringList &dataDirectories,
                           const QString &program, int lingerMs)
    : defaultSound_(defaultSound.toStdString()), dataDirectories_(dataDirectories),
      program_(QFile::encodeName(program).toStdString()), lingerMs_(lingerMs) {}

SoundService::~SoundService() {
    std::vector<std::unique_ptr<Watcher>> watchers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LetGo();
        watchers = std::move(watchers_);
    }
    for (auto &watcher : watchers)
        watcher->thread.join();
}

QString SoundService::SoundProgram() {
    char self[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0)
        return {};
    // Beside the program in the build tree; installed, among the programs that only other
    // programs run.
    const QDir dir = QFileInfo(QFile::decodeName(QByteArray(self, size))).dir();
    const QString beside = dir.filePath("tollmere-sound");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(dir.filePath("../libexec/tollmere/tollmere-sound"));
}

bool SoundService::Play(LPCSTR name, HMODULE module, DWORD flags) {
    soundproc::Header header{soundproc::PlayDefault, !(flags & SND_NODEFAULT), 0, MonotonicNow()};
    std::string payload;
    if (!name) {
        header.op = soundproc::Stop;
    } else if ((flags & SND_RESOURCE) == SND_RESOURCE) {
        const QString resource = QString::fromLocal8Bit(name).toUpper();
        if (module == HInstance && !ResourcePath(resource).isEmpty()) {
            header.op = soundproc::PlayBytes;
            payload = resource.toStdString() + '\0' + ReadResource(resource).toStdString();
        }
    } else {
        const QString path = FindSoundFile(QString::fromLocal8Bit(name), dataDirectories_);
        if (!path.isEmpty()) {
            header.op = soundproc::PlayFile;
            payload = QFile::encodeName(path).toStdString();
        }
    }
    if (header.op == soundproc::PlayDefault && (!header.fallback || defaultSound_.empty()))
        return false;

    std::unique_lock<std::mutex> lock(mutex_);
    CheckAnswering();
    if (header.op == soundproc::Stop && socket_ < 0)
        return true; // nothing plays
    if ((flags & SND_NOSTOP) && name && PlayingNow())
        return false;
    header.serial = sent_ + 1;
    header.volume = std::min<DWORD>(options_.volume, 100);
    if (flags & SND_TIMED) {
        if (flags & SND_SERIES)
            header.hold = soundproc::HoldAsBefore;
        else
            header.hold = (options_.followDoNotDisturb ? +soundproc::HoldForDoNotDisturb : 0u) |
                          (options_.holdDuringCalls ? +soundproc::HoldForCall : 0u);
    }
    Sent sent = Sent::Gone;
    // A process that has just ended (its last sound long played, or killed) is replaced once.
    for (int attempt = 0; attempt < 2 && sent == Sent::Gone; ++attempt)
        sent = (socket_ >= 0 || Start()) ? Send(header, payload) : Sent::Refused;
    if (sent != Sent::Ok)
        return false;
    if (sent_ == answered_)
        waitingSince_ = header.at;
    sent_ = header.serial;
    if (!(flags & SND_ASYNC)) {
        while (PlayingNow()) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            CheckAnswering();
        }
    }
    return true;
}

void SoundService::SetOptions(const SOUNDOPTIONS &options) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool newModes = options.doNotDisturbModes != options_.doNotDisturbModes;
    options_ = options;
    if (newModes && socket_ >= 0)
        Send({soundproc::QuietModes, 0, 0, 0}, options_.doNotDisturbModes);
}

bool SoundService::IsPlaying() {
    std::lock_guard<std::mutex> lock(mutex_);
    CheckAnswering();
    return PlayingNow();
}

void SoundService::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (socket_ >= 0 && answered_ < sent_) {
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        CheckAnswering();
    }
}

pid_t SoundService::Process() {
    std::lock_guard<std::mutex> lock(mutex_);
    return process_;
}

// Under mutex_. The socket is made here, so requests can be sent at once; the process is started
// by the thread that then watches it, so that the caller does not wait for the start either.
bool SoundService::Start() {
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = watchers_.erase(it);
        } else {
            ++it;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "tollmere: no socket for the sound process: %s\n",
                     std::strerror(errno));
        return false;
    }
    auto watcher = std::make_unique<Watcher>();
    Watcher *self = watcher.get();
    try {
        watcher->thread = std::thread(
            [this, self, pair, serial = sent_] { Watch(self, pair[0], pair[1], serial); });
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "tollmere: no thread for the sound process: %s\n", e.what());
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    watchers_.push_back(std::move(watcher));
    socket_ = pair[0];
    process_ = 0;
    answered_ = sent_;
    until_ = 0;
    if (!defaultSound_.empty())
        Send({soundproc::DefaultSound, 0, 0, 0}, defaultSound_);
    Send({soundproc::QuietModes, 0, 0, 0}, options_.doNotDisturbModes);
    return true;
}

// The process is run by its absolute path, with no shell and no search of PATH, with its end of
// the socket as descriptor 3 and no other descriptor of ours, and with the signals as a fresh
// process has them. Returns its id, or 0 with the reason in error.
pid_t SoundService::Spawn(int socket, int *error) const {
    if (program_.empty() || program_[0] != '/') {
        *error = ENOENT;
        return 0;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, socket, soundproc::RequestFd);
    posix_spawn_file_actions_addclosefrom_np(&files, soundproc::RequestFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string parent = std::to_string(getpid()), linger = std::to_string(lingerMs_);
    char *argv[] = {const_cast<char *>(program_.c_str()), const_cast<char *>(parent.c_str()),
                    const_cast<char *>(linger.c_str()), nullptr};
    pid_t process = 0;
    *error = posix_spawn(&process, program_.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return *error == 0 ? process : 0;
}

// Under mutex_. Never waits: a process that does not take its requests is ended.
SoundService::Sent SoundService::Send(const soundproc::Header &header, const std::string &payload) {
    std::string message(reinterpret_cast<const char *>(&header), sizeof header);
    message += payload;
    const ssize_t n = send(socket_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == ssize_t(message.size()))
        return Sent::Ok;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        EndHanging();
        return Sent::Refused;
    }
    if (errno == EPIPE || errno == ECONNRESET) {
        LetGo();
        return Sent::Gone;
    }
    std::fprintf(stderr, "tollmere: a request to the sound process failed: %s\n",
                 std::strerror(errno));
    return Sent::Refused;
}

// Under mutex_.
bool SoundService::PlayingNow() {
    return socket_ >= 0 && (answered_ < sent_ || MonotonicNow() < until_);
}

// Under mutex_. A process that does not answer, or does not take its requests, is reported once
// and ended; the next request starts another.
void SoundService::CheckAnswering() {
    if (socket_ >= 0 && answered_ < sent_ && MonotonicNow() - waitingSince_ >= HangNs)
        EndHanging();
}

// Under mutex_.
void SoundService::EndHanging() {
    if (!hangReported_)
        std::fprintf(stderr, "tollmere: the sound process does not answer; it is ended\n");
    hangReported_ = true;
    if (process_ > 0)
        kill(process_, SIGKILL);
    LetGo();
}

// Under mutex_. The watcher closes the socket and waits for the process.
void SoundService::LetGo() {
    if (socket_ >= 0)
        shutdown(socket_, SHUT_RDWR);
    socket_ = -1;
    process_ = 0;
    answered_ = sent_;
    until_ = 0;
    changed_.notify_all();
}

// One thread for each sound process: starts it, takes its answers, and when it has gone (ended
// by itself, killed, or let go of), waits for it. Being the thread that started it, it outlives
// it, so the process's PR_SET_PDEATHSIG is about the program's end and nothing else.
void SoundService::Watch(Watcher *self, int socket, int theirs, std::uint64_t serial) {
    int error = 0;
    const pid_t process = Spawn(theirs, &error);
    close(theirs);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (process == 0) {
            if (!startReported_)
                std::fprintf(stderr, "tollmere: the sound process %s cannot be started: %s\n",
                             program_.c_str(), std::strerror(error));
            startReported_ = true;
            if (socket_ == socket)
                LetGo();
        } else {
            startReported_ = false;
            if (socket_ == socket)
                process_ = process;
        }
    }
    if (process == 0) {
        close(socket);
        std::lock_guard<std::mutex> lock(mutex_);
        self->done = true;
        return;
    }
    soundproc::Reply reply;
    for (;;) {
        const ssize_t n = recv(socket, &reply, sizeof reply, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof reply))
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket_ != socket)
            continue;
        if (reply.serial == 0) {
            until_ = 0;
            changed_.notify_all();
            continue;
        }
        if (reply.serial <= serial)
            continue;
        answered_ = reply.serial;
        if (reply.until >= 0)
            until_ = reply.until;
        waitingSince_ = MonotonicNow();
        hangReported_ = false;
        changed_.notify_all();
    }
    // It ends by itself once it sees its socket close; one that does not is ended.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && (ended = waitpid(process, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(process, SIGKILL);
        waitpid(process, &status, 0);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket_ == socket) {
            if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
                std::fprintf(stderr, "tollmere: the sound process ended by signal %d (%s)\n",
                             WTERMSIG(status), strsignal(WTERMSIG(status)));
            LetGo();
        }
    }
    close(socket);
    std::lock_guard<std::mutex> lock(mutex_);
    self->done = true;
}
