// Any bytes as a settings file: reading ends, and only the values read are applied.
#include "settingsfile.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    const ChimeSwitches read = ReadSettings(in);
    // Whatever was read comes back out of a save as the same six values.
    std::istringstream again(FormatSettings(read));
    if (!(ReadSettings(again) == read))
        __builtin_trap();
    return 0;
}
