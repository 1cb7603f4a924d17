// The keyboard table: mnemonics, shortcuts, disabled commands and the tab
// cycle; and the count rule, read from the fields' text at every use.
#include "tests/app/FormFixture.h"

#include <QMenu>
#include <QMenuBar>

namespace tilora::test {
namespace {

TEST_F(FormTest, MnemonicsMoveTheFocusToTheirControls) {
    form_->LeftClickRG->SetItemIndex(3);
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form_->LeftClickRG->Item(3));
    // Arrow keys move the selection within the group.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(form_->LeftClickRG->ItemIndex(), 4);
    EXPECT_EQ(QApplication::focusWidget(), form_->LeftClickRG->Item(4));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(form_->LeftClickRG->ItemIndex(), 2);
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form_->ColSE->Edit());
    EXPECT_EQ(form_->ColSE->Edit()->selectedText(), "2");
    QTest::keyClick(form_.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form_->RowSE->Edit());
}

TEST_F(FormTest, DisabledCommandsIgnoreTheirKeys) {
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);
    QTest::keyClick(form_.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(dialogs_.SaveShown.empty());
    EXPECT_TRUE(random_.Bounds.empty());
    EXPECT_TRUE(dialogs_.Boxes.empty());
    EXPECT_EQ(QApplication::focusWidget(), form_->RowSE->Edit());
}

TEST_F(FormTest, CommandKeysRunTheirCommandsWithoutMovingTheFocus) {
    const TBitmap opened = OpenPattern(40, 40);
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);
    EXPECT_FALSE(random_.Bounds.empty());
    EXPECT_EQ(QApplication::focusWidget(), form_->ColSE->Edit());

    TCanvas(form_->Image->Picture()).SetPixels(1, 1, clBlack);
    QTest::keyClick(form_.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(SamePixels(Shown(), opened));
    EXPECT_EQ(QApplication::focusWidget(), form_->ColSE->Edit());

    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.SaveShown.size(), 1u);
}

TEST_F(FormTest, TheFileMenuOpensWithAltFAndItsItemsWithTheirLetters) {
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::AltModifier);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_EQ(menu, form_->FileMenu);
    QTest::keyClick(menu, Qt::Key_O);
    ASSERT_EQ(dialogs_.OpenShown.size(), 1u);
    EXPECT_EQ(dialogs_.OpenShown[0].Filter, kOpenFilter);
    EXPECT_EQ(dialogs_.OpenShown[0].FilterIndex, 1);
    EXPECT_EQ(dialogs_.OpenShown[0].FileName, "");
}

TEST_F(FormTest, TabCyclesThroughTheEnabledControls) {
    auto cycle = [this](Qt::KeyboardModifiers modifiers, int steps) {
        std::vector<QWidget*> seen;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            seen.push_back(QApplication::focusWidget());
        }
        return seen;
    };
    QWidget* row = form_->RowSE->Edit();
    QWidget* col = form_->ColSE->Edit();
    QWidget* drags = form_->LeftClickRG->Item(0);
    EXPECT_EQ(cycle({}, 3), (std::vector<QWidget*>{col, drags, row}));

    OpenPattern(30, 30);
    row->setFocus();
    EXPECT_EQ(cycle({}, 5), (std::vector<QWidget*>{col, form_->MixBtn, form_->RestoreBtn, drags, row}));
    EXPECT_EQ(cycle(Qt::ShiftModifier, 2), (std::vector<QWidget*>{drags, form_->RestoreBtn}));
}

// The counts a mix asks the random source for: the column bound, then
// the row bound.
TEST_F(FormTest, EachUseReadsTheCountsFromTheFieldsText) {
    OpenPattern(200, 200);
    struct Case {
        QString text;
        int32_t count;
    };
    const Case cases[] = {
        {"", 2},    {"1.5", 2}, {"0", 2},    {"-5", 2},          {"100", 99}, {"+7", 7},
        {"007", 7}, {"  9", 9}, {"$1F", 31}, {"99999999999", 2}, {"7 ", 2},   {"x", 2},
    };
    form_->ColSE->SetText("5");
    for (const Case& c : cases) {
        form_->RowSE->Edit()->setFocus();
        form_->RowSE->SetText(c.text);
        random_.Bounds.clear();
        QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);
        ASSERT_GE(random_.Bounds.size(), 2u) << c.text.toStdString();
        EXPECT_EQ(random_.Bounds[0], 5) << c.text.toStdString();
        EXPECT_EQ(random_.Bounds[1], c.count) << c.text.toStdString();
        // Reading changed neither the text nor the focus.
        EXPECT_EQ(form_->RowSE->Text(), c.text);
        EXPECT_EQ(QApplication::focusWidget(), form_->RowSE->Edit());
    }
}

TEST_F(FormTest, TypedKeysInACountFieldFollowTheFieldsRules) {
    int beeps = 0;
    ui::SetBeepListener([&] { ++beeps; });
    form_->RowSE->Edit()->setFocus();
    form_->RowSE->Edit()->selectAll();
    QTest::keyClicks(form_->RowSE->Edit(), "a");
    QTest::keyClick(form_->RowSE->Edit(), Qt::Key_Return);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(form_->RowSE->Text(), "2");
    QTest::keyClicks(form_->RowSE->Edit(), "0");
    EXPECT_EQ(form_->RowSE->Text(), "0");
    // Opening the menu does not take the field's focus away.
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), form_->FileMenu);
    QTest::keyClick(form_->FileMenu, Qt::Key_Escape);
    QTRY_VERIFY(!form_->FileMenu->isVisible());
    if (QApplication::focusWidget() == static_cast<QWidget*>(form_->MainMenu1))
        QTest::keyClick(form_->MainMenu1, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), form_->RowSE->Edit());
    EXPECT_EQ(form_->RowSE->Text(), "0");
    QTest::keyClick(form_->RowSE->Edit(), Qt::Key_Tab);
    EXPECT_EQ(form_->RowSE->Text(), "2");
    ui::SetBeepListener(nullptr);
}

}  // namespace
}  // namespace tilora::test
