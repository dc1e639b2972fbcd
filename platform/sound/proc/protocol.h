// What the program and its sound process say to each other. They share a socket pair of the
// kind that keeps messages whole (SOCK_SEQPACKET), so a request is sent entire or not at all and
// never blocks the program: a request is a Header and its payload, a reply one Reply.
#pragma once

#include <cstdint>
#include <ctime>

// Nanoseconds on CLOCK_MONOTONIC, the clock both processes share.
inline std::int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace soundproc {

// Every sound starts this long after it was asked for: long enough for a sound process that is
// not running yet to start, load SDL and open the output (see the README for the measurement).
constexpr std::int64_t DelayNs = 150'000'000;
// The sound process ends this long after its last sound has played, unless asked for another.
constexpr int LingerMs = 10'000;
// The socket the sound process reads its requests from.
constexpr int RequestFd = 3;

enum Op : std::uint32_t {
    DefaultSound = 1, // payload: the WAV played when a sound cannot be had; no reply
    PlayDefault,      // no payload
    PlayFile,         // payload: an absolute path
    PlayBytes,        // payload: a name, a NUL, then the WAV's bytes
    Stop,             // no payload
    QuietModes,       // payload: the notification daemon's modes that mean Do Not Disturb, one a
                      // line; no reply
};

// What may hold back a sound: one that the clock plays by itself is not played while the desktop
// asks for quiet. Ask is what the sound process looks at before playing it; AsBefore is a strike
// that continues the chime before it, held or played as that one was.
enum Hold : std::uint32_t {
    HoldForDoNotDisturb = 1,
    HoldForCall = 2,
    HoldAsBefore = 4,
};

struct Header {
    std::uint32_t op;
    std::uint32_t fallback; // play the default sound if this one cannot be had
    std::uint64_t serial;
    std::int64_t at;            // when it was asked for, in nanoseconds on CLOCK_MONOTONIC
    std::uint32_t volume = 100; // percent
    std::uint32_t hold = 0;     // Hold bits
};

// The answer to a request, or with serial 0, word that the output has closed and nothing plays.
struct Reply {
    std::uint64_t serial;
    // When the sound will have played, on CLOCK_MONOTONIC; 0 for silence (or a sound held back);
    // -1 when nothing changed (no such sound and no default, or no output).
    std::int64_t until;
};

} // namespace soundproc
