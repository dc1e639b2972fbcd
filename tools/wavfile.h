// WAV files of 16-bit samples, interleaved by channel: written as a sound editor writes them (a
// RIFF header, a 16-byte "fmt " chunk and the "data" chunk) and read back by the tests and
// tools that measure sounds. Every number in the file is little-endian, whatever the machine.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// format is the encoding's number (1 for PCM), so that tests can name one the decoder does not
// know.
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

struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0; // as the "fmt " chunk gives them
    std::vector<std::int16_t> samples;                // whole frames only
};

namespace wavfile_detail {
inline std::uint16_t U16(std::string_view bytes, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return le16toh(v);
}
inline std::uint32_t U32(std::string_view bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return le32toh(v);
}
} // namespace wavfile_detail

// Walks the chunks after the RIFF header, each padded to an even length, and takes the format
// from "fmt " and the samples from "data"; other chunks are skipped. A recording that is still
// being written (growing) has sizes its recorder has not filled in yet: its data runs to the end
// of the bytes. Returns false with error saying what is wrong; out keeps what was read before.
inline bool ReadWav(std::string_view bytes, Wav &out, std::string &error, bool growing = false) {
    using wavfile_detail::U16;
    using wavfile_detail::U32;
    out = Wav{};
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        error = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t size = U32(bytes, at + 4), body = at + 8;
        if (id == "data") {
            if (!haveFormat) {
                error = "the data chunk comes before the format";
                return false;
            }
            std::size_t length = bytes.size() - body;
            if (!growing) {
                if (size > length) {
                    error = "the data chunk claims " + std::to_string(size) +
                            " bytes, the file holds " + std::to_string(length);
                    return false;
                }
                length = size;
            }
            const std::size_t frame = std::size_t(out.channels) * 2;
            out.samples.resize(length / frame * out.channels);
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = std::int16_t(U16(bytes, body + 2 * i));
            return true;
        }
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                error = "the format chunk is too short";
                return false;
            }
            out.format = U16(bytes, body);
            out.channels = U16(bytes, body + 2);
            out.rate = int(U32(bytes, body + 4));
            out.bits = U16(bytes, body + 14);
            // WAVE_FORMAT_EXTENSIBLE names its encoding in the first two bytes of a GUID.
            const bool pcm =
                out.format == 1 || (out.format == 0xFFFE && size >= 40 &&
                                    body + 26 <= bytes.size() && U16(bytes, body + 24) == 1);
            if (!pcm || out.bits != 16 || out.channels == 0) {
                error = "encoding " + std::to_string(out.format) + " of " +
                        std::to_string(out.bits) + "-bit samples in " +
                        std::to_string(out.channels) + " channels, not 16-bit PCM";
                return false;
            }
            haveFormat = true;
        }
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

// The same for a file; error begins with its name.
inline bool ReadWavFile(const std::string &path, Wav &out, std::string &error,
                        bool growing = false) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (ReadWav(bytes, out, error, growing))
        return true;
    error = path + ": " + error;
    return false;
}
