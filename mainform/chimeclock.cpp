// The chime clock: every tick reads the local time and sounds what the chime rule says.
#include "chimerule.h"
#include "mainform.h"

namespace {

constexpr DWORD StrikeSpacing = 1570;

} // namespace

void TForm1::Timer1Timer(TObject *) {
    const SYSTEMTIME previous = CurrentTime;
    GetLocalTime(&CurrentTime);
    const ChimeSwitches switches = CurrentSwitches();
    const ChimeDecision decision =
        DecideChime(previous, CurrentTime,
                    {HourChimed, QuarterChimed, HalfChimed, ThreeQuarterChimed}, switches);
    HourChimed = decision.Flags.Hour;
    QuarterChimed = decision.Flags.Quarter;
    HalfChimed = decision.Flags.Half;
    ThreeQuarterChimed = decision.Flags.ThreeQuarter;
    // A skip ends by the clock: the menu stops showing it at its moment.
    if (SkipOff1->Enabled())
        UpdateQuietMenu();
    // A chime that keeps quiet counts as sounded: none is made up for when the quiet ends.
    if (decision.Sound == Chime::None || WhyQuiet(Quiet, CurrentTime) != QuietReason::None)
        return;
    switch (decision.Sound) {
    case Chime::Hour:
        if (switches.StrikeEach)
            StrikeSeries(decision.Strikes);
        else
            PlayHourStrike(SND_TIMED);
        break;
    case Chime::Quarter:
        PlayQuarterChime(SND_TIMED);
        break;
    case Chime::Half:
        PlayHalfChime(SND_TIMED);
        break;
    case Chime::ThreeQuarter:
        PlayThreeQuarterChime(SND_TIMED);
        break;
    case Chime::None:
        break;
    }
}

// A series of strikes holds the thread: each strike cuts off the last tenth of a second of the
// one before, and only the last rings out. The timer is paused so that no tick piles up behind.
// The strikes after the first are held or played as the first one was.
void TForm1::StrikeSeries(int Strikes) {
    Timer1->SetEnabled(false);
    for (int i = 0; i < Strikes; ++i) {
        PlayHourStrike(i == 0 ? SND_TIMED : SND_TIMED | SND_SERIES);
        Sleep(StrikeSpacing);
    }
    Application->ProcessMessages();
    Timer1->SetEnabled(true);
}

// An hour strike always starts, cutting off whatever is playing; a quarter chime that comes
// while another sound plays is dropped.
void TForm1::PlayHourStrike(DWORD Timed) {
    PlaySoundA("bigben", HInstance, SND_RESOURCE | SND_ASYNC | Timed);
}

void TForm1::PlayQuarterChime(DWORD Timed) {
    PlaySoundA("quarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC | Timed);
}

void TForm1::PlayHalfChime(DWORD Timed) {
    PlaySoundA("halfchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC | Timed);
}

void TForm1::PlayThreeQuarterChime(DWORD Timed) {
    PlaySoundA("threequarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC | Timed);
}
