#include "settingsfile.h"

#include "windows.h"

#include <cstring>
#include <istream>

ChimeSwitches ReadSettings(std::istream &in) {
    ChimeSwitches switches;
    bool *const values[] = {&switches.QuietAll, &switches.Hour, &switches.StrikeEach,
                            &switches.Quarter,  &switches.Half, &switches.ThreeQuarter};
    if (in.peek() == 0xEF) {
        char mark[3] = {};
        in.read(mark, 3);
        if (std::memcmp(mark, "\xEF\xBB\xBF", 3) != 0)
            return switches;
    }
    while (in) {
        for (bool *value : values) {
            bool read = false;
            if (!(in >> read))
                return switches;
            *value = read;
        }
    }
    return switches;
}

std::string FormatSettings(const ChimeSwitches &s) {
    std::string out;
    for (bool value : {s.QuietAll, s.Hour, s.StrikeEach, s.Quarter, s.Half, s.ThreeQuarter})
        out += value ? "1\n" : "0\n";
    return out;
}

bool WriteSettingsFile(const std::string &path, const ChimeSwitches &switches, std::string &error) {
    return ReplaceFile(path, FormatSettings(switches), error);
}
