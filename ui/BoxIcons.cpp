#include "ui/BoxIcons.h"

#include <algorithm>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace tilora::ui {

namespace {

// Colours of the disc or triangle and of its rim.
constexpr QRgb kStopRed = 0xffd83a34, kStopRim = 0xff8e1b17;
constexpr QRgb kInfoBlue = 0xff2f6fcf, kInfoRim = 0xff1b4587;
constexpr QRgb kWarnAmber = 0xfff5b324, kWarnRim = 0xff946400;

// Draws in a square of side 1, scaled to the rectangle.
void Draw(QPainter& painter, const QRectF& rect, QMessageBox::Icon kind) {
    const qreal side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side, side);

    const auto disc = [&](QRgb fill, QRgb rim) {
        painter.setPen(QPen(QColor(rim), 1.0 / 24));
        painter.setBrush(QColor(fill));
        painter.drawEllipse(QPointF(0.5, 0.5), 0.46, 0.46);
    };
    const auto stroke = [&](QColor colour, qreal width, QPointF from, QPointF to) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(from, to);
    };
    const auto dot = [&](QColor colour, QPointF centre, qreal radius) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    };

    switch (kind) {
    case QMessageBox::Critical:
        disc(kStopRed, kStopRim);
        stroke(Qt::white, 0.12, {0.33, 0.33}, {0.67, 0.67});
        stroke(Qt::white, 0.12, {0.67, 0.33}, {0.33, 0.67});
        break;
    case QMessageBox::Information:
        disc(kInfoBlue, kInfoRim);
        dot(Qt::white, {0.5, 0.28}, 0.075);
        stroke(Qt::white, 0.13, {0.5, 0.45}, {0.5, 0.74});
        break;
    case QMessageBox::Question: {
        disc(kInfoBlue, kInfoRim);
        QPainterPath hook;
        hook.arcMoveTo(QRectF(0.35, 0.2, 0.3, 0.28), 160);
        hook.arcTo(QRectF(0.35, 0.2, 0.3, 0.28), 160, -250);
        hook.lineTo(0.5, 0.6);
        painter.setPen(QPen(Qt::white, 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(hook);
        dot(Qt::white, {0.5, 0.76}, 0.07);
        break;
    }
    case QMessageBox::Warning: {
        painter.setPen(QPen(QColor(kWarnRim), 1.0 / 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(kWarnAmber));
        painter.drawPolygon(QPolygonF({{0.5, 0.06}, {0.95, 0.9}, {0.05, 0.9}}));
        stroke(Qt::black, 0.11, {0.5, 0.36}, {0.5, 0.62});
        dot(Qt::black, {0.5, 0.76}, 0.065);
        break;
    }
    case QMessageBox::NoIcon: break;
    }
    painter.restore();
}

class TBoxIconEngine final : public QIconEngine {
public:
    explicit TBoxIconEngine(QMessageBox::Icon kind) : kind_(kind) {}

    QIconEngine* clone() const override { return new TBoxIconEngine(kind_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        Draw(*painter, rect, kind_);
    }

    // Asked for the size in device pixels: drawn afresh at that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

private:
    QMessageBox::Icon kind_;
};

}  // namespace

QIcon BoxIcon(QMessageBox::Icon kind) {
    return kind == QMessageBox::NoIcon ? QIcon() : QIcon(new TBoxIconEngine(kind));
}

}  // namespace tilora::ui
