// The settings file: six lines of 0 or 1, one a switch, in this order.
#pragma once

#include <iosfwd>
#include <string>

struct ChimeSwitches {
    bool QuietAll = false; // "Quiet all"
    bool Hour = false;
    bool StrikeEach = false;
    bool Quarter = false;
    bool Half = false;
    bool ThreeQuarter = false;

    bool operator==(const ChimeSwitches &) const = default;
};

// Reads groups of six values, separated by any white space, until the end of the file; each
// switch keeps the last value read for it. Reading stops at the first token that is not 0 or 1,
// and a switch whose value was never read stays off. A leading UTF-8 byte-order mark is skipped.
ChimeSwitches ReadSettings(std::istream &in);

// The file's text: each switch as 1 or 0 on its own line.
std::string FormatSettings(const ChimeSwitches &switches);

// Replaces the file at path atomically: the text goes to an unnamed file in the same directory,
// which is flushed to disk and then renamed over the old one, so the file always holds either
// the old or the new switches. A path that is a symbolic link is written through to its target.
// Returns false with error set to the file's name and the system's reason.
bool WriteSettingsFile(const std::string &path, const ChimeSwitches &switches, std::string &error);
