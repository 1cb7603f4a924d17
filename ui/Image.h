#pragma once
// The picture control: shows a TBitmap 1:1 from its top-left corner.
//
// - It takes the picture's size when both sides are above 0 and keeps its
//   size otherwise; before a picture it draws nothing, so the window's
//   background shows.
// - The bitmap is shown without a copy where Qt has its pixel format;
//   otherwise one converted image is kept and only changed rectangles are
//   converted again. Whoever writes the picture's pixels calls Changed()
//   with the rectangle written; only that part is painted again.
// - A press captures the mouse: its release comes here wherever the
//   pointer is, unless the capture is cancelled (an error in the press).
#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

#include "picture/Bitmap.h"

namespace tilora::ui {

class TImage final : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);

    // The displayed picture. Its pixels may be written in place; its size
    // changes only through AssignPicture.
    TBitmap& Picture() { return picture_; }
    const TBitmap& Picture() const { return picture_; }

    // The displayed picture becomes an independent copy of `picture`.
    void AssignPicture(const TBitmap& picture);

    // The pixels of `rect` were written.
    void Changed(const TRect& rect);

    // True when the picture is shown straight from its own rows.
    bool ShowsWithoutCopy() const { return !converted_; }

    using TMouseHandler = std::function<void(Qt::MouseButton button, int32_t x, int32_t y)>;
    TMouseHandler OnMouseDown, OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Rebuild();

    TBitmap picture_;
    QImage view_;
    bool converted_ = false;
    bool pressCancelled_ = false;
};

}  // namespace tilora::ui
