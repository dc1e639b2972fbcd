// SDL, loaded by the sound process when it first needs it. The library brings the whole of its
// audio, video and codec stack along, which only the sound process ever carries.
#pragma once

#include <SDL.h>

#include <string>

// The SDL functions the sound process uses, each under its name without the prefix.
#define TOLLMERE_SDL_FUNCTIONS(X)                                                                  \
    X(SetHint)                                                                                     \
    X(GetError)                                                                                    \
    X(InitSubSystem)                                                                               \
    X(QuitSubSystem)                                                                               \
    X(OpenAudioDevice)                                                                             \
    X(CloseAudioDevice)                                                                            \
    X(PauseAudioDevice)                                                                            \
    X(LockAudioDevice)                                                                             \
    X(UnlockAudioDevice)                                                                           \
    X(GetAudioDeviceStatus)                                                                        \
    X(RWFromConstMem)                                                                              \
    X(LoadWAV_RW)                                                                                  \
    X(FreeWAV)                                                                                     \
    X(BuildAudioCVT)                                                                               \
    X(ConvertAudio)

struct Sdl {
#define TOLLMERE_SDL_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
    TOLLMERE_SDL_FUNCTIONS(TOLLMERE_SDL_DECLARE)
#undef TOLLMERE_SDL_DECLARE
};

// The library, loaded by the first call and kept for the life of the sound process, which is
// short. Null, with the reason in error, when it cannot be loaded.
const Sdl *LoadSdl(std::string *error = nullptr);
