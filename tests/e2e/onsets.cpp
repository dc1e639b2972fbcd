// Prints the moments, in milliseconds from the start, at which strikes begin in a recording:
// a jump in loudness out of comparative quiet.   onsets FILE.wav
// Reads 16-bit PCM; a recording cut off by its recorder (whose header gives no sizes) is read to
// its end.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: onsets FILE.wav\n");
        return 2;
    }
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
    // Loudness over the 10 ms that follow each millisecond; a strike is where it is well above the
    // loudness of 12 ms earlier, before the strike came. Strikes come at least a second apart.
    std::vector<double> level;
    const std::size_t span = rate / 100;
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
    for (std::size_t i = 12; i < level.size(); ++i) {
        if (level[i] > 0.1 && level[i] > 2.5 * level[i - 12] && (!any || i - last > 1000)) {
            std::printf("%zu\n", i);
            last = i;
            any = true;
        }
    }
    return 0;
}
