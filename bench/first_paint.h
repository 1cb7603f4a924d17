#pragma once
// Counts the paint events of a whole application, and can end the program
// once the window has been painted for the first time: what a start-to-exit
// measurement needs, done the same way in every program it compares.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

class TPaintCounter final : public QObject {
public:
    explicit TPaintCounter(bool quitOnFirstPaint = false) : quit_(quitOnFirstPaint) { qApp->installEventFilter(this); }

    int Count() const { return count_; }

    // Handles events until a paint event arrives after `before` were seen;
    // false when none came within the time allowed.
    bool WaitForPaintAfter(int before, int timeoutMs = 20000) {
        bool late = false;
        QTimer timer;  // stops with this call
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&late] { late = true; });
        timer.start(timeoutMs);
        while (count_ <= before && !late)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The paint arrives in the middle of a repaint; let it finish.
        QApplication::processEvents();
        return count_ > before;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && ++count_ == 1 && quit_) {
            // Queued, so the frame is finished and handed over first.
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quit_;
    int count_ = 0;
};
