#include "program.h"

#include <cstdlib>
#include <ctime>

namespace {

struct Zone {
    const char *name;
    const char *tz;      // a POSIX TZ rule, so that the test needs no zone database
    std::time_t start;   // the run's first window, in seconds since the epoch
    int days;            // how long the run is
    std::size_t windows; // how many windows chime over the run; 0: not counted
};

constexpr std::time_t Dec14th2026 = 1797206400; // 00:00 UTC
constexpr std::time_t Jan1st2027 = 1798761600;  // 00:00 UTC

const Zone Zones[] = {
    // Every window of every hour: four a hour, the hour's strikes as its dial says.
    {"UtcOneDay", "UTC0", Dec14th2026, 1, 24 * 4},
    {"UtcOneYear", "UTC0", Jan1st2027, 365, 365 * 24 * 4},
    {"London", "GMT0BST,M3.5.0/1,M10.5.0", Jan1st2027, 400, 0},
    // Shifts by half an hour, which lands on the quarters.
    {"LordHowe", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Jan1st2027, 400, 0},
    // Its old rule changes the clock at midnight: the midnight strike is skipped once a year and
    // the last hour of a day comes twice.
    {"SaoPaulo", "<-03>3<-02>,M11.1.0/0,M2.3.0/0", Jan1st2027, 400, 0},
};

class TimeZones : public ProgramTest, public ::testing::WithParamInterface<Zone> {
protected:
    TimeZones() {
        previous_ = std::getenv("TZ") ? std::getenv("TZ") : "";
        setenv("TZ", GetParam().tz, 1);
        tzset();
    }
    ~TimeZones() override {
        setenv("TZ", previous_.c_str(), 1);
        tzset();
    }

private:
    std::string previous_;
};

// What a window of the clock sounds: the file, how many times, and when it is heard.
struct Chime {
    std::string sound;
    int times;
    std::int64_t at;
    bool operator==(const Chime &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Chime &c) {
    return out << c.sound << " x" << c.times << " at " << c.at;
}

// Left to its wall-clock timer for a year and more, the clock wakes once for each window of the
// local clock (the first fifteen seconds of minute 0, 15, 30 or 45, on one date), and its chime is
// heard at the window's first moment: the repeated hour of a change back chimes again, a skipped
// hour does not, and nothing is doubled.
TEST_P(TimeZones, EachWindowChimesOnceOnItsMoment) {
    const Zone &row = GetParam();
    const std::int64_t start = std::int64_t(row.start) * 1000;
    const std::int64_t end = start + std::int64_t(row.days) * 24 * 3600 * 1000;
    clock.Set(start - 60 * 1000);
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    (void)form;

    // Every zone here is off UTC by whole quarters, so the windows start on whole minutes.
    std::vector<Chime> expected;
    for (std::int64_t t = start; t < end; t += 60 * 1000) {
        const SYSTEMTIME now = LocalTimeAt(t);
        if (now.wMinute % 15 != 0)
            continue;
        const int dial = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
        static const char *const names[] = {"bigben", "quarterchime.wav", "halfchime.wav",
                                            "threequarterchime.wav"};
        expected.push_back({names[now.wMinute / 15], now.wMinute == 0 ? dial : 1, t});
    }
    // Up to the last window, but not as far as waking ahead of the one after the run.
    clock.RunUntil(end - 3000);

    std::vector<Chime> heard;
    for (const auto &r : sounds.played) {
        if (r.flags & SND_SERIES) {
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(r.at, heard.back().at + heard.back().times * 1570) << "a strike's moment";
            ++heard.back().times;
        } else {
            heard.push_back({r.name, 1, r.at});
        }
    }
    if (row.windows) {
        ASSERT_EQ(expected.size(), row.windows) << "windows over the run";
    }
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "chime " << i;
    // Once a window, and the first tick at start.
    EXPECT_EQ(clock.rings, int(expected.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, TimeZones, ::testing::ValuesIn(Zones),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A local time as a moment, by the rules of its day: the hour the clocks going back repeat is
// taken the first time, and a time the clocks going forward skip is taken as standard time.
TEST(LocalTimes, AreMomentsByTheRulesOfTheirDay) {
    const struct {
        const char *name;
        WORD month, day, hour, minute;
        std::time_t utc; // the moment, in seconds since the epoch
    } rows[] = {
        {"winter", 1, 14, 10, 15, 1799921700},                       // 2027-01-14 10:15 UTC
        {"summer", 7, 14, 10, 15, 1815556500},                       // 2027-07-14 09:15 UTC
        {"skipped by the change forward", 3, 28, 1, 30, 1806197400}, // 2027-03-28 01:30 UTC
        {"repeated by the change back", 10, 31, 1, 30, 1824942600},  // 2027-10-31 00:30 UTC
    };
    const char *previous = std::getenv("TZ");
    const std::string before = previous ? previous : "";
    setenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0", 1);
    tzset();
    for (const auto &row : rows) {
        SYSTEMTIME local;
        local.wYear = 2027;
        local.wMonth = row.month;
        local.wDay = row.day;
        local.wHour = row.hour;
        local.wMinute = row.minute;
        EXPECT_EQ(MomentOfLocalTime(local), std::int64_t(row.utc) * 1000) << row.name;
    }
    if (previous)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
