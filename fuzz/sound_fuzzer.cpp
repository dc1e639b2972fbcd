// Any bytes as a sound file: decoding either fails or gives whole stereo frames.
#include "engine.h"
#include "sdl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Without SDL every input would fail to decode, and the run would prove nothing.
    if (!LoadSdl())
        __builtin_trap();
    Pcm pcm;
    if (DecodeWav(std::string_view(reinterpret_cast<const char *>(data), size), pcm) &&
        pcm.samples.size() % 2 != 0)
        __builtin_trap();
    return 0;
}
