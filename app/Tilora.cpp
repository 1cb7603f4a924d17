// The program entry: the application object, the main window, the loop.
#include <QApplication>
#include <QScreen>

#include "app/main.h"
#include "ui/Application.h"
#include "ui/QtDialogs.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tilora"));
    // Lets the shell match the window with its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(tilora::ui::kDesktopFileName));
    QApplication::setQuitOnLastWindowClosed(true);

    tilora::ui::TQtDialogs dialogs;
    tilora::ui::Application().SetDialogs(&dialogs);

    // The display's depth, read once.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int displayDepth = screen ? screen->depth() : 32;

    int result = 0;
    {
        tilora::TMainForm form(displayDepth);
        form.show();
        result = QApplication::exec();
    }
    tilora::ui::Application().SetDialogs(nullptr);
    return result;
}
