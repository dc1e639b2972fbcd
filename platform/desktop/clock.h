// The local wall clock and the blocking sleep of the program's one thread.
#pragma once

#include "backend.h"
#include "windef.h"

#include <cstdint>

class Clock {
public:
    static constexpr const char *Kind = "clock";
    virtual ~Clock() = default;
    virtual SYSTEMTIME LocalTime() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// Converts a moment (milliseconds since the epoch) into local time, with the C library's idea of
// the time zone, so TZ applies.
SYSTEMTIME LocalTimeAt(std::int64_t epochMilliseconds);

// The C library's wall clock, so that TZ and a faked time apply.
class SystemClock : public Clock {
public:
    SYSTEMTIME LocalTime() override;
    void Sleep(DWORD milliseconds) override;
};
