// Whether a timed chime should be held back: the desktop's Do Not Disturb is on, or another program
// records from a microphone (a call). Each check opens what it needs, asks once and closes it all
// again before it returns; nothing is watched while the sound process idles. A check that cannot
// get its answer in time says "off": a chime held back wrongly is worse than one played.
#pragma once

#include <string>
#include <vector>

struct HoldAnswer {
    bool on = false;
    // Who said so when on: "GNOME", "Plasma", "dunst", "swaync", "mako", "Xfce" (several joined by
    // ", "), or "microphone: <program>".
    std::string source;
};

// Asks every Do Not Disturb source at once and waits at most timeoutMs in all; on if any source
// says on. A source that is not there, answers with the wrong type, fails or hangs counts as off,
// and so does a missing session bus. Daemons that are not running are not started. Any of
// makoModes among mako's active modes counts as Do Not Disturb. GNOME's setting counts only in a
// GNOME session (XDG_CURRENT_DESKTOP), as it stays set after the person moves to another desktop.
HoldAnswer DoNotDisturb(const std::vector<std::string> &makoModes = {"do-not-disturb"},
                        int timeoutMs = 200);

// On while another program records from a microphone: a recording stream from a source that is
// not the monitor of an output, and not a level meter of a volume control or of this process.
// Asks the sound server (PulseAudio or PipeWire's) without starting one; a server that is away or
// does not answer within timeoutMs counts as off.
HoldAnswer MicrophoneInUse(int timeoutMs = 200);

// tollmere-sound --quiet-check [MODE...]: prints what both checks find, MODEs being mako's modes
// that count as Do Not Disturb. Returns the exit status.
int QuietCheckMain(int argc, char **argv);
