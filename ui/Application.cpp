#include "ui/Application.h"

#include <QCoreApplication>

#include "ui/QtDialogs.h"

namespace tilora::ui {

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/org.tilora.Tilora.png").arg(size), QSize(size, size));
    return icon;
}

TApplication& Application() {
    static TApplication application;
    return application;
}

IDialogs& TApplication::Dialogs() const {
    static TQtDialogs qtDialogs;
    return dialogs_ ? *dialogs_ : qtDialogs;
}

void TApplication::SetCapture(QWidget* control, std::function<void()> onCancel) {
    capture_ = control;
    onCancel_ = std::move(onCancel);
}

void TApplication::ReleaseCapture(const QWidget* control) {
    if (capture_ == control) {
        capture_ = nullptr;
        onCancel_ = nullptr;
    }
}

void TApplication::CancelCapture() {
    auto onCancel = std::move(onCancel_);
    capture_ = nullptr;
    onCancel_ = nullptr;
    if (onCancel) onCancel();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

void TApplication::HandleException(const std::string& message) noexcept {
    try {
        CancelCapture();
        Dialogs().ShowErrorBox(Title, ErrorBoxText(message));
    } catch (...) {
        // Nothing more can be shown; the program waits for the next event.
    }
}

void TApplication::Terminate() { QCoreApplication::quit(); }

}  // namespace tilora::ui
