// Takes the README's picture of the real window: opens a picture, mixes it
// and saves what the screen shows as a PNG. Run under a display (Xvfb).
//   tilora-screenshot <picture> <output.png> [rows cols]
#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "app/main.h"
#include "tiles/Random.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/ScriptedDialogs.h"
#include "ui/SpinEdit.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tilora-screenshot <picture> <output.png> [rows cols]\n");
        return 2;
    }
    tilora::ui::TScriptedDialogs dialogs;
    tilora::ui::Application().SetDialogs(&dialogs);
    dialogs.OpenAnswers.push_back(tilora::ui::TScriptedDialogs::TAnswer{argv[1], 1});

    tilora::TRandom random(20260101);  // the same picture every time
    tilora::TMainForm form(QGuiApplication::primaryScreen()->depth(), &random);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    form.OpenItem->trigger();
    if (!dialogs.Boxes.empty()) {
        std::fprintf(stderr, "%s\n", dialogs.Boxes.front().Text.c_str());
        return 1;
    }
    form.RowSE->SetText(QString::fromLocal8Bit(argc > 3 ? argv[3] : "4"));
    form.ColSE->SetText(QString::fromLocal8Bit(argc > 4 ? argv[4] : "4"));
    form.MixBtn->click();
    QTest::qWait(300);

    const QPixmap shot = form.screen()->grabWindow(0, form.geometry().x(), form.geometry().y(), form.geometry().width(),
                                                   form.geometry().height());
    if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) return 1;
    return 0;
}
