// The chime clock: every tick reads the local time and, in the first fifteen seconds of minutes
// 0, 15, 30 and 45, sounds that quarter's chime once.
#include "mainform.h"

namespace {

constexpr DWORD StrikeSpacing = 1570;

// Midnight and noon both strike twelve, as on any twelve-hour dial.
int DialHour(int hour) {
    if (hour > 12)
        hour -= 12;
    return hour == 0 ? 12 : hour;
}

// Is the reading in the same window as the one before it (seconds 0 to 14 of the same minute)?
bool SameWindow(const SYSTEMTIME &before, const SYSTEMTIME &now) {
    return before.wSecond < 15 && before.wMinute == now.wMinute && before.wHour == now.wHour &&
           before.wDay == now.wDay && before.wMonth == now.wMonth && before.wYear == now.wYear;
}

} // namespace

// Every tick in a window clears the other windows' flags, and the first tick in a window clears
// its own flag too. On a normal run those flags are clear already; after the computer slept
// through some windows, or the thread was busy, the stale flags go, so a missed window never
// silences a chime an hour later.
void TForm1::Timer1Timer(TObject *) {
    const SYSTEMTIME previous = CurrentTime;
    GetLocalTime(&CurrentTime);
    const int minute = CurrentTime.wMinute;
    const bool windowOpen = CurrentTime.wSecond < 15;
    if (!windowOpen)
        return;
    const bool entering = !SameWindow(previous, CurrentTime);

    if (minute == 0) {
        QuarterChimed = HalfChimed = ThreeQuarterChimed = false;
        if (entering)
            HourChimed = false;
        if (!HourChimed)
            ChimeHour(DialHour(CurrentTime.wHour));
    }
    if (minute == 15) {
        HourChimed = HalfChimed = ThreeQuarterChimed = false;
        if (entering)
            QuarterChimed = false;
        if (!QuarterChimed)
            ChimeQuarter();
    }
    if (minute == 30) {
        HourChimed = QuarterChimed = ThreeQuarterChimed = false;
        if (entering)
            HalfChimed = false;
        if (!HalfChimed)
            ChimeHalf();
    }
    if (minute == 45) {
        HourChimed = QuarterChimed = HalfChimed = false;
        if (entering)
            ThreeQuarterChimed = false;
        if (!ThreeQuarterChimed)
            ChimeThreeQuarter();
    }
}

// A series of strikes holds the thread: each strike cuts off the last tenth of a second of the
// one before, and only the last rings out. The timer is paused so that no tick piles up behind.
void TForm1::ChimeHour(int Strikes) {
    if (!QuietCheckBox->Checked() && HourCheckBox->Checked()) {
        if (StrikeEachRadioButton->Checked()) {
            Timer1->SetEnabled(false);
            for (int i = 0; i < Strikes; ++i) {
                PlayHourStrike();
                Sleep(StrikeSpacing);
            }
            Application->ProcessMessages();
            Timer1->SetEnabled(true);
        } else {
            PlayHourStrike();
        }
    }
    HourChimed = true;
}

void TForm1::ChimeQuarter() {
    if (!QuietCheckBox->Checked() && QuarterCheckBox->Checked())
        PlayQuarterChime();
    QuarterChimed = true;
}

void TForm1::ChimeHalf() {
    if (!QuietCheckBox->Checked() && HalfCheckBox->Checked())
        PlayHalfChime();
    HalfChimed = true;
}

void TForm1::ChimeThreeQuarter() {
    if (!QuietCheckBox->Checked() && ThreeQuarterCheckBox->Checked())
        PlayThreeQuarterChime();
    ThreeQuarterChimed = true;
}

// An hour strike always starts, cutting off whatever is playing; a quarter chime that comes
// while another sound plays is dropped.
void TForm1::PlayHourStrike() { PlaySoundA("bigben", HInstance, SND_RESOURCE | SND_ASYNC); }

void TForm1::PlayQuarterChime() {
    PlaySoundA("quarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}

void TForm1::PlayHalfChime() {
    PlaySoundA("halfchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}

void TForm1::PlayThreeQuarterChime() {
    PlaySoundA("threequarterchime.wav", nullptr, SND_FILENAME | SND_NOSTOP | SND_ASYNC);
}
