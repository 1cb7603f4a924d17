// The window as it starts, its captions in both states, its layout and
// scrolling, the error box's caption, and the ways out.
#include "tests/app/FormFixture.h"

#include <QMenuBar>
#include <QScrollBar>

namespace tilora::test {
namespace {

TEST_F(FormTest, StartsWithNoPictureAndTheFocusInTheRowCount) {
    EXPECT_EQ(form_->windowTitle(), "Tilora");
    EXPECT_EQ(ui::Application().Title, "Tilora");
    EXPECT_TRUE(form_->OpenItem->isEnabled());
    EXPECT_TRUE(form_->ExitItem->isEnabled());
    EXPECT_FALSE(form_->SaveAsItem->isEnabled());
    EXPECT_FALSE(form_->MixBtn->isEnabled());
    EXPECT_FALSE(form_->RestoreBtn->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form_->RowSE->Edit());
    EXPECT_EQ(form_->RowSE->Edit()->selectedText(), "2");
    EXPECT_EQ(form_->ColSE->Text(), "2");
    EXPECT_EQ(form_->LeftClickRG->ItemIndex(), 0);
    EXPECT_TRUE(form_->Panel->isVisible());
    EXPECT_TRUE(Shown().Empty());
    EXPECT_TRUE(form_->LoadedImage().Empty());
}

TEST_F(FormTest, LaysOutTheControlsAsDesigned) {
    EXPECT_EQ(form_->ScrollBox->size(), QSize(456, 329));
    const std::pair<QWidget*, QRect> layout[] = {
        {form_->Image, {0, 0, 456, 329}},       {form_->Panel, {8, 8, 105, 249}}, {form_->RowSE, {8, 24, 41, 22}},
        {form_->ColSE, {56, 24, 41, 22}},       {form_->MixBtn, {8, 56, 89, 33}}, {form_->RestoreBtn, {8, 96, 89, 33}},
        {form_->LeftClickRG, {8, 144, 89, 97}},
    };
    for (const auto& [control, geometry] : layout)
        EXPECT_EQ(control->geometry(), geometry) << control->metaObject()->className();
    // Labels fit their captions from their designed corners.
    EXPECT_EQ(form_->Label1->pos(), QPoint(8, 8));
    EXPECT_EQ(form_->Label2->pos(), QPoint(56, 8));
    EXPECT_EQ(form_->Label1->text(), "&Rows");
    EXPECT_EQ(form_->Label2->text(), "&Cols");
    EXPECT_EQ(form_->MixBtn->text(), "&Mix Image");
    EXPECT_EQ(form_->RestoreBtn->text(), "Restore &Image");
    EXPECT_EQ(form_->LeftClickRG->title(), "&Left Click");
    const char* items[] = {"Drags", "Flip Horz", "Flip Vert", "Rotate 90", "Rotate -90"};
    ASSERT_EQ(form_->LeftClickRG->Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form_->LeftClickRG->Item(i)->text(), items[i]);
    EXPECT_EQ(form_->OpenItem->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(form_->SaveAsItem->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_TRUE(form_->ExitItem->shortcut().isEmpty());
}

TEST_F(FormTest, TheCaptionNamesTheOpenFileAndTheCommandsWake) {
    const std::string path = WritePicture("cat.bmp", PatternPicture(40, 30));
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(form_->windowTitle().toStdString(), "Tilora - " + path);
    EXPECT_EQ(ui::Application().Title, "Tilora");
    EXPECT_TRUE(form_->SaveAsItem->isEnabled());
    EXPECT_TRUE(form_->MixBtn->isEnabled());
    EXPECT_TRUE(form_->RestoreBtn->isEnabled());
}

TEST_F(FormTest, TheErrorBoxIsCaptionedTiloraWhileTheCaptionHoldsAPath) {
    OpenPattern(50, 40);
    SetCounts(2, 99);  // a tile width of 0
    QTest::mouseClick(form_->Image, Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Caption, "Tilora");
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Division by zero.");
    EXPECT_TRUE(form_->windowTitle().startsWith("Tilora - "));
}

TEST_F(FormTest, ALargePictureScrollsTogetherWithThePanel) {
    EXPECT_FALSE(form_->ScrollBox->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form_->ScrollBox->verticalScrollBar()->isVisible());
    OpenPattern(900, 700);
    EXPECT_EQ(form_->Image->size(), QSize(900, 700));
    EXPECT_EQ(form_->ScrollBox->Content()->size(), QSize(900, 700));
    QTRY_VERIFY(form_->ScrollBox->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form_->ScrollBox->verticalScrollBar()->isVisible());

    form_->ScrollBox->horizontalScrollBar()->setValue(200);
    const QPoint panelInView = form_->Panel->mapTo(form_->ScrollBox->viewport(), QPoint(0, 0));
    const QPoint imageInView = form_->Image->mapTo(form_->ScrollBox->viewport(), QPoint(0, 0));
    EXPECT_EQ(panelInView - imageInView, QPoint(8, 8));
    EXPECT_EQ(imageInView.x(), -200);
}

TEST_F(FormTest, ScrollRangeFollowsTheVisibleControlsAndResizingMovesNothing) {
    OpenPattern(60, 50);
    // The panel reaches further down than the picture.
    EXPECT_EQ(form_->ScrollBox->Content()->size(), QSize(113, 257));
    form_->Panel->hide();
    EXPECT_EQ(form_->ScrollBox->Content()->size(), QSize(60, 50));
    form_->Panel->show();

    form_->resize(200, 150);
    QTRY_VERIFY(form_->ScrollBox->verticalScrollBar()->isVisible());
    form_->resize(900, 700);
    QTRY_VERIFY(!form_->ScrollBox->verticalScrollBar()->isVisible());
    EXPECT_EQ(form_->Panel->geometry(), QRect(8, 8, 105, 249));
    EXPECT_EQ(form_->Image->geometry(), QRect(0, 0, 60, 50));
}

// Leaving ends the message loop itself, so each way out runs in a process
// of its own; a question would show as a recorded box.
void RunToTheEnd(const std::function<void(TMainForm&)>& leave) {
    // std::exit skips the destructors of locals: the folder goes first.
    QTemporaryDir dir;
    const auto end = [&dir](int code) {
        dir.remove();
        std::exit(code);
    };
    ui::TScriptedDialogs dialogs;
    ui::Application().SetDialogs(&dialogs);
    TScriptedRandom random;
    TMainForm form(32, &random);
    form.show();
    if (!QTest::qWaitForWindowActive(&form)) end(10);
    const std::string path = (dir.path() + "/open.bmp").toStdString();
    SavePictureFile(PatternPicture(20, 20), path, TPictureType::Bitmap);
    dialogs.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{path, 1});
    form.OpenItem->trigger();
    if (form.FileName() != path) end(11);
    QTimer::singleShot(0, [&] { leave(form); });
    QTimer::singleShot(5000, [&] { end(12); });  // the loop did not end
    QApplication::exec();
    end(dialogs.Boxes.empty() ? 0 : 13);
}

TEST(FormEnd, ExitEndsTheProgramWithoutAQuestion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunToTheEnd([](TMainForm& form) {
                    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
                    QWidget* menu = QApplication::activePopupWidget();
                    if (!menu) std::exit(14);
                    QTest::keyClick(menu, Qt::Key_X);
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST(FormEnd, ClosingTheWindowEndsTheProgramWithoutAQuestion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunToTheEnd([](TMainForm& form) { form.close(); }), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tilora::test
