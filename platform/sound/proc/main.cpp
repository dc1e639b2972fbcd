// tollmere-sound: the sound process. The program starts it beside itself for its first sound and
// feeds it requests over a socket on descriptor 3; it plays them and ends a while after its last
// sound, or at once when the program has gone. Everything of SDL and of the sound server lives
// here, and so does every reading of a sound file: a broken file can take down only this process.
#include "chooser.h"
#include "dnd.h"
#include "engine.h"
#include "hold.h"
#include "microphone.h"
#include "protocol.h"
#include "soundtiming.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A whole message, or false once the program has gone.
bool Receive(std::vector<char> &message) {
    for (;;) {
        const ssize_t size = recv(soundproc::RequestFd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return false;
        message.resize(std::size_t(size));
        const ssize_t got = recv(soundproc::RequestFd, message.data(), message.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got == size;
    }
}

// A sound asked for to end at endsAt is placed by its length: it starts that long before, on
// time or not at all. -1 if it has no sound.
std::int64_t StartOf(SoundEngine &engine, const SoundEngine::Request &request,
                     std::int64_t endsAt) {
    const std::int64_t length = engine.Length(request);
    return length < 0 ? -1 : endsAt - length;
}

SoundEngine::Request Parse(const soundproc::Header &header, const char *payload, std::size_t size) {
    SoundEngine::Request request;
    request.fallback = header.fallback != 0;
    request.volume = header.volume;
    switch (header.op) {
    case soundproc::PlayFile:
        request.kind = SoundEngine::Request::File;
        request.name.assign(payload, size);
        break;
    case soundproc::PlayBytes: {
        request.kind = SoundEngine::Request::Bytes;
        const void *end = std::memchr(payload, '\0', size);
        const std::size_t nameSize =
            end ? std::size_t(static_cast<const char *>(end) - payload) : size;
        request.name.assign(payload, nameSize);
        if (nameSize < size)
            request.bytes.assign(payload + nameSize + 1, size - nameSize - 1);
        break;
    }
    case soundproc::Stop:
        request.kind = SoundEngine::Request::Stop;
        break;
    default:
        request.kind = SoundEngine::Request::Default;
    }
    return request;
}

bool PlaysASound(std::uint32_t op) {
    return op == soundproc::PlayDefault || op == soundproc::PlayFile || op == soundproc::PlayBytes;
}

// A sound that is to end at its moment and starts well ahead of the request that asks for it (the
// full hour chime, asked for a minute before the hour) waits here, with the device closed, until
// shortly before its start; what holds it back is asked then.
struct Waiting {
    soundproc::Header header;
    std::vector<char> message;
    std::int64_t start;
};

// A sound to end at its moment is answered when it is taken, and said again once it is handed to
// the output, shortly before it starts: only from then on is the program's voice taken by it.
void SayStarted(std::uint64_t serial, std::int64_t until) {
    const soundproc::Reply started{serial, until};
    send(soundproc::RequestFd, &started, sizeof started, MSG_NOSIGNAL);
}

// tollmere-sound --quiet-check [MODE...]: prints what both checks find, MODEs being mako's modes
// that count as Do Not Disturb. Returns the exit status.
int QuietCheckMain(int argc, char **argv) {
    std::vector<std::string> modes(argv, argv + argc);
    if (modes.empty())
        modes = {"do-not-disturb"};
    const HoldAnswer quiet = DoNotDisturb(modes);
    const HoldAnswer call = MicrophoneInUse();
    std::printf("do-not-disturb: %s\n", quiet.on ? ("on (" + quiet.source + ")").c_str() : "off");
    std::printf("call: %s\n", call.on ? ("yes (" + call.source + ")").c_str() : "no");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--quiet-check") == 0)
        return QuietCheckMain(argc - 2, argv + 2);
    // tollmere-sound PARENT [LINGER_MS]. Should the program die without closing its end of the
    // socket, the kernel ends this process too; and if it died before that was set up, the parent
    // is already someone else.
    if (argc < 2) {
        std::fprintf(stderr, "tollmere-sound: started by hand; the program starts it\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Run from the file the program holds, it is named after the descriptor; it takes its own
    // name back, and lets go of the file.
    prctl(PR_SET_NAME, "tollmere-sound");
    close(soundproc::ProgramFd);
    if (getppid() != std::atoi(argv[1]))
        return 0;
    const int linger = argc > 2 ? std::atoi(argv[2]) : soundproc::LingerMs;
    std::signal(SIGPIPE, SIG_IGN);

    ChosenAudioOutput output;
    // A request says when its sound is to be heard.
    SoundEngine engine(output);
    Holds holds;
    std::int64_t idleSince = MonotonicNow();
    std::vector<char> message;
    std::optional<Waiting> waiting;
    // Plays a request's sound from start, unless what may hold it back does.
    const auto carry = [&](const soundproc::Header &header, SoundEngine::Request &request,
                           std::int64_t start) {
        request.onTime = header.placing == soundproc::EndsAt;
        // The clock's own chimes carry their series; a "Test" click's carries none.
        request.byClock = header.series != 0;
        request.startsAt = start;
        // A chime asked for ahead of its moment: the device wakes while the desktop is asked
        // whether it wants quiet.
        if (header.op != soundproc::Stop && header.hold != 0)
            engine.Prepare();
        const bool held = holds.Held(header.hold, header.series);
        return held ? 0 : engine.Carry(request);
    };
    // Once the lingering time is up, the process says so and goes on taking requests: the program
    // lets go of it (closing the socket ends it) only when it has sent nothing since, so a request
    // or a series on its way is never refused, split or dropped for the linger's sake.
    bool lingered = false;
    std::uint64_t lastSerial = 0; // of the last request answered
    for (;;) {
        // While the device is open, look in now and then to close it once everything has played;
        // once closed, wait for a request until the lingering time is up, then for the program.
        int timeout = 50;
        if (!engine.OutputOpen() && !engine.Pending()) {
            const std::int64_t left = idleSince / 1000000 + linger - MonotonicNow() / 1000000;
            if (left <= 0 && !lingered && !waiting) {
                const soundproc::Reply done{soundproc::LingeredSerial, std::int64_t(lastSerial)};
                send(soundproc::RequestFd, &done, sizeof done, MSG_NOSIGNAL);
                lingered = true;
            }
            timeout = lingered ? -1 : int(std::max<std::int64_t>(left, 0));
        }
        if (waiting) {
            const std::int64_t due =
                (waiting->start - soundtiming::WakeAheadNs - MonotonicNow()) / 1000000;
            timeout = int(std::clamp<std::int64_t>(due + 1, 0, timeout < 0 ? INT_MAX : timeout));
        }
        pollfd socket{soundproc::RequestFd, POLLIN, 0};
        const int ready = poll(&socket, 1, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && !Receive(message)) {
            break; // the program has gone, or let go of this process
        } else if (ready > 0) {
            lingered = false;
            if (message.size() < sizeof(soundproc::Header))
                continue;
            soundproc::Header header;
            std::memcpy(&header, message.data(), sizeof header);
            if (header.magic != soundproc::Magic || header.version != soundproc::Version) {
                // A program of another release: say which version this is, once, and end, rather
                // than play what it asks for misread.
                const soundproc::Reply refused{soundproc::RefusedSerial, soundproc::Version};
                send(soundproc::RequestFd, &refused, sizeof refused, MSG_NOSIGNAL);
                break;
            }
            const char *payload = message.data() + sizeof header;
            const std::size_t payloadSize = message.size() - sizeof header;
            if (header.op == soundproc::DefaultSound) {
                engine.SetDefaultSound(std::string(payload, payloadSize));
                continue;
            }
            if (header.op == soundproc::QuietModes) {
                holds.SetModes(std::string(payload, payloadSize));
                continue;
            }
            soundproc::Reply reply{header.serial, -1};
            std::int64_t started = 0;
            if (PlaysASound(header.op) || header.op == soundproc::Stop) {
                SoundEngine::Request request = Parse(header, payload, payloadSize);
                // The sound that waits is the clock's: only another to end at its moment (asked
                // for again after the clock was set) replaces it, and only silence takes it back;
                // other sounds play before it as they come.
                const bool byEnd = header.placing == soundproc::EndsAt && PlaysASound(header.op);
                if (waiting && (byEnd || header.op == soundproc::Stop))
                    waiting.reset();
                if (byEnd) {
                    const std::int64_t start = StartOf(engine, request, header.at);
                    if (start >= 0 && start - MonotonicNow() > soundtiming::WakeAheadNs) {
                        waiting = Waiting{header, message, start};
                        reply.until = header.at;
                    } else if (start >= 0) {
                        started = carry(header, request, start);
                        reply.until = started < 0 ? -1 : header.at;
                    }
                } else {
                    reply.until = carry(header, request, header.at);
                }
            }
            send(soundproc::RequestFd, &reply, sizeof reply, MSG_NOSIGNAL);
            lastSerial = header.serial;
            if (started > 0)
                SayStarted(header.serial, started);
        } else if (waiting && MonotonicNow() >= waiting->start - soundtiming::WakeAheadNs) {
            // Its time has come: placed by its length again, in case its file has changed.
            const Waiting due = std::move(*waiting);
            waiting.reset();
            const char *payload = due.message.data() + sizeof due.header;
            SoundEngine::Request request =
                Parse(due.header, payload, due.message.size() - sizeof due.header);
            if (const std::int64_t start = StartOf(engine, request, due.header.at); start >= 0) {
                if (const std::int64_t until = carry(due.header, request, start); until > 0)
                    SayStarted(due.header.serial, until);
            }
        }
        const bool wasOpen = engine.OutputOpen();
        engine.CloseWhenDone();
        if (wasOpen && !engine.OutputOpen() && !engine.Pending()) {
            // Played out, or cut off by the sound server going away: the program may play again.
            const soundproc::Reply closed{0, 0};
            send(soundproc::RequestFd, &closed, sizeof closed, MSG_NOSIGNAL);
        }
        if (engine.OutputOpen() || engine.Pending() || ready > 0 || waiting)
            idleSince = MonotonicNow();
    }
    engine.Close();
    return 0;
}
