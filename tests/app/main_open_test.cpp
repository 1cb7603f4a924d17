// File > Open: the checks in order with their messages, a failed open that
// changes nothing, and what a successful one shows.
#include "tests/app/FormFixture.h"

#include <QDir>
#include <QFile>

namespace tilora::test {
namespace {

class OpenTest : public FormTest {
protected:
    void WriteBytes(const std::string& path, const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(OpenTest, AFailedOpenReportsWhyAndChangesNothing) {
    const std::string bmp = WritePicture("real.bmp", PatternPicture(30, 20));
    const std::string jpg = WritePicture("real.jpg", PatternPicture(30, 20), TPictureType::Jpeg);
    const std::string bmpAsJpg = PathOf("bitmap.jpg");
    WriteBytes(bmpAsJpg, ReadBytes(bmp));
    const std::string jpgAsBmp = PathOf("jpeg.bmp");
    WriteBytes(jpgAsBmp, ReadBytes(jpg));
    const std::string gif = PathOf("picture.gif");
    WriteBytes(gif, "GIF89a");
    const std::string emptyJpg = PathOf("empty.jpg");
    WriteBytes(emptyJpg, "");
    const std::string junkBmp = PathOf("junk.bmp");
    WriteBytes(junkBmp, "BM this is no bitmap");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));

    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {PathOf("missing.bmp"), "cannot find file \"" + PathOf("missing.bmp") + "\""},
        {PathOf("missing.gif"), "cannot find file \"" + PathOf("missing.gif") + "\""},
        {PathOf("folder.bmp"), "cannot find file \"" + PathOf("folder.bmp") + "\""},
        {gif, "file is not bitmap or jpeg"},
        {bmpAsJpg, "cannot open file"},
        {jpgAsBmp, "cannot open file"},
        {emptyJpg, "cannot open file"},
        {junkBmp, "cannot open file"},
    };

    const TBitmap opened = OpenPattern(64, 48);
    const std::string current = form_->FileName();
    const QString caption = form_->windowTitle();
    SetCounts(4, 4);
    QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);
    const TBitmap mixed = Shown();
    for (const Case& c : cases) {
        dialogs_.Boxes.clear();
        dialogs_.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{c.name, 1});
        QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(dialogs_.Boxes.size(), 1u) << c.name;
        EXPECT_EQ(dialogs_.Boxes[0].Caption, "Error");
        EXPECT_EQ(dialogs_.Boxes[0].Text, c.message);
        EXPECT_EQ(form_->FileName(), current);
        EXPECT_EQ(form_->windowTitle(), caption);
        EXPECT_TRUE(SamePixels(Shown(), mixed)) << c.name;
        EXPECT_TRUE(SamePixels(form_->LoadedImage(), opened)) << c.name;
    }
    QTest::keyClick(form_.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(SamePixels(Shown(), opened));
}

TEST_F(OpenTest, AFailedOrCancelledFirstOpenLeavesTheWindowEmpty) {
    dialogs_.OpenAnswers.push_back(std::nullopt);
    dialogs_.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{PathOf("missing.jpg"), 1});
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(dialogs_.Boxes.empty());
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(form_->windowTitle(), "Tilora");
    EXPECT_FALSE(form_->SaveAsItem->isEnabled());
    EXPECT_FALSE(form_->MixBtn->isEnabled());
    EXPECT_FALSE(form_->RestoreBtn->isEnabled());
    EXPECT_TRUE(Shown().Empty());
    EXPECT_EQ(form_->Image->size(), QSize(456, 329));
}

TEST_F(OpenTest, TheDialogKeepsTheConfirmedNameAndEntry) {
    const std::string first = WritePicture("first.bmp", PatternPicture(10, 10));
    dialogs_.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{first, 2});
    dialogs_.OpenAnswers.push_back(std::nullopt);
    dialogs_.OpenAnswers.push_back(std::nullopt);
    for (int i = 0; i < 3; ++i) QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs_.OpenShown.size(), 3u);
    EXPECT_EQ(dialogs_.OpenShown[0].FileName, "");
    EXPECT_EQ(dialogs_.OpenShown[0].FilterIndex, 1);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(dialogs_.OpenShown[i].FileName, first);
        EXPECT_EQ(dialogs_.OpenShown[i].FilterIndex, 2);
    }
    EXPECT_EQ(form_->FileName(), first);
}

TEST_F(OpenTest, APictureOpensByItsExtensionInAnyLetterCase) {
    const TBitmap pattern = PatternPicture(33, 21);
    ASSERT_TRUE(Open(WritePicture("Cat.Bmp", pattern)));
    EXPECT_EQ(Shown().BitsPerPixel(), 24);
    EXPECT_TRUE(SamePixels(Shown(), pattern));
    EXPECT_EQ(form_->Image->size(), QSize(33, 21));

    // Another picture of another size: the control follows; counts, mode
    // and panel stay.
    SetCounts(5, 7);
    form_->LeftClickRG->SetItemIndex(2);
    form_->Panel->hide();
    ASSERT_TRUE(Open(WritePicture("CAT.JPG", PatternPicture(80, 60), TPictureType::Jpeg)));
    EXPECT_EQ(Shown().BitsPerPixel(), 24);
    EXPECT_EQ(form_->Image->size(), QSize(80, 60));
    EXPECT_EQ(form_->RowSE->Text(), "5");
    EXPECT_EQ(form_->ColSE->Text(), "7");
    EXPECT_EQ(form_->LeftClickRG->ItemIndex(), 2);
    EXPECT_FALSE(form_->Panel->isVisible());

    // The shown picture is a copy: writing it leaves the loaded one.
    TCanvas(form_->Image->Picture()).SetPixels(0, 0, clWhite);
    EXPECT_NE(PixelOf(form_->LoadedImage(), 0, 0), PixelOf(Shown(), 0, 0));
}

TEST_F(OpenTest, AZeroByteBitmapOpensAsAnEmptyPicture) {
    const std::string path = PathOf("empty.bmp");
    WriteBytes(path, "");
    ASSERT_TRUE(Open(path));
    EXPECT_TRUE(Shown().Empty());
    EXPECT_TRUE(form_->LoadedImage().Empty());
    EXPECT_EQ(form_->Image->size(), QSize(456, 329));
    EXPECT_TRUE(form_->SaveAsItem->isEnabled());
    EXPECT_TRUE(form_->MixBtn->isEnabled());
    EXPECT_TRUE(form_->RestoreBtn->isEnabled());
}

TEST_F(OpenTest, TheDisplayDepthGivenAtStartDecidesHowColourJpegsDecode) {
    const std::string path = WritePicture("colour.jpg", PatternPicture(40, 30), TPictureType::Jpeg);
    TMainForm lowColour(8, &random_);
    dialogs_.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{path, 1});
    lowColour.OpenItemClick();
    EXPECT_EQ(lowColour.FileName(), path);
    EXPECT_EQ(lowColour.LoadedImage().BitsPerPixel(), 8);
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(form_->LoadedImage().BitsPerPixel(), 24);
}

}  // namespace
}  // namespace tilora::test
