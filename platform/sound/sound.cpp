// The rules a sound request follows before it goes to the sound process: which sound it names,
// how it is stamped, whether the voice is free for it, and which of the clock's sounds are kept
// to come and which replace which. The sound process's life is in soundprocess.cpp.
#include "sound.h"

#include "resources.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

// When a sound asked for now is heard: inMilliseconds from now, or, asked for at once, the sound
// process's delay from now.
std::int64_t HeardAt(std::int64_t now, DWORD inMilliseconds) {
    return now + (inMilliseconds ? std::int64_t(inMilliseconds) * 1000000 : soundproc::DelayNs);
}

} // namespace

QString FindSoundFile(const QString &name, const QStringList &dataDirectories,
                      const QString &tune) {
    if (name.isEmpty())
        return {};
    QStringList candidates{name};
    if (QDir::isRelativePath(name))
        for (const QString &dir : dataDirectories)
            candidates << QDir(tune.isEmpty() ? dir : QDir(dir).filePath(tune)).filePath(name);
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return {};
}

bool SoundService::Play(LPCSTR name, HMODULE module, DWORD flags, DWORD inMilliseconds) {
    const std::int64_t now = MonotonicNow();
    std::optional<Outgoing> request = Lookup(name, module, flags);
    if (!request)
        return false;
    request->header.at = HeardAt(now, inMilliseconds);
    Stamp(request->header, flags);
    Receive();
    CheckAnswering();
    if (request->header.op == soundproc::Stop && socket_ < 0)
        return true; // nothing plays
    if ((flags & SND_NOSTOP) && name && PlayingAt(request->header.at))
        return false;
    if (!Deliver(*request, now))
        return false;
    KeepToCome(*request, flags);
    series_ = (flags & SND_SERIES) != 0;
    if ((flags & SND_TIMED) && !series_)
        seriesStart_ = request->header.series;
    if (flags & SND_ENDS) {
        endsSerial_ = sent_;
        endsUntil_ = request->header.at;
    }
    if (!(flags & SND_ASYNC))
        WaitWhilePlaying();
    return true;
}

// The sound a request names: a resource bound into the program, whose bytes go with it, or a file
// by its path; else the default sound, or nothing when that is not to be had or not wanted. No
// name asks for silence.
std::optional<SoundService::Outgoing> SoundService::Lookup(LPCSTR name, HMODULE module,
                                                           DWORD flags) const {
    Outgoing request;
    soundproc::Header &header = request.header;
    header.op = soundproc::PlayDefault;
    header.fallback = !(flags & SND_NODEFAULT);
    if (!name) {
        header.op = soundproc::Stop;
    } else if ((flags & SND_RESOURCE) == SND_RESOURCE) {
        const QString resource = QString::fromLocal8Bit(name).toUpper();
        if (module == HInstance && !ResourcePath(resource).isEmpty()) {
            header.op = soundproc::PlayBytes;
            request.name = resource.toLatin1().append('\0');
            request.bytes = ReadResource(resource);
        }
    } else {
        const QString path = FindSoundFile(QString::fromLocal8Bit(name), dataDirectories_,
                                           QString::fromStdString(options_.tune));
        if (!path.isEmpty()) {
            header.op = soundproc::PlayFile;
            request.name = QFile::encodeName(path);
        }
    }
    if (header.op == soundproc::PlayDefault && (!header.fallback || defaultSound_.isEmpty()))
        return std::nullopt;
    return request;
}

// How the sound is to play: at its volume, placed by its start or its end, and held back by what
// the options say for a chime the clock plays by itself; a strike after the first of a series is
// held or played as the first was.
void SoundService::Stamp(soundproc::Header &header, DWORD flags) const {
    header.volume = std::min<DWORD>(options_.volume, 100);
    if (flags & SND_ENDS)
        header.placing = soundproc::EndsAt;
    if (!(flags & SND_TIMED))
        return;
    header.hold = (options_.followDoNotDisturb ? +soundproc::HoldForDoNotDisturb : 0u) |
                  (options_.holdDuringCalls ? +soundproc::HoldForCall : 0u);
    // What the strikes after the first would ask is for a sound process that did not see the
    // first one.
    if (flags & SND_SERIES)
        header.hold |= soundproc::HoldAsBefore;
    header.series = (flags & SND_SERIES) ? seriesStart_ : std::uint32_t(sent_ + 1);
}

// The clock's sounds asked for and still to come, as the process keeps them: a sound asked for
// later to start earlier replaces those after it, a test replaces the strikes to come, silence
// all of them. Should the process die before they play, a new one is asked for them.
void SoundService::KeepToCome(const Outgoing &request, DWORD flags) {
    const std::int64_t now = MonotonicNow();
    const soundproc::Header &header = request.header;
    std::erase_if(toCome_, [&](const Outgoing &kept) {
        const bool strike = kept.header.placing == soundproc::StartsAt;
        return kept.header.at <= now || header.op == soundproc::Stop ||
               (strike && header.placing == soundproc::StartsAt &&
                (!(flags & SND_TIMED) || kept.header.at >= header.at));
    });
    if ((flags & SND_TIMED) && header.op != soundproc::Stop)
        toCome_.push_back(request);
    WatchWhileRunning();
}

void SoundService::WaitWhilePlaying() {
    while (PlayingNow()) {
        WaitForAnswers();
        CheckAnswering();
    }
}

bool SoundService::IsPlaying() {
    Receive();
    CheckAnswering();
    return PlayingNow();
}

bool SoundService::PlayingNow() {
    return PlayingAt(MonotonicNow());
}

// Whether a sound will still be playing at that moment; one asked for and not yet answered might.
bool SoundService::PlayingAt(std::int64_t moment) const {
    return socket_ >= 0 && (answered_ < sent_ || moment < until_);
}
