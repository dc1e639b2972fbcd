// Sound output: one voice for the whole program, as PlaySoundA offers it.
#pragma once

#include "backend.h"
#include "protocol.h"
#include "windef.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SoundPlayer {
public:
    static constexpr const char *Kind = "sound output";
    virtual ~SoundPlayer() = default;
    // Plays the sound so that it is heard inMilliseconds from now; 0 for as soon as it can be.
    virtual bool Play(LPCSTR name, HMODULE module, DWORD flags, DWORD inMilliseconds) = 0;
    virtual void SetOptions(const SOUNDOPTIONS &options) = 0;
};

// A sound file by its name as a chime gives it: as it stands (relative names in the working
// directory), then in each of dataDirectories, in its folder `tune` when one is given. Its
// absolute path, or empty if there is none.
QString FindSoundFile(const QString &name, const QStringList &dataDirectories,
                      const QString &tune = {});

// One voice for the program, played by a sound process of its own (platform/sound/proc), so that
// nothing of SDL or of the sound server is ever loaded here, and no sound file is read here. The
// process is started for the first request and ends by itself a while after its last sound; a
// request is checked at once (is something playing, is there such a sound), stamped with its
// moment and sent without waiting, and the process plays it at that moment: a fixed delay after the
// request, or the moment of a chime asked for ahead.
class SoundService : public SoundPlayer {
public:
    // A request the sound process has not answered within this long means it hangs.
    static constexpr std::int64_t HangNs = 3'000'000'000;
    // How long a process that has been let go of, and holds no sound of ours, may take to end
    // before it is ended.
    static constexpr std::int64_t EndingNs = 1'000'000'000;
    // How long a sound plays at the most, as far as the program knows before it is answered; and
    // how long after the process should have ended it is looked in on.
    static constexpr std::int64_t LongestSoundNs = 20'000'000'000;
    static constexpr std::int64_t SlackNs = 1'000'000'000;

    // defaultSound is played in place of a sound that cannot be found or decoded. Relative file
    // names are looked up in the working directory and then in dataDirectories. program is the
    // sound process's file; it ends lingerMs after its last sound.
    SoundService(const QByteArray &defaultSound, const QStringList &dataDirectories,
                 const QString &program = SoundProgram(), int lingerMs = soundproc::LingerMs);
    ~SoundService() override;

    // The sound process: beside this program in the build tree, else where it is installed.
    static QString SoundProgram();

    bool Play(LPCSTR name, HMODULE module, DWORD flags, DWORD inMilliseconds) override;
    void SetOptions(const SOUNDOPTIONS &options) override;
    // True from a request until its sound has played.
    bool IsPlaying();
    // Waits until the sound process has answered every request made so far.
    void Flush();
    // The sound process running now, 0 if none.
    pid_t Process();

private:
    // A request and its payload in two pieces, sent as one message: a resource's bytes go from
    // where they are bound into the program, with no copy.
    struct Outgoing {
        soundproc::Header header;
        QByteArray name;
        QByteArray bytes;
    };
    std::optional<Outgoing> Lookup(LPCSTR name, HMODULE module, DWORD flags) const;
    void Stamp(soundproc::Header &header, DWORD flags) const;
    bool Deliver(Outgoing &request, std::int64_t askedAt);
    void WaitWhilePlaying();
    bool Start();
    pid_t Spawn(int socket, int *error) const;
    enum class Sent { Ok, Gone, Refused };
    Sent Send(const soundproc::Header &header, std::string_view payload,
              std::string_view more = {});
    Sent Failed();
    void SendQueued();
    void WaitForRoom();
    void Receive();
    void WaitForAnswers();
    bool PlayingNow();
    bool PlayingAt(std::int64_t moment) const;
    void CheckAnswering();
    void EndHanging();
    void LetGo();
    void Gone();
    void CloseSocket();
    // The processes let go of that have not been seen to end: each is waited for as it ends (its
    // pidfd watched while the event loop runs, else at the next call), never by the program's
    // thread, and ended once it outlives EndingNs.
    struct Ending {
        pid_t process = 0;
        int pidfd = -1;
        std::int64_t endBy = 0;
        bool killed = false;
        bool report = false; // it ended by itself: a signal that ended it is said
        std::unique_ptr<QSocketNotifier> ended;
    };
    std::deque<Ending> ending_;
    std::unique_ptr<QTimer> endBy_;
    void Reap(pid_t process, bool report);
    void ReapEnded();
    void ReapAllNow();

    const QByteArray defaultSound_;
    const QStringList dataDirectories_;
    const std::string program_;
    int programFd_ = -1; // program_ as it was when the service began
    const int lingerMs_;

    SOUNDOPTIONS options_;
    pid_t process_ = 0;
    int socket_ = -1;
    // While the event loop runs, the answers are taken as they come (watch_); this timer looks in
    // on a process that owes an answer, and once the process should have ended by itself.
    std::unique_ptr<QTimer> lookIn_;
    // Requests whole, waiting for room in the socket, and what tells when there is.
    std::deque<std::string> queued_;
    std::unique_ptr<QSocketNotifier> room_;
    std::deque<Outgoing> toCome_;
    std::unique_ptr<QSocketNotifier> watch_;
    void KeepToCome(const Outgoing &request, DWORD flags);
    void Discard(std::unique_ptr<QSocketNotifier> &notifier);
    // Set while a notifier's signal runs.
    bool signalled_ = false;
    struct InSignal {
        explicit InSignal(bool &flag) : flag_(flag), was_(flag) { flag_ = true; }
        ~InSignal() { flag_ = was_; }
        bool &flag_;
        bool was_;
    };
    void WatchWhileRunning();
    void AskAgain();
    std::int64_t lookInAt_ = 0;
    void LookInBy(std::int64_t moment);
    void LookIn();
    std::uint64_t sent_ = 0;     // the serial of the last request sent
    std::uint64_t answered_ = 0; // and of the last one answered
    std::int64_t waitingSince_ = 0;
    std::int64_t until_ = 0; // when the sound playing now will have played
    bool startReported_ = false;
    bool hangReported_ = false;
    bool versionReported_ = false;
    bool series_ = false; // the last request was a strike of a series
    // The series a strike after the first belongs to: the first one's Header::series.
    std::uint32_t seriesStart_ = 0;
    // The last sound asked for to end at its moment, and that moment: it waits in the sound
    // process in a place of its own, and takes the voice only once it starts.
    std::uint64_t endsSerial_ = 0;
    std::int64_t endsUntil_ = 0;
};
