// A failing save through the window: the error box, the caption, and both
// the displayed and the loaded pictures as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture/BmpCodec.h"
#include "tests/app/FormFixture.h"
#include "tests/support/Faults.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "tests/support/SmallFileSystem.h"

namespace tilora::test {
namespace {

namespace fs = std::filesystem;

using WindowSaveUnderFaults = FormTest;

TEST_F(WindowSaveUnderFaults, AFailedSaveShowsTheErrorAndChangesNeitherPicture) {
    const TBitmap opened = OpenPattern(90, 60);
    SetCounts(3, 5);
    form_->MixBtnClick();
    const TBitmap mixed = Shown();
    ASSERT_FALSE(SamePixels(mixed, opened));

    const std::string target = PathOf("kept.bmp");
    WriteAll(target, "the picture on disk");
    // The window saves without our system-call seam: the faults are real
    // ones, a limit on how large this process may make a file.
    TMemorySink bmp;
    WriteBmp(mixed, bmp);
    struct Case {
        const char* what;
        rlim_t limit;
        int entry;
    };
    const Case cases[] = {
        {"bmp, disk full part-way", 500, 1},
        {"jpeg, disk full at once", 0, 2},
        {"bmp, disk full at the last byte", rlim_t(bmp.Bytes.size() - 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = PathOf(c.entry == 1 ? "kept.bmp" : "kept.jpg");
        if (c.entry == 2) WriteAll(name, "the picture on disk");
        {
            TFileSizeLimit full(c.limit);
            ASSERT_EQ(SaveAs(PathOf("kept"), c.entry), 1u);
        }
        EXPECT_EQ(dialogs_.Boxes.back().Caption, "Tilora");
        EXPECT_EQ(dialogs_.Boxes.back().Text, "Stream write error.");
        EXPECT_EQ(form_->FileName(), name);
        EXPECT_EQ(form_->windowTitle().toStdString(), "Tilora - " + name);
        EXPECT_EQ(ReadAll(name), "the picture on disk");
        EXPECT_TRUE(SamePixels(Shown(), mixed));
        EXPECT_EQ(Shown().Format(), mixed.Format());
        EXPECT_TRUE(SamePixels(form_->LoadedImage(), opened));
    }
    EXPECT_EQ(Names(dir_.path().toStdString()), (std::vector<std::string>{"kept.bmp", "kept.jpg", "pattern.bmp"}));
    // Restore still brings back the picture as opened.
    form_->RestoreBtnClick();
    EXPECT_TRUE(SamePixels(Shown(), opened));
}

TEST_F(WindowSaveUnderFaults, AFullDiskThroughTheWindow) {
    SmallFileSystem disk("size=256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    TBitmap big = Noise(400, 300);
    ASSERT_TRUE(Open(WritePicture("big.bmp", big)));
    const fs::path target = disk.Path() / "big.bmp";
    WriteAll(target, "small old file");
    ASSERT_EQ(SaveAs((disk.Path() / "big").string(), 1), 1u);
    EXPECT_EQ(dialogs_.Boxes.back().Text, "Stream write error.");
    EXPECT_EQ(ReadAll(target), "small old file");
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"big.bmp"});
    EXPECT_TRUE(SamePixels(Shown(), big));
    EXPECT_TRUE(SamePixels(form_->LoadedImage(), big));
}

}  // namespace
}  // namespace tilora::test
