// The default error box: the guard every handler is entered through.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QTest>

#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/ScriptedDialogs.h"

namespace tilora::ui {
namespace {

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { Application().SetDialogs(&dialogs_); }
    void TearDown() override { Application().SetDialogs(nullptr); }
    TScriptedDialogs dialogs_;
};

TEST_F(GuardTest, AnErrorEndsTheHandlerInTheBoxAndTheProgramGoesOn) {
    Application().Title = "Tilora";
    bool after = false;
    Guarded([&] {
        throw std::runtime_error("Division by zero");
        after = true;
    });
    Guarded([] { throw 42; });
    EXPECT_FALSE(after);
    ASSERT_EQ(dialogs_.Boxes.size(), 2u);
    EXPECT_EQ(dialogs_.Boxes[0].Caption, "Tilora");
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Division by zero.");
    EXPECT_EQ(dialogs_.Boxes[1].Caption, "Tilora");
    EXPECT_FALSE(dialogs_.Boxes[1].Text.empty());

    int calls = 0;
    Guarded([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dialogs_.Boxes.size(), 2u);
}

TEST_F(GuardTest, AnErrorInAPressCancelsTheCaptureSoItsReleaseIsNotSeen) {
    QWidget window;
    window.resize(100, 100);
    auto* image = new TImage(&window);
    image->setGeometry(0, 0, 100, 100);
    int downs = 0, ups = 0;
    bool fail = true;
    image->OnMouseDown = [&](Qt::MouseButton, int32_t, int32_t) {
        ++downs;
        Guarded([&] {
            if (fail) throw std::runtime_error("Division by zero");
        });
    };
    image->OnMouseUp = [&](Qt::MouseButton, int32_t, int32_t) { ++ups; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(dialogs_.Boxes.size(), 1u);

    fail = false;
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(ups, 1);
}

}  // namespace
}  // namespace tilora::ui
