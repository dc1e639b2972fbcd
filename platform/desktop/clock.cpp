#include "clock.h"

#include <ctime>
#include <thread>

SYSTEMTIME LocalTimeAt(std::int64_t epochMilliseconds) {
    const std::time_t seconds = std::time_t(epochMilliseconds / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    SYSTEMTIME t;
    t.wYear = WORD(local.tm_year + 1900);
    t.wMonth = WORD(local.tm_mon + 1);
    t.wDayOfWeek = WORD(local.tm_wday);
    t.wDay = WORD(local.tm_mday);
    t.wHour = WORD(local.tm_hour);
    t.wMinute = WORD(local.tm_min);
    t.wSecond = WORD(local.tm_sec);
    t.wMilliseconds = WORD(epochMilliseconds % 1000);
    return t;
}

SYSTEMTIME SystemClock::LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalTimeAt(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

void SystemClock::Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
