#include "ui/SpinEdit.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyleOption>

#include "files/CountText.h"

namespace tilora::ui {

namespace {
std::function<void()>& BeepListener() {
    static std::function<void()> listener;
    return listener;
}

constexpr int kButtonWidth = 15;
}  // namespace

void MessageBeep() {
    QApplication::beep();
    if (BeepListener()) BeepListener()();
}

void SetBeepListener(std::function<void()> listener) { BeepListener() = std::move(listener); }

// ---- TSpinText

TSpinText::TSpinText(TSpinEdit* owner, QWidget* parent) : QLineEdit(parent), owner_(owner) {}

void TSpinText::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: owner_->UpClick(); return;
    case Qt::Key_Down: owner_->DownClick(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: MessageBeep(); return;
    default: break;
    }
    const QString text = event->text();
    // Control characters (editing keys, Ctrl+C/V/X/Z) pass; of the
    // printable ones only those of a number do.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command && !text.isEmpty() && text.front() >= QChar(0x20)) {
        const QString separator = QLocale().decimalPoint();
        for (const QChar c : text) {
            const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                                 c == QLatin1Char('-') || separator.contains(c);
            if (!allowed) {
                MessageBeep();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

// Only leaving for another control of the window counts: a menu, a dialog
// or another window taking the keyboard leaves the field's text alone.
void TSpinText::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason: break;
    default: owner_->CorrectOnExit();
    }
}

// ---- TSpinButton

TSpinButton::TSpinButton(bool up, TSpinEdit* owner, QWidget* parent) : QWidget(parent), up_(up), owner_(owner) {
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    connect(&repeat_, &QTimer::timeout, this, &TSpinButton::Repeat);
}

void TSpinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    option.state |= pressed_ && inside_ ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, this);
    option.rect = rect().adjusted(3, 2, -3, -2);
    style()->drawPrimitive(up_ ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option, &p, this);
}

void TSpinButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    owner_->Edit()->setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    inside_ = true;
    repeat_.start(TSpinEdit::kInitialRepeatMs);
    update();
}

void TSpinButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != inside_) {
        inside_ = inside;
        update();
    }
}

void TSpinButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_) return;
    repeat_.stop();
    pressed_ = false;
    const bool inside = rect().contains(event->position().toPoint());
    update();
    if (inside) Step();
}

void TSpinButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TSpinButton::Repeat() {
    repeat_.setInterval(TSpinEdit::kRepeatMs);
    if (pressed_ && inside_) Step();
}

void TSpinButton::Step() {
    if (up_) owner_->UpClick();
    else owner_->DownClick();
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(QWidget* parent, int32_t minValue, int32_t maxValue, int32_t increment)
    : QWidget(parent),
      min_(minValue),
      max_(maxValue),
      increment_(increment),
      edit_(new TSpinText(this, this)),
      up_(new TSpinButton(true, this, this)),
      down_(new TSpinButton(false, this, this)) {
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    SetValue(minValue);
}

int32_t TSpinEdit::Value() const {
    int32_t value = 0;
    if (!TryReadInt32(edit_->text().toStdString(), value)) return min_;
    return std::clamp(value, min_, max_);
}

void TSpinEdit::SetValue(int32_t value) { edit_->setText(QString::number(std::clamp(value, min_, max_))); }

void TSpinEdit::UpClick() { SetValue(int32_t(std::min<int64_t>(int64_t(Value()) + increment_, max_))); }

void TSpinEdit::DownClick() { SetValue(int32_t(std::max<int64_t>(int64_t(Value()) - increment_, min_))); }

void TSpinEdit::CorrectOnExit() {
    int32_t value = 0;
    if (TryReadInt32(edit_->text().toStdString(), value) && (value < min_ || value > max_)) SetValue(value);
}

void TSpinEdit::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    edit_->setGeometry(0, 0, w - kButtonWidth, h);
    up_->setGeometry(w - kButtonWidth, 0, kButtonWidth, h / 2);
    down_->setGeometry(w - kButtonWidth, h / 2, kButtonWidth, h - h / 2);
}

}  // namespace tilora::ui
