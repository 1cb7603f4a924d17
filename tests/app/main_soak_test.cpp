// A long random walk through the real window: pictures of every format
// opened through the open dialog, counts changed, mixes, presses and
// releases in every mode, restores. After every step the pictures must be
// sound: a mix shows a permutation of the loaded tiles with the strips as
// they were, an edit changes nothing outside its tiles, a restore shows the
// loaded picture, and the loaded picture never changes.
#include "tests/app/FormFixture.h"

#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include <QFile>
#include <QFileInfo>

#include "picture/Canvas.h"

#if defined(__SANITIZE_ADDRESS__)
#define TILORA_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILORA_SOAK_ASAN 1
#endif
#endif

namespace tilora::test {
namespace {

constexpr int kSteps = 4000;
constexpr uint32_t kSeed = 20261215;

// Bytes the program holds from malloc, and its resident size.
size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::vector<TColor> Colours(int count) {
    std::vector<TColor> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(RGBColor(uint8_t(i * 53), uint8_t(255 - i * 17), uint8_t(i * 91)));
    return palette;
}

// Pixels in every corner of the format; tiles of a pattern picture are
// mostly unlike each other, so a misplaced tile shows.
TBitmap Painted(int32_t w, int32_t h, TPixelFormat format) {
    TBitmap picture(w, h, std::move(format));
    TCanvas canvas(picture);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TColor c = RGBColor(uint8_t(x * 7 + y), uint8_t(y * 5 + 3), uint8_t(x * 3 + y * 11 + 1));
            if (picture.Format().HasPalette()) {
                const auto& p = picture.Format().Palette;
                canvas.SetPixels(x, y, p[size_t(x * 3 + y * 7 + x * y) % p.size()]);
            } else {
                canvas.SetPixels(x, y, c);
            }
        }
    return picture;
}

class SoakTest : public FormTest {
protected:
    struct TFile {
        std::string Path;
        TBitmap Expected;  // what opening it gives
    };

    void MakeFiles() {
        struct Made {
            const char* name;
            TBitmap picture;
            TPictureType type;
        };
        TPixelFormat os2 = TPixelFormat::Indexed(8, Colours(40));
        os2.Os2Header = true;
        Made made[] = {
            {"one-bit.bmp", Painted(45, 31, TPixelFormat::Indexed(1, Colours(2))), TPictureType::Bitmap},
            {"four-bit.bmp", Painted(50, 37, TPixelFormat::Indexed(4, Colours(13))), TPictureType::Bitmap},
            {"eight-bit.bmp", Painted(61, 40, TPixelFormat::Indexed(8, Colours(200))), TPictureType::Bitmap},
            {"os2.bmp", Painted(33, 47, os2), TPictureType::Bitmap},
            {"rgb555.bmp", Painted(44, 29, TPixelFormat::Direct(16)), TPictureType::Bitmap},
            {"rgb565.bmp", Painted(39, 39, TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F})), TPictureType::Bitmap},
            {"rgb24.bmp", Painted(57, 35, TPixelFormat::Direct(24)), TPictureType::Bitmap},
            {"rgb32.bmp", Painted(40, 52, TPixelFormat::Direct(32)), TPictureType::Bitmap},
            {"bgr32fields.bmp", Painted(36, 30, TPixelFormat::Direct(32, {0xFF, 0xFF00, 0xFF0000})),
             TPictureType::Bitmap},
            {"colour.jpg", Painted(48, 40, TPixelFormat::Direct(24)), TPictureType::Jpeg},
        };
        for (Made& m : made) files_.push_back({WritePicture(m.name, m.picture, m.type), {}});
        // Run-length files and a gray JPEG, as other programs write them.
        for (const char* corpus :
             {"bmpsuite/g/pal8rle.bmp", "bmpsuite/q/pal4rletrns.bmp", "jpeg/ir-grayscale_16x24_sampling2x2.jpg"}) {
            const std::string name = PathOf(QFileInfo(corpus).fileName().toStdString());
            ASSERT_TRUE(QFile::copy(QString(TILORA_TEST_DATA "/") + corpus, QString::fromStdString(name))) << corpus;
            files_.push_back({name, {}});
        }
        for (TFile& f : files_) ASSERT_EQ(OpenPictureFile(f.Path, 32, f.Expected), std::nullopt) << f.Path;
    }

    // The colours of a rectangle, outside the picture as clOutside.
    static std::vector<TColor> Cell(const TBitmap& b, const TRect& r) { return PixelsIn(b, r); }

    // Every pixel outside `keep` (up to two rectangles) is as in `before`.
    static int ChangedOutside(const TBitmap& before, const TBitmap& after, const TRect& a, const TRect& b) {
        int changed = 0;
        for (int32_t y = 0; y < after.Height(); ++y)
            for (int32_t x = 0; x < after.Width(); ++x)
                if (!a.Contains(x, y) && !b.Contains(x, y) && PixelOf(before, x, y) != PixelOf(after, x, y)) ++changed;
        return changed;
    }

    static bool Inside(const TBitmap& b, const TRect& r) {
        return r.Left >= 0 && r.Top >= 0 && r.Right <= b.Width() && r.Bottom <= b.Height() && !r.IsEmpty();
    }

    // A left press or release on the picture. Not through QTest, which
    // takes the point (0, 0) for the middle of the widget.
    void Mouse(QEvent::Type type, QPoint at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, form_->Image->mapToGlobal(at), Qt::LeftButton, held, {});
        QApplication::sendEvent(form_->Image, &event);
    }

    std::vector<TFile> files_;
};

TEST_F(SoakTest, ARandomWalkKeepsBothPicturesSound) {
    MakeFiles();
    ASSERT_FALSE(HasFatalFailure());
    std::mt19937 rng(kSeed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    const TFile* current = nullptr;
    int rows = 2, cols = 2;
    int counts[6] = {};  // opens, count changes, mixes, presses, drags, restores
    long rssWarm = 0;
    size_t heapWarm = 0;
    for (int step = 0; step < kSteps && !HasFailure(); ++step) {
        if (step == kSteps / 10) {
            rssWarm = ResidentKiB();
            heapWarm = HeapInUse();
        }
        const int action = current ? pick(0, 99) : 0;
        const TBitmap before = Shown();
        SCOPED_TRACE("step " + std::to_string(step) + " on " + (current ? current->Path : std::string("nothing")) +
                     ", grid " + std::to_string(rows) + "x" + std::to_string(cols));

        if (action < 4) {  // open another picture
            current = &files_[size_t(pick(0, int(files_.size()) - 1))];
            ASSERT_TRUE(Open(current->Path));
            ++counts[0];
            EXPECT_TRUE(SamePixels(Shown(), current->Expected));
            EXPECT_EQ(Shown().Format(), current->Expected.Format());
        } else if (action < 20) {  // new counts: mostly tiles of a few pixels, at times none
            const TSize size = Shown().Size();
            rows = pick(0, 9) == 0 ? pick(2, 99) : pick(2, std::clamp(size.Height / 2, 2, 12));
            cols = pick(0, 9) == 0 ? pick(2, 99) : pick(2, std::clamp(size.Width / 2, 2, 12));
            SetCounts(rows, cols);
            ++counts[1];
        } else if (action < 45) {  // mix
            QTest::keyClick(form_.get(), Qt::Key_M, Qt::AltModifier);
            ++counts[2];
            const TBitmap& loaded = form_->LoadedImage();
            const int32_t tw = Shown().Width() / cols, th = Shown().Height() / rows;
            std::vector<std::vector<TColor>> shownCells, loadedCells;
            for (int32_t c = 0; c < cols; ++c)
                for (int32_t r = 0; r < rows; ++r) {
                    const TRect cell = Rect(c * tw, r * th, (c + 1) * tw, (r + 1) * th);
                    shownCells.push_back(Cell(Shown(), cell));
                    loadedCells.push_back(Cell(loaded, cell));
                }
            std::sort(shownCells.begin(), shownCells.end());
            std::sort(loadedCells.begin(), loadedCells.end());
            EXPECT_TRUE(shownCells == loadedCells) << "the grid area is not a permutation of the loaded tiles";
            const TRect grid = Rect(0, 0, cols * tw, rows * th);
            EXPECT_EQ(ChangedOutside(before, Shown(), grid, TRect{}), 0) << "a strip changed";
        } else if (action < 88) {  // a press and release in some mode
            const int mode = pick(0, 4);
            form_->LeftClickRG->SetItemIndex(mode);
            const TSize size = Shown().Size();
            const QPoint press(pick(0, std::max(size.Width - 1, 0)), pick(0, std::max(size.Height - 1, 0)));
            const QPoint release =
                mode == 0 ? QPoint(pick(0, std::max(size.Width - 1, 0)), pick(0, std::max(size.Height - 1, 0))) : press;
            const size_t boxes = dialogs_.Boxes.size();
            Mouse(QEvent::MouseButtonPress, press);
            Mouse(QEvent::MouseButtonRelease, release);
            ++counts[mode == 0 ? 4 : 3];
            const int32_t tw = size.Width / cols, th = size.Height / rows;
            if (tw == 0 || th == 0) {
                // No tiles: the press says so and nothing changes.
                EXPECT_GT(dialogs_.Boxes.size(), boxes);
                EXPECT_EQ(dialogs_.Boxes.back().Text, "Division by zero.");
                EXPECT_TRUE(SamePixels(Shown(), before));
                continue;
            }
            EXPECT_EQ(dialogs_.Boxes.size(), boxes);
            const TRect a =
                Rect(press.x() / tw * tw, press.y() / th * th, press.x() / tw * tw + tw, press.y() / th * th + th);
            const TRect b = mode == 0 ? Rect(release.x() / tw * tw, release.y() / th * th, release.x() / tw * tw + tw,
                                             release.y() / th * th + th)
                                      : TRect{};
            EXPECT_EQ(ChangedOutside(before, Shown(), a, b), 0)
                << "mode " << mode << " changed pixels outside its tiles";
            if (!Inside(Shown(), a) || (mode == 0 && !Inside(Shown(), b))) continue;
            const int32_t side = std::min(tw, th);
            int wrong = 0;
            for (int32_t v = 0; v < th; ++v)
                for (int32_t u = 0; u < tw; ++u) {
                    const int32_t x = a.Left + u, y = a.Top + v;
                    TColor want = clOutside;
                    switch (mode) {
                    case 0: want = PixelOf(before, b.Left + u, b.Top + v); break;
                    case 1: want = PixelOf(before, a.Left + tw - 1 - u, y); break;
                    case 2: want = PixelOf(before, x, a.Top + th - 1 - v); break;
                    case 3:
                        if (u < side && v < side) want = PixelOf(before, a.Left + tw - 1 - v, a.Top + u);
                        break;
                    case 4:
                        if (u < side && v < side) want = PixelOf(before, a.Left + v, a.Top + th - 1 - u);
                        break;
                    }
                    if (want != clOutside && PixelOf(Shown(), x, y) != want) ++wrong;
                    if (mode == 0 && PixelOf(Shown(), b.Left + u, b.Top + v) != PixelOf(before, x, y) &&
                        a.Intersects(b) == false)
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "mode " << mode << " at " << press.x() << "," << press.y();
        } else {  // restore
            QTest::keyClick(form_.get(), Qt::Key_I, Qt::AltModifier);
            ++counts[5];
            EXPECT_TRUE(SamePixels(Shown(), form_->LoadedImage()));
            EXPECT_EQ(Shown().Format(), form_->LoadedImage().Format());
        }
        // What the message loop does between two user actions: paint. The
        // fixture's record of random draws would grow without end.
        QApplication::processEvents();
        std::vector<int32_t>().swap(random_.Bounds);
        dialogs_.Boxes.clear();
        dialogs_.OpenShown.clear();
        // The loaded picture is the opened file, whatever happened.
        if (current) {
            EXPECT_TRUE(SamePixels(form_->LoadedImage(), current->Expected));
            EXPECT_EQ(form_->LoadedImage().Format(), current->Expected.Format());
        }
    }
    const long rssEnd = ResidentKiB();
    const size_t heapEnd = HeapInUse();
    std::printf(
        "soak: %d steps (%d opens, %d count changes, %d mixes, %d flips and turns, %d drags, %d restores); "
        "from the first tenth to the end: resident %ld -> %ld KiB, heap in use %zu -> %zu KiB\n",
        kSteps, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], rssWarm, rssEnd, heapWarm / 1024,
        heapEnd / 1024);
    RecordProperty("rss_growth_kib", int(rssEnd - rssWarm));
#ifndef TILORA_SOAK_ASAN
    // Every picture, scratch bitmap and temporary of a step is gone by its
    // end: what the program holds does not grow with the number of steps.
    EXPECT_LT(int64_t(heapEnd) - int64_t(heapWarm), 512 * 1024) << "memory grew over the walk";
#endif
}

}  // namespace
}  // namespace tilora::test
