// The default device through the sound server's own client library (PulseAudio, or PipeWire's
// server for its clients), which tells when what is written now will be heard, so that a chime
// lands on its moment. The server alone: which output plays is the chooser's (chooser.h).
#pragma once

#include "engine.h"

#include <atomic>
#include <cstdint>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class ServerAudioOutput : public AudioOutput {
public:
    // How long the server has to take the connection and the stream; one that has not by then (it
    // accepted the connection and hangs, or is stopped) is given up on.
    static constexpr int ConnectMs = 2000;

    ~ServerAudioOutput() override;
    bool Open(Render render, std::string *error) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    bool Lost() override;
    void Lock() override;
    void Unlock() override;
    // The server does not answer: the last Open failed because it did not in time (not because it
    // refused or is not there), or the open stream has not been asked for sound for longer than
    // ConnectMs (the server is stopped, or hangs), where a server that plays asks every few tens of
    // milliseconds.
    bool NotAnswering() const;

private:
    static void Write(pa_stream *stream, std::size_t bytes, void *self);
    static void Underflow(pa_stream *stream, void *self);

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    Render render_;
    bool underflow_ = false;                // on the server's own thread
    std::atomic<std::int64_t> askedAt_ = 0; // the server's last call for sound, monotonic ns
    bool notAnswering_ = false;
};
