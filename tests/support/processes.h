// The programs a test starts: each ends with the test's process, however that ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program, with its standard output in a pipe whose end is put in out if given; returns
// its pid, or -1.
pid_t Spawn(const std::vector<std::string> &args, int *out = nullptr);
// Ends a program that Spawn started (SIGTERM) and waits for it.
void Stop(pid_t pid);
