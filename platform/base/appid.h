// The one name the desktop knows Tollmere by, reverse-DNS as desktops want it: the name of its
// desktop entries, its Wayland app id, its tray item's Id and its name on the session bus. The
// build sets it.
#pragma once

inline constexpr const char *AppId = TOLLMERE_APP_ID;
