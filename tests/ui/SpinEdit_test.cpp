// The count field: what typing takes and refuses, stepping, the focus-out
// correction and the buttons with their auto-repeat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QTest>

#include "ui/SpinEdit.h"

namespace tilora::ui {
namespace {

class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(200, 80);
        spin_ = new TSpinEdit(&window_, 2, 99);
        spin_->setGeometry(8, 8, 41, 22);
        other_ = new QLineEdit(&window_);
        other_->setGeometry(60, 8, 60, 22);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        spin_->setFocus();
        SetBeepListener([this] { ++beeps_; });
    }
    void TearDown() override { SetBeepListener(nullptr); }

    QWidget window_;
    TSpinEdit* spin_ = nullptr;
    QLineEdit* other_ = nullptr;
    int beeps_ = 0;
};

TEST_F(SpinEditTest, TypingTakesOnlyTheCharactersOfANumber) {
    const QString separator = QLocale().decimalPoint();
    struct Case {
        QString typed;
        QString expected;
        int beeps;
    };
    const Case cases[] = {
        {"12", "12", 0}, {"+7", "+7", 0},  {"-5", "-5", 0}, {"1" + separator + "5", "1" + separator + "5", 0},
        {"a", "", 1},    {"4x2", "42", 1}, {" ", "", 1},    {"$1F", "1", 2},
    };
    for (const Case& c : cases) {
        spin_->SetText("");
        beeps_ = 0;
        QTest::keyClicks(spin_->Edit(), c.typed);
        EXPECT_EQ(spin_->Text(), c.expected) << c.typed.toStdString();
        EXPECT_EQ(beeps_, c.beeps) << c.typed.toStdString();
    }
}

TEST_F(SpinEditTest, EnterBeepsAndEditingKeysWork) {
    spin_->SetText("123");
    spin_->Edit()->setCursorPosition(3);
    QTest::keyClick(spin_->Edit(), Qt::Key_Return);
    QTest::keyClick(spin_->Edit(), Qt::Key_Enter);
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(spin_->Text(), "123");
    QTest::keyClick(spin_->Edit(), Qt::Key_Backspace);
    QTest::keyClick(spin_->Edit(), Qt::Key_Home);
    QTest::keyClick(spin_->Edit(), Qt::Key_Delete);
    EXPECT_EQ(spin_->Text(), "2");
    EXPECT_EQ(beeps_, 2);
}

TEST_F(SpinEditTest, PastedTextIsTakenWhole) {
    QApplication::clipboard()->setText("ab7");
    spin_->SetText("");
    QTest::keyClick(spin_->Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(spin_->Text(), "ab7");
    EXPECT_EQ(beeps_, 0);
}

TEST_F(SpinEditTest, ArrowKeysStepWithinTheRange) {
    struct Case {
        QString text;
        Qt::Key key;
        QString expected;
    };
    const Case cases[] = {
        {"5", Qt::Key_Up, "6"},    {"5", Qt::Key_Down, "4"},   {"99", Qt::Key_Up, "99"}, {"2", Qt::Key_Down, "2"},
        {"abc", Qt::Key_Up, "3"},  {"abc", Qt::Key_Down, "2"}, {"0", Qt::Key_Up, "3"},   {"150", Qt::Key_Down, "98"},
        {" $A", Qt::Key_Up, "11"}, {"", Qt::Key_Up, "3"},
    };
    for (const Case& c : cases) {
        spin_->SetText(c.text);
        QTest::keyClick(spin_->Edit(), c.key);
        EXPECT_EQ(spin_->Text(), c.expected) << c.text.toStdString();
    }
}

TEST_F(SpinEditTest, LosingTheFocusCorrectsOnlyWholeNumbersOutOfRange) {
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"0", "2"},     {"-5", "2"},  {"100", "99"},
        {"$FF", "99"},  {"50", "50"}, {"abc", "abc"},
        {"1.5", "1.5"}, {"", ""},     {"99999999999", "99999999999"},
    };
    for (const Case& c : cases) {
        spin_->Edit()->setFocus();
        spin_->SetText(c.text);
        EXPECT_EQ(spin_->Text(), c.text) << "no correction while focused";
        QTest::keyClick(spin_->Edit(), Qt::Key_Tab);
        ASSERT_FALSE(spin_->Edit()->hasFocus());
        EXPECT_EQ(spin_->Text(), c.expected) << c.text.toStdString();
    }
}

TEST_F(SpinEditTest, AButtonStepsOnReleaseOverItAndFocusesTheField) {
    other_->setFocus();
    spin_->SetText("5");
    const QPoint upCentre = spin_->UpButton()->rect().center();
    QTest::mouseClick(spin_->UpButton(), Qt::LeftButton, {}, upCentre);
    EXPECT_EQ(spin_->Text(), "6");
    EXPECT_TRUE(spin_->Edit()->hasFocus());

    // Released away from the button: no step.
    QTest::mousePress(spin_->DownButton(), Qt::LeftButton, {}, spin_->DownButton()->rect().center());
    QTest::mouseRelease(spin_->DownButton(), Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_EQ(spin_->Text(), "6");
}

TEST_F(SpinEditTest, AHeldButtonRepeatsAfterTheInitialPause) {
    spin_->SetText("10");
    TSpinButton* up = spin_->UpButton();
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    EXPECT_EQ(spin_->Text(), "10") << "no step at the press itself";
    QTRY_VERIFY_WITH_TIMEOUT(spin_->Value() >= 13, 3000);
    // Off the button the repeat pauses, and the release does not step.
    QMouseEvent away(QEvent::MouseMove, QPointF(-30, -30), up->mapToGlobal(QPointF(-30, -30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(up, &away);
    const int32_t held = spin_->Value();
    QTest::qWait(3 * TSpinEdit::kRepeatMs);
    EXPECT_EQ(spin_->Value(), held);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_EQ(spin_->Value(), held);
}

}  // namespace
}  // namespace tilora::ui
