// Editing tiles with real presses and releases on the picture: drags,
// flips and quarter turns, the modes, the cursor, and the zero tile size.
#include "tests/app/FormFixture.h"

#include <functional>

namespace tilora::test {
namespace {

class EditTest : public FormTest {
protected:
    // Opens a pattern picture and sets the grid.
    TBitmap Start(int32_t width, int32_t height, int rows, int cols, int mode = 0) {
        TBitmap opened = OpenPattern(width, height);
        SetCounts(rows, cols);
        form_->LeftClickRG->SetItemIndex(mode);
        return opened;
    }
    void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(form_->Image, button, {}, QPoint(x, y));
    }
    void Release(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(form_->Image, button, {}, QPoint(x, y));
    }
    void Drag(QPoint from, QPoint to) {
        Press(from.x(), from.y());
        Release(to.x(), to.y());
    }

    // Every pixel of the shown picture is expect(x, y), a colour of the
    // opened picture or black.
    void ExpectPicture(const std::function<TColor(int32_t, int32_t)>& expect, const std::string& what) {
        int wrong = 0;
        for (int32_t y = 0; y < Shown().Height(); ++y)
            for (int32_t x = 0; x < Shown().Width(); ++x)
                if (PixelOf(Shown(), x, y) != expect(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0) << what;
    }

    // The opened picture with tiles a and b exchanged: a pixel trades places
    // with its partner only when both lie inside the picture.
    static std::function<TColor(int32_t, int32_t)> Swapped(const TBitmap& opened, TRect a, TRect b) {
        return [&opened, a, b](int32_t x, int32_t y) {
            auto partner = [&](const TRect& from, const TRect& to) {
                const TColor c = PixelOf(opened, x - from.Left + to.Left, y - from.Top + to.Top);
                return c == clOutside ? PixelOf(opened, x, y) : c;
            };
            if (a.Contains(x, y)) return partner(a, b);
            if (b.Contains(x, y)) return partner(b, a);
            return PixelOf(opened, x, y);
        };
    }
};

TEST_F(EditTest, ADragExchangesTwoTilesExactly) {
    const TBitmap opened = Start(90, 60, 3, 3);  // tiles 30 x 20
    Press(5, 5);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDrag);
    Release(75, 45);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    ExpectPicture(Swapped(opened, Rect(0, 0, 30, 20), Rect(60, 40, 90, 60)), "exchanged");
    EXPECT_TRUE(SamePixels(form_->LoadedImage(), opened));

    Drag({65, 45}, {89, 59});  // the same tile again: no change
    ExpectPicture(Swapped(opened, Rect(0, 0, 30, 20), Rect(60, 40, 90, 60)), "dropped on itself");
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
}

TEST_F(EditTest, ReleasesOffThePictureFollowTheTruncatingGrid) {
    struct Case {
        const char* name;
        QPoint press, release;
        TRect start, drop;
        bool unchanged;  // the drop tile lies wholly outside: nothing may be lost
    };
    // 100 x 100 with 3 x 3: tiles 33 x 33, a 1-pixel remainder strip.
    const Case cases[] = {
        {"less than a tile left and above", {40, 40}, {-5, -5}, {33, 33, 66, 66}, {0, 0, 33, 33}, false},
        {"on the last pixel column", {5, 5}, {99, 5}, {0, 0, 33, 33}, {99, 0, 132, 33}, false},
        {"just past the right edge", {5, 5}, {120, 5}, {0, 0, 33, 33}, {99, 0, 132, 33}, false},
        {"past the bottom edge", {40, 5}, {40, 110}, {33, 0, 66, 33}, {33, 99, 66, 132}, false},
        {"far right", {40, 40}, {400, 5}, {33, 33, 66, 66}, {396, 0, 429, 33}, true},
        {"a whole tile left", {5, 40}, {-40, 40}, {0, 33, 33, 66}, {-33, 33, 0, 66}, true},
        {"a whole tile above", {40, 40}, {40, -40}, {33, 33, 66, 66}, {33, -33, 66, 0}, true},
        {"far below", {99, 99}, {5, 300}, {99, 99, 132, 132}, {0, 297, 33, 330}, true},
    };
    for (const Case& c : cases) {
        const TBitmap opened = Start(100, 100, 3, 3);
        Drag(c.press, c.release);
        ExpectPicture(Swapped(opened, c.start, c.drop), c.name);
        if (c.unchanged) {
            EXPECT_TRUE(SamePixels(Shown(), opened)) << c.name;
        }
        EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault) << c.name;
    }
}

TEST_F(EditTest, WholeTilesInTheRemainderStripsAreEditedLikeAnyOther) {
    const TBitmap opened = Start(10, 10, 4, 4);  // tiles 2 x 2, strips 2 wide
    Drag({9, 9}, {1, 1});
    ExpectPicture(Swapped(opened, Rect(8, 8, 10, 10), Rect(0, 0, 2, 2)), "corner tile");
}

TEST_F(EditTest, OtherButtonsAndModesLeaveTheRecordedTileAndCursorAlone) {
    const TBitmap opened = Start(90, 60, 3, 3, 1);
    const TRect a = Rect(30, 20, 60, 40), c = Rect(60, 0, 90, 20);
    Press(35, 25);  // records tile a and flips it
    Release(35, 25);
    form_->LeftClickRG->SetItemIndex(1);
    Press(35, 25);  // and back
    Release(35, 25);
    ExpectPicture(Swapped(opened, a, a), "flipped twice");

    form_->LeftClickRG->SetItemIndex(0);
    QTest::mouseClick(form_->Image, Qt::MiddleButton, {}, QPoint(5, 45));
    QTest::mouseClick(form_->Image, Qt::RightButton, {}, QPoint(5, 45));
    QTest::mouseClick(form_->Image, Qt::RightButton, {}, QPoint(5, 45));
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    ExpectPicture(Swapped(opened, a, a), "middle and right buttons");

    // A left release with no press before it still exchanges the tile of
    // the last accepted press.
    Release(65, 5);
    ExpectPicture(Swapped(opened, a, c), "release without a press");
}

TEST_F(EditTest, TheModeIsReadAtThePressAndAgainAtTheRelease) {
    const TBitmap opened = Start(60, 40, 2, 2);  // tiles 30 x 20
    Press(5, 5);
    form_->LeftClickRG->SetItemIndex(1);
    Release(45, 25);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDrag);
    ExpectPicture(Swapped(opened, Rect(0, 0, 0, 0), Rect(0, 0, 0, 0)), "release in another mode");

    Press(45, 5);  // a flip ends with the default cursor
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    form_->LeftClickRG->SetItemIndex(0);
    Release(5, 25);  // the flipped tile goes to the drop tile
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            EXPECT_EQ(PixelOf(Shown(), x, 20 + y), PixelOf(opened, 30 + 29 - x, y)) << x << "," << y;
    EXPECT_EQ(PixelsIn(Shown(), Rect(30, 0, 60, 20)), PixelsIn(opened, Rect(0, 20, 30, 40)));
}

TEST_F(EditTest, NothingHappensWithoutAPicture) {
    Press(20, 20);
    Release(200, 200);
    form_->LeftClickRG->SetItemIndex(3);
    Press(20, 20);
    Release(20, 20);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    EXPECT_TRUE(Shown().Empty());
    EXPECT_TRUE(dialogs_.Boxes.empty());
}

TEST_F(EditTest, FlipsMirrorTilesOneToFourPixelsAcross) {
    for (int mode : {1, 2})
        for (int32_t side = 1; side <= 4; ++side) {
            const TBitmap opened = Start(2 * side, 2 * side, 2, 2, mode);
            Press(0, 0);
            Release(0, 0);
            const std::string what = (mode == 1 ? "horizontal " : "vertical ") + std::to_string(side);
            ExpectPicture(
                [&](int32_t x, int32_t y) {
                    if (x >= side || y >= side) return PixelOf(opened, x, y);
                    return mode == 1 ? PixelOf(opened, side - 1 - x, y) : PixelOf(opened, x, side - 1 - y);
                },
                what);
        }
}

TEST_F(EditTest, ADoubleClickInAFlipModeLeavesTheTileAsItWas) {
    const TBitmap opened = Start(40, 40, 2, 2, 2);
    Click(form_->Image, Qt::LeftButton, {25, 25}, true);
    EXPECT_TRUE(SamePixels(Shown(), opened));
}

TEST_F(EditTest, QuarterTurnsOfASquareTileComposeAsTurnsShould) {
    const TBitmap opened = Start(40, 40, 2, 2);  // tiles 20 x 20
    auto turn = [this](int mode, int times) {
        form_->LeftClickRG->SetItemIndex(mode);
        for (int i = 0; i < times; ++i) {
            Press(25, 5);
            Release(25, 5);
        }
    };
    const TRect tile = Rect(20, 0, 40, 20);
    turn(3, 1);  // counter-clockwise: turned (u, v) is tile (19 - v, u)
    ExpectPicture(
        [&](int32_t x, int32_t y) {
            if (!tile.Contains(x, y)) return PixelOf(opened, x, y);
            return PixelOf(opened, 20 + 19 - y, x - 20);
        },
        "one turn");
    turn(4, 1);
    EXPECT_TRUE(SamePixels(Shown(), opened)) << "a turn each way";
    turn(4, 2);
    ExpectPicture(
        [&](int32_t x, int32_t y) {
            if (!tile.Contains(x, y)) return PixelOf(opened, x, y);
            return PixelOf(opened, 20 + 39 - x, 19 - y);
        },
        "half turn");
    turn(4, 2);
    EXPECT_TRUE(SamePixels(Shown(), opened)) << "four turns";
}

TEST_F(EditTest, TurnsOfNonSquareTilesFillTheirDefinedSquare) {
    struct Case {
        const char* name;
        int32_t tw, th;
        int mode;
        std::function<QPoint(int32_t u, int32_t v, int32_t tw, int32_t th)> source;
    };
    const Case cases[] = {
        {"wide, counter-clockwise", 6, 4, 3,
         [](int32_t u, int32_t v, int32_t tw, int32_t) { return QPoint(tw - 1 - v, u); }},
        {"wide, clockwise", 6, 4, 4, [](int32_t u, int32_t v, int32_t, int32_t th) { return QPoint(v, th - 1 - u); }},
        {"tall, counter-clockwise", 4, 6, 3,
         [](int32_t u, int32_t v, int32_t tw, int32_t) { return QPoint(tw - 1 - v, u); }},
        {"tall, clockwise", 4, 6, 4, [](int32_t u, int32_t v, int32_t, int32_t th) { return QPoint(v, th - 1 - u); }},
    };
    for (const Case& c : cases) {
        const TBitmap opened = Start(2 * c.tw, 2 * c.th, 2, 2, c.mode);
        Press(0, 0);
        Release(0, 0);
        const int32_t side = std::min(c.tw, c.th);
        for (int32_t v = 0; v < side; ++v)
            for (int32_t u = 0; u < side; ++u) {
                const QPoint s = c.source(u, v, c.tw, c.th);
                EXPECT_EQ(PixelOf(Shown(), u, v), PixelOf(opened, s.x(), s.y())) << c.name << " at " << u << "," << v;
            }
        // Outside the tile nothing moved.
        EXPECT_EQ(PixelsIn(Shown(), Rect(c.tw, 0, 2 * c.tw, 2 * c.th)),
                  PixelsIn(opened, Rect(c.tw, 0, 2 * c.tw, 2 * c.th)))
            << c.name;
        EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    }
}

TEST_F(EditTest, AFlipReachingPastTheEdgePaintsBlackWhereItsMirrorIsOutside) {
    const TBitmap opened = Start(100, 100, 3, 3, 1);
    Press(99, 0);
    Release(99, 0);
    ExpectPicture([&](int32_t x, int32_t y) { return x == 99 && y < 33 ? clBlack : PixelOf(opened, x, y); },
                  "black column");
}

TEST_F(EditTest, AZeroTileSizeStopsThePressWithAnErrorAndItsReleaseDoesNothing) {
    const TBitmap opened = Start(50, 40, 2, 99);  // tile width 0
    Press(30, 10);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    Release(5, 5);
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Division by zero.");
    EXPECT_TRUE(SamePixels(Shown(), opened));

    // With only the height 0 the left edge is recorded before the error.
    SetCounts(99, 2);
    Press(30, 10);
    EXPECT_EQ(dialogs_.Boxes.size(), 2u);
    SetCounts(2, 2);
    Release(5, 5);  // cancelled: not seen
    EXPECT_TRUE(SamePixels(Shown(), opened));
    Release(5, 5);  // a release of its own: recorded tile (25, 0) and drop (0, 0)
    ExpectPicture(Swapped(opened, Rect(25, 0, 50, 20), Rect(0, 0, 25, 20)), "left edge recorded");
}

TEST_F(EditTest, AReleaseMeetingAZeroTileSizeRestoresTheCursorThenFails) {
    const TBitmap opened = Start(50, 40, 2, 2);
    Press(5, 5);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDrag);
    SetCounts(2, 99);
    Release(30, 30);
    EXPECT_EQ(ui::Screen().Cursor(), ui::crDefault);
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Division by zero.");
    EXPECT_TRUE(SamePixels(Shown(), opened));
}

}  // namespace
}  // namespace tilora::test
