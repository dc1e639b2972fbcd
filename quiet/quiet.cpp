#include "quiet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <istream>
#include <sstream>

namespace {

constexpr int MinutesPerDay = 24 * 60;
constexpr std::array<const char *, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days since 1970-01-01 of a date on the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = std::int64_t(yoe) + era * 400 + (m <= 2);
}

// The words of a value, between spaces and tabs.
std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    const char *const blanks = " \t\r\n\f\v";
    for (auto start = text.find_first_not_of(blanks); start != std::string::npos;) {
        const auto end = text.find_first_of(blanks, start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int WeekDay(std::int64_t days) {
    return int(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
}

bool ParseInt(const std::string &text, int &out) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool ParseYesNo(const std::string &text, bool &out) {
    if (text == "yes")
        out = true;
    else if (text == "no")
        out = false;
    else
        return false;
    return true;
}

// "HH:MM", 00:00 to 23:59.
bool ParseTime(const std::string &text, int &minutes) {
    int h = 0, m = 0;
    const auto colon = text.find(':');
    if (colon == std::string::npos || text.size() - colon != 3 || colon == 0 || colon > 2 ||
        !ParseInt(text.substr(0, colon), h) || !ParseInt(text.substr(colon + 1), m) || h < 0 ||
        h > 23 || m < 0 || m > 59)
        return false;
    minutes = h * 60 + m;
    return true;
}

bool ParseDays(const std::string &text, std::uint8_t &days) {
    std::uint8_t read = 0;
    for (const std::string &word : Words(text)) {
        const auto day = std::find_if(DayNames.begin(), DayNames.end(), [&](const char *name) {
            return word.size() == 3 &&
                   std::equal(word.begin(), word.end(), name, [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        });
        if (day == DayNames.end())
            return false;
        read |= std::uint8_t(1u << (day - DayNames.begin()));
    }
    days = read;
    return true;
}

// "YYYY-MM-DD HH:MM", or nothing for none.
bool ParseMoment(const std::string &text, std::optional<LocalMinute> &moment) {
    if (text.empty()) {
        moment.reset();
        return true;
    }
    int y = 0, mo = 0, d = 0, minutes = 0;
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        !ParseInt(text.substr(0, 4), y) || !ParseInt(text.substr(5, 2), mo) ||
        !ParseInt(text.substr(8, 2), d) || !ParseTime(text.substr(11), minutes) || mo < 1 ||
        mo > 12 || d < 1 || d > 31)
        return false;
    std::int64_t yy;
    unsigned mm, dd;
    const std::int64_t days = DaysFromCivil(y, unsigned(mo), unsigned(d));
    CivilFromDays(days, yy, mm, dd);
    if (mm != unsigned(mo) || dd != unsigned(d))
        return false; // such as 31 April
    moment = days * MinutesPerDay + minutes;
    return true;
}

std::string FormatTime(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::string FormatMoment(LocalMinute moment) {
    const SYSTEMTIME t = FromLocalMinute(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute);
    return text;
}

} // namespace

std::string Trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

LocalMinute ToLocalMinute(const SYSTEMTIME &time) {
    return DaysFromCivil(time.wYear, time.wMonth, time.wDay) * MinutesPerDay + time.wHour * 60 +
           time.wMinute;
}

SYSTEMTIME FromLocalMinute(LocalMinute minute) {
    const std::int64_t days = FloorDiv(minute, MinutesPerDay);
    const int inDay = int(minute - days * MinutesPerDay);
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    SYSTEMTIME t{};
    t.wYear = WORD(y);
    t.wMonth = WORD(m);
    t.wDay = WORD(d);
    t.wDayOfWeek = WORD(WeekDay(days));
    t.wHour = WORD(inDay / 60);
    t.wMinute = WORD(inDay % 60);
    return t;
}

QuietSettings ReadQuietSettings(std::istream &in, std::vector<std::string> &warnings) {
    QuietSettings s;
    const QuietSettings defaults;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const auto warn = [&](const std::string &why) {
            warnings.push_back("line " + std::to_string(number) + ", \"" + trimmed + "\": " + why);
        };
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) {
            warn("not a setting (name = value)");
            continue;
        }
        const std::string name = Trim(trimmed.substr(0, equals));
        const std::string value = Trim(trimmed.substr(equals + 1));
        const auto yesNo = [&](bool &field, bool fallback) {
            if (!ParseYesNo(value, field)) {
                field = fallback;
                warn(std::string("not yes or no; ") + (fallback ? "yes" : "no") + " is used");
            }
        };
        const auto time = [&](int &field, int fallback) {
            if (!ParseTime(value, field)) {
                field = fallback;
                warn("not a time from 00:00 to 23:59; " + FormatTime(fallback) + " is used");
            }
        };
        if (name == "follow-do-not-disturb") {
            yesNo(s.FollowDoNotDisturb, defaults.FollowDoNotDisturb);
        } else if (name == "do-not-disturb-modes") {
            s.DoNotDisturbModes = Words(value);
        } else if (name == "hold-during-calls") {
            yesNo(s.HoldDuringCalls, defaults.HoldDuringCalls);
        } else if (name == "quiet-hours") {
            yesNo(s.QuietHours, defaults.QuietHours);
        } else if (name == "quiet-from") {
            time(s.QuietFrom, defaults.QuietFrom);
        } else if (name == "quiet-until") {
            time(s.QuietUntil, defaults.QuietUntil);
        } else if (name == "quiet-days") {
            if (!ParseDays(value, s.QuietDays)) {
                s.QuietDays = defaults.QuietDays;
                warn("not days of the week (Mon Tue ...); every day is used");
            }
        } else if (name == "volume") {
            if (!ParseInt(value, s.Volume) || s.Volume < 0 || s.Volume > 100) {
                s.Volume = defaults.Volume;
                warn("not a volume from 0 to 100; 100 is used");
            }
        } else if (name == "full-hour-chime") {
            yesNo(s.FullHourChime, defaults.FullHourChime);
        } else if (name == "skip-until") {
            if (!ParseMoment(value, s.SkipUntil)) {
                s.SkipUntil.reset();
                warn("not a moment (YYYY-MM-DD HH:MM); the chimes are not skipped");
            }
        } else {
            warn("not a setting Tollmere knows; left out");
        }
    }
    return s;
}

std::string FormatQuietSettings(const QuietSettings &s) {
    const auto yesNo = [](bool value) { return value ? "yes" : "no"; };
    std::string days;
    for (int day = 1; day <= 7; ++day) // Monday first, as a week reads
        if (s.QuietDays & (1u << (day % 7)))
            days += std::string(days.empty() ? "" : " ") + DayNames[std::size_t(day % 7)];
    std::string modes;
    for (const std::string &mode : s.DoNotDisturbModes)
        modes += (modes.empty() ? "" : " ") + mode;
    std::ostringstream out;
    out << "# When Tollmere's chimes keep quiet, how loud its sounds play, and the hour's chime.\n"
        << "follow-do-not-disturb = " << yesNo(s.FollowDoNotDisturb) << '\n'
        << "do-not-disturb-modes = " << modes << '\n'
        << "hold-during-calls = " << yesNo(s.HoldDuringCalls) << '\n'
        << "quiet-hours = " << yesNo(s.QuietHours) << '\n'
        << "quiet-from = " << FormatTime(s.QuietFrom) << '\n'
        << "quiet-until = " << FormatTime(s.QuietUntil) << '\n'
        << "quiet-days = " << days << '\n'
        << "volume = " << s.Volume << '\n'
        << "full-hour-chime = " << yesNo(s.FullHourChime) << '\n'
        << "skip-until = " << (s.SkipUntil ? FormatMoment(*s.SkipUntil) : "") << '\n';
    return out.str();
}

SOUNDOPTIONS SoundOptionsOf(const QuietSettings &s) {
    SOUNDOPTIONS options;
    options.volume = DWORD(std::clamp(s.Volume, 0, 100));
    options.followDoNotDisturb = s.FollowDoNotDisturb;
    options.holdDuringCalls = s.HoldDuringCalls;
    options.doNotDisturbModes.clear();
    for (const std::string &mode : s.DoNotDisturbModes)
        options.doNotDisturbModes += mode + '\n';
    return options;
}

QuietReason WhyQuiet(const QuietSettings &s, const SYSTEMTIME &now) {
    const LocalMinute minute = ToLocalMinute(now);
    if (s.SkipUntil && minute < *s.SkipUntil)
        return QuietReason::Skipped;
    if (!s.QuietHours)
        return QuietReason::None;
    const std::int64_t day = FloorDiv(minute, MinutesPerDay);
    const int inDay = int(minute - day * MinutesPerDay);
    const auto on = [&](std::int64_t d) { return (s.QuietDays >> WeekDay(d)) & 1; };
    bool quiet;
    if (s.QuietFrom == s.QuietUntil)
        quiet = on(day);
    else if (s.QuietFrom < s.QuietUntil)
        quiet = on(day) && inDay >= s.QuietFrom && inDay < s.QuietUntil;
    else // across midnight: the evening of a quiet day, or the morning after one
        quiet = (on(day) && inDay >= s.QuietFrom) || (on(day - 1) && inDay < s.QuietUntil);
    return quiet ? QuietReason::QuietHours : QuietReason::None;
}

LocalMinute NextMorning(const QuietSettings &s, const SYSTEMTIME &now) {
    const int morning = s.QuietHours ? s.QuietUntil : 7 * 60;
    const LocalMinute minute = ToLocalMinute(now);
    LocalMinute next = FloorDiv(minute, MinutesPerDay) * MinutesPerDay + morning;
    if (next <= minute)
        next += MinutesPerDay;
    return next;
}
