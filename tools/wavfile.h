// The bytes of a WAV file of 16-bit samples, interleaved by channel, as a sound editor writes
// one: a RIFF header, a 16-byte "fmt " chunk and the "data" chunk. format is the encoding's
// number (1 for PCM), so that tests can name one the decoder does not know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::string WavBytes(int rate, int channels, const std::vector<std::int16_t> &samples,
                            std::uint16_t format = 1) {
    std::string out;
    const auto u32 = [&](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            out += char(std::uint8_t(v >> shift));
    };
    const auto u16 = [&](std::uint16_t v) { out += char(std::uint8_t(v)), out += char(v >> 8); };
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    out += "data";
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(std::uint16_t(s));
    return out;
}
