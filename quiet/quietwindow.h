// The small window where the quiet hours, the desktop's wishes and the volume are set.
#pragma once

#include "quiet.h"

#include <functional>

class QWidget;

struct QuietWindowActions {
    // Saves what the window shows; false if it could not be saved (the window then stays).
    std::function<bool(const QuietSettings &)> save;
    // Plays the hour's bell at a volume.
    std::function<void(int volume)> test;
};

// Shows the window with the settings in force, in the look of the given window; if it is open
// already, brings it to the front as it is.
void ShowQuietWindow(QWidget *look, const QuietSettings &settings, QuietWindowActions actions);
