#include "chooser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ChosenAudioOutput::~ChosenAudioOutput() {
    Close();
}

bool ChosenAudioOutput::Open(Render render, std::string *error) {
    Close();
    // A driver asked for by name (the tests' silent one among them) is SDL's to give.
    if (!std::getenv("SDL_AUDIODRIVER")) {
        // A server that did not answer is not waited for again at every sound; nor is SDL let at
        // it, as SDL would wait for it without end.
        if (SteadyMs() < silentUntil_) {
            if (error)
                *error = "the sound server does not answer";
            return false;
        }
        if (server_.Open(render, error)) {
            serverSeen_ = true;
            return true;
        }
        if (server_.NotAnswering()) {
            silentUntil_ = SteadyMs() + SilentServerMs;
            if (error)
                *error = "the sound server does not answer within " +
                         std::to_string(ServerAudioOutput::ConnectMs) + " ms";
            return false;
        }
        // A server that played for this process and went away is restarting, most likely: it
        // is waited for rather than handed to SDL, whose own client falls over a server that is
        // only half up (a null default sink).
        if (serverSeen_) {
            if (error)
                *error = "the sound server has gone; waiting for it";
            return false;
        }
    }
    usingSdl_ = true;
    return sdl_.Open(std::move(render), error);
}

void ChosenAudioOutput::Close() {
    Chosen().Close();
    usingSdl_ = false;
}

bool ChosenAudioOutput::IsOpen() const {
    return Chosen().IsOpen();
}

bool ChosenAudioOutput::Lost() {
    if (usingSdl_)
        return sdl_.Lost();
    if (server_.Lost())
        return true;
    // A server that stops answering while its stream is open (stopped, or hung) is given up on
    // as one that did not answer the connection is: what is still to come is not held until it
    // goes on, only to ring late.
    if (server_.IsOpen() && server_.NotAnswering()) {
        silentUntil_ = SteadyMs() + SilentServerMs;
        std::fprintf(stderr,
                     "tollmere: the sound server has not asked for sound for %d ms; its "
                     "stream is given up\n",
                     ServerAudioOutput::ConnectMs);
        return true;
    }
    return false;
}

void ChosenAudioOutput::Lock() {
    Chosen().Lock();
}

void ChosenAudioOutput::Unlock() {
    Chosen().Unlock();
}

int ChosenAudioOutput::PeriodFrames() const {
    return Chosen().PeriodFrames();
}
