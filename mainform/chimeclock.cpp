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
    switch (decision.Sound) {
    case Chime::Hour:
        if (switches.StrikeEach)
            StrikeSeries(decision.Strikes);
        else
            PlayHourStrike();
        break;
    case Chime::Quarter:
        PlayQuarterChime();
        break;
    case Chime::Half:
        PlayHalfChime();
        break;
    case Chime::ThreeQuarter:
        PlayThreeQuarterChime();
        break;
    case Chime::None:
        break;
    }
}

// A series of strikes holds the thread: each strike cuts off the last tenth of a second of the
// one before, and only the last rings out. The timer is paused so that no tick piles up behind.
void TForm1::StrikeSeries(int Strikes) {
    Timer1->SetEnabled(false);
    for (int i = 0; i < Strikes; ++i) {
        PlayHourStrike();
        Sleep(StrikeSpacing);
    }
    Application->ProcessMessages();
    Timer1->SetEnabled(true);
}

// An hour strike always starts, cutting off whatever is playing; a quarter chime that comes
// while another sound plays is dropped.
void TForm1::PlayHourStrike() {
    PlaySoundA("bigben", HInstance, SND_RESOURCE | SND_ASYNC);
}

void TForm1::PlayQuarterChime() {
    PlaySoundA("quarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}

void TForm1::PlayHalfChime() {
    PlaySoundA("halfchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}

void TForm1::PlayThreeQuarterChime() {
    PlaySoundA("threequarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}
