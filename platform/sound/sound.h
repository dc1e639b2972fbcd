// Sound output: one voice for the whole program, as PlaySoundA offers it.
#pragma once

#include "backend.h"
#include "windows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class SoundPlayer {
public:
    static constexpr const char *Kind = "sound output";
    virtual ~SoundPlayer() = default;
    virtual bool Play(LPCSTR name, HMODULE module, DWORD flags) = 0;
};

// A sound in the output's format: interleaved stereo, 16-bit, at AudioOutput::Rate.
struct Pcm {
    std::vector<std::int16_t> samples;
    std::size_t Frames() const { return samples.size() / 2; }
};

// Decodes a WAV file held in memory and converts it to the output's format. Returns false, with
// the reason in error, for anything SDL cannot read.
bool DecodeWav(const QByteArray &bytes, Pcm &out, QString *error = nullptr);

// One output device of the sound server, opened when a sound starts and closed once it has played.
class AudioOutput {
public:
    static constexpr int Rate = 44100;
    static constexpr int Channels = 2;
    // Fills frames of interleaved stereo; runs on the output's own thread.
    using Render = std::function<void(std::int16_t *out, int frames)>;

    virtual ~AudioOutput() = default;
    // Opens the default device and starts pulling from render. False, with a reason, on failure.
    virtual bool Open(Render render, QString *error) = 0;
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

struct Sdl;

// The default device through SDL, in a stream named "Tollmere" for the desktop's volume mixer.
class SdlAudioOutput : public AudioOutput {
public:
    ~SdlAudioOutput() override;
    bool Open(Render render, QString *error) override;
    void Close() override;
    bool IsOpen() const override { return device_ != 0; }
    bool Lost() override;
    void Lock() override;
    void Unlock() override;
    int PeriodFrames() const override { return periodFrames_; }

private:
    static void Callback(void *self, std::uint8_t *stream, int length);
    const Sdl *sdl_ = nullptr;
    std::uint32_t device_ = 0;
    int periodFrames_ = 0;
    Render render_;
};

// One voice for the program. A request is checked at once (is something playing, is there such a
// sound) and carried out on a thread of the service's own, which reads and decodes the sound and
// opens the output device, so that the caller never waits for either. The device is closed again
// once the last sound has played.
class SoundService : public SoundPlayer {
public:
    // Files are larger than any chime has a reason to be beyond this; they play the default sound.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
    // A sound cut off by a new one fades out beneath it over this many frames (5 ms).
    static constexpr int RampFrames = AudioOutput::Rate / 200;
    // Silence played after the last sound before the device closes, so that its end is heard.
    static constexpr int TailFrames = AudioOutput::Rate / 4;

    // defaultSound is played in place of a sound that cannot be found or decoded. Relative file
    // names are looked up in the working directory and then in dataDirectories.
    SoundService(AudioOutput &output, const QByteArray &defaultSound,
                 const QStringList &dataDirectories);
    ~SoundService() override;

    bool Play(LPCSTR name, HMODULE module, DWORD flags) override;
    // True from a request until its sound has played.
    bool IsPlaying();
    // Waits until every request made so far has reached the output.
    void Flush();

private:
    struct Request {
        QString resource; // a resource's name, or
        QString path;     // a file's path, or neither: the default sound
        bool fallback = true;
        bool stop = false;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    };

    bool PlayingNow();
    void Work();
    void CarryOut(const Request &request);
    std::shared_ptr<const Pcm> Load(const Request &request);
    std::shared_ptr<const Pcm> DefaultSound();
    void CloseOutput();
    std::shared_ptr<const Pcm> Decode(const QString &key, const QByteArray &bytes);
    QString FindFile(const QString &name) const;
    void Start(std::shared_ptr<const Pcm> sound, std::chrono::steady_clock::time_point requestedAt);
    bool Done();
    void Render(std::int16_t *out, int frames);

    AudioOutput &output_;
    QByteArray defaultBytes_;                 // the worker's own
    std::shared_ptr<const Pcm> defaultSound_; // the worker's own, decoded while sounds play
    std::atomic<bool> hasDefault_;
    QStringList dataDirectories_;

    // The worker's own.
    std::map<QString, std::shared_ptr<const Pcm>> cache_;
    QString lastError_;

    // Between callers and the worker, under mutex_. The output device is touched by callers only
    // while the worker is not busy, and by the worker only while it is.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Request> request_;
    bool busy_ = false;    // carrying out a request
    bool closing_ = false; // closing the device after the last sound
    bool quit_ = false;

    // Shared with the output thread, under output_.Lock().
    std::shared_ptr<const Pcm> current_;
    std::size_t position_ = 0;
    std::shared_ptr<const Pcm> next_;
    std::shared_ptr<const Pcm> fading_;
    std::size_t fadePosition_ = 0;
    int fadeLeft_ = 0;
    int tailLeft_ = 0;
    bool done_ = true;
    std::chrono::steady_clock::time_point requestedAt_;

    std::thread worker_;
};
