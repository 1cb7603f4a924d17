// The right button shows or hides the panel on the picture and on bare
// window area only; the middle button does nothing; the panel's own drag
// shows the no-drop cursor and changes nothing.
#include "tests/app/FormFixture.h"

namespace tilora::test {
namespace {

TEST_F(FormTest, TheRightButtonTogglesThePanelOnlyOnThePictureAndBareArea) {
    OpenPattern(200, 300);  // leaves bare window area right of the picture
    QWidget* panel = form_->Panel;
    struct Case {
        const char* name;
        QWidget* target;
        QPoint pos;
        bool toggles;
    };
    const Case cases[] = {
        {"picture", form_->Image, {150, 280}, true},
        {"bare area", form_->ScrollBox->viewport(), {350, 200}, true},
        {"panel surface", panel, {50, 136}, false},
        {"panel bevel", panel, {1, 1}, false},
        {"label", form_->Label1, {5, 5}, false},
        {"count field", form_->RowSE->Edit(), {5, 5}, false},
        {"count button", form_->ColSE->UpButton(), {3, 3}, false},
        {"button", form_->MixBtn, {20, 10}, false},
        {"radio group", form_->LeftClickRG, {80, 5}, false},
        {"radio item", form_->LeftClickRG->Item(2), {5, 5}, false},
    };
    for (const Case& c : cases) {
        const bool before = form_->Panel->isVisible();
        Click(c.target, Qt::RightButton, c.pos);
        EXPECT_EQ(form_->Panel->isVisible(), before != c.toggles) << c.name;
        if (!form_->Panel->isVisible()) form_->Panel->show();
    }

    // Bare area inside the scrolled extent: below a small picture, left of
    // the panel.
    OpenPattern(60, 50);
    Click(form_->ScrollBox->Content(), Qt::RightButton, {4, 100});
    EXPECT_FALSE(form_->Panel->isVisible());
}

TEST_F(FormTest, TheToggleWorksWithoutAPictureAndADoubleClickCountsTwice) {
    Click(form_->Image, Qt::RightButton, {300, 300});
    EXPECT_FALSE(form_->Panel->isVisible());
    Click(form_->Image, Qt::RightButton, {300, 300});
    EXPECT_TRUE(form_->Panel->isVisible());
    Click(form_->Image, Qt::RightButton, {300, 300}, true);
    EXPECT_TRUE(form_->Panel->isVisible());
}

TEST_F(FormTest, TheMiddleButtonDoesNothing) {
    const TBitmap opened = OpenPattern(200, 300);
    form_->LeftClickRG->SetItemIndex(1);
    Click(form_->Image, Qt::MiddleButton, {150, 150});
    Click(form_->ScrollBox->viewport(), Qt::MiddleButton, {350, 200});
    EXPECT_TRUE(form_->Panel->isVisible());
    EXPECT_TRUE(SamePixels(Shown(), opened));
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
}

TEST_F(FormTest, DraggingThePanelShowsNoDropAndChangesNothing) {
    const QPoint free(50, 136);
    QTest::mousePress(form_->Panel, Qt::LeftButton, {}, free);
    EXPECT_EQ(ui::Screen().Shown(), ui::crNoDrop);
    QTest::mouseMove(form_->Panel, free + QPoint(150, 60));
    EXPECT_EQ(ui::Screen().Shown(), ui::crNoDrop);
    QTest::mouseRelease(form_->Panel, Qt::LeftButton, {}, free + QPoint(150, 60));
    EXPECT_EQ(ui::Screen().Shown(), ui::crDefault);
    EXPECT_EQ(form_->Panel->geometry(), QRect(8, 8, 105, 249));
    EXPECT_TRUE(form_->Panel->isVisible());

    // A press on one of its controls starts no drag.
    QTest::mousePress(form_->Label2, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(ui::Screen().Shown(), ui::crDefault);
    QTest::mouseRelease(form_->Label2, Qt::LeftButton, {}, QPoint(3, 3));
}

}  // namespace
}  // namespace tilora::test
