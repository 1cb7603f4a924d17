// File > Save As: the proposed name and type, the forced extension, the
// caption set before the write, what is written, and the failures.
#include "tests/app/FormFixture.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

namespace tilora::test {
namespace {

class SaveTest : public FormTest {};

TEST_F(SaveTest, ProposesTheCurrentNameWithoutItsExtensionAndItsType) {
    struct Case {
        std::string name;
        TPictureType type;
        int entry;
    };
    const Case cases[] = {
        {"cat.jpg", TPictureType::Jpeg, 2},
        {"cat.BMP", TPictureType::Bitmap, 1},
        {"cat.jpeg", TPictureType::Jpeg, 1},
        {"cat.JPG", TPictureType::Jpeg, 2},
    };
    for (const Case& c : cases) {
        const std::string path = WritePicture(c.name, PatternPicture(16, 16), c.type);
        ASSERT_TRUE(Open(path)) << c.name;
        const QString caption = form_->windowTitle();
        dialogs_.SaveAnswers.push_back(std::nullopt);  // cancelled: nothing changes
        QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_FALSE(dialogs_.SaveShown.empty());
        EXPECT_EQ(dialogs_.SaveShown.back().Filter, kSaveFilter);
        EXPECT_EQ(dialogs_.SaveShown.back().FileName, PathOf("cat")) << c.name;
        EXPECT_EQ(dialogs_.SaveShown.back().FilterIndex, c.entry) << c.name;
        EXPECT_EQ(form_->windowTitle(), caption);
        EXPECT_EQ(form_->FileName(), path);
    }
}

TEST_F(SaveTest, TheChosenEntryDecidesTheTypeAndTheExtension) {
    const TBitmap opened = OpenPattern(24, 16);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("my.pics"));
    struct Case {
        std::string typed;
        int entry;
        std::string written;
        QByteArray magic;
    };
    const Case cases[] = {
        {PathOf("dog.jpg"), 1, PathOf("dog.bmp"), "BM"},
        {PathOf("dog"), 2, PathOf("dog.jpg"), "\xFF\xD8"},
        {PathOf("pup.png"), 2, PathOf("pup.jpg"), "\xFF\xD8"},
        {PathOf("my.pics/dog"), 2, PathOf("my.pics/dog.jpg"), "\xFF\xD8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveAs(c.typed, c.entry), 0u) << c.typed;
        EXPECT_TRUE(ReadBytes(c.written).startsWith(c.magic)) << c.written;
        EXPECT_EQ(form_->FileName(), c.written);
        EXPECT_EQ(form_->windowTitle().toStdString(), "Tilora - " + c.written);
    }
    // The next save proposes the written name.
    dialogs_.SaveAnswers.push_back(std::nullopt);
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.SaveShown.back().FileName, PathOf("my.pics/dog"));
    EXPECT_EQ(dialogs_.SaveShown.back().FilterIndex, 2);
}

TEST_F(SaveTest, WritesTheShownPictureAtItsOwnFormatAndReplacesWithoutAQuestion) {
    std::vector<TColor> palette;
    for (int i = 0; i < 16; ++i) palette.push_back(RGBColor(uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)));
    TBitmap indexed(40, 30, TPixelFormat::Indexed(8, palette));
    TCanvas canvas(indexed);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) canvas.SetPixels(x, y, palette[size_t(x * 3 + y) % 16]);
    ASSERT_TRUE(Open(WritePicture("indexed.bmp", indexed)));
    SetCounts(3, 4);
    QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);

    const std::string target = PathOf("out.bmp");
    QFile existing(QString::fromStdString(target));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old contents");
    existing.close();
    EXPECT_EQ(SaveAs(PathOf("out"), 1), 0u);
    const TBitmap written = LoadBitmapFile(target);
    EXPECT_EQ(written.BitsPerPixel(), 8);
    EXPECT_EQ(written.Format().Palette, palette);
    EXPECT_TRUE(SamePixels(written, Shown()));

    EXPECT_EQ(SaveAs(PathOf("out"), 2), 0u);
    EXPECT_EQ(LoadJpegFile(PathOf("out.jpg"), 32).BitsPerPixel(), 24);  // three components

    // Restore shows the picture as opened, not as saved.
    QTest::keyClick(form_.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(SamePixels(Shown(), indexed));
}

TEST_F(SaveTest, AGrayscaleJpegIsSavedAsAColourJpegOfGrays) {
    const std::string gray = PathOf("gray.jpg");
    ASSERT_TRUE(QFile::copy(TILORA_TEST_DATA "/jpeg/ljt-testimggray.jpg", QString::fromStdString(gray)));
    ASSERT_TRUE(Open(gray));
    ASSERT_EQ(Shown().BitsPerPixel(), 8);
    EXPECT_EQ(SaveAs(PathOf("again"), 2), 0u);
    const TBitmap saved = LoadJpegFile(PathOf("again.jpg"), 32);
    EXPECT_EQ(saved.BitsPerPixel(), 24);
    for (int32_t y = 0; y < saved.Height(); y += 7)
        for (int32_t x = 0; x < saved.Width(); x += 7) {
            const TColor c = PixelOf(saved, x, y);
            EXPECT_LE(std::abs(RedOf(c) - GreenOf(c)), 1) << x << "," << y;
            EXPECT_LE(std::abs(BlueOf(c) - GreenOf(c)), 1) << x << "," << y;
        }
}

TEST_F(SaveTest, AnEmptyPictureSavesAsAZeroByteFileOfEitherType) {
    const std::string empty = PathOf("empty.bmp");
    QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(Open(empty));
    EXPECT_EQ(SaveAs(PathOf("nothing"), 1), 0u);
    EXPECT_EQ(SaveAs(PathOf("nothing"), 2), 0u);
    EXPECT_EQ(ReadBytes(PathOf("nothing.bmp")), QByteArray());
    EXPECT_EQ(ReadBytes(PathOf("nothing.jpg")), QByteArray());
}

TEST_F(SaveTest, AFileThatCannotBeCreatedEndsInTheErrorBoxWithTheNewCaption) {
    const TBitmap opened = OpenPattern(20, 20);
    const std::string readOnly = PathOf("locked.bmp");
    QFile locked(QString::fromStdString(readOnly));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("keep me");
    locked.close();
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

    struct Case {
        std::string typed, name;
    };
    const Case cases[] = {
        {PathOf("locked"), readOnly},
        {PathOf("no-such-folder/dog.jpg"), PathOf("no-such-folder/dog.bmp")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SaveAs(c.typed, 1), 1u) << c.name;
        EXPECT_EQ(dialogs_.Boxes.back().Caption, "Tilora");
        EXPECT_EQ(dialogs_.Boxes.back().Text, "Cannot create file " + c.name + ".");
        EXPECT_EQ(form_->windowTitle().toStdString(), "Tilora - " + c.name);
        EXPECT_TRUE(SamePixels(Shown(), opened));
    }
    EXPECT_EQ(ReadBytes(readOnly), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("no-such-folder"))));
}

}  // namespace
}  // namespace tilora::test
