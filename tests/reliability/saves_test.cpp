// Saves under faults: a disk that fills up part-way (a real, small file
// system where one can be mounted, and an injected failing writer at every
// byte), the folder gone, a read-only target, a folder nobody may write. The
// existing file must come through untouched, the message must be the right
// one, and no temporary file may stay behind; through the window, the
// displayed and loaded pictures stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/BmpCodec.h"
#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "tests/app/FormFixture.h"

namespace tilora::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pixels that compress badly, so that the JPEG is about as large as the BMP.
TBitmap Noise(int32_t w, int32_t h, TPixelFormat format = TPixelFormat::Direct(24)) {
    TBitmap picture(w, h, std::move(format));
    TCanvas canvas(picture);
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            canvas.SetPixels(x, y, TColor(state >> 8 & 0xFFFFFF));
        }
    return picture;
}

TBitmap Palette8(int32_t w, int32_t h) {
    std::vector<TColor> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(RGBColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)));
    return Noise(w, h, TPixelFormat::Indexed(8, palette));
}

// The save's error message, or "" when it saved.
std::string SaveMessage(const TBitmap& picture, const std::string& name, TPictureType type) {
    try {
        SavePictureFile(picture, name, type);
        return "";
    } catch (const EError& e) {
        return e.what();
    }
}

class TempFolder {
public:
    explicit TempFolder(const fs::path& base = fs::temp_directory_path()) {
        std::string pattern = (base / "tilora-saves-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// A tmpfs of the given size mounted on a fresh folder, for as long as the
// object lives. Mounting needs the super-user (or a user namespace); where
// it is refused, Mounted() is false and says why.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& options) {
        if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const fs::path& Path() const { return folder_.Path(); }
    uint64_t FreeBytes() const {
        struct statvfs st{};
        ::statvfs(folder_.Path().c_str(), &st);
        return uint64_t(st.f_bavail) * st.f_frsize;
    }
    bool MakeReadOnly() {
        return ::mount(nullptr, folder_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string why_;
};

// The disk fills up part-way through the new file: the old file and the
// free space are as before, and the same folder takes a save that fits.
TEST(SavesUnderFaults, AFullFileSystemLeavesTheOldFileAndNoTemporary) {
    SmallFileSystem disk("size=256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const fs::path target = disk.Path() / "picture.bmp";
    const TBitmap old = Palette8(64, 48);
    SavePictureFile(old, target.string(), TPictureType::Bitmap);
    const std::string oldBytes = ReadAll(target);
    const uint64_t freeBefore = disk.FreeBytes();

    const TBitmap big = Noise(640, 480);
    ASSERT_GT(EncodeJpeg(big).size(), freeBefore);  // and the BMP is larger still
    for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
        SCOPED_TRACE(type == TPictureType::Bitmap ? "bmp" : "jpeg");
        EXPECT_EQ(SaveMessage(big, target.string(), type), kStreamWriteError);
        EXPECT_TRUE(ReadAll(target) == oldBytes);
        EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"picture.bmp"});
        EXPECT_EQ(disk.FreeBytes(), freeBefore);
    }
    const TBitmap fits = Noise(100, 100);
    EXPECT_EQ(SaveMessage(fits, target.string(), TPictureType::Bitmap), "");
    TBitmap reopened;
    ASSERT_EQ(OpenPictureFile(target.string(), 32, reopened), std::nullopt);
    EXPECT_TRUE(SamePixels(reopened, fits));
}

// Targets that cannot be created: nothing is written anywhere and an
// existing file keeps its bytes.
TEST(SavesUnderFaults, TargetsThatCannotBeCreatedAreRefusedUntouched) {
    TempFolder dir;
    const TBitmap picture = Palette8(20, 10);
    struct Case {
        const char* what;
        std::string name;
    };
    std::vector<Case> cases;

    const fs::path gone = dir.Path() / "gone";
    fs::create_directory(gone);
    fs::remove(gone);  // the folder the dialog showed, removed before the save
    cases.push_back({"folder removed", (gone / "cat.bmp").string()});

    const fs::path locked = dir.Path() / "locked.bmp";
    WriteAll(locked, "keep me");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    cases.push_back({"read-only target", locked.string()});

    // A folder nobody may write into: for the super-user, only a read-only
    // file system is one.
    SmallFileSystem readOnly("size=64k");
    fs::path closed = dir.Path() / "closed";
    if (::geteuid() == 0) {
        if (readOnly.Mounted() && readOnly.MakeReadOnly()) {
            closed = readOnly.Path();
            cases.push_back({"read-only file system", (closed / "cat.bmp").string()});
        }
    } else {
        fs::create_directory(closed);
        fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"unwritable folder", (closed / "cat.bmp").string()});
    }

    for (const Case& c : cases) {
        for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(SaveMessage(picture, c.name, type), CannotCreateFileMessage(c.name));
        }
    }
    EXPECT_EQ(ReadAll(locked), "keep me");
    EXPECT_FALSE(fs::exists(gone));
    const std::vector<std::string> left = Names(dir.Path());
    EXPECT_TRUE(left == std::vector<std::string>({"closed", "locked.bmp"}) ||
                left == std::vector<std::string>({"locked.bmp"}))
        << testing::PrintToString(left);
    if (fs::exists(closed)) {
        EXPECT_TRUE(fs::is_empty(closed));
    }
}

// Every byte of the file as the place where the disk fills up, for both
// types, then the last two steps (flush and rename) failing: the message is
// always "Stream write error", the old file and the folder are as before.
// Writes that go short or are interrupted without failing are retried and
// the save completes.
TEST(SavesUnderFaults, AFailingWriteAtEveryByteLosesNothing) {
    // In memory where possible: thousands of saves, and a busy disk makes
    // each completed one wait for its flush.
    TempFolder dir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path target = dir.Path() / "old.pic";
    const std::string oldBytes = "the old picture";
    // A small palette picture (headers, table and rows in one buffered
    // write) and one larger than the write buffer (several writes).
    const TBitmap small = Palette8(37, 23);
    const TBitmap large = Noise(700, 520);
    int faults = 0;

    auto expectLost = [&](const TBitmap& picture, TPictureType type, TSaveSystemCalls calls, const std::string& what) {
        WriteAll(target, oldBytes);
        TScopedSaveSystemCalls failing(std::move(calls));
        ++faults;
        EXPECT_EQ(SaveMessage(picture, target.string(), type), kStreamWriteError) << what;
        EXPECT_TRUE(ReadAll(target) == oldBytes) << what;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"old.pic"}) << what;
    };

    for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
        const char* kind = type == TPictureType::Bitmap ? "bmp" : "jpeg";
        for (const TBitmap* picture : {&small, &large}) {
            TMemorySink sink;
            WriteBmp(*picture, sink);
            const size_t size = type == TPictureType::Bitmap ? sink.Bytes.size() : EncodeJpeg(*picture).size();
            std::vector<size_t> offsets;
            if (picture == &small) {
                for (size_t at = 0; at < size; ++at) offsets.push_back(at);
            } else {
                offsets = {0, 1, 53, 54, (size_t(1) << 20) - 1, size_t(1) << 20, (size_t(1) << 20) + 1, size - 1};
            }
            for (const size_t at : offsets)
                if (at < size)
                    expectLost(*picture, type, {WriteFailingAfter(at), {}, {}},
                               std::string(kind) + " write fails at byte " + std::to_string(at) + " of " +
                                   std::to_string(size));
        }
        expectLost(small, type, {{}, [](int) { errno = EIO; return -1; }, {}}, std::string(kind) + " flush fails");
        expectLost(small, type, {{}, {}, [](int, const char*, const char*) { errno = ENOSPC; return -1; }},
                   std::string(kind) + " rename fails");
        expectLost(small, type, {[](int, const void*, size_t) -> long { return 0; }, {}, {}},
                   std::string(kind) + " write takes nothing");

        // Short and interrupted writes are not failures.
        const std::vector<std::pair<std::string, TSaveSystemCalls>> slow = {
            {"a byte at a time",
             {[](int fd, const void* data, size_t size) -> long { return long(::write(fd, data, std::min<size_t>(size, 1))); },
              {}, {}}},
            {"every other call interrupted",
             {[tick = 0](int fd, const void* data, size_t size) mutable -> long {
                  if (++tick % 2) {
                      errno = EINTR;
                      return -1;
                  }
                  return long(::write(fd, data, size));
              },
              {}, {}}},
        };
        for (const auto& [what, calls] : slow) {
            TScopedSaveSystemCalls hooks(calls);
            EXPECT_EQ(SaveMessage(small, target.string(), type), "") << kind << ", " << what;
            TBitmap reopened;
            const fs::path named = dir.Path() / (std::string("again.") + (type == TPictureType::Bitmap ? "bmp" : "jpg"));
            fs::copy_file(target, named, fs::copy_options::overwrite_existing);
            ASSERT_EQ(OpenPictureFile(named.string(), 32, reopened), std::nullopt) << kind << ", " << what;
            if (type == TPictureType::Bitmap) {
                EXPECT_TRUE(SamePixels(reopened, small)) << what;
            }
            EXPECT_EQ(reopened.Size(), small.Size()) << what;
            fs::remove(named);
        }
    }
    RecordProperty("faults_injected", faults);
    std::printf("faults injected: %d\n", faults);
}

// The same through the window: the error box, the caption, and both
// pictures as they were.
using WindowSaveUnderFaults = FormTest;

TEST_F(WindowSaveUnderFaults, AFailedSaveShowsTheErrorAndChangesNeitherPicture) {
    const TBitmap opened = OpenPattern(90, 60);
    SetCounts(3, 5);
    form_->MixBtnClick();
    const TBitmap mixed = Shown();
    ASSERT_FALSE(SamePixels(mixed, opened));

    const std::string target = PathOf("kept.bmp");
    WriteAll(target, "the picture on disk");
    struct Case {
        const char* what;
        TSaveSystemCalls calls;
        int entry;
    };
    const Case cases[] = {
        {"bmp, disk full part-way", {WriteFailingAfter(500), {}, {}}, 1},
        {"jpeg, disk full at once", {WriteFailingAfter(0), {}, {}}, 2},
        {"bmp, rename fails", {{}, {}, [](int, const char*, const char*) { errno = EIO; return -1; }}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = PathOf(c.entry == 1 ? "kept.bmp" : "kept.jpg");
        if (c.entry == 2) WriteAll(name, "the picture on disk");
        TScopedSaveSystemCalls failing(c.calls);
        ASSERT_EQ(SaveAs(PathOf("kept"), c.entry), 1u);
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

} // namespace
} // namespace tilora::test
