#include "ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace tilora::ui {

namespace {
Qt::CursorShape ShapeOf(TCursor cursor) {
    switch (cursor) {
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crDefault: break;
    }
    return Qt::ArrowCursor;
}
}  // namespace

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

void TScreen::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    Apply();
}

void TScreen::BeginDragCursor(TCursor cursor) {
    drag_ = cursor;
    dragging_ = true;
    Apply();
}

void TScreen::EndDragCursor() {
    dragging_ = false;
    Apply();
}

// At most one override cursor of ours sits on Qt's stack; the default
// shape means none, so each control shows its own cursor again.
void TScreen::Apply() {
    const TCursor shown = Shown();
    if (shown == crDefault) {
        if (overridden_) QGuiApplication::restoreOverrideCursor();
        overridden_ = false;
    } else if (overridden_) {
        QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(shown)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(ShapeOf(shown)));
        overridden_ = true;
    }
}

}  // namespace tilora::ui
