// The smallest Qt Widgets program with a window: the baseline for how long
// the window program takes to start, show itself and end, and for the
// memory the toolkit alone takes. It quits once its window is painted, or
// with --stay waits to be ended from outside.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include "first_paint.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const bool stay = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--stay");
    TPaintCounter paints(!stay);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(456, 350);
    window.show();
    return QApplication::exec();
}
