#include "quietwindow.h"

#include "windows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <array>

namespace {

class QuietWindow : public QWidget {
public:
    QuietWindow(QWidget *look, const QuietSettings &settings, bool startsAtLogin,
                QuietWindowActions actions)
        : actions_(std::move(actions)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Tollmere - Quiet Hours, Volume and Full Hour Chime");
        SetProgramIcon(this);
        setFont(look->font());
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);

        dnd_ = new QCheckBox("Keep quiet while the desktop's Do Not Disturb is on");
        calls_ = new QCheckBox("Keep quiet while a microphone is in use (a call)");
        hours_ = new QCheckBox("Quiet hours from");
        from_ = TimeEdit(settings.QuietFrom);
        until_ = TimeEdit(settings.QuietUntil);
        fullHour_ = new QCheckBox("Full hour chime: the quarters' tune before the hour strikes");
        fullHour_->setToolTip("Rings while the hourly chime is on, and keeps quiet with its hour");
        login_ = new QCheckBox("Start at login");
        for (auto [widget, name] : {std::pair<QWidget *, const char *>{dnd_, "DoNotDisturb"},
                                    {calls_, "Calls"},
                                    {hours_, "QuietHours"},
                                    {from_, "From"},
                                    {until_, "Until"},
                                    {fullHour_, "FullHourChime"},
                                    {login_, "StartAtLogin"}})
            widget->setObjectName(name);
        dnd_->setChecked(settings.FollowDoNotDisturb);
        calls_->setChecked(settings.HoldDuringCalls);
        hours_->setChecked(settings.QuietHours);
        fullHour_->setChecked(settings.FullHourChime);
        login_->setChecked(startsAtLogin);

        auto *span = new QHBoxLayout;
        span->addWidget(hours_);
        span->addWidget(from_);
        span->addWidget(new QLabel("to"));
        span->addWidget(until_);
        span->addStretch();

        // Monday first, as a week reads; bit d of the days is day d with Sunday as 0.
        auto *days = new QHBoxLayout;
        days->addSpacing(20);
        days->addWidget(new QLabel("on"));
        static constexpr std::array<const char *, 7> Names = {"Mon", "Tue", "Wed", "Thu",
                                                              "Fri", "Sat", "Sun"};
        for (int i = 0; i < 7; ++i) {
            days_[std::size_t(i)] = new QCheckBox(Names[std::size_t(i)]);
            days_[std::size_t(i)]->setObjectName(Names[std::size_t(i)]);
            days_[std::size_t(i)]->setChecked(settings.QuietDays & (1u << ((i + 1) % 7)));
            days->addWidget(days_[std::size_t(i)]);
        }
        days->addStretch();

        volume_ = new QSlider(Qt::Horizontal);
        volume_->setRange(0, 100);
        volume_->setPageStep(10);
        volume_->setValue(settings.Volume);
        volume_->setAccessibleName("Volume");
        volume_->setObjectName("Volume");
        auto *percent = new QLabel;
        percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance("100 %"));
        const auto showPercent = [percent](int value) {
            percent->setText(QString::number(value) + " %");
        };
        showPercent(settings.Volume);
        connect(volume_, &QSlider::valueChanged, this, showPercent);
        auto *test = new QPushButton("Test");
        test->setObjectName("Test");
        test->setToolTip("Plays the hour's bell at this volume");
        connect(test, &QPushButton::clicked, this, [this] { actions_.test(volume_->value()); });
        auto *loudness = new QHBoxLayout;
        loudness->addWidget(new QLabel("Volume"));
        loudness->addWidget(volume_, 1);
        loudness->addWidget(percent);
        loudness->addWidget(test);

        auto *save = new QPushButton("Save Settings");
        auto *close = new QPushButton("Close");
        save->setObjectName("Save");
        close->setObjectName("Close");
        save->setDefault(true);
        connect(save, &QPushButton::clicked, this, [this] {
            if (actions_.save(Shown(actions_.inForce()), login_->isChecked()))
                QWidget::close();
        });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(save);
        buttons->addWidget(close);

        auto *layout = new QVBoxLayout(this);
        layout->addWidget(dnd_);
        layout->addWidget(calls_);
        layout->addLayout(span);
        layout->addLayout(days);
        layout->addSpacing(6);
        layout->addLayout(loudness);
        layout->addWidget(fullHour_);
        layout->addSpacing(6);
        layout->addWidget(login_);
        layout->addSpacing(6);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);

        const auto enableHours = [this] {
            from_->setEnabled(hours_->isChecked());
            until_->setEnabled(hours_->isChecked());
            for (QCheckBox *day : days_)
                day->setEnabled(hours_->isChecked());
        };
        connect(hours_, &QCheckBox::toggled, this, enableHours);
        enableHours();
    }

private:
    static QTimeEdit *TimeEdit(int minutes) {
        auto *edit = new QTimeEdit(QTime(minutes / 60, minutes % 60));
        edit->setDisplayFormat("HH:mm");
        return edit;
    }

    // The settings as the window shows them, over those in force for what it does not show.
    QuietSettings Shown(QuietSettings s) const {
        s.FollowDoNotDisturb = dnd_->isChecked();
        s.HoldDuringCalls = calls_->isChecked();
        s.QuietHours = hours_->isChecked();
        s.QuietFrom = from_->time().hour() * 60 + from_->time().minute();
        s.QuietUntil = until_->time().hour() * 60 + until_->time().minute();
        s.QuietDays = 0;
        for (int i = 0; i < 7; ++i)
            if (days_[std::size_t(i)]->isChecked())
                s.QuietDays |= std::uint8_t(1u << ((i + 1) % 7));
        s.Volume = volume_->value();
        s.FullHourChime = fullHour_->isChecked();
        return s;
    }

    QuietWindowActions actions_;
    QCheckBox *dnd_, *calls_, *hours_, *fullHour_, *login_;
    QTimeEdit *from_, *until_;
    std::array<QCheckBox *, 7> days_{};
    QSlider *volume_;
};

QPointer<QuietWindow> open;

} // namespace

void ShowQuietWindow(QWidget *look, const QuietSettings &settings, bool startsAtLogin,
                     QuietWindowActions actions) {
    if (open && !open->isVisible())
        delete open.data(); // closed, and waiting to be deleted
    if (!open) {
        open = new QuietWindow(look, settings, startsAtLogin, std::move(actions));
        // Its actions belong to the window it takes its look from.
        QObject::connect(look, &QObject::destroyed, open, [] { delete open.data(); });
    }
    open->show();
    open->raise();
    open->activateWindow();
}
