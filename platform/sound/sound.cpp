#include "sound.h"

#include "resources.h"
#include "sdl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

// ---- SDL output

SdlAudioOutput::~SdlAudioOutput() { Close(); }

bool SdlAudioOutput::Open(Render render, QString *error) {
    Close();
    sdl_ = LoadSdl(error);
    if (!sdl_)
        return false;
    render_ = std::move(render);
    SDL_AudioSpec want{};
    want.freq = Rate;
    want.format = AUDIO_S16SYS;
    want.channels = Channels;
    // About 12 ms a buffer: a sound starts within that of its request.
    want.samples = 512;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    // The audio subsystem runs only while a sound plays: it is started here and shut with the
    // device, so that nothing of it stays connected to the sound server in between. A fresh start
    // also finds a sound server that went away and came back, and the default device as it is now.
    SDL_AudioSpec have{};
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) == 0)
        device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        if (error)
            *error = QString::fromUtf8(sdl_->GetError());
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    periodFrames_ = have.samples;
    sdl_->PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioOutput::Close() {
    if (!device_)
        return;
    sdl_->CloseAudioDevice(device_);
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    periodFrames_ = 0;
}

bool SdlAudioOutput::Lost() {
    return device_ && sdl_->GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioOutput::Lock() {
    if (device_)
        sdl_->LockAudioDevice(device_);
}

void SdlAudioOutput::Unlock() {
    if (device_)
        sdl_->UnlockAudioDevice(device_);
}

void SdlAudioOutput::Callback(void *self, std::uint8_t *stream, int length) {
    auto *output = static_cast<SdlAudioOutput *>(self);
    output->render_(reinterpret_cast<std::int16_t *>(stream),
                    length / int(sizeof(std::int16_t) * Channels));
}

// ---- the service

namespace {

class OutputLock {
public:
    explicit OutputLock(AudioOutput &output) : output_(output) { output_.Lock(); }
    ~OutputLock() { output_.Unlock(); }

private:
    AudioOutput &output_;
};

} // namespace

SoundService::SoundService(AudioOutput &output, const QByteArray &defaultSound,
                           const QStringList &dataDirectories)
    : output_(output), defaultBytes_(defaultSound), hasDefault_(!defaultSound.isEmpty()),
      dataDirectories_(dataDirectories) {
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "tollmere: no thread for sound: %s\n", e.what());
    }
}

SoundService::~SoundService() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
    output_.Close();
}

bool SoundService::Play(LPCSTR name, HMODULE module, DWORD flags) {
    Request request;
    if (!name) {
        request.stop = true;
    } else if ((flags & SND_RESOURCE) == SND_RESOURCE) {
        if (module == HInstance && !ResourcePath(QString::fromLocal8Bit(name)).isEmpty())
            request.resource = QString::fromLocal8Bit(name).toUpper();
    } else {
        request.path = FindFile(QString::fromLocal8Bit(name));
    }
    request.fallback = !(flags & SND_NODEFAULT);
    if (!worker_.joinable())
        return false;
    if (!request.stop && request.resource.isEmpty() && request.path.isEmpty() &&
        (!request.fallback || !hasDefault_))
        return false;

    std::unique_lock<std::mutex> lock(mutex_);
    if ((flags & SND_NOSTOP) && name && PlayingNow())
        return false;
    request_ = std::move(request);
    wake_.notify_one();
    if (!(flags & SND_ASYNC)) {
        idle_.wait(lock, [this] { return !request_ && !busy_; });
        while (PlayingNow()) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
    }
    return true;
}

bool SoundService::IsPlaying() {
    std::lock_guard<std::mutex> lock(mutex_);
    return PlayingNow();
}

void SoundService::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !request_ && !busy_; });
}

// Under mutex_.
bool SoundService::PlayingNow() {
    if (request_ || busy_)
        return true;
    if (closing_ || !output_.IsOpen() || output_.Lost())
        return false;
    OutputLock lock(output_);
    return next_ || (current_ && position_ < current_->Frames());
}

void SoundService::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // While the device is open, look in now and then to close it once everything has played;
        // while it is closed there is nothing to do until a request comes.
        if (output_.IsOpen())
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return request_ || quit_; });
        else
            wake_.wait(lock, [this] { return request_ || quit_; });
        if (quit_) {
            // SDL keeps an error text for each thread that used it, and frees it by itself only
            // for threads of its own.
            if (const Sdl *sdl = LoadedSdl())
                sdl->TLSCleanup();
            return;
        }
        if (request_) {
            const Request request = *std::exchange(request_, std::nullopt);
            busy_ = true;
            lock.unlock();
            CarryOut(request);
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        } else if (output_.IsOpen() && (output_.Lost() || Done())) {
            closing_ = true;
            lock.unlock();
            CloseOutput();
            lock.lock();
            closing_ = false;
        }
    }
}

void SoundService::CarryOut(const Request &request) {
    std::shared_ptr<const Pcm> sound =
        request.stop ? std::make_shared<const Pcm>() : Load(request);
    if (!sound && request.fallback)
        sound = DefaultSound();
    if (!sound)
        return;
    if (output_.Lost())
        CloseOutput(); // whatever played went with the old device
    if (!output_.IsOpen()) {
        if (request.stop)
            return;
        QString error;
        if (!output_.Open([this](std::int16_t *out, int frames) { Render(out, frames); }, &error)) {
            if (error != lastError_)
                std::fprintf(stderr, "tollmere: no sound output: %s\n", qPrintable(error));
            lastError_ = error;
            return;
        }
        lastError_.clear();
    }
    Start(std::move(sound), request.at);
}

std::shared_ptr<const Pcm> SoundService::Load(const Request &request) {
    if (!request.resource.isEmpty()) {
        const QString key = "resource:" + request.resource;
        if (auto cached = cache_.find(key); cached != cache_.end())
            return cached->second;
        return Decode(key, ReadResource(request.resource));
    }
    if (request.path.isEmpty())
        return nullptr;
    const QFileInfo info(request.path);
    // A file that changes is read again: its size or its time gives it away.
    const QString key = QStringLiteral("file:%1:%2:%3")
                            .arg(info.absoluteFilePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    if (auto cached = cache_.find(key); cached != cache_.end())
        return cached->second;
    if (info.size() > MaxFileSize) {
        std::fprintf(stderr, "tollmere: %s is larger than %lld bytes\n", qPrintable(request.path),
                     MaxFileSize);
        return nullptr;
    }
    QFile file(request.path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tollmere: %s: %s\n", qPrintable(request.path),
                     qPrintable(file.errorString()));
        return nullptr;
    }
    return Decode(key, file.read(MaxFileSize));
}

// Decoded when it is needed, so that nothing of SDL is loaded before a sound plays.
std::shared_ptr<const Pcm> SoundService::DefaultSound() {
    if (!defaultSound_ && !defaultBytes_.isEmpty()) {
        auto pcm = std::make_shared<Pcm>();
        QString error;
        if (DecodeWav(defaultBytes_, *pcm, &error)) {
            defaultSound_ = std::move(pcm);
        } else {
            // It is bound into the program and will not get better: it is not tried again.
            std::fprintf(stderr, "tollmere: the default sound cannot be read: %s\n",
                         qPrintable(error));
            defaultBytes_.clear();
            hasDefault_ = false;
        }
    }
    return defaultSound_;
}

// With the device, the decoded sounds go, and the memory they took goes back to the system: a
// chime clock spends nearly all its time waiting, and should wait small. The next chime decodes
// its sound again, which takes a few milliseconds on this thread, not the caller's.
void SoundService::CloseOutput() {
    output_.Close();
    current_.reset();
    next_.reset();
    fading_.reset();
    fadeLeft_ = 0;
    cache_.clear();
    defaultSound_.reset();
    malloc_trim(0);
}

std::shared_ptr<const Pcm> SoundService::Decode(const QString &key, const QByteArray &bytes) {
    auto pcm = std::make_shared<Pcm>();
    QString error;
    if (!DecodeWav(bytes, *pcm, &error)) {
        std::fprintf(stderr, "tollmere: %s: %s\n", qPrintable(key.section(':', 1, 1)),
                     qPrintable(error));
        return nullptr;
    }
    // The program plays four sounds; anything more is a user swapping files about.
    if (cache_.size() >= 8)
        cache_.clear();
    cache_[key] = pcm;
    return pcm;
}

QString SoundService::FindFile(const QString &name) const {
    if (name.isEmpty())
        return {};
    QStringList candidates{name};
    if (QDir::isRelativePath(name))
        for (const QString &dir : dataDirectories_)
            candidates << QDir(dir).filePath(name);
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

bool SoundService::Done() {
    OutputLock lock(output_);
    return done_;
}

void SoundService::Start(std::shared_ptr<const Pcm> sound,
                         std::chrono::steady_clock::time_point requestedAt) {
    OutputLock lock(output_);
    requestedAt_ = requestedAt;
    next_ = std::move(sound);
    tailLeft_ = TailFrames;
    done_ = false;
}

// A new sound starts one period after the caller asked for it, at its own frame within the
// buffer: wherever in a period the request fell, and however long this thread took to prepare
// the sound (up to that period), the delay is the same, so the strikes of a series keep their
// spacing to the millisecond. The sound it cuts off fades out beneath it, so that no click comes
// between them.
void SoundService::Render(std::int16_t *out, int frames) {
    int startAt = 0;
    if (next_ && output_.PeriodFrames() > 0) {
        const auto due = requestedAt_ + std::chrono::microseconds(
                                            std::int64_t(output_.PeriodFrames()) * 1000000 /
                                            AudioOutput::Rate);
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
            due - std::chrono::steady_clock::now());
        startAt = std::clamp(int(wait.count() * AudioOutput::Rate / 1000000), 0, frames);
    }
    for (int i = 0; i < frames; ++i) {
        if (next_ && i >= startAt) {
            const bool playing = current_ && position_ < current_->Frames();
            fading_ = playing ? std::move(current_) : nullptr;
            fadePosition_ = position_;
            fadeLeft_ = playing ? RampFrames : 0;
            current_ = std::move(next_);
            next_.reset();
            position_ = 0;
        }
        int left = 0, right = 0;
        if (current_ && position_ < current_->Frames()) {
            left = current_->samples[2 * position_];
            right = current_->samples[2 * position_ + 1];
            ++position_;
        } else if (fadeLeft_ == 0 && tailLeft_ > 0 && --tailLeft_ == 0) {
            done_ = true;
        }
        if (fadeLeft_ > 0 && fadePosition_ < fading_->Frames()) {
            left += fading_->samples[2 * fadePosition_] * fadeLeft_ / RampFrames;
            right += fading_->samples[2 * fadePosition_ + 1] * fadeLeft_ / RampFrames;
            ++fadePosition_;
            --fadeLeft_;
        } else {
            fadeLeft_ = 0;
        }
        out[2 * i] = std::int16_t(std::clamp(left, -32768, 32767));
        out[2 * i + 1] = std::int16_t(std::clamp(right, -32768, 32767));
    }
}
