// What Qt does not offer for X11 windows and the program needs.
#pragma once

class QWidget;

// Whether the program's windows are X11 windows, whose states the window manager can be asked
// to change. Elsewhere (Wayland, offscreen) the calls below cannot be made.
bool HasWindowManagerStates();

// Sets or clears _NET_WM_STATE_SKIP_TASKBAR. Window managers drop the state when a window is
// withdrawn, so it is set again before every show. Requires HasWindowManagerStates().
void SetWindowSkipsTaskbar(QWidget *window, bool skip);

// Sets _NET_WM_USER_TIME, the time of the user's action that opens the window, so that the window
// manager lets it take the focus. Requires HasWindowManagerStates().
void SetUserTime(QWidget *window, unsigned timestamp);

// Whether an XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen> of any screen; false off
// X11.
bool HasXEmbedTray();
