#include "ui/Image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "ui/Application.h"
#include "ui/PictureImage.h"

namespace tilora::ui {

// Not opaque: where nothing is drawn the window's background shows.
TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::AssignPicture(const TBitmap& picture) {
    picture_ = picture;
    if (!picture_.Empty()) resize(picture_.Width(), picture_.Height());
    Rebuild();
    update();
}

void TImage::Rebuild() {
    view_ = WrapBitmap(picture_);
    converted_ = view_.isNull() && !picture_.Empty();
    if (converted_) view_ = ToQImage(picture_);
}

void TImage::Changed(const TRect& rect) {
    const TRect r = rect.Intersect(picture_.Bounds());
    if (r.IsEmpty()) return;
    if (converted_ && !view_.isNull()) ConvertRect(picture_, r, view_);
    update(QRect(r.Left, r.Top, int(r.Width()), int(r.Height())));
}

void TImage::paintEvent(QPaintEvent* event) {
    if (view_.isNull()) return;
    const QRect area = event->rect() & view_.rect();
    if (area.isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), view_, area);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pressCancelled_ = false;
    Application().SetCapture(this, [this] { pressCancelled_ = true; });
    const QPoint p = event->position().toPoint();
    if (OnMouseDown) OnMouseDown(event->button(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    Application().ReleaseCapture(this);
    // The release of a press whose capture was cancelled is not seen.
    if (pressCancelled_) {
        pressCancelled_ = false;
        return;
    }
    const QPoint p = event->position().toPoint();
    if (OnMouseUp) OnMouseUp(event->button(), p.x(), p.y());
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace tilora::ui
