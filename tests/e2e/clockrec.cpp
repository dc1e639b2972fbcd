// Records a sound server's source and tells when each read arrived, so that what is heard can be
// placed on the wall clock: a read never comes before its samples were rendered, so the earliest
// (time of a read - frames read so far / rate) near a sound is when it was rendered (onsets
// --reads). The recording is mono, 16-bit, 44.1 kHz, its header's sizes left at 0 as it grows.
//   clockrec SOURCE FILE.wav READS.txt   (until SIGINT or SIGTERM)
#include "wavfile.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) {
    stop = 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: clockrec SOURCE FILE.wav READS.txt\n");
        return 2;
    }
    constexpr int Rate = 44100;
    // Reads of 5 ms: each tells the time of the samples it ends with to within its own length.
    constexpr int Frames = Rate / 200;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.fragsize = Frames * 2;
    int error = 0;
    pa_simple *source = pa_simple_new(nullptr, "clockrec", PA_STREAM_RECORD, argv[1], "recording",
                                      &spec, nullptr, &buffer, &error);
    if (!source) {
        std::fprintf(stderr, "clockrec: %s: %s\n", argv[1], pa_strerror(error));
        return 1;
    }
    std::FILE *wav = std::fopen(argv[2], "wb");
    std::FILE *reads = std::fopen(argv[3], "w");
    if (!wav || !reads) {
        std::perror("clockrec");
        return 1;
    }
    const std::string header = WavBytes(Rate, 1, {});
    std::fwrite(header.data(), 1, header.size(), wav);
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::vector<std::int16_t> samples(Frames);
    long long frames = 0;
    while (!stop) {
        if (pa_simple_read(source, samples.data(), samples.size() * 2, &error) < 0)
            break;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        frames += Frames;
        std::fwrite(samples.data(), 2, samples.size(), wav);
        std::fflush(wav);
        std::fprintf(reads, "%lld.%09ld %lld\n", static_cast<long long>(now.tv_sec), now.tv_nsec,
                     frames);
        std::fflush(reads);
    }
    pa_simple_free(source);
    std::fclose(wav);
    std::fclose(reads);
    return 0;
}
