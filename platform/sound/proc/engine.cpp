#include "engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

class OutputLock {
public:
    explicit OutputLock(AudioOutput &output) : output_(output) { output_.Lock(); }
    ~OutputLock() { output_.Unlock(); }

private:
    AudioOutput &output_;
};

std::int64_t FramesToNs(std::int64_t frames) {
    return frames * 1000000000 / AudioOutput::Rate;
}

// The frames in a span of time, to the nearest.
std::int64_t NsToFrames(std::int64_t ns) {
    const std::int64_t scaled = ns * AudioOutput::Rate;
    return (scaled + (scaled < 0 ? -500000000 : 500000000)) / 1000000000;
}

} // namespace

SoundEngine::SoundEngine(AudioOutput &output, Now now) : output_(output), now_(std::move(now)) {}

SoundEngine::~SoundEngine() {
    Close();
}

void SoundEngine::SetDefaultSound(std::string bytes) {
    defaultBytes_ = std::move(bytes);
    defaultSound_.reset();
}

std::int64_t SoundEngine::Carry(const Request &request) {
    if (output_.Lost())
        Drop();
    if (request.kind == Request::Stop) {
        if (output_.IsOpen())
            Start(std::make_shared<const Pcm>(), request.startsAt, 0, false, true);
        return 0;
    }
    if (request.onTime && request.startsAt < now_())
        return -1;
    std::shared_ptr<const Pcm> sound = SoundOf(request);
    if (!sound)
        return -1;
    Prepare();
    if (!output_.IsOpen())
        return -1;
    const auto frames = std::int64_t(sound->Frames());
    Start(std::move(sound), request.startsAt, Gain(request.volume), request.onTime,
          request.byClock);
    return request.startsAt + FramesToNs(frames);
}

std::int64_t SoundEngine::Length(const Request &request) {
    const std::shared_ptr<const Pcm> sound = SoundOf(request);
    return sound ? FramesToNs(std::int64_t(sound->Frames())) : -1;
}

std::shared_ptr<const Pcm> SoundEngine::SoundOf(const Request &request) {
    std::shared_ptr<const Pcm> sound = Load(request);
    if (!sound && request.fallback)
        sound = DefaultSound();
    return sound;
}

void SoundEngine::Prepare() {
    if (output_.Lost())
        Drop();
    if (output_.IsOpen())
        return;
    std::string error;
    const auto render = [this](std::int16_t *out, int frames, std::int64_t heardAt, bool broke) {
        Render(out, frames, heardAt, broke);
    };
    if (!output_.Open(render, &error)) {
        if (error != lastError_)
            std::fprintf(stderr, "tollmere: no sound output: %s\n", error.c_str());
        lastError_ = error;
        return;
    }
    if (!lastError_.empty() && !next_.empty())
        std::fprintf(stderr, "tollmere: sound output again; the sounds to come play on\n");
    lastError_.clear();
    if (!next_.empty()) {
        OutputLock lock(output_);
        tailLeft_ = TailFrames;
        done_ = false;
    }
}

void SoundEngine::CloseWhenDone() {
    if (output_.IsOpen() && output_.Lost())
        Drop();
    if (!output_.IsOpen()) {
        // Sounds still to come after the stream went wait for a new one, as long as their
        // moments have not passed.
        DropPassed();
        if (!next_.empty())
            Prepare();
        return;
    }
    bool done;
    {
        OutputLock lock(output_);
        done = done_;
    }
    if (done)
        Close();
}

// The sound server dropped the stream (it restarted, or the device went): what played went with
// it, but the sounds still to come whose moments have not passed are kept for a new stream, on
// which the first of them is placed by the clock again.
void SoundEngine::Drop() {
    std::deque<Scheduled> still;
    {
        OutputLock lock(output_);
        still = std::move(next_);
    }
    Close();
    next_ = std::move(still);
    DropPassed();
    if (!next_.empty())
        std::fprintf(stderr, "tollmere: the sound output went; %zu sounds to come play on\n",
                     next_.size());
}

// Without an output, the sounds to come whose moments have passed are not played; that is said,
// so that a sound accepted is heard or refused in words, never lost without a word.
void SoundEngine::DropPassed() {
    const std::int64_t now = now_();
    std::size_t passed = 0;
    while (!next_.empty() && next_.front().startsAt < now) {
        next_.pop_front();
        ++passed;
    }
    if (passed > 0)
        std::fprintf(stderr,
                     "tollmere: %zu of the sounds to come not played: their moments passed "
                     "without a sound output\n",
                     passed);
}

std::shared_ptr<const Pcm> SoundEngine::Load(const Request &request) {
    if (request.kind == Request::Bytes) {
        const std::string key = "sound:" + request.name;
        if (auto cached = cache_.find(key); cached != cache_.end())
            return cached->second;
        return Decode(key, request.bytes, request.name);
    }
    if (request.kind != Request::File)
        return nullptr;
    // Without blocking: a FIFO in the file's place would otherwise hang the open until someone
    // writes to it. A regular file reads the same either way.
    const int fd = open(request.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "tollmere: %s: %s\n", request.name.c_str(),
                     fd < 0                   ? std::strerror(errno)
                     : S_ISDIR(info.st_mode)  ? "a directory, not a file"
                     : S_ISFIFO(info.st_mode) ? "a FIFO (named pipe), not a file"
                     : S_ISCHR(info.st_mode)  ? "a character device, not a file"
                                              : "not a regular file");
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    // A file that changes is read again: its size or its time gives it away.
    const std::string key = "file:" + request.name + ":" + std::to_string(info.st_size) + ":" +
                            std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec);
    if (auto cached = cache_.find(key); cached != cache_.end()) {
        close(fd);
        return cached->second;
    }
    if (info.st_size > MaxFileSize) {
        std::fprintf(stderr, "tollmere: %s is larger than %lld bytes\n", request.name.c_str(),
                     static_cast<long long>(MaxFileSize));
        close(fd);
        return nullptr;
    }
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    close(fd);
    bytes.resize(got);
    return Decode(key, bytes, request.name);
}

// A sound is on time when its first audible sample is: a file that opens with silence is placed by
// its attack. Audible is above -60 dBFS; a sound that is silent throughout is left as it is.
void SkipLeadingSilence(Pcm &pcm) {
    const auto audible = std::find_if(pcm.samples.begin(), pcm.samples.end(),
                                      [](std::int16_t sample) { return std::abs(sample) > 32; });
    if (audible == pcm.samples.end())
        return;
    const auto frame = (audible - pcm.samples.begin()) / AudioOutput::Channels;
    pcm.samples.erase(pcm.samples.begin(), pcm.samples.begin() + frame * AudioOutput::Channels);
}

// Decoded when it is first needed: most chimes play sounds of their own.
std::shared_ptr<const Pcm> SoundEngine::DefaultSound() {
    if (!defaultSound_ && !defaultBytes_.empty()) {
        auto pcm = std::make_shared<Pcm>();
        std::string error;
        if (DecodeWav(defaultBytes_, *pcm, &error)) {
            defaultSound_ = std::move(pcm);
        } else {
            // It is bound into the program and will not get better: it is not tried again.
            std::fprintf(stderr, "tollmere: the default sound cannot be read: %s\n", error.c_str());
            defaultBytes_.clear();
        }
    }
    return defaultSound_;
}

std::shared_ptr<const Pcm> SoundEngine::Decode(const std::string &key, std::string_view bytes,
                                               const std::string &what) {
    auto pcm = std::make_shared<Pcm>();
    std::string error;
    if (!DecodeWav(bytes, *pcm, &error)) {
        std::fprintf(stderr, "tollmere: %s: %s\n", what.c_str(), error.c_str());
        return nullptr;
    }
    SkipLeadingSilence(*pcm);
    // The program plays four sounds; anything more is a user swapping files about.
    if (cache_.size() >= 8)
        cache_.clear();
    cache_[key] = pcm;
    return pcm;
}

void SoundEngine::Close() {
    output_.Close();
    rendered_ = 0;
    anchored_ = false;
    current_.reset();
    next_.clear();
    fading_.reset();
    fadeLeft_ = 0;
    done_ = true;
    cache_.clear();
    defaultSound_.reset();
}

namespace {

// A sample times a gain in 1/65536, rounded to the nearest.
int Scaled(std::int16_t sample, int gain) {
    return int((std::int64_t(sample) * gain + 32768) >> 16);
}

} // namespace

int SoundEngine::Gain(std::uint32_t volume) {
    const double fraction = std::min<std::uint32_t>(volume, 100) / 100.0;
    return int(std::lround(fraction * fraction * fraction * 65536));
}

// A sound replaces those that were to start after it, but for the clock's on-time sound that
// waits: only the clock's own requests and silence replace that; anything else plays before it,
// and it starts over what plays then.
void SoundEngine::Start(std::shared_ptr<const Pcm> sound, std::int64_t startsAt, int gain,
                        bool onTime, bool byClock) {
    OutputLock lock(output_);
    std::deque<Scheduled> kept;
    while (!next_.empty() && next_.back().startsAt >= startsAt) {
        if (next_.back().kept && !byClock)
            kept.push_front(std::move(next_.back()));
        next_.pop_back();
    }
    next_.push_back({std::move(sound), startsAt, gain, onTime, onTime && byClock});
    for (Scheduled &waiting : kept)
        next_.push_back(std::move(waiting));
    tailLeft_ = TailFrames;
    done_ = false;
}

// A sound is heard at its request's start. The first of a stream starts on the
// frame chosen by when the call's first frame will be heard: where the sound server tells that,
// as it says; where it does not, the call is counted as heard a period after it is made. The
// sounds after it are placed by frames from it, the sample clock being exact over a series where
// the server's word jumps now and then, until the stream breaks (an underrun, or a call of the
// device later than a period) and the next sound is placed by the clock again. However long the
// request took to reach the output, and wherever in a period it fell, the moment stays the same,
// so the strikes of a series keep their spacing to the sample. The sound it cuts off fades out
// beneath it, so that no click comes between them.
void SoundEngine::Render(std::int16_t *out, int frames, std::int64_t heardAt, bool broke) {
    if (heardAt < 0) {
        // The device's calls come late now and then, but the frames they ask for follow each
        // other evenly: each frame is timed from the earliest call seen since the stream settled,
        // or since it last broke off (a call later than a period), not from the moment of its
        // own call. The first calls fill the sound server's buffer ahead of time, and are timed
        // by themselves.
        const std::int64_t now = now_();
        const std::int64_t base = now - FramesToNs(rendered_);
        const std::int64_t period = FramesToNs(output_.PeriodFrames());
        const bool settling = rendered_ < SettlingCalls * std::int64_t(output_.PeriodFrames());
        if (settling || base < base_ || base - base_ > period) {
            broke = broke || !settling;
            base_ = base;
        }
        heardAt = base_ + FramesToNs(rendered_) + period;
    }
    if (broke)
        anchored_ = false;
    const std::int64_t first = rendered_; // this call's first frame in the stream
    rendered_ += frames;
    // Where in this call a sound starts, by the stream's frames or by the clock.
    const auto frameOf = [&](const Scheduled &sound) {
        if (anchored_)
            return anchorFrame_ + NsToFrames(sound.startsAt - anchorAt_) - first;
        return (sound.startsAt - heardAt) * AudioOutput::Rate / 1000000000;
    };
    // The frame of this call on which the next sound starts; frames if none starts in it. A
    // sound that is to be on time or not at all is left out once it would start late.
    const auto startOfNext = [&] {
        while (!next_.empty() && next_.front().onTime &&
               frameOf(next_.front()) < -OnTimeNs * AudioOutput::Rate / 1000000000)
            next_.pop_front();
        if (next_.empty())
            return frames;
        return int(std::clamp<std::int64_t>(frameOf(next_.front()), 0, frames));
    };
    int startAt = startOfNext();
    for (int i = 0; i < frames; ++i) {
        while (!next_.empty() && i >= startAt) {
            const bool playing = current_ && position_ < current_->Frames();
            fading_ = playing ? std::move(current_) : nullptr;
            fadingGain_ = currentGain_;
            currentGain_ = next_.front().gain;
            fadePosition_ = position_;
            fadeLeft_ = playing ? RampFrames : 0;
            if (!anchored_ && frameOf(next_.front()) >= 0 && next_.front().sound->Frames() > 0) {
                anchored_ = true;
                anchorFrame_ = first + i;
                anchorAt_ = next_.front().startsAt;
            }
            current_ = std::move(next_.front().sound);
            next_.pop_front();
            position_ = 0;
            startAt = startOfNext();
        }
        int left = 0, right = 0;
        if (current_ && position_ < current_->Frames()) {
            left = Scaled(current_->samples[2 * position_], currentGain_);
            right = Scaled(current_->samples[2 * position_ + 1], currentGain_);
            ++position_;
        } else if (next_.empty() && fadeLeft_ == 0 && tailLeft_ > 0 && --tailLeft_ == 0) {
            done_ = true;
        }
        if (fadeLeft_ > 0 && fadePosition_ < fading_->Frames()) {
            left +=
                Scaled(fading_->samples[2 * fadePosition_], fadingGain_) * fadeLeft_ / RampFrames;
            right += Scaled(fading_->samples[2 * fadePosition_ + 1], fadingGain_) * fadeLeft_ /
                     RampFrames;
            ++fadePosition_;
            --fadeLeft_;
        } else {
            fadeLeft_ = 0;
        }
        out[2 * i] = std::int16_t(std::clamp(left, -32768, 32767));
        out[2 * i + 1] = std::int16_t(std::clamp(right, -32768, 32767));
    }
}
