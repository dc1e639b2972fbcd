#include "chimerule.h"

namespace {

// Midnight and noon both strike twelve, as on any twelve-hour dial.
int DialHour(int hour) {
    if (hour > 12)
        hour -= 12;
    return hour == 0 ? 12 : hour;
}

// Is the reading in the same window as the one before it (seconds 0 to 14 of the same minute)?
bool SameWindow(const SYSTEMTIME &before, const SYSTEMTIME &now) {
    return before.wSecond < 15 && before.wMinute == now.wMinute && before.wHour == now.wHour &&
           before.wDay == now.wDay && before.wMonth == now.wMonth && before.wYear == now.wYear;
}

struct Window {
    int minute;
    Chime chime;
    bool ChimeFlags::*flag;
    bool ChimeSwitches::*switchedOn;
};

constexpr Window Windows[] = {
    {0, Chime::Hour, &ChimeFlags::Hour, &ChimeSwitches::Hour},
    {15, Chime::Quarter, &ChimeFlags::Quarter, &ChimeSwitches::Quarter},
    {30, Chime::Half, &ChimeFlags::Half, &ChimeSwitches::Half},
    {45, Chime::ThreeQuarter, &ChimeFlags::ThreeQuarter, &ChimeSwitches::ThreeQuarter},
};

} // namespace

ChimeDecision DecideChime(const SYSTEMTIME &previous, const SYSTEMTIME &now, ChimeFlags flags,
                          const ChimeSwitches &switches) {
    ChimeDecision decision;
    decision.SecondsToNext = (15 - now.wMinute % 15) * 60 - now.wSecond;
    if (now.wSecond < 15) {
        for (const Window &window : Windows) {
            if (window.minute != now.wMinute)
                continue;
            const bool due = !SameWindow(previous, now) || !(flags.*window.flag);
            flags = ChimeFlags{};
            if (due) {
                if (!switches.QuietAll && switches.*window.switchedOn) {
                    decision.Sound = window.chime;
                    decision.Strikes = switches.StrikeEach ? DialHour(now.wHour) : 1;
                }
            }
            flags.*window.flag = true;
        }
        if (decision.Sound != Chime::Hour)
            decision.Strikes = 0;
    }
    decision.Flags = flags;
    return decision;
}
