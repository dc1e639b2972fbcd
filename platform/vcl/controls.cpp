#include "fonts.h"
#include "vcl.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

// ---- TComponent

TComponent::TComponent(TComponent *AOwner) : owner_(AOwner) {
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto &siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent *last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

TComponent *TComponent::FindComponent(const String &name) const {
    for (TComponent *c : components_)
        if (c->Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

bool TComponent::SetProperty(const String &, const TPropValue &) {
    return false;
}
bool TComponent::SetEvent(const String &, TNotifyEvent) {
    return false;
}
bool TComponent::InsertChild(TComponent *) {
    return false;
}

// ---- TControl

TControl::TControl(TComponent *AOwner, QWidget *widget) : TComponent(AOwner), widget_(widget) {}

TControl::~TControl() {
    delete widget_;
}

bool TControl::Enabled() const {
    return widget_->isEnabled();
}
void TControl::SetEnabled(bool value) {
    widget_->setEnabled(value);
}
bool TControl::Visible() const {
    return !widget_->isHidden();
}
void TControl::SetVisible(bool value) {
    widget_->setVisible(value);
}
bool TControl::TabStop() const {
    return widget_->focusPolicy() & Qt::TabFocus;
}

bool TControl::SetProperty(const String &name, const TPropValue &value) {
    QRect g = widget_->geometry();
    if (name == "Left")
        g.moveLeft(int(value.AsNumber()));
    else if (name == "Top")
        g.moveTop(int(value.AsNumber()));
    else if (name == "Width")
        g.setWidth(int(value.AsNumber()));
    else if (name == "Height")
        g.setHeight(int(value.AsNumber()));
    else if (name == "Caption")
        SetCaption(value.AsText());
    else if (name == "Enabled")
        SetEnabled(value.AsBool());
    else if (name == "Visible")
        SetVisible(value.AsBool());
    else if (name == "TabOrder")
        tabOrder_ = int(value.AsNumber());
    else if (name == "TabStop")
        widget_->setFocusPolicy(value.AsBool() ? Qt::StrongFocus : Qt::ClickFocus);
    else if (name == "Hint") {
        // "short|long": the short part is the tooltip, the long part describes the control.
        hint_ = value.AsText();
        const int bar = hint_.indexOf('|');
        widget_->setToolTip(bar < 0 ? hint_ : hint_.left(bar));
        const QString longHint = bar < 0 ? hint_ : hint_.mid(bar + 1);
        widget_->setStatusTip(longHint);
        widget_->setAccessibleDescription(longHint);
    } else if (name == "ShowHint" || name == "ParentShowHint" || name == "ParentFont")
        value.AsBool();
    else if (!ApplyFontProperty(widget_, name, value))
        return false;
    widget_->setGeometry(g);
    return true;
}

// ---- buttons

bool TButtonControl::SetEvent(const String &name, TNotifyEvent handler) {
    if (name != "OnClick")
        return false;
    OnClick = std::move(handler);
    return true;
}

void TButtonControl::Click() {
    if (OnClick)
        OnClick(this);
}

TCheckBox::TCheckBox(TComponent *AOwner) : TButtonControl(AOwner, new QCheckBox) {
    QObject::connect(static_cast<QCheckBox *>(Widget()), &QCheckBox::toggled, [this] { Click(); });
}
bool TCheckBox::Checked() const {
    return static_cast<QCheckBox *>(Widget())->isChecked();
}
void TCheckBox::SetChecked(bool value) {
    static_cast<QCheckBox *>(Widget())->setChecked(value);
}
String TCheckBox::Caption() const {
    return static_cast<QCheckBox *>(Widget())->text();
}
void TCheckBox::SetCaption(const String &c) {
    static_cast<QCheckBox *>(Widget())->setText(c);
}
bool TCheckBox::SetProperty(const String &name, const TPropValue &value) {
    if (name == "Checked") {
        SetChecked(value.AsBool());
        return true;
    }
    return TControl::SetProperty(name, value);
}

TRadioButton::TRadioButton(TComponent *AOwner) : TButtonControl(AOwner, new QRadioButton) {
    Widget()->setFocusPolicy(Qt::ClickFocus);
    QObject::connect(static_cast<QRadioButton *>(Widget()), &QRadioButton::toggled,
                     [this](bool on) {
                         if (on)
                             Click();
                     });
}
bool TRadioButton::Checked() const {
    return static_cast<QRadioButton *>(Widget())->isChecked();
}
void TRadioButton::SetChecked(bool value) {
    static_cast<QRadioButton *>(Widget())->setChecked(value);
}
String TRadioButton::Caption() const {
    return static_cast<QRadioButton *>(Widget())->text();
}
void TRadioButton::SetCaption(const String &c) {
    static_cast<QRadioButton *>(Widget())->setText(c);
}
bool TRadioButton::SetProperty(const String &name, const TPropValue &value) {
    if (name == "Checked") {
        SetChecked(value.AsBool());
        return true;
    }
    return TControl::SetProperty(name, value);
}

TButton::TButton(TComponent *AOwner) : TButtonControl(AOwner, new QPushButton) {
    auto *button = static_cast<QPushButton *>(Widget());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}
String TButton::Caption() const {
    return static_cast<QPushButton *>(Widget())->text();
}
void TButton::SetCaption(const String &c) {
    static_cast<QPushButton *>(Widget())->setText(c);
}

TSpeedButton::TSpeedButton(TComponent *AOwner) : TButtonControl(AOwner, new QToolButton) {
    Widget()->setFocusPolicy(Qt::NoFocus);
    QObject::connect(static_cast<QToolButton *>(Widget()), &QToolButton::clicked,
                     [this] { Click(); });
}
String TSpeedButton::Caption() const {
    return static_cast<QToolButton *>(Widget())->text();
}
void TSpeedButton::SetCaption(const String &c) {
    static_cast<QToolButton *>(Widget())->setText(c);
}

// ---- TLabel

TLabel::TLabel(TComponent *AOwner) : TControl(AOwner, new QLabel) {}
String TLabel::Caption() const {
    return static_cast<QLabel *>(Widget())->text();
}
void TLabel::SetCaption(const String &c) {
    static_cast<QLabel *>(Widget())->setText(c);
}
bool TLabel::SetProperty(const String &name, const TPropValue &value) {
    auto *label = static_cast<QLabel *>(Widget());
    if (name == "Alignment") {
        const String a = value.AsIdentifier();
        if (a == "taCenter")
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        else if (a == "taRightJustify")
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        else if (a == "taLeftJustify")
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        else
            throw Exception("unknown alignment " + a);
    } else if (name == "WordWrap")
        label->setWordWrap(value.AsBool());
    else if (name == "AutoSize" || name == "Transparent")
        value.AsBool();
    else
        return TControl::SetProperty(name, value);
    return true;
}

// ---- TTimer

int MillisecondsToTick(const SYSTEMTIME &now, int interval, bool afterTick) {
    if (interval <= 0 || interval % 1000 != 0)
        return interval;
    const std::int64_t ofDay =
        ((std::int64_t(now.wHour) * 60 + now.wMinute) * 60 + now.wSecond) * 1000 +
        now.wMilliseconds;
    int wait = interval - int(ofDay % interval);
    // A tick that came a moment early must not be followed by another at once.
    if (afterTick && wait < interval / 2)
        wait += interval;
    return wait;
}

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner), timer_(new QTimer) {
    // The coarse default may fire up to 5% early or late, which would move the ticks off the
    // wall clock's seconds.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        Arm(true);
        if (OnTimer)
            OnTimer(this);
    });
}

TTimer::~TTimer() {
    delete timer_;
}

void TTimer::SetEnabled(bool value) {
    enabled_ = value;
    Update();
}

void TTimer::SetInterval(int milliseconds) {
    interval_ = milliseconds;
    Update();
}

bool TTimer::IsTicking() const {
    return timer_->isActive();
}

int TTimer::NextTickIn() const {
    return timer_->isActive() ? timer_->interval() : -1;
}

void TTimer::Update() {
    if (enabled_ && interval_ > 0 && OnTimer)
        Arm(false);
    else
        timer_->stop();
}

// A timer of whole seconds ticks on the wall clock's multiples of its interval (a two-second timer
// on the even seconds), so that a chime's window is seen from its first second. Each tick reads
// the clock again, which also brings the ticks back onto the seconds after the clock was set.
void TTimer::Arm(bool afterTick) {
    SYSTEMTIME now{};
    if (interval_ % 1000 == 0)
        GetLocalTime(&now);
    timer_->start(MillisecondsToTick(now, interval_, afterTick));
}

bool TTimer::SetProperty(const String &name, const TPropValue &value) {
    if (name == "Interval")
        SetInterval(int(value.AsNumber()));
    else if (name == "Enabled")
        SetEnabled(value.AsBool());
    else
        return false;
    return true;
}

bool TTimer::SetEvent(const String &name, TNotifyEvent handler) {
    if (name != "OnTimer")
        return false;
    OnTimer = std::move(handler);
    Update();
    return true;
}

// ---- menus

TMenuItem::TMenuItem(TComponent *AOwner) : TComponent(AOwner), action_(new QAction) {
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
}
TMenuItem::~TMenuItem() {
    delete action_;
}
String TMenuItem::Caption() const {
    return action_->text();
}
void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}
void TMenuItem::SetCaption(const String &value) {
    action_->setSeparator(value == "-");
    if (value != "-" && action_->text() != value)
        action_->setText(value);
}
bool TMenuItem::Checked() const {
    return action_->isChecked();
}
// An item given a checked state shows a check mark when it is on, and room for one when not.
void TMenuItem::SetChecked(bool value) {
    action_->setCheckable(true);
    action_->setChecked(value);
}
bool TMenuItem::Enabled() const {
    return action_->isEnabled();
}
void TMenuItem::SetEnabled(bool value) {
    action_->setEnabled(value);
}
bool TMenuItem::SetProperty(const String &name, const TPropValue &value) {
    if (name == "Caption")
        SetCaption(value.AsText());
    else if (name == "Checked")
        SetChecked(value.AsBool());
    else if (name == "Enabled")
        SetEnabled(value.AsBool());
    else
        return false;
    return true;
}
bool TMenuItem::SetEvent(const String &name, TNotifyEvent handler) {
    if (name != "OnClick")
        return false;
    OnClick = std::move(handler);
    return true;
}

TPopupMenu::TPopupMenu(TComponent *AOwner) : TComponent(AOwner), menu_(new QMenu) {}
TPopupMenu::~TPopupMenu() {
    delete menu_;
}
void TPopupMenu::Popup(int X, int Y) {
    for (TComponent *owner = Owner(); owner; owner = owner->Owner())
        if (auto *form = dynamic_cast<TForm *>(owner); form && form->HoldBack(this))
            return;
    menu_->exec(QPoint(X, Y));
}
bool TPopupMenu::InsertChild(TComponent *child) {
    auto *item = dynamic_cast<TMenuItem *>(child);
    if (!item)
        return false;
    menu_->addAction(item->Action());
    return true;
}
