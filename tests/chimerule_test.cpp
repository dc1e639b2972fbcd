#include "chimerule.h"
#include "localtime.h"

#include <gtest/gtest.h>

namespace {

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
    {"FirstSecondOfTheHour", Dec2026(14, 14, 59, 58), Dec2026(14, 15, 0, 0), None, AllOn,
     Chime::Hour, 3, HourDone, 900},
    {"NoonStrikesTwelve", Dec2026(14, 11, 59, 58), Dec2026(14, 12, 0, 0), None, AllOn, Chime::Hour,
     12, HourDone, 900},
    {"MidnightStrikesTwelve", Dec2026(14, 23, 59, 58), Dec2026(15, 0, 0, 0), None, AllOn,
     Chime::Hour, 12, HourDone, 900},
    {"OnceAnHour", Dec2026(14, 14, 59, 58), Dec2026(14, 15, 0, 0), None, StrikeOnce, Chime::Hour, 1,
     HourDone, 900},
    {"SecondTickInTheWindow", Dec2026(14, 15, 0, 0), Dec2026(14, 15, 0, 2), HourDone, AllOn,
     Chime::None, 0, HourDone, 898},
    {"LastSecondOfTheWindow", Dec2026(14, 15, 14, 58), Dec2026(14, 15, 15, 14), None, AllOn,
     Chime::Quarter, 0, QuarterDone, 886},
    {"FirstSecondAfterIt", Dec2026(14, 15, 15, 14), Dec2026(14, 15, 15, 15), QuarterDone, AllOn,
     Chime::None, 0, QuarterDone, 885},
    {"Half", Dec2026(14, 15, 29, 58), Dec2026(14, 15, 30, 0), None, AllOn, Chime::Half, 0, HalfDone,
     900},
    {"ThreeQuarter", Dec2026(14, 15, 44, 58), Dec2026(14, 15, 45, 0), None, AllOn,
     Chime::ThreeQuarter, 0, ThreeQuarterDone, 900},
    {"StaleFlagsGoOnEnteringAWindow", Dec2026(14, 15, 15, 2), Dec2026(14, 16, 15, 0), AllDone,
     AllOn, Chime::Quarter, 0, QuarterDone, 900},
    {"SameMinuteADayLater", Dec2026(13, 15, 15, 2), Dec2026(14, 15, 15, 4), QuarterDone, AllOn,
     Chime::Quarter, 0, QuarterDone, 896},
    {"AFlagClearedInTheWindowChimesThere", Dec2026(14, 15, 0, 0), Dec2026(14, 15, 0, 2), None,
     AllOn, Chime::Hour, 3, HourDone, 898},
    {"QuietSetsTheFlagAndPlaysNothing", Dec2026(14, 14, 59, 58), Dec2026(14, 15, 0, 0), None,
     QuietAll, Chime::None, 0, HourDone, 900},
    {"SwitchedOffSetsTheFlag", Dec2026(14, 15, 14, 58), Dec2026(14, 15, 15, 0), None, QuartersOff,
     Chime::None, 0, QuarterDone, 900},
    {"OutsideEveryWindowNothingChanges", Dec2026(14, 15, 7, 0), Dec2026(14, 15, 7, 2), HalfDone,
     AllOn, Chime::None, 0, HalfDone, 478},
    {"AfterAWindowNothingChanges", Dec2026(14, 15, 30, 14), Dec2026(14, 15, 30, 16), HalfDone,
     AllOn, Chime::None, 0, HalfDone, 884},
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
