#pragma once
// Application-wide services of the window layer: the title, the mouse
// capture, the default error box, and the one guard through which every
// event handler is entered, so that no exception ever crosses a Qt frame.
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "files/ErrorText.h"

namespace tilora::ui {

class IDialogs;

class TApplication {
public:
    // Shown in the error box's caption; never holds a file name.
    std::string Title = "Tilora";

    // Modal dialogs and boxes go through this: the Qt ones unless a script
    // has been set.
    IDialogs& Dialogs() const;
    void SetDialogs(IDialogs* dialogs) { dialogs_ = dialogs; }

    // The control that holds the mouse between a press and its release.
    // onCancel runs if the capture is taken away before the release.
    void SetCapture(QWidget* control, std::function<void()> onCancel = {});
    QWidget* CaptureControl() const { return capture_; }
    void ReleaseCapture(const QWidget* control);
    void CancelCapture();

    // The default error box: cancels a capture, then shows the box with
    // the application title, the stop icon and one OK button.
    void HandleException(const std::string& message) noexcept;

    // Ends the message loop once the current event has been handled.
    void Terminate();

private:
    IDialogs* dialogs_ = nullptr;
    QPointer<QWidget> capture_;
    std::function<void()> onCancel_;
};

TApplication& Application();

// The application's icon, the one the desktop entry names, at every size
// it is drawn in.
QIcon ApplicationIcon();

// The name of the desktop entry, for the shell to match windows with it.
inline constexpr const char* kDesktopFileName = "org.tilora.Tilora";

// Runs an event handler; an exception it raises ends in the error box and
// the program waits for the next event.
template <class F>
void Guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        Application().HandleException(e.what());
    } catch (...) {
        Application().HandleException("Unexpected error");
    }
}

}  // namespace tilora::ui
