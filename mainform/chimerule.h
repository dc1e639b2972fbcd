// What a tick of the chime clock sounds: a decision of the time, the switches and the flags
// alone, so that it can be tested without a window.
#pragma once

#include "settingsfile.h"
#include "windows.h"

enum class Chime { None, Hour, Quarter, Half, ThreeQuarter };

// Which of the four chimes has sounded in its window (or was due there while switched off).
struct ChimeFlags {
    bool Hour = false;
    bool Quarter = false;
    bool Half = false;
    bool ThreeQuarter = false;

    bool operator==(const ChimeFlags &) const = default;
};

struct ChimeDecision {
    Chime Sound = Chime::None; // what to play now
    int Strikes = 0;           // for the hour: one, or the hour on a twelve-hour dial
    ChimeFlags Flags;          // the flags after this tick
    int SecondsToNext = 0;     // until the next tick that can matter: the next window's start
};

// A chime's window is the first fifteen seconds of minutes 0, 15, 30 and 45. Every tick in a
// window clears the other windows' flags, and the first tick in a window (previous read in
// another, or never) clears its own flag too: after the computer slept through some windows, a
// stale flag never silences a chime an hour later. A due chime sets its flag whether or not the
// switches let it sound.
ChimeDecision DecideChime(const SYSTEMTIME &previous, const SYSTEMTIME &now, ChimeFlags flags,
                          const ChimeSwitches &switches);
