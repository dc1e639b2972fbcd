#include "microphone.h"

#include "deadline.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Volume controls keep recording streams open only to show input levels.
constexpr const char *LevelMeters[] = {"org.PulseAudio.pavucontrol", "org.gnome.VolumeControl",
                                       "org.kde.plasma-pa", "org.kde.kmixd"};

// Whether a recording stream is one a person would call recording: not a peak meter, not a
// stream of the server's own modules (loopbacks, echo cancelling: they have no client), not a
// volume control's level meter and not our own.
bool Records(const pa_source_output_info &info) {
    if (info.client == PA_INVALID_INDEX)
        return false;
    if (info.resample_method && std::strcmp(info.resample_method, "peaks") == 0)
        return false;
    const char *id = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_ID);
    for (const char *meter : LevelMeters)
        if (id && std::strcmp(id, meter) == 0)
            return false;
    const char *pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return !pid || std::atol(pid) != long(getpid());
}

struct Recording {
    std::map<std::uint32_t, bool> isMonitor;                    // by source index
    std::vector<std::pair<std::uint32_t, std::string>> streams; // source index, program
    int listsLeft = 2;
    bool failed = false;
};

void OnSource(pa_context *, const pa_source_info *info, int eol, void *data) {
    auto &recording = *static_cast<Recording *>(data);
    if (eol)
        --recording.listsLeft;
    else
        recording.isMonitor[info->index] = info->monitor_of_sink != PA_INVALID_INDEX;
}

void OnSourceOutput(pa_context *, const pa_source_output_info *info, int eol, void *data) {
    auto &recording = *static_cast<Recording *>(data);
    if (eol) {
        --recording.listsLeft;
        return;
    }
    if (!Records(*info))
        return;
    const char *program = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
    recording.streams.emplace_back(info->source, program ? program : info->name ? info->name : "");
}

// Whether a request went out. One the context cannot send gives no operation, and
// pa_operation_unref aborts on none.
bool Sent(pa_operation *operation) {
    if (!operation)
        return false;
    pa_operation_unref(operation);
    return true;
}

void OnState(pa_context *context, void *data) {
    auto &recording = *static_cast<Recording *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The server answers in order: the sources are known before the streams on them.
        if (!Sent(pa_context_get_source_info_list(context, OnSource, data)) ||
            !Sent(pa_context_get_source_output_info_list(context, OnSourceOutput, data)))
            recording.failed = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        recording.failed = true;
        break;
    default:
        break;
    }
}

} // namespace

HoldAnswer MicrophoneInUse(int timeoutMs) {
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    Recording recording;
    pa_mainloop *loop = pa_mainloop_new();
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tollmere");
    pa_context *context =
        pa_context_new_with_proplist(pa_mainloop_get_api(loop), "Tollmere", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(context, OnState, &recording);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        recording.failed = true;
    while (!recording.failed && recording.listsLeft > 0) {
        const int left = MsUntil(deadline);
        if (left <= 0 || pa_mainloop_prepare(loop, left * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            break;
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);

    HoldAnswer answer;
    if (recording.failed || recording.listsLeft > 0)
        return answer;
    for (const auto &[source, program] : recording.streams) {
        const auto monitor = recording.isMonitor.find(source);
        if (monitor != recording.isMonitor.end() && !monitor->second) {
            answer.on = true;
            answer.source = "microphone: " + program;
            break;
        }
    }
    return answer;
}
