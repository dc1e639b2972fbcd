#include "engine.h"

#include "sdl.h"

#include <cstdint>
#include <cstring>
#include <endian.h>

namespace {

// Whether every chunk after the RIFF header fits in the file. SDL allocates what a chunk claims
// before it reads it, so a file of a hundred bytes could otherwise ask for four gigabytes.
bool ChunksFit(std::string_view bytes) {
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        size = le32toh(size);
        const std::size_t next = at + 8 + std::size_t(size) + std::size_t(size & 1);
        if (at + 8 + std::size_t(size) > bytes.size())
            return false;
        at = next;
    }
    return true;
}

} // namespace

bool DecodeWav(std::string_view bytes, Pcm &out, std::string *error) {
    if (!ChunksFit(bytes)) {
        if (error)
            *error = ("a part of the file claims to be larger than the file");
        return false;
    }
    const Sdl *sdl = LoadSdl(error);
    if (!sdl)
        return false;
    SDL_AudioSpec spec{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = sdl->RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!source || !sdl->LoadWAV_RW(source, 1, &spec, &buffer, &length)) {
        if (error)
            *error = sdl->GetError();
        return false;
    }
    if (length == 0) {
        if (error)
            *error = ("the file holds no sound");
        sdl->FreeWAV(buffer);
        return false;
    }
    // SDL_BuildAudioCVT rather than SDL_AudioStream: the stream drops the last 46 ms of a
    // resampled sound.
    SDL_AudioCVT cvt;
    if (sdl->BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                           AudioOutput::Channels, AudioOutput::Rate) < 0) {
        if (error)
            *error = sdl->GetError();
        sdl->FreeWAV(buffer);
        return false;
    }
    std::vector<Uint8> work(std::size_t(length) * std::size_t(cvt.len_mult));
    std::memcpy(work.data(), buffer, length);
    sdl->FreeWAV(buffer);
    cvt.buf = work.data();
    cvt.len = int(length);
    if (cvt.needed && sdl->ConvertAudio(&cvt) < 0) {
        if (error)
            *error = sdl->GetError();
        return false;
    }
    const std::size_t converted = cvt.needed ? std::size_t(cvt.len_cvt) : length;
    const std::size_t frames = converted / (sizeof(std::int16_t) * AudioOutput::Channels);
    if (frames == 0) {
        if (error)
            *error = ("the file holds less than one frame of sound");
        return false;
    }
    out.samples.resize(frames * AudioOutput::Channels);
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(std::int16_t));
    return true;
}
