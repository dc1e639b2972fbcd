#include "fakes.h"
#include "quiet.h"
#include "resources.h"
#include "waitfor.h"
#include "wavfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string_view>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

QByteArray MakeWav(int rate, int channels, const std::vector<std::int16_t> &samples,
                   std::uint16_t format = 1) {
    return QByteArray::fromStdString(WavBytes(rate, channels, samples, format));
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

std::string Bytes(const QByteArray &b) {
    return b.toStdString();
}

// ---- the sound process's engine, on a device and a clock the test drives

class SoundEngineTest : public ::testing::Test {
protected:
    SoundEngineTest() {
        Write(dir_.filePath("a.wav"), Level(A));
        Write(dir_.filePath("b.wav"), Level(B));
        engine.SetDefaultSound(Bytes(Level(Default)));
    }

    SoundEngine::Request File(const char *name, bool fallback = true) {
        SoundEngine::Request request;
        request.kind = SoundEngine::Request::File;
        request.name = dir_.filePath(name).toStdString();
        request.fallback = fallback;
        request.startsAt = now;
        return request;
    }
    bool Play(const char *name) { return engine.Carry(File(name)) > 0; }
    // Plays out everything, the tail included, and closes the device as the process does.
    void PlayOut() {
        for (int i = 0; i < 100 && output.IsOpen(); ++i) {
            output.Pull(4410);
            engine.CloseWhenDone();
        }
    }
    QString Path(const char *name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    FakeAudioOutput output;
    std::int64_t now = 1'000'000'000;
    SoundEngine engine{output, [this] { return now; }};
};

// Sounds asked for ahead wait for their moments, each placed by when the server says the frames
// it is given will be heard; one asked for later to start earlier replaces what was to follow it.
// A sound that opens with silence is placed by its first audible sample.
TEST_F(SoundEngineTest, PlacesEachSoundOnItsMomentAsTheServerHearsIt) {
    std::vector<std::int16_t> late(22050, 0);
    late.resize(late.size() + 4410, B);
    Write(Path("late.wav"), MakeWav(44100, 1, late));
    const std::int64_t ms = 1'000'000;
    const auto ask = [&](const char *name, std::int64_t at) {
        SoundEngine::Request request = File(name);
        request.startsAt = at;
        ASSERT_GT(engine.Carry(request), 0);
    };
    ask("a.wav", now + 100 * ms);
    ask("late.wav", now + 200 * ms);
    ask("a.wav", now + 300 * ms);
    ask("late.wav", now + 250 * ms); // the one at 300 ms goes
    // The server hears what it is given 40 ms after it is given it.
    std::vector<std::int16_t> heard;
    for (int chunk = 0; chunk < 40; ++chunk) {
        const auto frames = output.Pull(441, now + 40 * ms + std::int64_t(chunk) * 10 * ms);
        heard.insert(heard.end(), frames.begin(), frames.end());
    }
    const auto firstOf = [&](std::int16_t level, std::size_t from) {
        return std::size_t(std::find(heard.begin() + long(from), heard.end(), level) -
                           heard.begin());
    };
    // Frame n of the pulls is heard at 40 ms + n / 44.1 ms.
    EXPECT_EQ(firstOf(A, 0), 60u * 441 / 10);
    EXPECT_EQ(firstOf(B, 0), 160u * 441 / 10);
    EXPECT_EQ(firstOf(A, 160u * 441 / 10), heard.size());
}

// The sounds of a stream after the first are placed by frames from it, so that the spacing of a
// series holds to the sample when the server's word of when it hears the frames jumps; when the
// stream breaks (an underrun), the next sound is placed by that word again.
TEST_F(SoundEngineTest, TheSoundsAfterTheFirstArePlacedByTheStreamsFrames) {
    const std::int64_t ms = 1'000'000;
    const struct {
        const char *name;
        std::int64_t jump; // in the server's word, from the 150th ms of the pulls on
        bool broke;        // an underrun there
        int shift;         // of the second and third sounds, in frames
    } rows[] = {
        {"the server's word holds", 0, false, 0},
        {"its word jumps 15 ms later", 15 * ms, false, 0},
        {"its word jumps 15 ms earlier", -15 * ms, false, 0},
        {"the stream breaks as it jumps", 15 * ms, true, -662},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (std::int64_t at : {100 * ms, 300 * ms, 500 * ms}) {
            SoundEngine::Request request = File("a.wav");
            request.startsAt = now + at;
            ASSERT_GT(engine.Carry(request), 0);
        }
        std::vector<std::int16_t> heard;
        for (int chunk = 0; chunk < 60; ++chunk) {
            const std::int64_t heardAt =
                now + 40 * ms + chunk * 10 * ms + (chunk >= 15 ? row.jump : 0);
            const auto frames = output.Pull(441, heardAt, row.broke && chunk == 15);
            heard.insert(heard.end(), frames.begin(), frames.end());
        }
        std::vector<int> onsets;
        for (std::size_t i = 0; i < heard.size(); ++i)
            if (heard[i] == A && (i == 0 || heard[i - 1] != A))
                onsets.push_back(int(i));
        // 60 ms after the first pull, then 200 ms apart: 8820 frames.
        EXPECT_EQ(onsets,
                  (std::vector<int>{2646, 2646 + 8820 + row.shift, 2646 + 17640 + row.shift}));
        engine.Close();
    }
}

// The new sound starts on the very next frame; the old one fades out beneath it.
TEST_F(SoundEngineTest, ANewSoundStopsTheCurrentOneWithoutAClick) {
    ASSERT_TRUE(Play("a.wav"));
    EXPECT_EQ(output.Pull(100), std::vector<std::int16_t>(100, A));
    ASSERT_TRUE(Play("b.wav"));
    const auto ramp = output.Pull(SoundEngine::RampFrames);
    EXPECT_EQ(ramp.front(), B + A);
    EXPECT_LT(ramp.back(), B + A / 10);
    for (std::size_t i = 1; i < ramp.size(); ++i)
        EXPECT_LE(ramp[i], ramp[i - 1]);
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, B));
}

TEST_F(SoundEngineTest, SilenceCutsTheSoundAndTellsWhenItEnds) {
    const std::int64_t until = engine.Carry(File("a.wav"));
    EXPECT_EQ(until, now + 4410 * std::int64_t(1000000000) / AudioOutput::Rate);
    output.Pull(100);
    SoundEngine::Request stop;
    stop.kind = SoundEngine::Request::Stop;
    stop.startsAt = now;
    EXPECT_EQ(engine.Carry(stop), 0);
    output.Pull(SoundEngine::RampFrames);
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, 0));
}

// The volume scales every sample as the desktop's sliders do (the cube of the fraction); one
// above 100 % plays at 100 %. A sound cut off fades out at its own volume.
TEST_F(SoundEngineTest, PlaysEachSoundAtItsVolume) {
    const struct {
        std::uint32_t volume;
        std::int16_t level;
    } rows[] = {{100, A}, {50, A / 8}, {20, A / 125}, {0, 0}, {140, A}};
    for (const auto &row : rows) {
        SoundEngine::Request request = File("a.wav");
        request.volume = row.volume;
        ASSERT_GT(engine.Carry(request), 0);
        output.Pull(SoundEngine::RampFrames);
        EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, row.level))
            << "at " << row.volume << " %";
    }
    SoundEngine::Request loud = File("b.wav");
    ASSERT_GT(engine.Carry(loud), 0);
    EXPECT_EQ(output.Pull(1).front(), B + A) << "the sound at 140 % fades from 100 %";
}

TEST_F(SoundEngineTest, PlaysASoundTheProgramSent) {
    Pcm bell;
    ASSERT_TRUE(DecodeWav(Bytes(ReadResource("BIGBEN")), bell));
    SkipLeadingSilence(bell); // the blow is on time
    SoundEngine::Request request;
    request.kind = SoundEngine::Request::Bytes;
    request.name = "BIGBEN";
    request.bytes = Bytes(ReadResource("BIGBEN"));
    request.startsAt = now;
    ASSERT_GT(engine.Carry(request), 0);
    const auto left = output.Pull(2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(left[i], bell.samples[2 * i]) << "frame " << i;
}

struct BadSound {
    const char *name;
    std::function<void(const QString &path)> make;
};

class BadSoundFile : public SoundEngineTest, public ::testing::WithParamInterface<BadSound> {};

TEST_P(BadSoundFile, PlaysTheDefaultSound) {
    GetParam().make(Path("chime.wav"));
    ASSERT_GT(engine.Carry(File("chime.wav")), 0);
    EXPECT_EQ(output.Pull(10), std::vector<std::int16_t>(10, Default));
}

TEST_P(BadSoundFile, IsSilentWithNoDefault) {
    GetParam().make(Path("chime.wav"));
    EXPECT_EQ(engine.Carry(File("chime.wav", false)), -1);
    EXPECT_EQ(output.opened, 0);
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
                 [](const QString &p) {
                     Write(p, MakeWav(44100, 1, {1, 2, 3, 4}, 0x1234));
                 }},
        BadSound{"Directory", [](const QString &p) { QDir().mkdir(p); }},
        BadSound{"LargerThanTheCap",
                 [](const QString &p) {
                     QFile f(p);
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                     f.write(Level(A));
                     f.resize(SoundEngine::MaxFileSize + 1); // sparse: costs no disk
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SoundEngineTest, OpensTheDeviceForASoundAndClosesItOncePlayed) {
    EXPECT_FALSE(output.IsOpen());
    ASSERT_TRUE(Play("a.wav"));
    EXPECT_TRUE(output.IsOpen());
    output.Pull(4410); // the sound itself
    output.Pull(SoundEngine::TailFrames - 1);
    engine.CloseWhenDone();
    EXPECT_TRUE(output.IsOpen()) << "closed before the tail had played";
    output.Pull(1);
    engine.CloseWhenDone();
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(output.closed, 1);
    ASSERT_TRUE(Play("b.wav"));
    EXPECT_EQ(output.opened, 2);
    EXPECT_EQ(output.Pull(1)[0], B);
}

// An engine on a device of 10 ms periods, a clock the test moves, and a request for a file of
// level A, asked for 100 ms ahead of its start: one a row of the placement tests.
struct Placement {
    static constexpr int period = 441; // 10 ms
    static constexpr std::int64_t ms = 1'000'000, lead = 100 * ms;
    QTemporaryDir dir;
    FakeAudioOutput output;
    std::int64_t now = 5'000 * ms;
    SoundEngine engine{output, [this] { return now; }};
    SoundEngine::Request request;

    Placement() {
        output.period = period;
        Write(dir.filePath("a.wav"), Level(A, 44100));
        request.kind = SoundEngine::Request::File;
        request.name = dir.filePath("a.wav").toStdString();
    }
    // Where the sound starts in what the device pulls next.
    int FirstFrame(const std::vector<std::int16_t> &out) const {
        return int(std::find(out.begin(), out.end(), A) - out.begin());
    }
};

// A sound is heard at its request's start: it starts on the frame that the device hands over one
// period later at that moment, wherever the device's call falls; a request that reaches the
// device too late for that starts at once.
TEST(SoundEnginePlacement, StartsAtTheRequestsStart) {
    constexpr std::int64_t ms = Placement::ms;
    constexpr int period = Placement::period;
    struct Row {
        const char *name;
        std::int64_t pullAt; // after the request
        int firstFrame;      // of the sound in the buffer pulled then
    } rows[] = {
        {"the device asks at once", 0, 4410 - period},
        {"the device asks half the lead later", 50 * ms, 2205 - period},
        {"one period before the moment", 90 * ms, 0},
        {"too late", 120 * ms, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Placement p;
        p.request.startsAt = p.now + Placement::lead;
        ASSERT_EQ(p.engine.Carry(p.request), p.request.startsAt + 1000 * ms);
        p.now += row.pullAt;
        const std::vector<std::int16_t> out = p.output.Pull(8820);
        const int first = p.FirstFrame(out);
        EXPECT_EQ(first, row.firstFrame);
        EXPECT_EQ(std::count(out.begin() + first, out.end(), A), 8820 - first);
    }
}

// A sound to be on time or not at all is left out once the device would start it more than 20 ms
// late, or when its moment has passed as it is asked for.
TEST(SoundEnginePlacement, AnOnTimeSoundIsNeverLate) {
    constexpr std::int64_t ms = Placement::ms;
    constexpr int period = Placement::period;
    struct Row {
        const char *name;
        std::int64_t askedLate; // after its start less the lead
        std::int64_t pullAt;    // after the request
        int firstFrame;         // of the sound in the buffer pulled then; -1 for none
    } rows[] = {
        {"the device asks at once", 0, 0, 4410 - period},
        {"15 ms late", 0, 105 * ms, 0},
        {"30 ms late", 0, 120 * ms, -1},
        {"asked for after its moment", 101 * ms, 0, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Placement p;
        p.request.startsAt = p.now + Placement::lead - row.askedLate;
        p.request.onTime = true;
        const std::int64_t until = p.engine.Carry(p.request);
        p.now += row.pullAt;
        const std::vector<std::int16_t> out = p.output.Pull(8820);
        if (row.firstFrame < 0) {
            EXPECT_EQ(std::count(out.begin(), out.end(), A), 0);
            continue;
        }
        EXPECT_EQ(until, p.request.startsAt + 1000 * ms);
        EXPECT_EQ(p.FirstFrame(out), row.firstFrame);
    }
}

// Once the stream has settled, the device's calls come late now and then; the frames follow each
// other evenly all the same, unless a call is later than a whole period: the stream broke off.
TEST(SoundEnginePlacement, ALateCallOfTheDeviceDoesNotMoveTheSound) {
    constexpr std::int64_t ms = Placement::ms;
    constexpr int period = Placement::period;
    struct Row {
        const char *name;
        std::int64_t late;
        int firstFrame; // of the sound, requested 5 ms after the call before
    } rows[] = {
        {"on time", 0, 4189 - period},
        {"3 ms late", 3 * ms, 4189 - period},
        {"more than a period late", 15 * ms, 3528 - period},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Placement p;
        p.request.startsAt = p.now + Placement::lead + 5 * ms;
        SoundEngine::Request silence = p.request;
        silence.kind = SoundEngine::Request::Stop;
        ASSERT_GT(p.engine.Carry(p.request), 0); // opens the device
        ASSERT_EQ(p.engine.Carry(silence), 0);
        for (int call = 0; call < SoundEngine::SettlingCalls; ++call) {
            p.output.Pull(period);
            p.now += 10 * ms;
        }
        p.request.startsAt = p.now + Placement::lead - 5 * ms;
        ASSERT_GT(p.engine.Carry(p.request), 0);
        p.now += row.late;
        EXPECT_EQ(p.FirstFrame(p.output.Pull(8820)), row.firstFrame);
    }
}

// Once the device is closed the decoded sounds are let go; the next chime decodes them again.
// A resource is known by its name alone, so a resource of the same name with other bytes is
// heard as its new bytes only if the old decoded copy was let go.
TEST_F(SoundEngineTest, DecodesTheSoundsAgainAfterLettingGoOfThem) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Play("a.wav"));
        EXPECT_EQ(output.Pull(1)[0], A) << "round " << round;
        PlayOut();
        ASSERT_TRUE(Play("missing.wav"));
        EXPECT_EQ(output.Pull(1)[0], Default) << "round " << round;
        PlayOut();
        ASSERT_FALSE(output.IsOpen());
    }
    for (const std::int16_t level : {A, B}) {
        SoundEngine::Request resource;
        resource.kind = SoundEngine::Request::Bytes;
        resource.name = "CHIME";
        resource.bytes = Bytes(Level(level));
        resource.startsAt = now;
        ASSERT_GT(engine.Carry(resource), 0);
        EXPECT_EQ(output.Pull(1)[0], level) << "the decoded sound was kept";
        PlayOut();
    }
}

TEST_F(SoundEngineTest, ReopensADeviceTheServerDropped) {
    ASSERT_TRUE(Play("a.wav"));
    output.Pull(100);
    output.Drop();
    engine.CloseWhenDone();
    EXPECT_FALSE(output.IsOpen());
    EXPECT_TRUE(Play("b.wav"));
    EXPECT_EQ(output.opened, 2);
    EXPECT_EQ(output.Pull(1)[0], B);
}

// The server drops the stream in the middle of a series (it restarts): the sounds whose moments
// have not passed play on a new stream at their moments, once one can be opened; those whose
// moments passed meanwhile are left out.
TEST_F(SoundEngineTest, ASeriesRingsOnAfterTheServerDropsTheStream) {
    const std::int64_t ms = 1'000'000;
    for (std::int64_t at : {0 * ms, 200 * ms, 400 * ms, 600 * ms}) {
        SoundEngine::Request request = File("a.wav");
        request.startsAt = now + at;
        ASSERT_GT(engine.Carry(request), 0);
    }
    output.Pull(441, now);
    output.Drop();
    output.refuse = true; // the server is not back yet
    engine.CloseWhenDone();
    EXPECT_FALSE(output.IsOpen());
    now += 300 * ms; // the third sound's moment has not passed
    engine.CloseWhenDone();
    EXPECT_FALSE(output.IsOpen());
    output.refuse = false;
    engine.CloseWhenDone();
    ASSERT_TRUE(output.IsOpen()) << "not opened again for what is to come";
    std::vector<std::int16_t> heard;
    for (int chunk = 0; chunk < 40; ++chunk) {
        const auto frames = output.Pull(441, now + chunk * 10 * ms);
        heard.insert(heard.end(), frames.begin(), frames.end());
    }
    std::vector<int> onsets;
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (heard[i] == A && (i == 0 || heard[i - 1] != A))
            onsets.push_back(int(i));
    // The third at 400 ms and the fourth at 600, 100 and 300 ms into the new stream.
    EXPECT_EQ(onsets, (std::vector<int>{4410, 13230}));
}

TEST_F(SoundEngineTest, RunsOnInSilenceWithoutAnyDevice) {
    output.refuse = true;
    EXPECT_EQ(engine.Carry(File("a.wav")), -1);
    EXPECT_EQ(output.opened, 1);
    output.refuse = false;
    EXPECT_TRUE(Play("a.wav"));
    EXPECT_EQ(output.Pull(1)[0], A);
}

TEST(DecodeWav, ConvertsToTheOutputFormat) {
    Pcm pcm;
    ASSERT_TRUE(DecodeWav(Bytes(MakeWav(11025, 1, std::vector<std::int16_t>(11025, 500))), pcm));
    EXPECT_NEAR(double(pcm.Frames()), 44100.0, 64.0);
    EXPECT_NEAR(pcm.samples[20000], 500, 5);
    EXPECT_EQ(pcm.samples[20000], pcm.samples[20001]); // both channels
}

// What others can leave under a chime's name: a FIFO that would hang the open, a device without
// end, and sounds whose output form would pass the decoder's limit, told from the header before
// anything is allocated (a few kilobytes at a low rate come to gigabytes at the output's).
INSTANTIATE_TEST_SUITE_P(
    Hostile, BadSoundFile,
    ::testing::Values(BadSound{"Fifo",
                               [](const QString &p) { ASSERT_EQ(mkfifo(qPrintable(p), 0600), 0); }},
                      BadSound{"LinkToDevZero",
                               [](const QString &p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }},
                      BadSound{"OneHertz",
                               [](const QString &p) {
                                   Write(p, MakeWav(1, 1, std::vector<std::int16_t>(44000, A)));
                               }},
                      BadSound{"AnHourAtEightKilohertz",
                               [](const QString &p) {
                                   QByteArray wav = MakeWav(8000, 1, {});
                                   const std::uint32_t bytes = 8000 * 2 * 3600;
                                   for (int i = 0; i < 4; ++i)
                                       wav[40 + i] = char(bytes >> (8 * i));
                                   QFile f(p);
                                   ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                   f.write(wav);
                                   f.resize(wav.size() + bytes); // sparse: costs no disk
                               }}),
    [](const auto &info) { return std::string(info.param.name); });

struct DecodedLength {
    const char *name;
    int rate;
    int frames;
    bool decodes;
};

class DecodeWavLimit : public ::testing::TestWithParam<DecodedLength> {};

TEST_P(DecodeWavLimit, KeepsWhatFitsAndRefusesWhatDoesNot) {
    Pcm pcm;
    std::string error;
    const QByteArray wav =
        MakeWav(GetParam().rate, 1, std::vector<std::int16_t>(std::size_t(GetParam().frames), A));
    EXPECT_EQ(DecodeWav(Bytes(wav), pcm, &error), GetParam().decodes) << error;
    EXPECT_LE(pcm.samples.size() * sizeof(std::int16_t), MaxDecodedBytes);
}

// The limit comes to 190 s at the output's rate, whatever the file's.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeWavLimit,
    ::testing::Values(DecodedLength{"ThreeMinutesAtEightKilohertz", 8000, 8000 * 180, true},
                      DecodedLength{"ThreeAndAHalfMinutesAtEightKilohertz", 8000, 8000 * 210,
                                    false},
                      DecodedLength{"ThreeMinutesAtTheOutputsRate", 44100, 44100 * 180, true},
                      DecodedLength{"TwoSecondsAtOneHundredHertz", 100, 200, true},
                      DecodedLength{"AnHourAtOneHundredHertz", 100, 100 * 3600, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the program's side, against the real sound process and stand-ins for it

TEST(FindSoundFile, LooksInTheWorkingDirectoryFirstThenTheDataDirectories) {
    QTemporaryDir cwd, data;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    Write(data.filePath("chime.wav"), Level(B));
    EXPECT_EQ(FindSoundFile("chime.wav", {data.path()}), data.filePath("chime.wav"));
    Write("chime.wav", Level(A));
    EXPECT_EQ(FindSoundFile("chime.wav", {data.path()}), cwd.filePath("chime.wav"));
    EXPECT_EQ(FindSoundFile("missing.wav", {data.path()}), QString());
    QDir::setCurrent(previous);
}

// A tune's chimes are in a folder of its own under each data directory; a person's own file of
// the name in the working directory still comes first, and the files of the data directory itself
// (another tune's) are not taken for the tune's.
TEST(FindSoundFile, FindsTheChosenTunesChimesAfterThoseOfTheWorkingDirectory) {
    QTemporaryDir cwd, installed, own;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    ASSERT_TRUE(QDir(installed.path()).mkdir("alleluia"));
    ASSERT_TRUE(QDir(own.path()).mkdir("alleluia"));
    Write(installed.filePath("quarterchime.wav"), Level(A));
    Write(installed.filePath("alleluia/quarterchime.wav"), Level(B));
    Write(installed.filePath("halfchime.wav"), Level(A));
    Write(own.filePath("alleluia/hourchime.wav"), Level(B));
    const QStringList dirs{own.path(), installed.path()};
    const struct {
        const char *name;
        const char *tune;
        QString expected;
    } rows[] = {
        {"quarterchime.wav", "", installed.filePath("quarterchime.wav")},
        {"quarterchime.wav", "alleluia", installed.filePath("alleluia/quarterchime.wav")},
        {"halfchime.wav", "alleluia", QString()},
        {"hourchime.wav", "alleluia", own.filePath("alleluia/hourchime.wav")},
        {"hourchime.wav", "", QString()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FindSoundFile(row.name, dirs, row.tune), row.expected)
            << row.name << " of " << row.tune;
    Write("quarterchime.wav", Level(A));
    EXPECT_EQ(FindSoundFile("quarterchime.wav", dirs, "alleluia"),
              cwd.filePath("quarterchime.wav"));
    QDir::setCurrent(previous);
}

bool Exists(pid_t process) {
    return process > 0 && kill(process, 0) == 0;
}

// A process the service has let go of is waited for as it ends, not at once: whether it has
// gone within a few seconds, while the service's events are taken.
bool EndsSoon(SoundService &service, pid_t process) {
    for (int i = 0; i < 500 && Exists(process); ++i) {
        QCoreApplication::processEvents();
        service.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Exists(process);
}

// The real sound process on SDL's silent driver, which plays in real time.
class SoundProcessTest : public ::testing::Test {
protected:
    SoundProcessTest() {
        qputenv("SDL_AUDIODRIVER", "dummy");
        Write(dir_.filePath("long.wav"), Level(A, 44100 * 30));
    }
    ~SoundProcessTest() override { qunsetenv("SDL_AUDIODRIVER"); }
    bool PlayLong(DWORD flags = SND_ASYNC) {
        return service->Play(qPrintable(dir_.filePath("long.wav")), nullptr, SND_FILENAME | flags,
                             0);
    }

    QTemporaryDir dir_;
    std::unique_ptr<SoundService> service =
        std::make_unique<SoundService>(Level(Default), QStringList{}, TOLLMERE_SOUND_PROGRAM, 300);
};

TEST_F(SoundProcessTest, NoStopIsRefusedWhileASoundPlaysAndSilenceEndsIt) {
    ASSERT_TRUE(PlayLong());
    EXPECT_TRUE(service->IsPlaying());
    EXPECT_FALSE(service->Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC | SND_NOSTOP, 0));
    service->Flush();
    EXPECT_TRUE(service->IsPlaying()) << "the thirty seconds are not over";
    EXPECT_TRUE(service->Play(nullptr, nullptr, SND_ASYNC, 0));
    service->Flush();
    EXPECT_FALSE(service->IsPlaying());
    EXPECT_TRUE(service->Play("BigBen", HInstance, SND_RESOURCE | SND_ASYNC | SND_NOSTOP, 0));
}

// A sound that waits to end at its moment (the full hour chime) leaves the voice free until it
// is handed to the output: a test that does not stop others plays meanwhile, and leaves it to
// play at its moment.
TEST_F(SoundProcessTest, ASoundThatWaitsToEndAtItsMomentLeavesTheVoiceFree) {
    Write(dir_.filePath("chime.wav"), Level(A, 44100 * 4));
    const std::int64_t asked = MonotonicNow();
    // It ends seven seconds from now, starts four before that, and is handed over two before.
    ASSERT_TRUE(service->Play(qPrintable(dir_.filePath("chime.wav")), nullptr,
                              SND_FILENAME | SND_ASYNC | SND_NODEFAULT | SND_TIMED | SND_ENDS,
                              7000));
    service->Flush();
    EXPECT_FALSE(service->IsPlaying()) << "the voice is taken while it waits";
    EXPECT_TRUE(service->Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC | SND_NOSTOP, 0));
    // The strike is over after two seconds; the chime has been handed over after 1.
    ASSERT_TRUE(
        WaitFor([&] { return MonotonicNow() - asked > 2'500'000'000; }, std::chrono::seconds(5)));
    EXPECT_TRUE(service->IsPlaying()) << "the chime was lost";
    EXPECT_FALSE(service->Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC | SND_NOSTOP, 0));
}

// A series of strikes asked for as the sound process's linger ends goes whole to one process,
// and none of it is refused: each round asks for it a little later after a short sound, over 24
// ms, so that the rounds between them span the linger's end.
TEST_F(SoundProcessTest, ASeriesAtTheLingersEndGoesWholeToOneProcess) {
    Write(dir_.filePath("short.wav"), Level(A, 441));
    const QByteArray file = dir_.filePath("short.wav").toLocal8Bit();
    SoundService lingering(Level(Default), QStringList{}, TOLLMERE_SOUND_PROGRAM, 3);
    for (int round = 0; round < 14; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(lingering.Play(file, nullptr, SND_FILENAME | SND_ASYNC, 0));
        lingering.Flush();
        const pid_t first = lingering.Process();
        // Its 10 ms, a quarter of a second of silence after it, and the linger's 3 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(350 + round * 20));
        std::set<pid_t> processes;
        for (int strike = 0; strike < 12; ++strike) {
            const DWORD flags = SND_FILENAME | SND_ASYNC | SND_TIMED | (strike ? SND_SERIES : 0);
            EXPECT_TRUE(lingering.Play(file, nullptr, flags, DWORD(200 + strike * 30)));
            processes.insert(lingering.Process());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(processes.size(), 1u) << "the series was split";
        lingering.Flush();
        EXPECT_FALSE(processes.count(0)) << "a strike went nowhere";
        if (lingering.Process() != first) {
            EXPECT_TRUE(EndsSoon(lingering, first)) << "the first process was left behind";
        }
    }
}

// A sound process that dies in the middle of a series is noticed as it dies, while the program
// sleeps in its event loop, and a new one is asked for the strikes still to come.
TEST_F(SoundProcessTest, TheRestOfASeriesOutlivesItsProcess) {
    Write(dir_.filePath("short.wav"), Level(A, 4410));
    const QByteArray file = dir_.filePath("short.wav").toLocal8Bit();
    for (int strike = 0; strike < 6; ++strike) {
        const DWORD flags = SND_FILENAME | SND_ASYNC | SND_TIMED | (strike ? SND_SERIES : 0);
        ASSERT_TRUE(service->Play(file, nullptr, flags, DWORD(300 + strike * 1000)));
    }
    service->Flush();
    const pid_t first = service->Process();
    ASSERT_GT(first, 0);
    kill(first, SIGKILL);
    for (int i = 0; i < 300 && Exists(first); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Exists(first)) << "its death went unnoticed";
    const pid_t second = service->Process();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    service->Flush();
    EXPECT_TRUE(service->IsPlaying()) << "the strikes to come were not asked for again";
}

TEST_F(SoundProcessTest, RefusesAtOnceWhatCannotPlay) {
    EXPECT_FALSE(
        service->Play("missing.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT, 0));
    EXPECT_FALSE(
        service->Play("NOSUCHSOUND", HInstance, SND_RESOURCE | SND_ASYNC | SND_NODEFAULT, 0));
    EXPECT_EQ(service->Process(), 0) << "started for nothing";
}

// The process is killed in the middle of a series: the program runs on, and the next request
// starts another one.
TEST_F(SoundProcessTest, AKilledProcessIsReplaced) {
    for (int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(PlayLong());
        service->Flush();
        const pid_t first = service->Process();
        ASSERT_GT(first, 0);
        kill(first, signal);
        ASSERT_TRUE(WaitFor([&] { return service->Process() == 0; }, std::chrono::seconds(10)));
        EXPECT_FALSE(service->IsPlaying());
        EXPECT_TRUE(EndsSoon(*service, first)) << "not waited for";
        ASSERT_TRUE(PlayLong());
        service->Flush();
        EXPECT_GT(service->Process(), 0);
        EXPECT_NE(service->Process(), first);
        EXPECT_TRUE(service->IsPlaying());
    }
}

TEST_F(SoundProcessTest, EndsAWhileAfterItsLastSoundAndWhenTheProgramDoes) {
    ASSERT_TRUE(service->Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC, 0));
    service->Flush();
    const pid_t first = service->Process();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return service->Process() == 0; }, std::chrono::seconds(20)));
    EXPECT_FALSE(service->IsPlaying());
    EXPECT_TRUE(EndsSoon(*service, first));
    ASSERT_TRUE(PlayLong());
    service->Flush();
    const pid_t second = service->Process();
    ASSERT_GT(second, 0);
    service.reset();
    EXPECT_FALSE(Exists(second));
}

// Nothing is read from the sound process as its answers come; while the program sleeps in its
// event loop, a process that has ended by itself is let go all the same, once its sound and its
// lingering time are over, and leaves no process behind.
TEST_F(SoundProcessTest, AProcessThatEndedIsLetGoWhileTheProgramSleeps) {
    ASSERT_TRUE(service->Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC, 0));
    const pid_t process = service->Process();
    ASSERT_GT(process, 0);
    // Reaped: no longer a child of ours, running or ended (looked at without reaping it).
    const auto letGo = [&] {
        siginfo_t info{};
        return waitid(P_PID, id_t(process), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
               errno == ECHILD;
    };
    for (int i = 0; i < 4000 && !letGo(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(letGo());
    EXPECT_FALSE(Exists(process));
}

// A sound process that closes its end and lives on (a fault of its own, or one that is slow to
// end) is never waited for by the call that finds it gone: the call returns while it still runs,
// and it is waited for later, as it ends or once it is ended, and leaves no zombie.
TEST(SoundProcessFaults, AProcessThatLivesOnAfterItsSocketIsNeverWaitedFor) {
    const struct {
        const char *name;
        const char *livesOn; // seconds, as sleep takes them
    } rows[] = {
        {"ends by itself a little later", "0.6"},
        {"never ends by itself", "60"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString marker = dir.filePath("closed");
        QFile script(dir.filePath("sound"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nexec 3<&-\necho $$ > '%1.part' && mv '%1.part' "
                                    "'%1'\nexec sleep %2\n")
                         .arg(marker, row.livesOn)
                         .toLocal8Bit());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        SoundService service(Level(Default), {}, script.fileName(), 300);
        const auto took = [](auto call) {
            const auto start = std::chrono::steady_clock::now();
            call();
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };
        const auto playing =
            took([&] { service.Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC, 0); });
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(10)));
        QFile pidFile(marker);
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(child, 0);
        pid_t after = -1;
        const auto noticing = took([&] { after = service.Process(); });
        EXPECT_EQ(after, 0) << "its closed end went unnoticed";
        EXPECT_TRUE(Exists(child)) << "the calls waited for it to end: they took " << playing
                                   << " and " << noticing << " ms";
        // Reaped: no longer a child of ours, running or ended (looked at without reaping it).
        const auto letGo = [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
                   errno == ECHILD;
        };
        for (int i = 0; i < 500 && !letGo(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(letGo()) << "left behind";
        EXPECT_FALSE(Exists(child)) << "left running";
    }
}

// A sound process that cannot start, or that hangs, is reported once and never holds up the
// caller; each request tries again.
TEST(SoundProcessFaults, AreReportedOnceAndNeverBlock) {
    struct Row {
        const char *name;
        const char *program;
        const char *report;
    } rows[] = {
        {"no such file", "/nonexistent/tollmere-sound", "cannot be started"},
        {"not absolute", "tollmere-sound", "cannot be started"},
        // sleep takes its arguments for seconds and never reads a request: the requests fill
        // the socket, and the last ones are not answered.
        {"hangs", "/bin/sleep", "does not answer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ::testing::internal::CaptureStderr();
        {
            SoundService service(Level(Default), {}, row.program, 300);
            for (int i = 0; i < 20; ++i)
                service.Play("bigben", HInstance, SND_RESOURCE | SND_ASYNC, 0);
            EXPECT_TRUE(WaitFor([&] { return !service.IsPlaying(); }, std::chrono::seconds(20)));
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::size_t count = 0;
        for (std::size_t at = err.find(row.report); at != std::string::npos;
             at = err.find(row.report, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << err;
    }
}

// ---- our own sounds

QString SoundFile(const char *name) {
    return QDir(qEnvironmentVariable("SOUND_DIR")).filePath(name);
}

// One of our sounds as the build made it.
Wav OurSound(const char *name) {
    Wav w;
    std::string error;
    EXPECT_TRUE(ReadWavFile(SoundFile(name).toStdString(), w, error)) << error;
    return w;
}

double Rms(const std::vector<std::int16_t> &s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// How strongly a frequency is present in a stretch of the sound.
double Strength(const std::vector<std::int16_t> &s, int rate, double hz, std::size_t from,
                std::size_t to) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        re += s[i] * std::cos(2 * M_PI * hz * double(i) / rate);
        im += s[i] * std::sin(2 * M_PI * hz * double(i) / rate);
    }
    return std::hypot(re, im) / double(to - from);
}

TEST(OurSounds, TheHourBellHasExactlyItsFormat) {
    const Wav w = OurSound("bigben.wav");
    EXPECT_EQ(QFileInfo(SoundFile("bigben.wav")).size(), 37068);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 11025);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.samples.size(), 18512u);
    EXPECT_EQ(ReadResource("BIGBEN").size(), 37068);
    // Its note is an E: the nominal stands out against a frequency the bell does not have.
    EXPECT_GT(Strength(w.samples, 11025, 164.81, 0, 5000),
              5 * Strength(w.samples, 11025, 200, 0, 5000));
}

// Bells ring: loud at the blow, then fading; never clipped, and neither end clicks.
TEST(OurSounds, SoundLikeBells) {
    for (const char *name : {"bigben.wav", "quarterchime.wav", "halfchime.wav",
                             "threequarterchime.wav", "default.wav"}) {
        SCOPED_TRACE(name);
        const Wav w = OurSound(name);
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
    const Wav w = OurSound("quarterchime.wav");
    const double notes[] = {415.30, 369.99, 329.63, 246.94};
    for (int i = 0; i < 4; ++i) {
        const std::size_t from = std::size_t(i * 0.68 * w.rate),
                          to = from + std::size_t(0.25 * w.rate);
        int strongest = 0;
        for (int j = 1; j < 4; ++j)
            if (Strength(w.samples, w.rate, notes[j], from, to) >
                Strength(w.samples, w.rate, notes[strongest], from, to))
                strongest = j;
        EXPECT_EQ(strongest, i) << "bell " << i;
    }
    const double quarter = double(w.samples.size()),
                 half = double(OurSound("halfchime.wav").samples.size()),
                 threeQuarter = double(OurSound("threequarterchime.wav").samples.size());
    EXPECT_LT(quarter, half);
    EXPECT_LT(half, threeQuarter);
}

// Each tune's quarter opens with the bells of its first change in their order: at each stroke's
// moment, of the tune's bells, the one struck is the one whose note grows the most.
TEST(OurSounds, EachTunesQuarterOpensWithItsChange) {
    constexpr double B3 = 246.94, Cs4 = 277.18, E4 = 329.63, Fs4 = 369.99, Gs4 = 415.30,
                     A4 = 440.00, B4 = 493.88;
    const struct {
        const char *file;
        std::vector<double> bells;                    // the tune's
        std::vector<std::pair<double, double>> opens; // seconds, note
    } rows[] = {
        {"quarterchime.wav", {Gs4, Fs4, E4, B3}, {{0, Gs4}, {0.68, Fs4}, {1.36, E4}, {2.04, B3}}},
        {"alleluia/quarterchime.wav",
         {B3, Cs4, E4, Fs4, Gs4, A4},
         {{0, B3}, {0.5, E4}, {1.0, Fs4}, {1.5, Gs4}}},
        {"wantage/quarterchime.wav",
         {E4, Gs4, A4, B4},
         {{0, E4}, {0.3, Gs4}, {0.6, B4}, {0.9, A4}}},
        {"ting-tang/quarterchime.wav", {Gs4, E4}, {{0, Gs4}, {0.68, E4}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const Wav w = OurSound(row.file);
        ASSERT_GT(w.samples.size(), 0u);
        for (const auto &[at, note] : row.opens) {
            const std::size_t onset = std::size_t(at * w.rate), before = std::size_t(0.05 * w.rate),
                              after = std::size_t(0.15 * w.rate);
            const auto grows = [&](double hz) {
                return Strength(w.samples, w.rate, hz, onset, onset + after) -
                       (onset ? Strength(w.samples, w.rate, hz, onset - before, onset) : 0);
            };
            const double struck =
                *std::max_element(row.bells.begin(), row.bells.end(),
                                  [&](double a, double b) { return grows(a) < grows(b); });
            EXPECT_EQ(struck, note) << "at " << at << " s";
        }
    }
}

// Every tune the quiet settings offer has its four chimes where the sound lookup finds them for it
// in the build, as the package installs them.
TEST(OurSounds, EveryTuneOfTheSettingsHasItsFourChimes) {
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    for (const ChimeTune &tune : ChimeTunes)
        for (const char *name :
             {"quarterchime.wav", "halfchime.wav", "threequarterchime.wav", "hourchime.wav"})
            EXPECT_FALSE(
                FindSoundFile(name, {qEnvironmentVariable("SOUND_DIR")}, tune.folder).isEmpty())
                << tune.name << ": " << name;
    QDir::setCurrent(previous);
}

TEST(OurSounds, AreRebuiltByteForByte) {
    QTemporaryDir dir;
    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("BELLSYNTH"), {dir.path()}), 0);
    for (const char *name :
         {"bigben.wav", "quarterchime.wav", "default.wav", "alleluia/hourchime.wav"}) {
        QFile a(SoundFile(name)), b(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll()) << name;
    }
}

// The sound process itself, fed requests by hand on a socket of its own.
class RawSoundProcess {
public:
    explicit RawSoundProcess(const char *linger = nullptr) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, pair[1], soundproc::RequestFd);
        const std::string parent = std::to_string(getpid());
        std::string program = TOLLMERE_SOUND_PROGRAM, lingerMs = linger ? linger : "";
        char *argv[] = {program.data(), const_cast<char *>(parent.c_str()),
                        linger ? lingerMs.data() : nullptr, nullptr};
        if (posix_spawn(&process_, program.c_str(), &files, nullptr, argv, environ) != 0)
            process_ = 0;
        posix_spawn_file_actions_destroy(&files);
        close(pair[1]);
        socket_ = pair[0];
    }
    ~RawSoundProcess() { End(); }
    bool Running() const { return process_ > 0; }

    // Sends a request; false if it cannot be sent (the process has shut its end).
    bool Send(const soundproc::Header &header, std::string_view payload = {}) {
        std::string message(reinterpret_cast<const char *>(&header), sizeof header);
        message += payload;
        return send(socket_, message.data(), message.size(), MSG_NOSIGNAL) ==
               ssize_t(message.size());
    }
    // The next reply, within ten seconds; false if none came or the process ended.
    bool Next(soundproc::Reply &reply) {
        pollfd answer{socket_, POLLIN, 0};
        return poll(&answer, 1, 10000) == 1 &&
               recv(socket_, &reply, sizeof reply, 0) == ssize_t(sizeof reply);
    }
    // Whether the process has closed its end, within ten seconds.
    bool Closed() {
        pollfd answer{socket_, POLLIN, 0};
        char byte;
        return poll(&answer, 1, 10000) == 1 && recv(socket_, &byte, 1, 0) == 0;
    }
    // Closes the program's end, which ends the process; its exit status.
    int End() {
        if (socket_ >= 0)
            close(socket_);
        socket_ = -1;
        int status = 0;
        if (process_ > 0)
            waitpid(process_, &status, 0);
        process_ = 0;
        return status;
    }

private:
    int socket_ = -1;
    pid_t process_ = 0;
};

// A sound server that takes the connection and never answers (stopped, or hung) holds the sound
// process no longer than its bound on connecting: the request is answered with a refusal, SDL is
// not let at the server, and the requests after it are refused at once for a while.
TEST(SoundProtocol, ASoundServerThatNeverAnswersIsGivenUpOn) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("native").toStdString();
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 8), 0); // connections wait in the backlog, never answered
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + path.c_str());
    qunsetenv("SDL_AUDIODRIVER");
    RawSoundProcess process;
    qputenv("PULSE_SERVER", previous);
    if (previous.isEmpty())
        qunsetenv("PULSE_SERVER");
    ASSERT_TRUE(process.Running());
    soundproc::Header sound;
    sound.op = soundproc::DefaultSound;
    ASSERT_TRUE(process.Send(sound, Bytes(Level(A))));
    for (std::uint64_t serial : {1, 2}) {
        SCOPED_TRACE(serial);
        sound.op = soundproc::PlayDefault;
        sound.serial = serial;
        sound.at = MonotonicNow();
        ASSERT_TRUE(process.Send(sound));
        soundproc::Reply reply{};
        ASSERT_TRUE(process.Next(reply)) << "no answer within ten seconds";
        EXPECT_EQ(reply.serial, serial);
        EXPECT_EQ(reply.until, -1);
    }
    close(server);
}

// The sound process answers what it does not know instead of playing the default sound, and one
// that meets a request of another release of the protocol says which version it speaks and ends.
TEST(SoundProtocol, UnknownRequestsAreAnsweredAndOtherVersionsRefused) {
    const struct {
        const char *name;
        std::uint32_t version, op;
        soundproc::Reply reply;
        bool ends;
    } rows[] = {
        {"an unknown operation", soundproc::Version, 99, {7, -1}, false},
        {"a newer version",
         soundproc::Version + 1,
         soundproc::PlayDefault,
         {soundproc::RefusedSerial, soundproc::Version},
         true},
        {"an older version",
         soundproc::Version - 1,
         soundproc::PlayDefault,
         {soundproc::RefusedSerial, soundproc::Version},
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawSoundProcess process;
        ASSERT_TRUE(process.Running());
        soundproc::Header header;
        header.version = row.version;
        header.op = row.op;
        header.serial = 7;
        ASSERT_TRUE(process.Send(header));
        soundproc::Reply reply{};
        ASSERT_TRUE(process.Next(reply));
        EXPECT_EQ(reply.serial, row.reply.serial);
        EXPECT_EQ(reply.until, row.reply.until);
        if (row.ends) {
            EXPECT_TRUE(process.Closed()) << "the process goes on";
        }
        const int status = process.End();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A sound asked for to end at its moment starts its length before, on time or not at all, and is
// said to have started when it does. One that starts well ahead waits with the device closed
// until shortly before its start; silence takes it back, and a sound asked for at once meanwhile
// plays before it and leaves it waiting.
TEST(SoundProtocol, ASoundThatEndsAtItsMomentStartsOnTimeOrNotAtAll) {
    qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir dir;
    Write(dir.filePath("second.wav"), Level(A, 44100));
    constexpr std::int64_t s = 1'000'000'000;
    const struct {
        const char *name;
        const char *file;
        std::int64_t endsIn;
        std::int64_t until; // the answer: when it ends, or -1 for not at all
        bool plays;
        soundproc::Op meanwhile; // asked for at once after it, or 0
    } rows[] = {
        {"well ahead: it waits", "second.wav", 4 * s, 0, true, {}},
        {"shortly ahead: it is prepared at once", "second.wav", 2 * s, 0, true, {}},
        {"its start has passed", "second.wav", s / 2, -1, false, {}},
        {"no such sound", "none.wav", 4 * s, -1, false, {}},
        {"taken back while it waits", "second.wav", 4 * s, 0, false, soundproc::Stop},
        {"a sound asked for at once while it waits", "second.wav", 4 * s, 0, true,
         soundproc::PlayFile},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawSoundProcess process("300");
        ASSERT_TRUE(process.Running());
        soundproc::Header header;
        header.op = soundproc::PlayFile;
        header.serial = 1;
        header.placing = soundproc::EndsAt;
        header.at = MonotonicNow() + row.endsIn;
        ASSERT_TRUE(process.Send(header, dir.filePath(row.file).toStdString()));
        soundproc::Reply reply{};
        ASSERT_TRUE(process.Next(reply));
        EXPECT_EQ(reply.until, row.until < 0 ? -1 : header.at);
        if (row.meanwhile) {
            soundproc::Header other;
            other.op = row.meanwhile;
            other.serial = 2;
            other.at = MonotonicNow();
            const std::string file = dir.filePath("second.wav").toStdString();
            ASSERT_TRUE(process.Send(other, other.op == soundproc::PlayFile ? file : ""));
            ASSERT_TRUE(process.Next(reply));
            EXPECT_EQ(reply.serial, 2u);
            EXPECT_EQ(reply.until > 0, other.op == soundproc::PlayFile) << "it plays at once";
        }
        // Every word until the process has played its last sound and lingered.
        bool started = false;
        while (process.Next(reply) && reply.serial != soundproc::LingeredSerial) {
            if (reply.serial != 1)
                continue;
            EXPECT_FALSE(started) << "said to start twice";
            started = true;
            EXPECT_NEAR(double(reply.until), double(header.at), 1e6);
            // Taken to the device as it wakes, two seconds before its start at the latest.
            EXPECT_GE(MonotonicNow(), header.at - 3 * s - 10'000'000) << "said to start early";
        }
        EXPECT_EQ(started, row.plays);
    }
    qunsetenv("SDL_AUDIODRIVER");
}

// A request that reaches the sound process as its lingering time runs out is answered, never
// taken and dropped: the process says it has lingered and takes what comes all the same. Each
// round sends one at a moment scattered around the end of a short linger.
TEST(SoundProtocol, ARequestAtTheLingersEndIsAnswered) {
    qputenv("SDL_AUDIODRIVER", "dummy");
    int lost = 0;
    for (int round = 0; round < 100; ++round) {
        RawSoundProcess process("3");
        ASSERT_TRUE(process.Running());
        // A first request, answered, starts the linger; the second comes some time after it.
        const auto ask = [&process](std::uint64_t serial) {
            soundproc::Header header;
            header.op = soundproc::Stop;
            header.serial = serial;
            if (!process.Send(header))
                return false;
            soundproc::Reply reply{};
            while (process.Next(reply))
                if (reply.serial != soundproc::LingeredSerial)
                    return reply.serial == serial;
            return false;
        };
        ASSERT_TRUE(ask(1));
        std::this_thread::sleep_for(std::chrono::microseconds(round * 60));
        if (!ask(2))
            ++lost;
    }
    qunsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(lost, 0);
}

} // namespace

// ---- the clock's on-time sound that waits in the output's queue

namespace {

// A sound of the clock's, queued to start at 500 ms, and then another request for 150 ms: whether
// the first is still heard at its moment.
struct QueuedThenAsked {
    const char *what;
    bool queuedOnTime; // the queued one is to end at its moment (the full hour chime)
    SoundEngine::Request::Kind second; // File (a.wav) or Stop
    bool secondByClock, secondOnTime;
    bool queuedHeard;
};

class TheClocksWaitingSound : public SoundEngineTest,
                              public ::testing::WithParamInterface<QueuedThenAsked> {};

TEST_P(TheClocksWaitingSound, IsReplacedOnlyByTheClockOrSilence) {
    const QueuedThenAsked &row = GetParam();
    const std::int64_t ms = 1'000'000;
    SoundEngine::Request queued = File("b.wav");
    queued.startsAt = now + 500 * ms;
    queued.onTime = row.queuedOnTime;
    queued.byClock = true;
    ASSERT_GT(engine.Carry(queued), 0);
    SoundEngine::Request second = File("a.wav");
    second.kind = row.second;
    second.startsAt = now + 150 * ms;
    second.byClock = row.secondByClock;
    second.onTime = row.secondOnTime;
    engine.Carry(second);
    // The server hears what it is given as it is given it.
    std::vector<std::int16_t> heard;
    for (int chunk = 0; chunk < 100; ++chunk) {
        const auto frames = output.Pull(441, now + std::int64_t(chunk) * 10 * ms);
        heard.insert(heard.end(), frames.begin(), frames.end());
    }
    const auto firstOf = [&](std::int16_t level) {
        return std::size_t(std::find(heard.begin(), heard.end(), level) - heard.begin());
    };
    if (row.second == SoundEngine::Request::File) {
        EXPECT_EQ(firstOf(A), 150u * 441 / 10) << "the request itself plays at its moment";
    }
    EXPECT_EQ(firstOf(B), row.queuedHeard ? 500u * 441 / 10 : heard.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TheClocksWaitingSound,
    ::testing::Values(QueuedThenAsked{"a Test click before the full hour chime", true,
                                      SoundEngine::Request::File, false, false, true},
                      QueuedThenAsked{"the clock asking for it again, earlier", true,
                                      SoundEngine::Request::File, true, true, false},
                      QueuedThenAsked{"silence before the full hour chime", true,
                                      SoundEngine::Request::Stop, false, false, false},
                      QueuedThenAsked{"a Test click before the clock's strikes to come", false,
                                      SoundEngine::Request::File, false, false, false}),
    [](const ::testing::TestParamInfo<QueuedThenAsked> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
