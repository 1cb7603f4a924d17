#pragma once
// The application-wide cursor: one shape for every window of the program,
// set by the operations that run (hourglass, drag) and reset to the default.
namespace tilora::ui {

enum TCursor : int { crDefault = 0, crHourGlass = -11, crDrag = -12, crNoDrop = -13 };

class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    // A control's own drag shows its cursor over everything while it lasts,
    // without changing Cursor(); ending it shows Cursor() again.
    void BeginDragCursor(TCursor cursor);
    void EndDragCursor();

    // The shape the user sees now.
    TCursor Shown() const { return dragging_ ? drag_ : cursor_; }

private:
    void Apply();

    TCursor cursor_ = crDefault;
    TCursor drag_ = crDefault;
    bool dragging_ = false;
    bool overridden_ = false;
};

TScreen& Screen();

}  // namespace tilora::ui
