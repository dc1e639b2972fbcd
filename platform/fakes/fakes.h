// Recording fakes for the layer's backends. Tests install them explicitly with UseBackend.
#pragma once

#include "clock.h"
#include "dialogs.h"
#include "engine.h"
#include "sound.h"
#include "tray.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A clock that stands still until told: Sleep advances it, and so does Advance.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::int64_t epochMilliseconds = 0) : now_(epochMilliseconds) {}
    SYSTEMTIME LocalTime() override { return LocalTimeAt(now_); }
    void Sleep(DWORD milliseconds) override { now_ += milliseconds; }
    void Set(std::int64_t epochMilliseconds) { now_ = epochMilliseconds; }
    void Advance(std::int64_t milliseconds) { now_ += milliseconds; }
    std::int64_t Now() const { return now_; }

private:
    std::int64_t now_;
};

class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Box {
        QString text;
        QString caption;
        UINT flags;
    };
    int Show(const QString &text, const QString &caption, UINT flags) override {
        shown.push_back({text, caption, flags});
        return IDOK;
    }
    std::vector<Box> shown;
};

// Records every request; with a clock, also when it came.
class RecordingSoundPlayer : public SoundPlayer {
public:
    struct Request {
        std::string name;
        HMODULE module;
        DWORD flags;
        std::int64_t at;
        DWORD volume; // the volume in force when it was asked for
    };
    explicit RecordingSoundPlayer(VirtualClock *clock = nullptr) : clock_(clock) {}
    bool Play(LPCSTR name, HMODULE module, DWORD flags) override {
        played.push_back(
            {name ? name : "", module, flags, clock_ ? clock_->Now() : 0, options.volume});
        return true;
    }
    void SetOptions(const SOUNDOPTIONS &set) override { options = set; }
    std::vector<Request> played;
    SOUNDOPTIONS options;

private:
    VirtualClock *clock_;
};

class RecordingNotificationArea : public NotificationArea {
public:
    struct Call {
        DWORD message;
        NOTIFYICONDATA data;
    };
    bool Notify(DWORD message, const NOTIFYICONDATA &data, const IconOwner &) override {
        calls.push_back({message, data});
        return message != NIM_ADD || available;
    }
    bool Available() const override { return available; }
    bool HasDisplay() const override { return display; }
    std::vector<Call> calls;
    // false: a desktop without a notification area, where adding an icon fails
    bool available = true;
    // false: no display at all, as without one the program's main chooses
    bool display = true;
};

// An output device whose samples the test pulls by hand.
class FakeAudioOutput : public AudioOutput {
public:
    bool Open(Render render, std::string *error) override {
        ++opened;
        if (refuse) {
            *error = "no device";
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        render_ = std::move(render);
        lost_ = false;
        open_ = true;
        return true;
    }
    void Close() override {
        if (open_.exchange(false))
            ++closed;
    }
    bool IsOpen() const override { return open_; }
    bool Lost() override { return open_ && lost_; }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }
    int PeriodFrames() const override { return period; }

    // Renders frames as the device would, returning the left channel.
    std::vector<std::int16_t> Pull(int frames) {
        std::vector<std::int16_t> stereo(std::size_t(frames) * 2), left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (open_ && !lost_)
                render_(stereo.data(), frames);
        }
        for (int i = 0; i < frames; ++i)
            left.push_back(stereo[std::size_t(i) * 2]);
        return left;
    }
    // The sound server drops the device.
    void Drop() { lost_ = true; }

    std::atomic<bool> refuse = false;
    std::atomic<int> period = 0; // frames a pull is expected to ask for; 0: start at once
    std::atomic<int> opened = 0;
    std::atomic<int> closed = 0;

private:
    Render render_;
    std::mutex mutex_;
    std::atomic<bool> open_ = false;
    std::atomic<bool> lost_ = false;
};
