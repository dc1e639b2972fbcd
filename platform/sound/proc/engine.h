// What the sound process does: reads and decodes sounds, and plays them on one output, each so that
// its first sample is heard at its request's start.
#pragma once

#include "protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A sound in the output's format: interleaved stereo, 16-bit, at AudioOutput::Rate.
struct Pcm {
    std::vector<std::int16_t> samples;
    std::size_t Frames() const { return samples.size() / 2; }
};

// Decodes a WAV file held in memory and converts it to the output's format. Returns false, with
// the reason in error, for anything SDL cannot read and for a sound whose output form would be
// larger than MaxDecodedBytes, which is told from the file's header before anything is allocated.
// A few hundred bytes at a low rate would otherwise take gigabytes once converted.
constexpr std::size_t MaxDecodedBytes = 32 * 1024 * 1024; // 190 s of the output's sound
bool DecodeWav(std::string_view bytes, Pcm &out, std::string *error = nullptr);
void SkipLeadingSilence(Pcm &pcm);

// One output device of the sound server, opened when a sound starts and closed once it has played.
class AudioOutput {
public:
    static constexpr int Rate = 44100;
    static constexpr int Channels = 2;
    // Fills frames of interleaved stereo; runs on the output's own thread. heardAt is when the
    // first of them will be heard, on the monotonic clock, as the sound server tells; -1 where
    // the output cannot tell. broke is true when the stream ran dry since the call before (an
    // underrun): what follows is no longer heard where the frames written so far would place it.
    using Render =
        std::function<void(std::int16_t *out, int frames, std::int64_t heardAt, bool broke)>;

    virtual ~AudioOutput() = default;
    // Opens the default device and starts pulling from render. False, with a reason, on failure.
    virtual bool Open(Render render, std::string *error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // True when the sound server has dropped the open device; it will not come back by itself.
    virtual bool Lost() = 0;
    // Keeps render from running while the caller changes what it plays.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Frames render is asked for at a time, 0 if that is not known.
    virtual int PeriodFrames() const { return 0; }
};

// One voice. A request names a file, or carries a sound's bytes, or neither (the default sound),
// or asks for silence; the sound starts at the request's start and cuts off, with a short fade,
// whatever played. Requests may come ahead of their moments, a series of strikes all at once: each
// waits for its moment, and a request replaces those that were to start after it (but for the
// clock's on-time sound that waits, which only the clock or silence replaces).
// The output is opened for a sound and closed once it has played.
class SoundEngine {
public:
    // Files are larger than any chime has a reason to be beyond this; they play the default sound.
    static constexpr std::int64_t MaxFileSize = 64 * 1024 * 1024;
    // A sound cut off by a new one fades out beneath it over this many frames (5 ms).
    static constexpr int RampFrames = AudioOutput::Rate / 200;
    // Silence played after the last sound before the device closes, so that its end is heard.
    static constexpr int TailFrames = AudioOutput::Rate / 4;
    // Calls of the device after it opens that fill the sound server's buffer rather than follow
    // the sound as it is heard.
    static constexpr int SettlingCalls = 4;

    struct Request {
        enum Kind { Default, File, Bytes, Stop } kind = Default;
        std::string name;  // a file's path, or the name of the sound in bytes
        std::string bytes; // a sound held by the program (Bytes)
        bool fallback = true;
        // When its first sample is to be heard, on the monotonic clock. A sound asked for to end
        // at its moment is given the start its length places it at before it is carried out.
        std::int64_t startsAt = 0;
        std::uint32_t volume = 100; // percent
        // Played at its moment or not at all: one whose moment has passed, or that the output
        // would start later than that, is left out.
        bool onTime = false;
        // Asked for by the clock itself, not by a click. A sound of the clock's that is to start
        // on time and waits for its moment (the full hour chime, in the seconds before it starts)
        // is replaced or taken back only by another of the clock's, or by silence: a "Test" click
        // before it plays and the chime then starts over it.
        bool byClock = false;
    };
    // How late an on-time sound may start, as the output tells when it will be heard.
    static constexpr std::int64_t OnTimeNs = 20'000'000;

    // The factor a sound's samples are scaled by, in 1/65536, for a volume in percent: the cube
    // of the fraction, as the sound server's volume sliders map their percentages, so that 50 %
    // sounds like 50 % on the desktop's own slider (-18 dB).
    static int Gain(std::uint32_t volume);

    using Now = std::function<std::int64_t()>;
    SoundEngine(AudioOutput &output, Now now = MonotonicNow);
    ~SoundEngine();

    void SetDefaultSound(std::string bytes);
    // Carries out a request. Returns the moment its sound will have played on the monotonic clock,
    // 0 for silence, or -1 when nothing changed (no such sound and no default, or no output).
    std::int64_t Carry(const Request &request);
    // How long the request's sound plays, in nanoseconds; -1 if it has none (the default sound
    // stands in for it only where it would be played in its place).
    std::int64_t Length(const Request &request);
    // Opens the output ahead of a sound, so that a device that has to wake is awake by its moment.
    void Prepare();
    // Closes the output once everything has played, or when the sound server dropped it.
    void CloseWhenDone();
    bool OutputOpen() const { return output_.IsOpen(); }
    // Sounds are still to come, the output open or not (after it went, until a new one opens).
    bool Pending() const { return !next_.empty(); }
    // The device and everything decoded go.
    void Close();

private:
    std::shared_ptr<const Pcm> Load(const Request &request);
    std::shared_ptr<const Pcm> DefaultSound();
    std::shared_ptr<const Pcm> Decode(const std::string &key, std::string_view bytes,
                                      const std::string &what);
    std::shared_ptr<const Pcm> SoundOf(const Request &request);
    void Start(std::shared_ptr<const Pcm> sound, std::int64_t startsAt, int gain, bool onTime,
               bool byClock);
    void Drop();
    void DropPassed();
    void Render(std::int16_t *out, int frames, std::int64_t heardAt, bool broke);

    AudioOutput &output_;
    Now now_;
    std::string defaultBytes_;
    std::shared_ptr<const Pcm> defaultSound_;
    std::map<std::string, std::shared_ptr<const Pcm>> cache_;
    std::string lastError_;

    // Shared with the output thread, under output_.Lock().
    std::shared_ptr<const Pcm> current_;
    std::size_t position_ = 0;
    int currentGain_ = 65536;
    struct Scheduled {
        std::shared_ptr<const Pcm> sound;
        std::int64_t startsAt;
        int gain;
        bool onTime;
        bool kept; // the clock's on-time sound: replaced only by the clock's, or silence
    };
    std::deque<Scheduled> next_; // in the order of their moments
    std::shared_ptr<const Pcm> fading_;
    int fadingGain_ = 65536;
    std::size_t fadePosition_ = 0;
    int fadeLeft_ = 0;
    int tailLeft_ = 0;
    bool done_ = true;
    std::int64_t rendered_ = 0; // frames since the device opened
    std::int64_t base_ = 0;     // when frame 0 was asked for, as the earliest call tells
    // The first sound of the stream that started on its moment: its frame and that moment. The
    // sounds after it are placed by frames from it until the stream breaks.
    bool anchored_ = false;
    std::int64_t anchorFrame_ = 0;
    std::int64_t anchorAt_ = 0;
};
