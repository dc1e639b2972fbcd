// SDL, loaded when a sound first needs it rather than with the program. The library brings the
// whole of its audio, video and codec stack along, which a program that is silent nearly all the
// time should not carry from its start.
#pragma once

#include <SDL.h>

#include <QString>

// The SDL functions the program uses, each under its name without the prefix.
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
    X(ConvertAudio)                                                                                \
    X(TLSCleanup)

struct Sdl {
#define TOLLMERE_SDL_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
    TOLLMERE_SDL_FUNCTIONS(TOLLMERE_SDL_DECLARE)
#undef TOLLMERE_SDL_DECLARE
};

// The library, loaded by the first call and kept for the life of the program: unloading it would
// leave a thread-local key behind at every sound, and the sound server's client library stays
// loaded whatever is done. Null, with the reason in error, when it cannot be loaded.
const Sdl *LoadSdl(QString *error = nullptr);
// The library if an earlier call has loaded it, without loading it.
const Sdl *LoadedSdl();
