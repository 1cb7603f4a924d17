#include "ui/Controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include "ui/Application.h"
#include "ui/Cursor.h"

namespace tilora::ui {

// ---- TLabel

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

void TLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TLabel::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TLabel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---- TButton

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) { setAutoDefault(false); }

bool TButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        // Qt would click after a visual delay; the click is wanted at once,
        // and the focus stays where it is.
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (!shortcut->isAmbiguous()) {
            if (isEnabled()) click();
            return true;
        }
    }
    return QPushButton::event(event);
}

// ---- TPanel

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    auto bevel = [&p](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(outer, pal.color(QPalette::Light), pal.color(QPalette::Dark));  // raised
    bevel(inner, pal.color(QPalette::Dark), pal.color(QPalette::Light));  // lowered
}

void TPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the window behind never sees a press on the panel
    if (event->button() != Qt::LeftButton || dragging_) return;
    // A press that a child passed on (a group's free area, a button's right
    // press) is not on the panel's own surface.
    if (childAt(event->position().toPoint())) return;
    dragging_ = true;
    Screen().BeginDragCursor(crNoDrop);
    Application().SetCapture(this, [this] { EndDrag(); });
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && dragging_) {
        Application().ReleaseCapture(this);
        EndDrag();
    }
}

void TPanel::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TPanel::EndDrag() {
    if (!dragging_) return;
    dragging_ = false;
    Screen().EndDragCursor();
}

// ---- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        buttons_.push_back(button);
        connect(button, &QRadioButton::toggled, this, [this] { UpdateTabStops(); });
    }
    if (!buttons_.isEmpty()) buttons_.front()->setChecked(true);
    UpdateTabStops();
    LayOutItems();
}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    if (QRadioButton* button = buttons_.value(index)) button->setChecked(true);
}

void TRadioGroup::UpdateTabStops() {
    for (QRadioButton* button : buttons_)
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TRadioGroup::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        if (QRadioButton* selected = buttons_.value(ItemIndex())) selected->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QGroupBox::event(event);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    LayOutItems();
}

// The items share the room inside the frame evenly, one column. The room is
// what the style leaves inside its frame under the caption, so no item
// crosses the frame whatever the style, font or scale.
void TRadioGroup::LayOutItems() {
    if (buttons_.isEmpty()) return;
    const QRect room = ItemRoom();
    const int count = int(buttons_.size());
    const int step = qMax(1, room.height() / count);
    const int itemHeight = qMin(step, buttons_.front()->sizeHint().height());
    // What is left over when the items are spread goes above the first and
    // below the last in equal parts.
    const int top = room.top() + (room.height() - step * count) / 2;
    // Indented from the frame's left line by what the widest item can spare.
    int widest = 0;
    for (const QRadioButton* button : buttons_) widest = qMax(widest, button->sizeHint().width());
    const int indent = qBound(0, room.width() - widest, 4);
    for (int i = 0; i < count; ++i)
        buttons_[i]->setGeometry(room.left() + indent, top + i * step + (step - itemHeight) / 2, room.width() - indent,
                                 itemHeight);
}

QRect TRadioGroup::ItemRoom() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    // One pixel clear of the frame's line on each side, which a fractional
    // scale may draw a pixel wider.
    const int line = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return frame.adjusted(line + 1, line + 1, -line - 1, -line - 1).intersected(contentsRect());
}

void TRadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) LayOutItems();
}

// ---- TScrollBox

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    auto* content = new QWidget;
    content->resize(0, 0);
    setWidget(content);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void TScrollBox::Watch(QWidget* child) {
    child->installEventFilter(this);
    UpdateExtent();
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: UpdateExtent(); break;
    default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void TScrollBox::UpdateExtent() {
    QWidget* content = widget();
    int right = 0, bottom = 0;
    for (QObject* object : content->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isHidden()) continue;
        right = qMax(right, child->x() + child->width());
        bottom = qMax(bottom, child->y() + child->height());
    }
    if (content->size() != QSize(right, bottom)) content->resize(right, bottom);
}

}  // namespace tilora::ui
