#include "program.h"

#include <cstdlib>
#include <ctime>

namespace {

struct Zone {
    const char *name;
    const char *tz;      // a POSIX TZ rule, so that the test needs no zone database
    std::time_t start;   // the run's first moment, in seconds since the epoch
    int firstTickMs;     // the first tick, after start
    int days;            // how long the run is
    std::size_t windows; // how many windows chime over the run; 0: not counted
};

constexpr std::time_t Dec14th2026 = 1797206400; // 00:00 UTC
constexpr std::time_t Jan1st2027 = 1798761600;  // 00:00 UTC

const Zone Zones[] = {
    // Every window of every hour: four a hour, the hour's strikes as its dial says.
    {"UtcOneDay", "UTC0", Dec14th2026, 1001, 1, 24 * 4},
    {"UtcOneYear", "UTC0", Jan1st2027, 1999, 365, 365 * 24 * 4},
    {"London", "GMT0BST,M3.5.0/1,M10.5.0", Jan1st2027, 1, 400, 0},
    // Shifts by half an hour, which lands on the quarters.
    {"LordHowe", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Jan1st2027, 1, 400, 0},
    // Its old rule changes the clock at midnight: the midnight strike is skipped once a year and
    // the last hour of a day comes twice.
    {"SaoPaulo", "<-03>3<-02>,M11.1.0/0,M2.3.0/0", Jan1st2027, 1, 400, 0},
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

// What a window of the clock sounds: the file, and how many times.
struct Chime {
    std::string sound;
    int times;
    bool operator==(const Chime &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Chime &c) {
    return out << c.sound << " x" << c.times;
}

// Over a run of two-second ticks, each stretch of ticks that falls into one window of the local
// clock (the first fifteen seconds of minute 0, 15, 30 or 45, on one date) sounds its chime exactly
// once: the repeated hour of a change back chimes again, a skipped hour does not, and nothing is
// doubled.
TEST_P(TimeZones, EachWindowChimesOnce) {
    const Zone &row = GetParam();
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    std::vector<Chime> expected;
    SYSTEMTIME last{};
    bool lastInWindow = false;
    const auto sameWindow = [](const SYSTEMTIME &a, const SYSTEMTIME &b) {
        return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay &&
               a.wHour == b.wHour && a.wMinute == b.wMinute;
    };

    const std::int64_t start = std::int64_t(row.start) * 1000;
    const std::int64_t end = start + std::int64_t(row.days) * 24 * 3600 * 1000;
    clock.Set(start + row.firstTickMs);
    std::int64_t next = clock.Now();
    while (next < end) {
        clock.Set(next);
        const SYSTEMTIME now = LocalTimeAt(next);
        const bool inWindow = now.wMinute % 15 == 0 && now.wSecond < 15;
        if (inWindow && !(lastInWindow && sameWindow(last, now))) {
            const int dial = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
            static const char *const names[] = {"bigben", "quarterchime.wav", "halfchime.wav",
                                                "threequarterchime.wav"};
            expected.push_back({names[now.wMinute / 15], now.wMinute == 0 ? dial : 1});
        }
        last = now;
        lastInWindow = inWindow;
        form->Timer1Timer(nullptr);
        next = clock.Now() == next ? next + 2000 : clock.Now() + 2000;
    }

    std::vector<Chime> heard;
    for (const auto &r : sounds.played) {
        if (r.name == "bigben" && !heard.empty() && heard.back().sound == "bigben" &&
            heard.back().times < 12)
            ++heard.back().times; // the strikes of one series
        else
            heard.push_back({r.name, 1});
    }
    if (row.windows) {
        ASSERT_EQ(expected.size(), row.windows) << "windows the ticks fell into";
    }
    // A series of strikes is one chime; two hours in a row cannot follow without a quarter between.
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "chime " << i;
}

INSTANTIATE_TEST_SUITE_P(Rows, TimeZones, ::testing::ValuesIn(Zones),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
