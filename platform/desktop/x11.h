// What Qt does not offer for X11 windows and the program needs.
#pragma once

class QWidget;

// Sets or clears _NET_WM_STATE_SKIP_TASKBAR. Window managers drop the state when a window is
// withdrawn, so it is set again before every show. Does nothing off X11.
void SetSkipTaskbar(QWidget *window, bool skip);

// Sets _NET_WM_USER_TIME, the time of the user's action that opens the window, so that the window
// manager lets it take the focus. Does nothing off X11.
void SetUserTime(QWidget *window, unsigned timestamp);
