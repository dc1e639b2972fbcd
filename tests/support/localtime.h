// The local times the tests set the clock to, in December 2026 (the 14th is a Monday).
#pragma once

#include "windef.h"

#include <cstdint>

// The local time on that day of the month; the day of the week is left unset.
SYSTEMTIME Dec2026(int day, int hour, int minute, int second = 0);
// The moment of that local time, in milliseconds since the epoch, by the zone in force.
std::int64_t Dec2026Ms(int day, int hour, int minute, int second = 0);
