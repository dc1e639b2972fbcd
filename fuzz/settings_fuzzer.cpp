// Any bytes as a settings file: reading ends, and only the values read are applied.
#include "files.h"
#include "settingsfile.h"
#include "windows.h"

#include <cstdint>
#include <sstream>
#include <string>

// Without the rest of the layer, the settings file's one call goes to its backend from here.
bool ReplaceFile(const std::string &path, const std::string &text, std::string &error) {
    return ReplaceFileAtomically(path, text, error);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    const ChimeSwitches read = ReadSettings(in);
    // Whatever was read comes back out of a save as the same six values.
    std::istringstream again(FormatSettings(read));
    if (!(ReadSettings(again) == read))
        __builtin_trap();
    return 0;
}
