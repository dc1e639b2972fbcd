// The local times the tests set the clock to, in December 2026 (the 14th is a Monday).
#pragma once

#include "windef.h"

// The local time on that day of the month; the day of the week is left unset.
SYSTEMTIME Dec2026(int day, int hour, int minute, int second = 0);
