// Makes the program's sounds from a model of a cast bell: a sum of inharmonic partials (hum,
// prime, tierce, quint, nominal and above), each decaying at its own rate, the lower ones split
// into two close frequencies that beat slowly, and a short noise of the clapper's blow.
// The output is the same on every run, so the files can be rebuilt and compared.
//
//   bellsynth DIR   writes bigben.wav, quarterchime.wav, halfchime.wav,
//                   threequarterchime.wav and default.wav into DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Partial {
    double ratio;  // to the nominal, the note the ear hears
    double level;  // relative loudness at the blow
    double decay;  // seconds to fall to 1/e, for a bell whose nominal is E4
    double split;  // Hz between the two halves of a split partial, 0 for none
};

const Partial Partials[] = {
    {0.250, 0.35, 3.0, 0.35}, // hum
    {0.500, 0.45, 2.2, 0.55}, // prime
    {0.595, 0.40, 1.7, 0.0},  // tierce, a minor third above the prime
    {0.753, 0.20, 1.3, 0.0},  // quint
    {1.000, 0.85, 1.5, 0.8},  // nominal
    {1.257, 0.30, 0.9, 0.0},  // deciem
    {1.331, 0.20, 0.8, 0.0},  // undeciem
    {1.506, 0.30, 0.6, 0.0},  // octave quint
    // The upper partials make the bright clang of the blow, and die away first.
    {2.083, 0.30, 0.30, 0.0},
    {2.717, 0.24, 0.20, 0.0},
    {3.400, 0.18, 0.14, 0.0},
    {4.180, 0.14, 0.10, 0.0},
    {5.000, 0.10, 0.08, 0.0},
    {6.200, 0.08, 0.06, 0.0},
};

constexpr double E3 = 164.81, B3 = 246.94, E4 = 329.63, Fs4 = 369.99, Gs4 = 415.30, E6 = 1318.51;
constexpr double Pi = 3.14159265358979323846;

// A deterministic noise source for the clapper's blow.
struct Noise {
    std::uint32_t state = 12345;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24) * 2.0 - 1.0;
    }
};

// Adds one strike of a bell with the given nominal, starting at sample `at`. `ring` scales how
// long it rings.
void Strike(std::vector<double> &out, int rate, double nominal, std::size_t at, double loudness,
            double ring = 1.0) {
    const double sizeFactor = ring * std::sqrt(E4 / nominal); // bigger bells ring longer
    Noise noise;
    for (const Partial &p : Partials) {
        const double f = p.ratio * nominal;
        if (f > rate * 0.45)
            continue;
        const double tau = p.decay * sizeFactor;
        const std::size_t length =
            std::min(out.size() - at, std::size_t(tau * 7.0 * rate)); // to about -60 dB
        for (std::size_t i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            double wave = std::sin(2 * Pi * f * t);
            if (p.split > 0)
                wave = 0.7 * wave + 0.3 * std::sin(2 * Pi * (f + p.split) * t + 1.0);
            out[at + i] += loudness * p.level * std::exp(-t / tau) * wave;
        }
    }
    const std::size_t blow = std::min(out.size() - at, std::size_t(0.004 * rate));
    for (std::size_t i = 0; i < blow; ++i)
        out[at + i] += loudness * 0.25 * noise.Next() * (1.0 - double(i) / blow);
}

// Scales to a peak of -1 dBFS and shapes both ends so that neither clicks.
std::vector<std::int16_t> Finish(std::vector<double> samples, int rate, double fadeOut) {
    double peak = 1e-9;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    const double gain = 0.891 / peak;
    const std::size_t fadeIn = std::size_t(0.0015 * rate);
    const std::size_t fadeOutLength = std::size_t(fadeOut * rate);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double s = samples[i] * gain;
        if (i < fadeIn)
            s *= double(i) / fadeIn;
        const std::size_t left = samples.size() - 1 - i;
        if (left < fadeOutLength)
            s *= 0.5 - 0.5 * std::cos(Pi * double(left) / fadeOutLength);
        pcm[i] = std::int16_t(std::lround(s * 32767.0));
    }
    return pcm;
}

bool WriteWav(const std::string &path, int rate, const std::vector<std::int16_t> &pcm) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const auto u32 = [file](std::uint32_t v) {
        const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                    std::uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, file);
    };
    const auto u16 = [file](std::uint16_t v) {
        const unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, file);
    };
    const std::uint32_t dataBytes = std::uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * 2));
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    for (std::int16_t s : pcm)
        u16(std::uint16_t(s));
    return std::fclose(file) == 0;
}

// The traditional quarter-hour changes on four bells.
const double Changes[5][4] = {
    {Gs4, Fs4, E4, B3}, {E4, Gs4, Fs4, B3}, {E4, Fs4, Gs4, E4},
    {Gs4, E4, Fs4, B3}, {B3, Fs4, Gs4, E4},
};

std::vector<std::int16_t> Chime(int rate, std::initializer_list<int> changes) {
    const double note = 0.68, gap = 0.68, tail = 3.6;
    const double length = changes.size() * (4 * note + gap) - gap + tail;
    std::vector<double> out(std::size_t(length * rate), 0.0);
    double t = 0;
    for (int change : changes) {
        for (int i = 0; i < 4; ++i) {
            // The last bell of a change is struck a little harder, as ringers do.
            Strike(out, rate, Changes[change][i], std::size_t(t * rate), i == 3 ? 1.0 : 0.85);
            t += note;
        }
        t += gap;
    }
    return Finish(std::move(out), rate, 0.6);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bellsynth DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    // The hour bell: exactly 18,512 samples at 11,025 Hz, cut short as the next strike would.
    constexpr int HourRate = 11025;
    std::vector<double> hour(18512, 0.0);
    // Damped so that the strike has mostly died away by the time the next one comes.
    Strike(hour, HourRate, E3, 0, 1.0, 0.45);

    constexpr int ChimeRate = 22050;
    std::vector<double> ding(std::size_t(0.7 * ChimeRate), 0.0);
    Strike(ding, ChimeRate, E6, 0, 1.0);

    const bool ok =
        WriteWav(dir + "/bigben.wav", HourRate, Finish(std::move(hour), HourRate, 0.06)) &&
        WriteWav(dir + "/quarterchime.wav", ChimeRate, Chime(ChimeRate, {0})) &&
        WriteWav(dir + "/halfchime.wav", ChimeRate, Chime(ChimeRate, {1, 2})) &&
        WriteWav(dir + "/threequarterchime.wav", ChimeRate, Chime(ChimeRate, {3, 4, 0})) &&
        WriteWav(dir + "/default.wav", ChimeRate, Finish(std::move(ding), ChimeRate, 0.1));
    if (!ok) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
