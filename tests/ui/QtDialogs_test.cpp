// The file dialogs' filter strings in Qt's form.
#include <gtest/gtest.h>

#include "ui/BoxIcons.h"
#include "ui/QtDialogs.h"

namespace tilora::ui {
namespace {

TEST(QtNameFilters, EachEntryKeepsItsDescriptionAndListsItsMasks) {
    EXPECT_EQ(ToQtNameFilters("All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg"),
              QStringList({"All (bmp;jpg;jpeg) (*.bmp *.jpg *.jpeg)", "Bitmaps (bmp) (*.bmp)",
                           "Jpeg (jpg;jpeg) (*.jpg *.jpeg)"}));
    EXPECT_EQ(ToQtNameFilters("Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg"),
              QStringList({"Bitmaps (bmp) (*.bmp)", "Jpeg (jpg) (*.jpg)"}));
    EXPECT_EQ(ToQtNameFilters("no masks"), QStringList());
}

}  // namespace
}  // namespace tilora::ui

// The real dialogs, driven while their modal loops run.
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace tilora::ui {
namespace {

// Runs `act` on the modal widget once it shows.
void WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(20);
}

// Types a name into the dialog's name field and presses Enter.
void TypeAndConfirm(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Qt's file dialog restores the columns and sidebar the user last left it
// with; a test starts from none.
class TFreshDialogSettings {
public:
    TFreshDialogSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path()); }
    ~TFreshDialogSettings() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
    QTemporaryDir dir_;
};

// The dialog's details list, once the folder's rows have arrived (from
// another thread).
QTreeView* DetailsOf(QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    auto* view = dialog->findChild<QTreeView*>("treeView");
    if (!view) return nullptr;
    for (int i = 0; i < 250 && view->model()->rowCount(view->rootIndex()) == 0; ++i) QTest::qWait(20);
    return view;
}

void WriteFile(const QString& path, qsizetype bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

TEST(QtBoxes, TheErrorBoxAndMsgBoxShowCaptionIconTextAndOneOk) {
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        qsizetype buttons = 0;
        QPixmap iconPixmap;
    };
    auto look = [](Seen& seen) {
        return [&seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seen = {box->windowTitle(), box->text(), box->icon(), box->buttons().size(), box->iconPixmap()};
            box->button(QMessageBox::Ok)->click();
        };
    };
    TQtDialogs dialogs;
    Seen error, message;
    WhenModal(look(error));
    dialogs.ShowErrorBox("Tilora", "Division by zero.");
    WhenModal(look(message));
    EXPECT_EQ(dialogs.MsgBox("cannot open file", TMsgDlgType::mtError), mrOk);
    EXPECT_EQ(error.title, "Tilora");
    EXPECT_EQ(error.text, "Division by zero.");
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons, 1);
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.text, "cannot open file");
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    EXPECT_EQ(message.buttons, 1);

    // Also run at the scales 1.5 and 2 (CMakeLists.txt): the stop icon, a
    // white cross on a red disc, is drawn at the screen's resolution rather
    // than blown up from a small bitmap.
    const qreal ratio = qApp->devicePixelRatio();
    for (const Seen* seen : {&error, &message}) {
        EXPECT_EQ(seen->iconPixmap.devicePixelRatio(), ratio);
        EXPECT_EQ(seen->iconPixmap.deviceIndependentSize(), QSizeF(kBoxIconSize, kBoxIconSize));
        const QImage image = seen->iconPixmap.toImage();
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor disc = image.pixelColor(image.width() / 5, image.height() / 2);
        EXPECT_GT(std::min({middle.red(), middle.green(), middle.blue()}), 240) << middle.name().toStdString();
        EXPECT_TRUE(disc.red() > 180 && disc.green() < 100 && disc.blue() < 100) << disc.name().toStdString();
    }
}

TEST(QtFileDialogs, ConfirmedNamesAndEntriesComeBackAndCancelChangesNothing) {
    QTemporaryDir dir;
    const QString typed = dir.path() + "/not-there.jpeg";
    TQtDialogs dialogs;
    TFileDialog open{"All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg", "", 1};

    // A typed name that does not exist is accepted, with the entry chosen.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters().size(), 3);
        dialog->selectNameFilter(dialog->nameFilters()[2]);
        TypeAndConfirm(dialog, typed);
    });
    ASSERT_TRUE(dialogs.ExecuteOpenDialog(open));
    EXPECT_EQ(QString::fromStdString(open.FileName), typed);
    EXPECT_EQ(open.FilterIndex, 3);

    // The next use starts from them; a cancel keeps them.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_TRUE(dialog->nameFilters()[2].startsWith(dialog->selectedNameFilter() + " ("));
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
        dialog->reject();
    });
    EXPECT_FALSE(dialogs.ExecuteOpenDialog(open));
    EXPECT_EQ(QString::fromStdString(open.FileName), typed);
    EXPECT_EQ(open.FilterIndex, 3);

    // Saving onto an existing file asks nothing.
    QFile existing(dir.path() + "/cat.bmp");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TFileDialog save{"Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg", (dir.path() + "/cat").toStdString(), 2};
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_TRUE(dialog->nameFilters()[1].startsWith(dialog->selectedNameFilter() + " ("));
        dialog->selectNameFilter(dialog->nameFilters()[0]);
        TypeAndConfirm(dialog, dir.path() + "/cat.bmp");
    });
    ASSERT_TRUE(dialogs.ExecuteSaveDialog(save));
    EXPECT_EQ(QString::fromStdString(save.FileName), dir.path() + "/cat.bmp");
    EXPECT_EQ(save.FilterIndex, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tilora::ui

namespace tilora::ui {
namespace {

TEST(QtFileDialogs, TheDetailColumnsShowTheirWholeText) {
    TFreshDialogSettings fresh;
    QTemporaryDir dir;
    WriteFile(dir.path() + "/a-picture-with-a-rather-long-name-for-the-list.jpg", 50'300);  // "49.12 KiB"
    TQtDialogs dialogs;
    TFileDialog open{"All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg",
                     (dir.path() + "/x.jpg").toStdString(), 1};
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTreeView* view = DetailsOf(dialog);
        ASSERT_NE(view, nullptr);
        ASSERT_GT(view->model()->rowCount(view->rootIndex()), 0);
        QTest::qWait(50);
        const QHeaderView* header = view->header();
        const QAbstractItemModel* model = view->model();
        // An item's text is drawn with the style's margin on either side.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QString text = model->index(row, column, view->rootIndex()).data().toString();
                EXPECT_GE(header->sectionSize(column), view->fontMetrics().horizontalAdvance(text) + margins)
                    << "column " << column << ": " << text.toStdString();
            }
        }
        // Every column lies within the list's visible width.
        const int last = header->logicalIndex(header->count() - 1);
        EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), view->viewport()->width());
        dialog->reject();
    });
    EXPECT_FALSE(dialogs.ExecuteOpenDialog(open));
}

// Run also at the scales 1.5 and 2, on a small screen and a large one
// (CMakeLists.txt): the dialogs fit the screen, sit centred on their window
// and show typical names whole, with no preview crowding them out.
TEST(QtFileDialogPlacement, TheDialogsSitOnTheirWindowWithinTheScreenAndShowWholeNames) {
    TFreshDialogSettings fresh;
    QTemporaryDir dir;
    const QStringList names{"bridge.bmp", "holiday-2019-beach.jpg", "IMG_20240612_153012.jpg", "DSC_0042.jpeg",
                            "scan of page 4.bmp"};
    for (const QString& name : names) WriteFile(dir.path() + "/" + name, 30'000);

    // A window of the main window's outer size, in the middle of the screen.
    QWidget window;
    window.resize(464, 375);
    const QRect area = window.screen()->availableGeometry();
    window.move(area.center() - QPoint(232, 187));
    window.show();

    TQtDialogs dialogs;
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save dialog" : "open dialog");
        // The dialogs belong to the active window.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        TFileDialog model{
            save ? "Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg"
                 : "All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg",
            (dir.path() + "/bridge").toStdString(), 1};
        // The save dialog's first entry lists the bitmaps only.
        const qsizetype listed = save ? names.filter(".bmp").size() : names.size();
        bool seen = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QTreeView* view = dialog ? DetailsOf(dialog) : nullptr;
            if (view) {
                seen = true;
                const QRect frame = dialog->frameGeometry(), outer = window.frameGeometry();
                EXPECT_TRUE(area.contains(frame))
                    << "dialog " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                    << " on a screen of " << area.width() << "x" << area.height();
                // Centred on the window, wherever the screen leaves room for it.
                if (frame.width() < area.width()) {
                    EXPECT_NEAR(frame.center().x(), outer.center().x(), 1);
                }
                if (frame.height() < area.height()) {
                    EXPECT_NEAR(frame.center().y(), outer.center().y(), 1);
                }

                // Each name fits its column, and the column lies in view.
                const QHeaderView* header = view->header();
                const QAbstractItemModel* items = view->model();
                const auto wholeNames = [&] {
                    for (int row = 0; row < items->rowCount(view->rootIndex()); ++row)
                        if (header->sectionSize(0) <
                            view->sizeHintForIndex(items->index(row, 0, view->rootIndex())).width())
                            return false;
                    return items->rowCount(view->rootIndex()) == listed;
                };
                // The names' icons, which take room too, arrive from another thread.
                for (int i = 0; i < 250 && !wholeNames(); ++i) QTest::qWait(20);
                EXPECT_EQ(items->rowCount(view->rootIndex()), listed);
                for (int row = 0; row < items->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex name = items->index(row, 0, view->rootIndex());
                    EXPECT_GE(header->sectionSize(0), view->sizeHintForIndex(name).width())
                        << name.data().toString().toStdString();
                }
                EXPECT_GE(header->sectionViewportPosition(0), 0);
                EXPECT_LE(header->sectionViewportPosition(0) + header->sectionSize(0), view->viewport()->width());
            }
            modal->close();
        });
        EXPECT_FALSE(save ? dialogs.ExecuteSaveDialog(model) : dialogs.ExecuteOpenDialog(model));
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace tilora::ui
