#include "hold.h"

HoldAnswer DoNotDisturb(const std::vector<std::string> &, int) {
    return {};
}
HoldAnswer MicrophoneInUse(int) {
    return {};
}
