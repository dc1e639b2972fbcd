// Waiting for what another process does.
#pragma once

#include <chrono>
#include <functional>

// Looks again every 10 ms until condition holds, for the bound at most; says whether it holds.
bool WaitFor(const std::function<bool()> &condition,
             std::chrono::milliseconds bound = std::chrono::seconds(20));
