// Waiting for what happens on the thread's own event loop: replies, signals, timers.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until done, or for the bound at most (in milliseconds); says whether it is
// done. It may run inside another event loop, as a menu's or a message box's.
inline bool RunEventsUntil(const std::function<bool()> &done, int bound) {
    const QDeadlineTimer deadline(bound);
    QTimer look; // wakes the loop to look again when nothing else happens
    look.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}
