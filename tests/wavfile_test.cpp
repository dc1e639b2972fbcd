// The WAV reader that the sound measures and the onset finder share: each row is a file as some
// writer leaves it, built here a chunk at a time.
#include "wavfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Le(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char(std::uint8_t(v >> (8 * i)));
    return out;
}

// A chunk as it sits in the file: its size as given (a recorder may not have filled it in yet)
// and the pad byte after an odd body.
std::string Chunk(const std::string &id, const std::string &body, std::uint32_t size) {
    return id + Le(size, 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string Chunk(const std::string &id, const std::string &body) {
    return Chunk(id, body, std::uint32_t(body.size()));
}

std::string Format(int format, int channels, int bits, const std::string &extra = "") {
    return Le(format, 2) + Le(channels, 2) + Le(8000, 4) + Le(8000 * channels * bits / 8, 4) +
           Le(channels * bits / 8, 2) + Le(bits, 2) + extra;
}

// WAVE_FORMAT_EXTENSIBLE's tail: valid bits, channel mask, and the PCM sub-format's GUID.
const std::string ExtensiblePcm = Le(22, 2) + Le(16, 2) + Le(4, 4) + Le(1, 2) +
                                  std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14);

std::string Riff(const std::string &chunks) {
    return "RIFF" + Le(std::uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks;
}

const std::string Samples = Le(0x1234, 2) + Le(0xFFFE, 2) + Le(7, 2); // 0x1234, -2, 7

struct Row {
    const char *name;
    std::string bytes;
    bool growing;
    std::vector<std::int16_t> samples; // what is read, when it can be
    const char *error;                 // otherwise
};

const Row Rows[] = {
    {"AsItIsWritten", WavBytes(8000, 1, {0x1234, -2, 7}), false, {0x1234, -2, 7}, nullptr},
    {"OddChunkIsPadded",
     Riff(Chunk("fmt ", Format(1, 1, 16)) + Chunk("LIST", "abcde") + Chunk("data", Samples)),
     false,
     {0x1234, -2, 7},
     nullptr},
    {"ExtensiblePcm",
     Riff(Chunk("fmt ", Format(0xFFFE, 1, 16, ExtensiblePcm)) + Chunk("data", Samples)),
     false,
     {0x1234, -2, 7},
     nullptr},
    {"RecordingStillBeingWritten",
     Riff(Chunk("fmt ", Format(1, 1, 16)) + "data" + Le(0, 4) + Samples),
     true,
     {0x1234, -2, 7},
     nullptr},
    {"RecordingCutMidFrame",
     Riff(Chunk("fmt ", Format(1, 2, 16)) + "data" + Le(0, 4) + Samples),
     true,
     {0x1234, -2},
     nullptr},
    {"DataLongerThanTheFile",
     Riff(Chunk("fmt ", Format(1, 1, 16)) + "data" + Le(8, 4) + Samples),
     false,
     {},
     "the data chunk claims 8 bytes, the file holds 6"},
    {"EightBitSamples",
     Riff(Chunk("fmt ", Format(1, 1, 8)) + Chunk("data", "ab")),
     false,
     {},
     "encoding 1 of 8-bit samples in 1 channels, not 16-bit PCM"},
    {"DataBeforeFormat",
     Riff(Chunk("data", Samples) + Chunk("fmt ", Format(1, 1, 16))),
     false,
     {},
     "the data chunk comes before the format"},
    {"NoData", Riff(Chunk("fmt ", Format(1, 1, 16))), false, {}, "no data chunk"},
    {"NotRiff", "RIFX" + Riff("").substr(4), false, {}, "not a WAV file"},
};

void PrintTo(const Row &row, std::ostream *out) {
    *out << row.name;
}

class WavReader : public ::testing::TestWithParam<Row> {};

TEST_P(WavReader, ReadsWhatTheFileHolds) {
    const Row &row = GetParam();
    Wav wav;
    std::string error;
    const bool read = ReadWav(row.bytes, wav, error, row.growing);
    if (row.error) {
        EXPECT_FALSE(read);
        EXPECT_EQ(error, row.error);
        return;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.samples, row.samples);
}

INSTANTIATE_TEST_SUITE_P(Rows, WavReader, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
