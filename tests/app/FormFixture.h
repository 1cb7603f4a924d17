#pragma once
// The real main window on the offscreen platform, with scripted dialogs, a
// scripted random source and pictures written to a temporary folder.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/main.h"
#include "files/PictureFiles.h"
#include "picture/Canvas.h"
#include "tests/support/Pictures.h"
#include "tiles/Random.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Cursor.h"
#include "ui/Image.h"
#include "ui/ScriptedDialogs.h"
#include "ui/SpinEdit.h"

namespace tilora::test {

// Gives the scripted draws, then those of a fixed-seed generator; records
// every bound asked for.
class TScriptedRandom final : public IRandom {
public:
    std::deque<int32_t> Draws;
    std::vector<int32_t> Bounds;
    int32_t Random(int32_t bound) override {
        Bounds.push_back(bound);
        if (Draws.empty()) return fallback_.Random(bound);
        const int32_t value = Draws.front();
        Draws.pop_front();
        return value;
    }

private:
    TRandom fallback_{12345};
};

// A 24-bit picture whose every pixel differs from its neighbours.
inline TBitmap PatternPicture(int32_t width, int32_t height, TPixelFormat format = TPixelFormat::Direct(24)) {
    TBitmap picture(width, height, std::move(format));
    TCanvas canvas(picture);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            canvas.SetPixels(x, y, RGBColor(uint8_t(x * 7 + y), uint8_t(y * 5 + 3), uint8_t(x * 3 + y * 11 + 1)));
    return picture;
}

// The colours of a rectangle, row by row.
inline std::vector<TColor> PixelsIn(const TBitmap& picture, const TRect& r) {
    std::vector<TColor> pixels;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) pixels.push_back(PixelOf(picture, x, y));
    return pixels;
}

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ui::Application().SetDialogs(&dialogs_);
        form_ = std::make_unique<TMainForm>(32, &random_);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }
    void TearDown() override {
        form_.reset();
        ui::Screen().SetCursor(ui::crDefault);
        ui::Application().SetDialogs(nullptr);
    }

    std::string PathOf(const std::string& name) const {
        return (dir_.path() + "/" + QString::fromStdString(name)).toStdString();
    }

    // Writes a picture file and returns its path.
    std::string WritePicture(const std::string& name, const TBitmap& picture,
                             TPictureType type = TPictureType::Bitmap) {
        const std::string path = PathOf(name);
        SavePictureFile(picture, path, type);
        return path;
    }

    // A file's bytes, or "<missing>" when it cannot be read (so an empty
    // file and a missing one differ).
    static QByteArray ReadBytes(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // File > Open through the scripted dialog; true when it opened.
    bool Open(const std::string& path) {
        const size_t boxes = dialogs_.Boxes.size();
        dialogs_.OpenAnswers.push_back(ui::TScriptedDialogs::TAnswer{path, 1});
        QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
        return dialogs_.Boxes.size() == boxes && form_->FileName() == path;
    }

    // File > Save As answered with a typed name and a type entry; returns
    // the number of boxes shown meanwhile.
    size_t SaveAs(const std::string& typed, int entry) {
        const size_t boxes = dialogs_.Boxes.size();
        dialogs_.SaveAnswers.push_back(ui::TScriptedDialogs::TAnswer{typed, entry});
        QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
        return dialogs_.Boxes.size() - boxes;
    }

    // Opens a fresh pattern picture of the given size.
    TBitmap OpenPattern(int32_t width, int32_t height) {
        TBitmap picture = PatternPicture(width, height);
        EXPECT_TRUE(Open(WritePicture("pattern.bmp", picture)));
        return picture;
    }

    void SetCounts(int rows, int cols) {
        form_->RowSE->SetText(QString::number(rows));
        form_->ColSE->SetText(QString::number(cols));
    }

    // A press and release; any popup menu it opens is closed again.
    static void Click(QWidget* widget, Qt::MouseButton button, QPoint pos, bool dbl = false) {
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        closer.start(10);
        QTest::mouseClick(widget, button, {}, pos);
        if (dbl) {
            // What a widget receives for the second click of a double click.
            QMouseEvent second(QEvent::MouseButtonDblClick, pos, widget->mapToGlobal(pos), button, button, {});
            QApplication::sendEvent(widget, &second);
            QTest::mouseRelease(widget, button, {}, pos);
        }
    }

    const TBitmap& Shown() const { return form_->Image->Picture(); }

    QTemporaryDir dir_;
    ui::TScriptedDialogs dialogs_;
    TScriptedRandom random_;
    std::unique_ptr<TMainForm> form_;
};

}  // namespace tilora::test
