// Prints the moments, in milliseconds from the start, at which strikes begin in a recording:
// a jump in loudness out of comparative quiet, to a level (RMS of full scale) of at least LEVEL,
// 0.12 unless given.   onsets FILE.wav [LEVEL]
// Reads 16-bit PCM; a recording cut off by its recorder (whose header gives no sizes) is read to
// its end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: onsets FILE.wav [LEVEL]\n");
        return 2;
    }
    const double least = argc == 3 ? std::atof(argv[2]) : 0.12;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        std::fprintf(stderr, "%s: not a WAV file\n", argv[1]);
        return 1;
    }
    std::uint16_t channels;
    std::uint32_t rate;
    std::memcpy(&channels, &bytes[22], 2);
    std::memcpy(&rate, &bytes[24], 4);
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && std::memcmp(&bytes[at], "data", 4) != 0) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        at += 8 + size;
    }
    at += 8;
    std::vector<double> mono;
    for (; at + 2 * channels <= bytes.size(); at += 2 * channels) {
        std::int16_t s;
        std::memcpy(&s, &bytes[at], 2);
        mono.push_back(s / 32768.0);
    }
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
            std::printf("%zu\n", Blow(mono, rate, i));
            last = i;
            any = true;
        }
    }
    return 0;
}
