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
    // Loudness in 1 ms frames; a strike is a frame ten times louder than the 30 ms before it.
    const std::size_t frame = rate / 1000;
    std::vector<double> level;
    for (std::size_t i = 0; i + frame <= mono.size(); i += frame) {
        double sum = 0;
        for (std::size_t j = i; j < i + frame; ++j)
            sum += mono[j] * mono[j];
        level.push_back(std::sqrt(sum / frame));
    }
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 30; i < level.size(); ++i) {
        double before = 0;
        for (std::size_t j = i - 30; j < i; ++j)
            before = std::max(before, level[j]);
        if (level[i] > 0.05 && level[i] > 3 * before && (!any || i - last > 500)) {
            std::printf("%zu\n", i);
            last = i;
            any = true;
        }
    }
    return 0;
}
