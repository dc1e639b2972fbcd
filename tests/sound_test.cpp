#include "fakes.h"
#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// A WAV file of the given samples, built the way a sound editor would write it.
QByteArray MakeWav(int rate, int channels, const std::vector<std::int16_t> &samples,
                   std::uint16_t format = 1) {
    QByteArray out;
    const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    out += "RIFF";
    u32(36 + std::uint32_t(samples.size() * 2));
    out += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    out += "data";
    u32(std::uint32_t(samples.size() * 2));
    out.append(reinterpret_cast<const char *>(samples.data()), int(samples.size() * 2));
    return out;
}

// A tone that holds one level, so that the output shows which sound is playing.
QByteArray Level(std::int16_t level, int frames = 4410) {
    return MakeWav(44100, 1, std::vector<std::int16_t>(std::size_t(frames), level));
}

void Write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

constexpr std::int16_t A = 1000, B = 2000, Default = 3000;

class SoundServiceTest : public ::testing::Test {
protected:
    SoundServiceTest() {
        previous_ = QDir::currentPath();
        QDir::setCurrent(cwd_.path());
        Write("a.wav", Level(A));
        Write("b.wav", Level(B));
    }
    ~SoundServiceTest() override { QDir::setCurrent(previous_); }

    // Plays a file and waits until the request has reached the output.
    bool PlayFile(const char *name, DWORD flags = SND_ASYNC) {
        const bool accepted = service.Play(name, nullptr, SND_FILENAME | flags);
        service.Flush();
        return accepted;
    }
    // Plays out everything queued, the tail included, and waits for the device to be closed.
    void PlayOut() {
        while (service.IsPlaying())
            output.Pull(4410);
        output.Pull(SoundService::TailFrames);
        WaitUntilClosed();
    }
    void WaitUntilClosed() {
        for (int i = 0; i < 200 && output.IsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    QTemporaryDir cwd_, data_;
    FakeAudioOutput output;
    SoundService service{output, Level(Default), {data_.path()}};

private:
    QString previous_;
};

// The new sound starts on the very next frame; the old one fades out beneath it.
TEST_F(SoundServiceTest, ANewSoundStopsTheCurrentOneWithoutAClick) {
    ASSERT_TRUE(PlayFile("a.wav"));
    EXPECT_EQ(output.Pull(100), std::vector<std::int16_t>(100, A));
    ASSERT_TRUE(PlayFile("b.wav"));
    const auto ramp = output.Pull(SoundService::RampFrames);
    EXPECT_EQ(ramp.front(), B + A);
    EXPECT_LT(ramp.back(), B + A / 10);
    for (std::size_t i = 1; i < ramp.size(); ++i)
        EXPECT_LE(ramp[i], ramp[i - 1]);
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, B));
}

TEST_F(SoundServiceTest, NoStopDropsARequestWhileASoundPlays) {
    ASSERT_TRUE(PlayFile("a.wav"));
    output.Pull(100);
    EXPECT_FALSE(PlayFile("b.wav", SND_ASYNC | SND_NOSTOP));
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, A));
    output.Pull(4410);
    EXPECT_TRUE(PlayFile("b.wav", SND_ASYNC | SND_NOSTOP));
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, B));
}

TEST_F(SoundServiceTest, FindsResourcesWhateverTheCase) {
    Pcm bell;
    ASSERT_TRUE(DecodeWav(ReadResource("BIGBEN"), bell));
    for (const char *name : {"bigben", "BigBen"}) {
        ASSERT_TRUE(service.Play(name, HInstance, SND_RESOURCE | SND_ASYNC));
        service.Flush();
        const auto left = output.Pull(2000);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(left[i], bell.samples[2 * i]) << name << " frame " << i;
        PlayOut();
    }
}

TEST_F(SoundServiceTest, LooksInTheWorkingDirectoryFirstThenTheDataDirectories) {
    Write(data_.filePath("chime.wav"), Level(B));
    ASSERT_TRUE(PlayFile("chime.wav"));
    EXPECT_EQ(output.Pull(1)[0], B);
    Write("chime.wav", Level(A));
    PlayOut();
    ASSERT_TRUE(PlayFile("chime.wav"));
    EXPECT_EQ(output.Pull(1)[0], A);
}

struct BadSound {
    const char *name;
    std::function<void(const QString &path)> make;
};

class BadSoundFile : public SoundServiceTest, public ::testing::WithParamInterface<BadSound> {};

TEST_P(BadSoundFile, PlaysTheDefaultSound) {
    GetParam().make("chime.wav");
    ASSERT_TRUE(PlayFile("chime.wav"));
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, Default));
}

TEST_P(BadSoundFile, IsSilentWithNoDefault) {
    GetParam().make("chime.wav");
    PlayFile("chime.wav", SND_ASYNC | SND_NODEFAULT);
    EXPECT_EQ(output.opened, 0);
    EXPECT_FALSE(service.IsPlaying());
}

TEST_F(SoundServiceTest, AMissingFileWithNoDefaultIsRefusedAtOnce) {
    EXPECT_FALSE(PlayFile("missing.wav", SND_ASYNC | SND_NODEFAULT));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadSoundFile,
    ::testing::Values(
        BadSound{"Missing", [](const QString &) {}},
        BadSound{"Empty", [](const QString &p) { Write(p, {}); }},
        BadSound{"NoSamples", [](const QString &p) { Write(p, MakeWav(44100, 1, {})); }},
        BadSound{"Truncated", [](const QString &p) { Write(p, Level(A).left(300)); }},
        BadSound{"ChunkLargerThanTheFile",
                 [](const QString &p) {
                     QByteArray wav = Level(A);
                     wav[40] = '\xff', wav[41] = '\xff', wav[42] = '\xff', wav[43] = '\x7f';
                     Write(p, wav);
                 }},
        BadSound{"NotAWav", [](const QString &p) { Write(p, "Tollmere.ini\n0\n1\n"); }},
        BadSound{"UnknownEncoding",
                 [](const QString &p) { Write(p, MakeWav(44100, 1, {1, 2, 3, 4}, 0x1234)); }},
        BadSound{"Directory", [](const QString &p) { QDir().mkdir(p); }},
        BadSound{"LargerThanTheCap",
                 [](const QString &p) {
                     QFile f(p);
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                     f.write(Level(A));
                     f.resize(SoundService::MaxFileSize + 1); // sparse: costs no disk
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SoundServiceTest, OpensTheDeviceForASoundAndClosesItOncePlayed) {
    EXPECT_FALSE(output.IsOpen());
    ASSERT_TRUE(PlayFile("a.wav"));
    EXPECT_TRUE(output.IsOpen());
    output.Pull(4410); // the sound itself
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_TRUE(output.IsOpen()) << "closed before the tail had played";
    PlayOut();
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(output.closed, 1);
    ASSERT_TRUE(PlayFile("b.wav"));
    EXPECT_EQ(output.opened, 2);
    EXPECT_EQ(output.Pull(1)[0], B);
}

// With a device that asks for whole periods, a sound starts one period after it was asked for,
// at its own frame in the buffer: the time the request took to carry out, and where in a period
// the device asked, do not move it.
TEST_F(SoundServiceTest, StartsOnePeriodAfterTheRequest) {
    using Clock = std::chrono::steady_clock;
    // Long enough that the request is carried out within it even under a sanitizer, where the
    // first sound also loads SDL.
    const int period = AudioOutput::Rate / 2;
    output.period = period;
    const auto framesSince = [](Clock::time_point t) {
        return int(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count() *
                   AudioOutput::Rate / 1000000);
    };
    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(PlayFile("a.wav"));
    const int latest = period - framesSince(requested);
    const std::vector<std::int16_t> out = output.Pull(period);
    const int earliest = period - framesSince(requested);
    ASSERT_GT(earliest, 0) << "the request took longer than a period to carry out";
    const auto first = int(std::find(out.begin(), out.end(), A) - out.begin());
    EXPECT_GE(first, earliest - 1);
    EXPECT_LE(first, latest + 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + first, [](auto v) { return v == 0; }));
    // The sound is 4410 frames long; its last frames may differ by a unit after conversion.
    const int sounding = std::min(period - first, 4400);
    EXPECT_EQ(std::count(out.begin() + first, out.begin() + first + sounding, A), sounding)
        << "not one sound from there on";
}

// Once the device is closed the decoded sounds are let go; the next chime decodes them again.
TEST_F(SoundServiceTest, PlaysTheSameSoundsAgainAfterLettingGoOfThem) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PlayFile("a.wav"));
        EXPECT_EQ(output.Pull(1)[0], A) << "round " << round;
        PlayOut();
        ASSERT_TRUE(PlayFile("missing.wav"));
        EXPECT_EQ(output.Pull(1)[0], Default) << "round " << round;
        PlayOut();
        ASSERT_FALSE(output.IsOpen());
    }
}

TEST_F(SoundServiceTest, ReopensADeviceTheServerDropped) {
    ASSERT_TRUE(PlayFile("a.wav"));
    output.Pull(100);
    output.Drop();
    EXPECT_FALSE(service.IsPlaying());
    EXPECT_TRUE(PlayFile("b.wav", SND_ASYNC | SND_NOSTOP));
    EXPECT_EQ(output.opened, 2);
    EXPECT_EQ(output.Pull(1)[0], B);
}

TEST_F(SoundServiceTest, RunsOnInSilenceWithoutAnyDevice) {
    output.refuse = true;
    PlayFile("a.wav");
    EXPECT_EQ(output.opened, 1);
    EXPECT_FALSE(service.IsPlaying());
    output.refuse = false;
    EXPECT_TRUE(PlayFile("a.wav"));
    EXPECT_EQ(output.Pull(1)[0], A);
}

TEST(DecodeWav, ConvertsToTheOutputFormat) {
    Pcm pcm;
    ASSERT_TRUE(DecodeWav(MakeWav(11025, 1, std::vector<std::int16_t>(11025, 500)), pcm));
    EXPECT_NEAR(double(pcm.Frames()), 44100.0, 64.0);
    EXPECT_NEAR(pcm.samples[20000], 500, 5);
    EXPECT_EQ(pcm.samples[20000], pcm.samples[20001]); // both channels
}

// ---- our own sounds

struct Wave {
    int rate = 0, channels = 0, bits = 0, format = 0;
    std::vector<std::int16_t> samples;
};

Wave ReadWave(const QString &path, qint64 *size = nullptr) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = file.readAll();
    if (size)
        *size = bytes.size();
    Wave w;
    if (bytes.size() < 44)
        return w;
    const auto u16 = [&](int at) { return int(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u16(24) | u16(26) << 16;
    w.bits = u16(34);
    const int data = u16(40) | u16(42) << 16;
    w.samples.resize(std::size_t(data / 2));
    std::memcpy(w.samples.data(), bytes.constData() + 44, std::size_t(data));
    return w;
}

QString SoundFile(const char *name) { return QDir(qEnvironmentVariable("SOUND_DIR")).filePath(name); }

double Rms(const std::vector<std::int16_t> &s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// How strongly a frequency is present in a stretch of the sound.
double Strength(const std::vector<std::int16_t> &s, int rate, double hz, std::size_t from, std::size_t to) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        re += s[i] * std::cos(2 * M_PI * hz * double(i) / rate);
        im += s[i] * std::sin(2 * M_PI * hz * double(i) / rate);
    }
    return std::hypot(re, im) / double(to - from);
}

TEST(OurSounds, TheHourBellHasExactlyItsFormat) {
    qint64 size = 0;
    const Wave w = ReadWave(SoundFile("bigben.wav"), &size);
    EXPECT_EQ(size, 37068);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 11025);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.samples.size(), 18512u);
    EXPECT_EQ(ReadResource("BIGBEN").size(), 37068);
    // Its note is an E: the nominal stands out against a frequency the bell does not have.
    EXPECT_GT(Strength(w.samples, 11025, 164.81, 0, 5000), 5 * Strength(w.samples, 11025, 200, 0, 5000));
}

// Bells ring: loud at the blow, then fading; never clipped, and neither end clicks.
TEST(OurSounds, SoundLikeBells) {
    for (const char *name : {"bigben.wav", "quarterchime.wav", "halfchime.wav",
                             "threequarterchime.wav", "default.wav"}) {
        SCOPED_TRACE(name);
        const Wave w = ReadWave(SoundFile(name));
        ASSERT_GT(w.samples.size(), 1000u);
        int peak = 0;
        for (std::int16_t s : w.samples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_LT(peak, 32000);
        EXPECT_GT(peak, 20000);
        EXPECT_LT(std::abs(w.samples.front()), 100);
        EXPECT_LT(std::abs(w.samples.back()), 100);
        const std::size_t n = w.samples.size(), tenth = n / 10;
        EXPECT_LT(Rms(w.samples, n - tenth, n), Rms(w.samples, 0, tenth) / 3);
    }
}

// The quarter rings the first change of the traditional sequence: G#, F#, E, B.
TEST(OurSounds, TheQuarterChimeRingsItsChange) {
    const Wave w = ReadWave(SoundFile("quarterchime.wav"));
    const double notes[] = {415.30, 369.99, 329.63, 246.94};
    for (int i = 0; i < 4; ++i) {
        const std::size_t from = std::size_t(i * 0.68 * w.rate), to = from + std::size_t(0.25 * w.rate);
        int strongest = 0;
        for (int j = 1; j < 4; ++j)
            if (Strength(w.samples, w.rate, notes[j], from, to) >
                Strength(w.samples, w.rate, notes[strongest], from, to))
                strongest = j;
        EXPECT_EQ(strongest, i) << "bell " << i;
    }
    const double quarter = double(w.samples.size()),
                 half = double(ReadWave(SoundFile("halfchime.wav")).samples.size()),
                 threeQuarter = double(ReadWave(SoundFile("threequarterchime.wav")).samples.size());
    EXPECT_LT(quarter, half);
    EXPECT_LT(half, threeQuarter);
}

TEST(OurSounds, AreRebuiltByteForByte) {
    QTemporaryDir dir;
    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("BELLSYNTH"), {dir.path()}), 0);
    for (const char *name : {"bigben.wav", "quarterchime.wav", "default.wav"}) {
        QFile a(SoundFile(name)), b(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll()) << name;
    }
}

} // namespace
