#include "sdl.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<const Sdl *> loaded{nullptr};

struct Loaded {
    Sdl functions;
    QString error;
    bool ok = false;

    Loaded() {
        // The library of the SDL 2 ABI, whichever release of it the system has.
        void *library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = QString::fromLocal8Bit(dlerror());
            return;
        }
#define TOLLMERE_SDL_RESOLVE(name)                                                                 \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, "SDL_" #name));    \
    if (!functions.name) {                                                                         \
        error = QStringLiteral("SDL has no SDL_" #name);                                          \
        return;                                                                                    \
    }
        TOLLMERE_SDL_FUNCTIONS(TOLLMERE_SDL_RESOLVE)
#undef TOLLMERE_SDL_RESOLVE
        // SDL would otherwise take SIGINT and SIGTERM away from the program.
        functions.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        functions.SetHint(SDL_HINT_APP_NAME, "Tollmere");
        functions.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Tollmere");
        // A file cut short is refused rather than played in part.
        functions.SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
        ok = true;
    }
};

} // namespace

const Sdl *LoadSdl(QString *error) {
    static const Loaded library;
    if (!library.ok && error)
        *error = library.error;
    if (!library.ok)
        return nullptr;
    loaded = &library.functions;
    return &library.functions;
}

const Sdl *LoadedSdl() { return loaded; }
