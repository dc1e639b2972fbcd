// Prints the moments, in milliseconds from the start, at which strikes begin in a recording:
// a jump in loudness out of comparative quiet, to a level (RMS of full scale) of at least LEVEL,
// 0.12 unless given.   onsets [--reads READS.txt] FILE.wav [LEVEL]
// With the reads clockrec logged while it recorded, the moments are on the wall clock instead, in
// milliseconds since the epoch: each placed by the reads of the two seconds after it.
// Reads 16-bit PCM; a recording cut off by its recorder (whose header gives no sizes) is read to
// its end.
#include "wavfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The clapper's blow near a strike found in the loudness: the sharpest change between samples
// within 40 ms either side, which places the strike to the millisecond.
std::size_t Blow(const std::vector<double> &mono, std::uint32_t rate, std::size_t ms) {
    const std::size_t around = std::size_t(ms) * rate / 1000;
    const std::size_t from = around > rate / 25 ? around - rate / 25 : 1;
    const std::size_t to = std::min(mono.size(), around + rate / 25);
    double sharpest = 0;
    for (std::size_t j = from; j < to; ++j)
        sharpest = std::max(sharpest, std::fabs(mono[j] - mono[j - 1]));
    for (std::size_t j = from; j < to; ++j)
        if (std::fabs(mono[j] - mono[j - 1]) > sharpest / 2)
            return j * 1000 / rate;
    return ms;
}

struct Read {
    double seconds;   // when it arrived, on the wall clock
    long long frames; // read so far
};

std::vector<Read> ReadReads(const char *path) {
    std::vector<Read> reads;
    if (std::FILE *file = std::fopen(path, "r")) {
        Read read;
        while (std::fscanf(file, "%lf %lld", &read.seconds, &read.frames) == 2)
            reads.push_back(read);
        std::fclose(file);
    }
    return reads;
}

// When the frame was rendered: no read comes before its frames were, so the earliest a read
// allows is it, to within the length of a read.
double RenderedAt(const std::vector<Read> &reads, std::size_t frame, std::uint32_t rate) {
    double earliest = -1;
    for (const Read &read : reads) {
        if (read.frames <= (long long)frame || read.frames > (long long)(frame + 2 * rate))
            continue;
        const double at = read.seconds - double(read.frames - (long long)frame) / rate;
        if (earliest < 0 || at < earliest)
            earliest = at;
    }
    return earliest;
}

int main(int argc, char **argv) {
    std::vector<Read> reads;
    bool onClock = false;
    if (argc > 2 && std::string(argv[1]) == "--reads") {
        reads = ReadReads(argv[2]);
        onClock = true;
        argc -= 2;
        argv += 2;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: onsets [--reads READS.txt] FILE.wav [LEVEL]\n");
        return 2;
    }
    const double least = argc == 3 ? std::atof(argv[2]) : 0.12;
    Wav wav;
    std::string error;
    if (!ReadWavFile(argv[1], wav, error, true)) {
        std::fprintf(stderr, "onsets: %s\n", error.c_str());
        return 1;
    }
    // The first channel is enough to hear a strike.
    const auto rate = std::uint32_t(wav.rate);
    std::vector<double> mono;
    for (std::size_t at = 0; at < wav.samples.size(); at += std::size_t(wav.channels))
        mono.push_back(wav.samples[at] / 32768.0);
    // Loudness over the 25 ms that follow each millisecond (longer than a period of the bell's
    // lowest partial, which would otherwise ripple it); a strike is where it is well above the
    // loudness of 30 ms earlier, before the strike came. Strikes come at least a second apart.
    std::vector<double> level;
    const std::size_t span = rate / 40;
    for (std::size_t ms = 0;; ++ms) {
        const std::size_t from = ms * rate / 1000;
        if (from + span > mono.size())
            break;
        double sum = 0;
        for (std::size_t j = from; j < from + span; ++j)
            sum += mono[j] * mono[j];
        level.push_back(std::sqrt(sum / double(span)));
    }
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 30; i < level.size(); ++i) {
        if (level[i] > least && level[i] > 2.5 * level[i - 30] && (!any || i - last > 1000)) {
            const std::size_t ms = Blow(mono, rate, i);
            if (onClock)
                std::printf("%.1f\n", 1000 * RenderedAt(reads, ms * rate / 1000, rate));
            else
                std::printf("%zu\n", ms);
            last = i;
            any = true;
        }
    }
    return 0;
}
