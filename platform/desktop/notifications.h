// Desktop notifications, the freedesktop.org way: every desktop's notification server, GNOME's
// shell included, answers on the session bus whether or not it has a notification area.
#pragma once

#include <QString>

// Asks the session's notification server to show the message, without waiting for its answer;
// false if there is no session bus to ask on.
bool SendDesktopNotification(const QString &summary, const QString &body);
