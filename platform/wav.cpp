#include "sound.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace {

// Whether every chunk after the RIFF header fits in the file. SDL allocates what a chunk claims
// before it reads it, so a file of a hundred bytes could otherwise ask for four gigabytes.
bool ChunksFit(const QByteArray &bytes) {
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        const qsizetype next = at + 8 + qsizetype(size) + qsizetype(size & 1);
        if (at + 8 + qsizetype(size) > bytes.size())
            return false;
        at = next;
    }
    return true;
}

} // namespace

bool DecodeWav(const QByteArray &bytes, Pcm &out, QString *error) {
    if (!ChunksFit(bytes)) {
        if (error)
            *error = QStringLiteral("a part of the file claims to be larger than the file");
        return false;
    }
    // A file cut short is refused rather than played in part.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    SDL_AudioSpec spec{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!source || !SDL_LoadWAV_RW(source, 1, &spec, &buffer, &length)) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    if (length == 0) {
        if (error)
            *error = QStringLiteral("the file holds no sound");
        SDL_FreeWAV(buffer);
        return false;
    }
    // SDL_BuildAudioCVT rather than SDL_AudioStream: the stream drops the last 46 ms of a
    // resampled sound.
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                          AudioOutput::Channels, AudioOutput::Rate) < 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        SDL_FreeWAV(buffer);
        return false;
    }
    std::vector<Uint8> work(std::size_t(length) * std::size_t(cvt.len_mult));
    std::memcpy(work.data(), buffer, length);
    SDL_FreeWAV(buffer);
    cvt.buf = work.data();
    cvt.len = int(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    const std::size_t converted = cvt.needed ? std::size_t(cvt.len_cvt) : length;
    const std::size_t frames = converted / (sizeof(std::int16_t) * AudioOutput::Channels);
    if (frames == 0) {
        if (error)
            *error = QStringLiteral("the file holds less than one frame of sound");
        return false;
    }
    out.samples.resize(frames * AudioOutput::Channels);
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(std::int16_t));
    return true;
}
