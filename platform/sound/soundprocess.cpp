// The sound process's life, as the program sees it: started for a request, sent requests without
// waiting, its answers taken, looked in on, replaced when it dies with sounds to come, and waited
// for as it ends.
#include "sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

extern char **environ;

namespace {

std::string_view View(const QByteArray &bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

soundproc::Header Request(soundproc::Op op) {
    soundproc::Header header;
    header.op = op;
    return header;
}

} // namespace

SoundService::SoundService(const QByteArray &defaultSound, const QStringList &dataDirectories,
                           const QString &program, int lingerMs)
    : defaultSound_(defaultSound), dataDirectories_(dataDirectories),
      program_(QFile::encodeName(program).toStdString()), lingerMs_(lingerMs) {
    if (!program_.empty() && program_[0] == '/')
        programFd_ = open(program_.c_str(), O_PATH | O_CLOEXEC);
}

// The process ends once it sees its socket close; one that does not is ended. A series of strikes
// that is playing is heard to its end first, as the program would have played it before it ended.
SoundService::~SoundService() {
    toCome_.clear(); // a process that has died is not replaced now
    Receive();
    if (series_)
        WaitWhilePlaying();
    LetGo();
    ReapAllNow();
    if (programFd_ >= 0)
        close(programFd_);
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
    return QDir::cleanPath(dir.filePath(TOLLMERE_SOUND_PROGRAM_DIR "/tollmere-sound"));
}

// Sends the request, starting a process if none runs; one that has just ended (its last sound
// long played, or killed) is replaced once. askedAt is when the request was made.
bool SoundService::Deliver(Outgoing &request, std::int64_t askedAt) {
    request.header.serial = sent_ + 1;
    Sent sent = Sent::Gone;
    for (int attempt = 0; attempt < 2 && sent == Sent::Gone; ++attempt)
        sent = (socket_ >= 0 || Start())
                   ? Send(request.header, View(request.name), View(request.bytes))
                   : Sent::Refused;
    if (sent != Sent::Ok)
        return false;
    if (sent_ == answered_)
        waitingSince_ = askedAt;
    sent_ = request.header.serial;
    LookInBy(request.header.at + LongestSoundNs + std::int64_t(lingerMs_) * 1000000 + SlackNs);
    return true;
}

// While a process runs, what it says is taken as it comes: a process that dies with sounds to come
// is noticed as it dies, and one that says it has lingered is let go then, not at a later look-in.
// It speaks only around its sounds, so this wakes the program no more often than the look-ins did.
void SoundService::WatchWhileRunning() {
    const bool watch = socket_ >= 0 && QCoreApplication::instance();
    if (watch_ && (!watch || int(watch_->socket()) != socket_))
        Discard(watch_);
    if (!watch || watch_)
        return;
    watch_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, [this] {
        InSignal during(signalled_);
        Receive();
        const std::int64_t now = MonotonicNow();
        std::erase_if(toCome_, [now](const Outgoing &kept) { return kept.header.at <= now; });
        WatchWhileRunning();
    });
}

// A notifier is let go of later when this runs from a signal of one, which may be its own.
void SoundService::Discard(std::unique_ptr<QSocketNotifier> &notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    if (signalled_)
        notifier.release()->deleteLater();
    else
        notifier.reset();
}

// The process died with sounds to come: a new one is asked for those whose moments have not
// passed, each at its moment still.
void SoundService::AskAgain() {
    const std::int64_t now = MonotonicNow();
    std::deque<Outgoing> still;
    for (Outgoing &kept : toCome_)
        if (kept.header.at > now)
            still.push_back(std::move(kept));
    toCome_.clear();
    if (!still.empty())
        std::fprintf(stderr,
                     "tollmere: the sound process ended with %zu sounds to come; another "
                     "plays them\n",
                     still.size());
    for (Outgoing &request : still)
        if (Deliver(request, now))
            toCome_.push_back(std::move(request));
    WatchWhileRunning();
}

// The process ends by itself its lingering time after its last sound has played: a chime plays
// for up to 20 s as far as the program knows before the answer, which tells how long it plays.
void SoundService::LookInBy(std::int64_t moment) {
    if (!QCoreApplication::instance())
        return;
    if (!lookIn_) {
        lookIn_ = std::make_unique<QTimer>();
        lookIn_->setSingleShot(true);
        lookIn_->setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(lookIn_.get(), &QTimer::timeout, [this] { LookIn(); });
    }
    if (lookIn_->isActive() && lookInAt_ >= moment)
        return;
    lookInAt_ = moment;
    const std::int64_t wait = std::max<std::int64_t>(moment - MonotonicNow(), 0) / 1000000;
    lookIn_->start(int(std::min<std::int64_t>(wait, INT_MAX)));
}

void SoundService::LookIn() {
    Receive();
    CheckAnswering();
    if (socket_ < 0)
        return; // it has ended, and is let go
    const std::int64_t now = MonotonicNow();
    if (answered_ < sent_)
        LookInBy(now + SlackNs);
    else
        LookInBy(std::max({until_, endsUntil_, now}) + std::int64_t(lingerMs_) * 1000000 + SlackNs);
}

void SoundService::SetOptions(const SOUNDOPTIONS &options) {
    const bool newModes = options.doNotDisturbModes != options_.doNotDisturbModes;
    options_ = options;
    if (newModes && socket_ >= 0)
        Send(Request(soundproc::QuietModes), options_.doNotDisturbModes);
}

void SoundService::Flush() {
    Receive();
    while (socket_ >= 0 && answered_ < sent_) {
        WaitForAnswers();
        CheckAnswering();
    }
}

pid_t SoundService::Process() {
    Receive();
    return process_;
}

// The process is started here, on the thread that lives as long as the program: its
// PR_SET_PDEATHSIG follows the thread that started it, and must mean the program's end.
bool SoundService::Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "tollmere: no socket for the sound process: %s\n",
                     std::strerror(errno));
        return false;
    }
    int error = 0;
    const pid_t process = Spawn(pair[1], &error);
    close(pair[1]);
    if (process == 0) {
        if (!startReported_)
            std::fprintf(stderr, "tollmere: the sound process %s cannot be started: %s\n",
                         program_.c_str(), std::strerror(error));
        startReported_ = true;
        close(pair[0]);
        return false;
    }
    startReported_ = false;
    socket_ = pair[0];
    process_ = process;
    answered_ = sent_;
    until_ = 0;
    if (!defaultSound_.isEmpty())
        Send(Request(soundproc::DefaultSound), View(defaultSound_));
    Send(Request(soundproc::QuietModes), options_.doNotDisturbModes);
    return true;
}

// The process is run from the file held open since the service began (through /proc, where the
// kernel finds the file the descriptor holds), else by its absolute path, with no shell and no
// search of PATH, with its end of the socket as descriptor 3 and no other descriptor of ours, and
// with the signals as a fresh process has them. Returns its id, or 0 with the reason in error.
pid_t SoundService::Spawn(int socket, int *error) const {
    if (program_.empty() || program_[0] != '/') {
        *error = ENOENT;
        return 0;
    }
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
    const std::string held = "/proc/self/fd/" + std::to_string(soundproc::ProgramFd);
    pid_t process = 0;
    for (const bool fromHeld : {true, false}) {
        if (fromHeld && programFd_ < 0)
            continue;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, socket, soundproc::RequestFd);
        if (fromHeld)
            posix_spawn_file_actions_adddup2(&files, programFd_, soundproc::ProgramFd);
        posix_spawn_file_actions_addclosefrom_np(&files, fromHeld ? soundproc::ProgramFd + 1
                                                                  : soundproc::RequestFd + 1);
        *error = posix_spawn(&process, fromHeld ? held.c_str() : program_.c_str(), &files,
                             &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        if (*error == 0)
            break;
        // Without /proc the file is run by its name, as it is now.
    }
    posix_spawnattr_destroy(&attributes);
    return *error == 0 ? process : 0;
}

// A full socket is no sign of a process that hangs: a series of strikes asked for at once fills it
// faster than the process takes them. What finds no room waits here, in order, and goes as room
// comes, so that the program's thread never waits on the process; one that answers nothing
// before the hang deadline is ended (CheckAnswering).
SoundService::Sent SoundService::Send(const soundproc::Header &header, std::string_view payload,
                                      std::string_view more) {
    const auto queue = [&] {
        std::string message(reinterpret_cast<const char *>(&header), sizeof header);
        message.append(payload).append(more);
        queued_.push_back(std::move(message));
        WaitForRoom();
        return Sent::Ok;
    };
    if (!queued_.empty())
        return queue();
    iovec parts[] = {{const_cast<soundproc::Header *>(&header), sizeof header},
                     {const_cast<char *>(payload.data()), payload.size()},
                     {const_cast<char *>(more.data()), more.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = std::size(parts);
    for (;;) {
        const ssize_t n = sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(sizeof header + payload.size() + more.size()))
            return Sent::Ok;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return queue();
        break;
    }
    return Failed();
}

// The requests that waited for room, as far as there is room now.
void SoundService::SendQueued() {
    while (socket_ >= 0 && !queued_.empty()) {
        const std::string &message = queued_.front();
        const ssize_t n =
            send(socket_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(message.size())) {
            queued_.pop_front();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForRoom();
            return;
        }
        Failed();
        return;
    }
    if (room_)
        room_->setEnabled(false);
}

// Looks in when the socket has room again, while the event loop runs; nothing is watched while
// nothing waits.
void SoundService::WaitForRoom() {
    if (!QCoreApplication::instance() || socket_ < 0)
        return;
    if (!room_ || int(room_->socket()) != socket_) {
        room_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
        QObject::connect(room_.get(), &QSocketNotifier::activated, [this] {
            InSignal during(signalled_);
            SendQueued();
            Receive();
        });
    }
    room_->setEnabled(true);
}

SoundService::Sent SoundService::Failed() {
    if (errno == EPIPE || errno == ECONNRESET) {
        LetGo();
        return Sent::Gone;
    }
    std::fprintf(stderr, "tollmere: a request to the sound process failed: %s\n",
                 std::strerror(errno));
    return Sent::Refused;
}

// A process that does not answer, or does not take its requests, is reported once
// and ended; the next request starts another.
void SoundService::CheckAnswering() {
    if (socket_ >= 0 && answered_ < sent_ && MonotonicNow() - waitingSince_ >= HangNs)
        EndHanging();
}

void SoundService::EndHanging() {
    if (!hangReported_)
        std::fprintf(stderr, "tollmere: the sound process does not answer; it is ended\n");
    hangReported_ = true;
    if (process_ > 0)
        kill(process_, SIGKILL);
    LetGo();
}

namespace {

// How a process that has ended ended, once it has: nullopt while it runs.
std::optional<int> Ended(pid_t process) {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(process, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended == process)
        return status;
    if (ended < 0)
        return 0; // not ours to wait for, or already waited for
    return std::nullopt;
}

// A descriptor that reads as ready once the process has ended; -1 on a kernel without them.
// (Called by its number: the C library's header of this release declares it for C alone.)
int PidFd(pid_t process) {
    return int(syscall(SYS_pidfd_open, process, 0));
}

void ReportEnd(int status) {
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        std::fprintf(stderr, "tollmere: the sound process ended by signal %d (%s)\n",
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
}

} // namespace

// A process that has been let go of, or has closed its end, ends at once when it sees its socket
// close; it is waited for as it ends, and one that has not ended by EndingNs is ended then. The
// program's thread never waits for it here.
void SoundService::Reap(pid_t process, bool report) {
    if (process <= 0)
        return;
    if (const std::optional<int> status = Ended(process)) {
        if (report)
            ReportEnd(*status);
        return;
    }
    Ending ending;
    ending.process = process;
    ending.endBy = MonotonicNow() + EndingNs;
    ending.report = report;
    if (QCoreApplication::instance()) {
        ending.pidfd = PidFd(process);
        if (ending.pidfd >= 0) {
            ending.ended = std::make_unique<QSocketNotifier>(ending.pidfd, QSocketNotifier::Read);
            QObject::connect(ending.ended.get(), &QSocketNotifier::activated, [this] {
                InSignal during(signalled_);
                ReapEnded();
            });
        }
    }
    ending_.push_back(std::move(ending));
    ReapEnded();
}

// Waits for those of the processes let go of that have ended, without waiting, and ends those that
// outlive their bound; looks in again by the next bound while any is left.
void SoundService::ReapEnded() {
    const std::int64_t now = MonotonicNow();
    std::int64_t next = INT64_MAX;
    for (auto it = ending_.begin(); it != ending_.end();) {
        if (const std::optional<int> status = Ended(it->process)) {
            if (it->report)
                ReportEnd(*status);
            Discard(it->ended);
            if (it->pidfd >= 0)
                close(it->pidfd);
            it = ending_.erase(it);
            continue;
        }
        if (now >= it->endBy) {
            if (!it->killed)
                kill(it->process, SIGKILL);
            it->killed = true;
            // Without a pidfd nothing says when it has ended: it is looked at again shortly.
            it->endBy = now + (it->pidfd >= 0 ? EndingNs : 20'000'000);
        }
        next = std::min(next, it->endBy);
        ++it;
    }
    if (!QCoreApplication::instance())
        return;
    if (next == INT64_MAX) {
        if (endBy_)
            endBy_->stop();
        return;
    }
    if (!endBy_) {
        endBy_ = std::make_unique<QTimer>();
        endBy_->setSingleShot(true);
        QObject::connect(endBy_.get(), &QTimer::timeout, [this] { ReapEnded(); });
    }
    endBy_->start(int(std::clamp<std::int64_t>((next - now) / 1000000 + 1, 0, INT_MAX)));
}

// At the program's end nothing is left behind: each process let go of is waited for up to its
// bound, and ended if it outlives it.
void SoundService::ReapAllNow() {
    for (Ending &ending : ending_) {
        while (!Ended(ending.process) && MonotonicNow() < ending.endBy)
            usleep(10000);
        if (!Ended(ending.process)) {
            kill(ending.process, SIGKILL);
            while (waitpid(ending.process, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        Discard(ending.ended);
        if (ending.pidfd >= 0)
            close(ending.pidfd);
    }
    ending_.clear();
    if (endBy_)
        endBy_->stop();
}

void SoundService::CloseSocket() {
    Discard(room_);
    Discard(watch_);
    // With no process there is nothing to look in on: the next request sets the timer again.
    if (lookIn_)
        lookIn_->stop();
    queued_.clear();
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    process_ = 0;
    answered_ = sent_;
    until_ = 0;
}

void SoundService::LetGo() {
    const pid_t process = process_;
    CloseSocket();
    Reap(process, false);
}

// The process has closed its end: it has ended, by itself or not.
void SoundService::Gone() {
    const pid_t process = process_;
    CloseSocket();
    Reap(process, true);
    AskAgain();
}

// Takes every answer that has come, without waiting, and notices a process that has gone.
void SoundService::Receive() {
    if (!ending_.empty())
        ReapEnded();
    SendQueued();
    while (socket_ >= 0) {
        soundproc::Reply reply;
        const ssize_t n = recv(socket_, &reply, sizeof reply, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n != ssize_t(sizeof reply)) {
            Gone();
            return;
        }
        if (reply.serial == soundproc::LingeredSerial) {
            // Over with, unless a request has been sent since: that one it plays.
            if (std::uint64_t(reply.until) == sent_ && answered_ == sent_) {
                LetGo();
                return;
            }
            continue;
        }
        if (reply.serial == soundproc::RefusedSerial) {
            if (!versionReported_)
                std::fprintf(stderr,
                             "tollmere: the sound process %s speaks version %lld of the protocol, "
                             "this program version %u; no sound until Tollmere is restarted\n",
                             program_.c_str(), static_cast<long long>(reply.until),
                             soundproc::Version);
            versionReported_ = true;
            toCome_.clear(); // another would say the same
            Gone();
            return;
        }
        if (reply.serial == 0) {
            until_ = 0; // the output has closed: nothing plays
        } else if (reply.serial == endsSerial_ && reply.serial <= answered_) {
            until_ = std::max(until_, reply.until); // the sound that waited has started
        } else if (reply.serial > answered_) {
            answered_ = reply.serial;
            // A sound that waits to end at its moment leaves the voice free until it starts.
            if (reply.until >= 0 && reply.serial != endsSerial_)
                until_ = reply.until;
            waitingSince_ = MonotonicNow();
            hangReported_ = false;
        }
    }
}

// Waits a little for an answer, for a caller that waits for one.
void SoundService::WaitForAnswers() {
    pollfd answer{socket_, POLLIN, 0};
    if (socket_ >= 0)
        poll(&answer, 1, 20);
    Receive();
}
