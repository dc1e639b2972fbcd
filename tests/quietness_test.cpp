#include "program.h"
#include "sni.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

#include <ctime>
#include <map>

namespace {

std::int64_t LocalMs(int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::int64_t(std::mktime(&t)) * 1000;
}

QWidget *QuietWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Tollmere - Quiet Hours and Volume")
            return w;
    return nullptr;
}

class Quietness : public ProgramTest {};

// Every line that cannot be read is named, with the file, in one warning; the others count, and
// the file is left as the person wrote it.
TEST_F(Quietness, ABadQuietFileIsNamedAndItsDefaultsUsed) {
    const QByteArray text = "volume = 140\nquiet-from = 25:00\nhold-during-calls = no\n";
    WriteFile("Tollmere-quiet.ini", text);
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    ASSERT_EQ(boxes.shown.size(), 1u);
    const QString warning = boxes.shown[0].text;
    EXPECT_TRUE(warning.contains("Tollmere-quiet.ini, line 1, \"volume = 140\""))
        << qPrintable(warning);
    EXPECT_TRUE(warning.contains("Tollmere-quiet.ini, line 2, \"quiet-from = 25:00\""))
        << qPrintable(warning);
    EXPECT_EQ(boxes.shown[0].flags, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(form->Quiet.Volume, 100);
    EXPECT_EQ(form->Quiet.QuietFrom, 22 * 60);
    EXPECT_FALSE(sounds.options.holdDuringCalls);
    EXPECT_EQ(sounds.options.volume, 100u);
    EXPECT_EQ(ReadFile("Tollmere-quiet.ini"), text);
}

TEST_F(Quietness, TheSkipItemsShowWhichIsOnAndAreSaved) {
    clock.Set(LocalMs(14, 21, 14));
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    EXPECT_TRUE(boxes.shown.empty());
    const auto menu = [&] {
        return std::tuple{form->SkipHour1->Checked(), form->SkipMorning1->Checked(),
                          form->SkipOff1->Enabled()};
    };
    EXPECT_EQ(menu(), std::tuple(false, false, false));
    EXPECT_FALSE(QFile::exists("Tollmere-quiet.ini")) << "nothing is written until asked";

    form->SkipHour1->Click();
    EXPECT_EQ(menu(), std::tuple(true, false, true));
    EXPECT_EQ(form->SkipHour1->Caption(), "Quiet for an Hour (until 22:14)");
    EXPECT_TRUE(ReadFile("Tollmere-quiet.ini").contains("skip-until = 2026-12-14 22:14\n"));

    form->SkipMorning1->Click();
    EXPECT_EQ(menu(), std::tuple(false, true, true));
    EXPECT_EQ(form->SkipHour1->Caption(), "Quiet for an Hour");
    EXPECT_EQ(form->SkipMorning1->Caption(), "Quiet until Morning (until 07:00)");
    EXPECT_TRUE(ReadFile("Tollmere-quiet.ini").contains("skip-until = 2026-12-15 07:00\n"));

    // Read back at the next start, and over once its moment has come.
    delete form;
    form = CreateForm();
    EXPECT_EQ(menu(), std::tuple(false, true, true));
    clock.Set(LocalMs(15, 7, 0));
    form->Timer1Timer(nullptr);
    EXPECT_EQ(menu(), std::tuple(false, false, false));
    EXPECT_EQ(form->SkipMorning1->Caption(), "Quiet until Morning");

    form->SkipHour1->Click();
    form->SkipOff1->Click();
    EXPECT_EQ(menu(), std::tuple(false, false, false));
    EXPECT_TRUE(ReadFile("Tollmere-quiet.ini").contains("skip-until = \n"));
}

// The desktop's own drawing of the menu, from the exported menu, shows and chooses the same.
TEST_F(Quietness, TheSkipItemsWorkInTheExportedMenu) {
    clock.Set(LocalMs(14, 9, 30));
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    ExportedMenu exported([&] { return form->PopupMenu1->Menu(); });
    const auto items = [&] {
        MenuLayout root;
        exported.GetLayout(0, -1, {}, root);
        std::map<QString, MenuLayout> byLabel;
        for (const QVariant &child : root.children) {
            const MenuLayout item = child.value<MenuLayout>();
            byLabel[item.properties.value("label").toString()] = item;
        }
        return byLabel;
    };
    auto before = items();
    ASSERT_TRUE(before.count("Quiet for an Hour"));
    EXPECT_EQ(before["Quiet for an Hour"].properties.value("toggle-type"), "checkmark");
    EXPECT_EQ(before["Quiet for an Hour"].properties.value("toggle-state"), 0);
    EXPECT_EQ(before["Chime Again"].properties.value("enabled"), false);

    exported.Event(before["Quiet for an Hour"].id, "clicked", QDBusVariant(0), 0);
    QTRY_VERIFY(ReadFile("Tollmere-quiet.ini").contains("skip-until = 2026-12-14 10:30\n"));
    auto after = items();
    ASSERT_TRUE(after.count("Quiet for an Hour (until 10:30)"));
    EXPECT_EQ(after["Quiet for an Hour (until 10:30)"].properties.value("toggle-state"), 1);
    EXPECT_FALSE(after["Chime Again"].properties.contains("enabled")) << "enabled is the default";
}

TEST_F(Quietness, TheWindowTestsAtItsVolumeAndSavesWhatItShows) {
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    form->QuietSetup1->Click();
    QWidget *window = QuietWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowIcon().availableSizes().size(), 8)
        << "the program's icon, though the main window was never shown";
    window->findChild<QSlider *>("Volume")->setValue(30);
    window->findChild<QPushButton *>("Test")->click();
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].name, "bigben");
    EXPECT_EQ(sounds.played[0].volume, 30u);
    EXPECT_EQ(sounds.options.volume, 100u) << "unsaved, the volume in force stays";

    window->findChild<QCheckBox *>("QuietHours")->setChecked(true);
    window->findChild<QCheckBox *>("Sun")->setChecked(false);
    window->findChild<QCheckBox *>("DoNotDisturb")->setChecked(false);
    window->findChild<QPushButton *>("Save")->click();
    QTRY_VERIFY(!QuietWindow());
    const QByteArray saved = ReadFile("Tollmere-quiet.ini");
    for (const char *line : {"volume = 30\n", "quiet-hours = yes\n", "follow-do-not-disturb = no\n",
                             "quiet-days = Mon Tue Wed Thu Fri Sat\n", "quiet-from = 22:00\n"})
        EXPECT_TRUE(saved.contains(line)) << line << "\n" << saved.constData();
    EXPECT_EQ(sounds.options.volume, 30u);
    EXPECT_FALSE(sounds.options.followDoNotDisturb);
    EXPECT_TRUE(form->Quiet.QuietHours);
}

// A file that cannot be written is named with the reason, and the window stays with what it shows.
TEST_F(Quietness, ASaveThatFailsSaysSoAndKeepsTheWindow) {
    TForm1 *form = CreateForm("0 1 1 1 1 1");
    ASSERT_TRUE(QDir().mkdir("Tollmere-quiet.ini"));
    form->QuietSetup1->Click();
    QWidget *window = QuietWindow();
    ASSERT_NE(window, nullptr);
    window->findChild<QSlider *>("Volume")->setValue(55);
    window->findChild<QPushButton *>("Save")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains("Tollmere-quiet.ini: Is a directory"))
        << qPrintable(boxes.shown[0].text);
    EXPECT_EQ(QuietWindow(), window);
    EXPECT_EQ(window->findChild<QSlider *>("Volume")->value(), 55);
    window->findChild<QPushButton *>("Close")->click();
    QTRY_VERIFY(!QuietWindow());
}

} // namespace
