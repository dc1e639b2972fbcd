// Which output plays: the sound server's, or SDL's where there is no sound server or where
// SDL_AUDIODRIVER names a driver (the tests' silent one among them). A server that does not answer
// is left alone for a while, and not handed to SDL, which would wait for it without end.
#pragma once

#include "engine.h"
#include "pulse.h"
#include "sdl.h"

#include <cstdint>

class ChosenAudioOutput : public AudioOutput {
public:
    // How long a server that did not answer is left alone before it is tried again.
    static constexpr int SilentServerMs = 10000;

    ~ChosenAudioOutput() override;
    bool Open(Render render, std::string *error) override;
    void Close() override;
    bool IsOpen() const override;
    bool Lost() override;
    void Lock() override;
    void Unlock() override;
    int PeriodFrames() const override;

private:
    AudioOutput &Chosen() { return usingSdl_ ? static_cast<AudioOutput &>(sdl_) : server_; }
    const AudioOutput &Chosen() const {
        return usingSdl_ ? static_cast<const AudioOutput &>(sdl_) : server_;
    }

    ServerAudioOutput server_;
    SdlAudioOutput sdl_;
    bool usingSdl_ = false;
    std::int64_t silentUntil_ = 0; // on the steady clock, in ms
    bool serverSeen_ = false;      // this process has played on the sound server
};
