// Whether the desktop asks for quiet now: its Do Not Disturb, or a call.
#pragma once

#include <string>
#include <vector>

struct HoldAnswer {
    bool on = false;
    std::string source;
};

// Asks every Do Not Disturb source at once; waits at most timeoutMs in all.
HoldAnswer DoNotDisturb(const std::vector<std::string> &makoModes, int timeoutMs = 200);
// True while another program records from a microphone.
HoldAnswer MicrophoneInUse(int timeoutMs = 200);
