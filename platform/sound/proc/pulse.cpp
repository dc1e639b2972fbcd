#include "pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>

namespace {

// How much the sound server keeps queued: enough to ride out a busy machine, and no cost to the
// moment a sound is heard, which is placed by the latency the server reports.
constexpr int QueuedMs = 60;

void WakeAtDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

// 1 once state says so, 0 when it says it failed, -1 when the server has not answered by the
// deadline: a timer of the loop's own wakes the wait then, whether the server says anything or not.
int Wait(pa_threaded_mainloop *loop, const std::function<int()> &state) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ServerAudioOutput::ConnectMs);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval at{};
    pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(ServerAudioOutput::ConnectMs) * 1000);
    pa_time_event *timer = api->time_new(api, &at, WakeAtDeadline, loop);
    int result = -1;
    for (;;) {
        const int s = state();
        if (s != 0) {
            result = s > 0 ? 1 : 0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        pa_threaded_mainloop_wait(loop);
    }
    if (timer)
        api->time_free(timer);
    return result;
}

void Signal(pa_context *, void *loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}
void SignalStream(pa_stream *, void *loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

// The stream's role is that of event sounds, whose volume the desktop's alert slider sets; a role
// the person set in PULSE_PROP stands.
pa_proplist *StreamProperties() {
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    if (const char *user = std::getenv("PULSE_PROP")) {
        if (pa_proplist *theirs = pa_proplist_from_string(user)) {
            pa_proplist_update(properties, PA_UPDATE_REPLACE, theirs);
            pa_proplist_free(theirs);
        }
    }
    return properties;
}

} // namespace

ServerAudioOutput::~ServerAudioOutput() {
    Close();
}

bool ServerAudioOutput::Open(Render render, std::string *error) {
    Close();
    render_ = std::move(render);
    notAnswering_ = false;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        Close();
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    pa_proplist *client = pa_proplist_new();
    pa_proplist_sets(client, PA_PROP_APPLICATION_NAME, "Tollmere");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tollmere", client);
    pa_proplist_free(client);
    bool ready = false;
    if (context_) {
        pa_context_set_state_callback(context_, Signal, loop_);
        const int connected =
            pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
                ? 0
                : Wait(loop_, [this] {
                      const pa_context_state_t state = pa_context_get_state(context_);
                      return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
                  });
        ready = connected > 0;
        notAnswering_ = connected < 0;
    }
    if (ready) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, std::uint32_t(Rate), std::uint8_t(Channels)};
        pa_proplist *properties = StreamProperties();
        stream_ = pa_stream_new_with_proplist(context_, "Tollmere", &spec, nullptr, properties);
        pa_proplist_free(properties);
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, SignalStream, loop_);
        pa_stream_set_write_callback(stream_, &ServerAudioOutput::Write, this);
        pa_stream_set_underflow_callback(stream_, &ServerAudioOutput::Underflow, this);
        const std::uint32_t bytes = std::uint32_t(Rate * QueuedMs / 1000 * Channels * 2);
        pa_buffer_attr buffer{};
        buffer.maxlength = std::uint32_t(-1);
        buffer.tlength = bytes;
        buffer.prebuf = std::uint32_t(-1);
        buffer.minreq = std::uint32_t(-1);
        buffer.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        const int connected =
            pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0
                ? 0
                : Wait(loop_, [this] {
                      const pa_stream_state_t state = pa_stream_get_state(stream_);
                      return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
                  });
        ready = connected > 0;
        notAnswering_ = connected < 0;
    } else {
        ready = false;
    }
    if (!ready && error && context_)
        *error = pa_strerror(pa_context_errno(context_));
    askedAt_ = MonotonicNow();
    pa_threaded_mainloop_unlock(loop_);
    if (!ready)
        Close();
    return ready;
}

// Both run on the server's thread, which the engine locks while it changes what plays.
void ServerAudioOutput::Underflow(pa_stream *, void *self) {
    static_cast<ServerAudioOutput *>(self)->underflow_ = true;
}

void ServerAudioOutput::Write(pa_stream *stream, std::size_t bytes, void *self) {
    auto *output = static_cast<ServerAudioOutput *>(self);
    output->askedAt_ = MonotonicNow();
    // When what is written now will be heard: the server's latency, counted from now.
    std::int64_t heardAt = -1;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t ns = std::int64_t(latency) * 1000;
        heardAt = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + (negative ? -ns : ns);
    }
    void *data = nullptr;
    const std::size_t frameBytes = sizeof(std::int16_t) * Channels;
    while (bytes >= frameBytes) {
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        const int frames = int(size / frameBytes);
        output->render_(static_cast<std::int16_t *>(data), frames, heardAt, output->underflow_);
        output->underflow_ = false;
        pa_stream_write(stream, data, std::size_t(frames) * frameBytes, nullptr, 0,
                        PA_SEEK_RELATIVE);
        if (heardAt >= 0)
            heardAt += std::int64_t(frames) * 1000000000 / Rate;
        bytes -= std::size_t(frames) * frameBytes;
    }
}

void ServerAudioOutput::Close() {
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
}

bool ServerAudioOutput::Lost() {
    if (!stream_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    const bool lost = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                      !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    pa_threaded_mainloop_unlock(loop_);
    return lost;
}

void ServerAudioOutput::Lock() {
    if (loop_)
        pa_threaded_mainloop_lock(loop_);
}

void ServerAudioOutput::Unlock() {
    if (loop_)
        pa_threaded_mainloop_unlock(loop_);
}

bool ServerAudioOutput::NotAnswering() const {
    if (!stream_)
        return notAnswering_;
    return MonotonicNow() - askedAt_ > std::int64_t(ConnectMs) * 1000000;
}
