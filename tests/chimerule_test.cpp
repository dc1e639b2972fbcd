#include "chimerule.h"

#include <gtest/gtest.h>

namespace {

SYSTEMTIME At(int hour, int minute, int second, int day = 14) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    return t;
}

// Switches as in the settings file: quiet, hourly, strike each, 1/4, 1/2, 3/4.
constexpr ChimeSwitches AllOn{false, true, true, true, true, true};
constexpr ChimeSwitches StrikeOnce{false, true, false, true, true, true};
constexpr ChimeSwitches QuietAll{true, true, true, true, true, true};
constexpr ChimeSwitches QuartersOff{false, true, true, false, false, false};

constexpr ChimeFlags None{};
constexpr ChimeFlags HourDone{true, false, false, false};
constexpr ChimeFlags QuarterDone{false, true, false, false};
constexpr ChimeFlags HalfDone{false, false, true, false};
constexpr ChimeFlags ThreeQuarterDone{false, false, false, true};
constexpr ChimeFlags AllDone{true, true, true, true};

struct Row {
    const char *name;
    SYSTEMTIME previous, now;
    ChimeFlags before;
    ChimeSwitches switches;
    Chime sound;
    int strikes;
    ChimeFlags after;
    int secondsToNext;
};

const Row Rows[] = {
    {"FirstSecondOfTheHour", At(14, 59, 58), At(15, 0, 0), None, AllOn, Chime::Hour, 3, HourDone,
     900},
    {"NoonStrikesTwelve", At(11, 59, 58), At(12, 0, 0), None, AllOn, Chime::Hour, 12, HourDone,
     900},
    {"MidnightStrikesTwelve", At(23, 59, 58), At(0, 0, 0, 15), None, AllOn, Chime::Hour, 12,
     HourDone, 900},
    {"OnceAnHour", At(14, 59, 58), At(15, 0, 0), None, StrikeOnce, Chime::Hour, 1, HourDone, 900},
    {"SecondTickInTheWindow", At(15, 0, 0), At(15, 0, 2), HourDone, AllOn, Chime::None, 0, HourDone,
     898},
    {"LastSecondOfTheWindow", At(15, 14, 58), At(15, 15, 14), None, AllOn, Chime::Quarter, 0,
     QuarterDone, 886},
    {"FirstSecondAfterIt", At(15, 15, 14), At(15, 15, 15), QuarterDone, AllOn, Chime::None, 0,
     QuarterDone, 885},
    {"Half", At(15, 29, 58), At(15, 30, 0), None, AllOn, Chime::Half, 0, HalfDone, 900},
    {"ThreeQuarter", At(15, 44, 58), At(15, 45, 0), None, AllOn, Chime::ThreeQuarter, 0,
     ThreeQuarterDone, 900},
    {"StaleFlagsGoOnEnteringAWindow", At(15, 15, 2), At(16, 15, 0), AllDone, AllOn, Chime::Quarter,
     0, QuarterDone, 900},
    {"SameMinuteADayLater", At(15, 15, 2, 13), At(15, 15, 4), QuarterDone, AllOn, Chime::Quarter, 0,
     QuarterDone, 896},
    {"AFlagClearedInTheWindowChimesThere", At(15, 0, 0), At(15, 0, 2), None, AllOn, Chime::Hour, 3,
     HourDone, 898},
    {"QuietSetsTheFlagAndPlaysNothing", At(14, 59, 58), At(15, 0, 0), None, QuietAll, Chime::None,
     0, HourDone, 900},
    {"SwitchedOffSetsTheFlag", At(15, 14, 58), At(15, 15, 0), None, QuartersOff, Chime::None, 0,
     QuarterDone, 900},
    {"OutsideEveryWindowNothingChanges", At(15, 7, 0), At(15, 7, 2), HalfDone, AllOn, Chime::None,
     0, HalfDone, 478},
    {"AfterAWindowNothingChanges", At(15, 30, 14), At(15, 30, 16), HalfDone, AllOn, Chime::None, 0,
     HalfDone, 884},
};

void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

class ChimeRule : public ::testing::TestWithParam<Row> {};

TEST_P(ChimeRule, SoundsWhatIsDueOnceAWindow) {
    const Row &row = GetParam();
    const ChimeDecision d = DecideChime(row.previous, row.now, row.before, row.switches);
    EXPECT_EQ(d.Sound, row.sound);
    EXPECT_EQ(d.Strikes, row.strikes);
    EXPECT_EQ(d.Flags, row.after);
    EXPECT_EQ(d.SecondsToNext, row.secondsToNext);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChimeRule, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
