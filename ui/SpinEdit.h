#pragma once
// A one-line number field with an up/down button pair at its right end.
//
// - Typing takes digits, "+", "-", the locale's decimal separator and the
//   editing keys; any other character, and Enter, is refused with a beep.
//   Text may be pasted freely.
// - Up/Down keys and buttons set the field to its value plus or minus the
//   increment, kept in MinValue..MaxValue; text that is no whole number
//   counts as MinValue. A button steps when released with the pointer on
//   it; held, it also steps 400 ms after the press, then every 100 ms while
//   the pointer stays on it. Pressing a button first focuses the field.
// - Losing the focus to another control, a whole number outside the range
//   is replaced by the nearer bound; other text stays.
#include <cstdint>
#include <functional>

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace tilora::ui {

// The beep of a refused key; tests may listen.
void MessageBeep();
void SetBeepListener(std::function<void()> listener);

class TSpinEdit;

class TSpinText final : public QLineEdit {
    Q_OBJECT
public:
    TSpinText(TSpinEdit* owner, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TSpinEdit* owner_;
};

class TSpinButton final : public QWidget {
    Q_OBJECT
public:
    TSpinButton(bool up, TSpinEdit* owner, QWidget* parent);
    bool Pressed() const { return pressed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Step();
    void Repeat();

    bool up_;
    TSpinEdit* owner_;
    bool pressed_ = false;
    bool inside_ = false;
    QTimer repeat_;
};

class TSpinEdit final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialRepeatMs = 400;
    static constexpr int kRepeatMs = 100;

    TSpinEdit(QWidget* parent, int32_t minValue, int32_t maxValue, int32_t increment = 1);

    QString Text() const { return edit_->text(); }
    void SetText(const QString& text) { edit_->setText(text); }

    // The value the text stands for: a whole number clamped into the range,
    // MinValue for any other text. Reading changes nothing.
    int32_t Value() const;
    void SetValue(int32_t value);

    int32_t MinValue() const { return min_; }
    int32_t MaxValue() const { return max_; }

    void UpClick();
    void DownClick();

    QLineEdit* Edit() const { return edit_; }
    TSpinButton* UpButton() const { return up_; }
    TSpinButton* DownButton() const { return down_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TSpinText;
    void CorrectOnExit();

    int32_t min_, max_, increment_;
    TSpinText* edit_;
    TSpinButton* up_;
    TSpinButton* down_;
};

}  // namespace tilora::ui
