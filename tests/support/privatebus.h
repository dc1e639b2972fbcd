// A session bus of the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A service the bus starts when a call is sent to its name.
struct BusService {
    std::string name;
    std::string command;
};

// A dbus-daemon listening in a directory of its own, which anyone may use for anything. It starts
// no services but those given: the machine's would outlive it, and nobody would wait for them.
class PrivateBus {
public:
    explicit PrivateBus(const std::vector<BusService> &services = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    // Where to connect; empty if the daemon did not start.
    const std::string &Address() const { return address_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    std::string address_;
};
