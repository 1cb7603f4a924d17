// The main window under measurement, built from the same library as the
// program itself:
//   window_probe start               start as the program does, end once the
//                                    window is painted
//   window_probe open FILE           the same, then File > Open of FILE, end
//                                    once the picture is painted
//   window_probe repaint FILE N RUNS (offscreen) open FILE, then RUNS times:
//                                    a bare N x N mix of the same pictures,
//                                    a press of Mix Image with N x N, and the
//                                    repaint that follows; prints the three
//                                    median times in milliseconds
// Peak memory and whole-program times are taken from outside.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QScreen>

#include "app/main.h"
#include "first_paint.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/QtDialogs.h"
#include "ui/ScriptedDialogs.h"
#include "ui/SpinEdit.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int DisplayDepth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}

// As the program's own entry does it, with an end after the first paint.
int Start() {
    QApplication::setApplicationName(QStringLiteral("Tilora"));
    QApplication::setQuitOnLastWindowClosed(true);
    tilora::ui::TQtDialogs dialogs;
    tilora::ui::Application().SetDialogs(&dialogs);
    TPaintCounter paints(true);
    int result = 0;
    {
        tilora::TMainForm form(DisplayDepth());
        form.show();
        result = QApplication::exec();
    }
    tilora::ui::Application().SetDialogs(nullptr);
    return result;
}

// Opens `file` through the menu command, as the user would.
bool OpenThroughMenu(tilora::TMainForm& form, tilora::ui::TScriptedDialogs& dialogs, const char* file) {
    dialogs.OpenAnswers.push_back(tilora::ui::TScriptedDialogs::TAnswer{file, 1});
    form.OpenItem->trigger();
    if (!dialogs.Boxes.empty() || form.FileName().empty()) {
        std::fprintf(stderr, "window_probe: %s: %s\n", file,
                     dialogs.Boxes.empty() ? "not opened" : dialogs.Boxes.front().Text.c_str());
        return false;
    }
    return true;
}

int Open(const char* file) {
    tilora::ui::TScriptedDialogs dialogs;
    tilora::ui::Application().SetDialogs(&dialogs);
    TPaintCounter paints;
    tilora::TMainForm form(DisplayDepth());
    form.show();
    if (!paints.WaitForPaintAfter(0)) return 1;
    const int before = paints.Count();
    if (!OpenThroughMenu(form, dialogs, file)) return 1;
    if (!paints.WaitForPaintAfter(before)) return 1;
    tilora::ui::Application().SetDialogs(nullptr);
    return 0;
}

int Repaint(const char* file, const char* count, int runs) {
    tilora::ui::TScriptedDialogs dialogs;
    tilora::ui::Application().SetDialogs(&dialogs);
    TPaintCounter paints;
    tilora::TRandom random(7);
    tilora::TMainForm form(DisplayDepth(), &random);
    form.show();
    if (!paints.WaitForPaintAfter(0)) return 1;
    const int beforeOpen = paints.Count();
    if (!OpenThroughMenu(form, dialogs, file)) return 1;
    if (!paints.WaitForPaintAfter(beforeOpen)) return 1;
    form.RowSE->SetText(QString::fromLatin1(count));
    form.ColSE->SetText(QString::fromLatin1(count));

    const int n = std::atoi(count);
    const tilora::TTileGrid grid{form.LoadedImage().Size(), n, n};
    // The bare mix works on copies of its own.
    tilora::TBitmap source = form.LoadedImage();
    tilora::TBitmap target = source;
    tilora::TRandom bareRandom(8);
    std::vector<double> bare, click, repaint;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        tilora::MixTiles(target, source, grid, bareRandom);
        bare.push_back(MsSince(start));

        const int before = paints.Count();
        start = Clock::now();
        form.MixBtn->click();
        click.push_back(MsSince(start));
        start = Clock::now();
        if (!paints.WaitForPaintAfter(before)) {
            std::fprintf(stderr, "window_probe: no repaint after the mix\n");
            return 1;
        }
        repaint.push_back(MsSince(start));
    }
    if (!dialogs.Boxes.empty()) {
        std::fprintf(stderr, "window_probe: %s\n", dialogs.Boxes.front().Text.c_str());
        return 1;
    }
    std::printf("%.3f %.3f %.3f\n", Median(bare), Median(click), Median(repaint));
    tilora::ui::Application().SetDialogs(nullptr);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: window_probe start\n"
                 "       window_probe open FILE\n"
                 "       window_probe repaint FILE COUNT RUNS\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The repaint is timed without a display server in between.
    if (mode == "repaint") qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (mode == "start" && argc == 2) return Start();
    if (mode == "open" && argc == 3) return Open(argv[2]);
    if (mode == "repaint" && argc == 5 && std::atoi(argv[4]) > 0) return Repaint(argv[2], argv[3], std::atoi(argv[4]));
    return Usage();
}
