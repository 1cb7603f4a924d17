// The help dialog: its fixed text, shown the same each time, read-only.
#include "tests/app/FormFixture.h"

#include <QPlainTextEdit>

#include "app/HelpUnit.h"

namespace tilora::test {
namespace {

TEST_F(FormTest, TheHelpDialogShowsTheSameTwentyTwoLinesEachTime) {
    std::vector<QStringList> shown;
    std::vector<int> results;
    int round = 0;
    dialogs_.OnModal = [&](QDialog& dialog) {
        auto& help = dynamic_cast<THelpForm&>(dialog);
        EXPECT_EQ(help.windowTitle(), "Tilora Help");
        EXPECT_EQ(help.size(), QSize(370, 265));
        shown.push_back(help.Memo->toPlainText().split('\n'));
        // Typing changes nothing; OK by click or Esc gives OK, the close box Cancel.
        help.Memo->setFocus();
        QTest::keyClicks(help.Memo, "xyz");
        QTest::keyClick(help.Memo, Qt::Key_Delete);
        EXPECT_EQ(help.Memo->toPlainText().split('\n'), shown.back());
        EXPECT_EQ(help.focusWidget(), help.Memo);
        switch (round++) {
        case 0: QTest::mouseClick(help.OKBtn, Qt::LeftButton); break;
        case 1: QTest::keyClick(help.Memo, Qt::Key_Escape); break;
        default: help.close(); break;  // the close box
        }
        results.push_back(help.result());
    };
    for (int i = 0; i < 3; ++i) form_->HelpMenuClick();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    ASSERT_EQ(shown[0].size(), 22);
    EXPECT_EQ(shown[0][0], "Tilora");
    EXPECT_EQ(shown[0][1], "Picture mixing tool");
    EXPECT_EQ(shown[0][6], " so to get rid of Tilora, just delete it ");
    EXPECT_EQ(shown[0][14], " ");
    EXPECT_EQ(shown[0][18], "");
    EXPECT_EQ(shown[0], HelpText());
    EXPECT_EQ(results, (std::vector<int>{ui::mrOk, ui::mrOk, ui::mrCancel}));
}

}  // namespace
}  // namespace tilora::test
