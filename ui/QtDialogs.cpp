#include "ui/QtDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QTreeView>

#include "files/PictureFiles.h"
#include "ui/BoxIcons.h"
#include "ui/PictureImage.h"

namespace tilora::ui {

QStringList ToQtNameFilters(const std::string& filter) {
    QStringList fields = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QString masks = fields[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << fields[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return result;
}

namespace {

// Files larger than this are not decoded just to show a preview.
constexpr qint64 kMaxPreviewBytes = qint64(64) << 20;
// The preview's side: a sixth of the dialog's width, within these bounds.
constexpr int kLeastPreviewSide = 96, kMostPreviewSide = 160;

// The picture of the selected file, beside the file list.
class TPicturePreview final : public QLabel {
public:
    TPicturePreview(QWidget* parent, int side) : QLabel(parent), side_(side) {
        setFixedSize(side, side);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }

    void ShowFile(const QString& path) {
        clear();
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kMaxPreviewBytes) return;
        try {
            TBitmap picture;
            if (OpenPictureFile(path.toStdString(), 32, picture)) return;
            const QImage image = ToQImage(picture);
            if (image.isNull()) return;
            // Drawn at the screen's own resolution, so it is sharp at every scale.
            const qreal ratio = devicePixelRatioF();
            const int side = int((side_ - 4) * ratio);
            QPixmap pixmap =
                QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            setPixmap(pixmap);
        } catch (...) {
            // No preview for a file that cannot be read.
        }
    }

private:
    int side_;
};

// The details list's name column takes what the other columns leave of the
// list's width, but never less than the folder's names need (up to a long
// name's width): where the screen is narrow the list scrolls sideways
// rather than cutting names short. Size, type and date keep their whole
// text ("49.2 KiB", not "49....KiB").
class TNameColumn final : public QObject {
public:
    explicit TNameColumn(QTreeView* view) : QObject(view), view_(view) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
        header->setMinimumSectionSize(header->fontMetrics().averageCharWidth() * 6);
        view->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int column) {
            if (column != 0) Fit();
        });
        // The folder's rows and their icons arrive from another thread, a few
        // at a time; one fit follows each burst.
        const QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &TNameColumn::FitSoon);
        connect(model, &QAbstractItemModel::dataChanged, this, &TNameColumn::FitSoon);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TNameColumn::FitSoon);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) Fit();
        return false;
    }

private:
    void FitSoon() {
        if (fitPending_) return;
        fitPending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { Fit(); }, Qt::QueuedConnection);
    }

    void Fit() {
        fitPending_ = false;
        QHeaderView* header = view_->header();
        int others = 0;
        for (int i = 1; i < header->count(); ++i)
            if (!header->isSectionHidden(i)) others += header->sectionSize(i);
        const int longName = header->fontMetrics().averageCharWidth() * 36;
        // What the delegate needs to draw each name whole, icon and margins included.
        const int names = std::min(static_cast<const QAbstractItemView*>(view_)->sizeHintForColumn(0), longName);
        header->resizeSection(0, std::max(names, view_->viewport()->width() - others));
    }

    QTreeView* view_;
    bool fitPending_ = false;
};

// Where a dialog's frame of the wanted size goes: within the screen's free
// area, centred on the frame of the window it belongs to (on the area when
// there is none).
QRect DialogFrame(QSize wanted, const QRect& window, const QRect& area) {
    QRect frame(QPoint(), wanted.boundedTo(area.size()));
    frame.moveCenter(window.isValid() ? window.center() : area.center());
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    return frame;
}

QMargins FrameMargins(const QWidget& window) {
    const QRect inner = window.geometry(), outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Sizes the dialog for the list's columns and the preview, as far as the
// screen allows, and centres it on its window; returns its width.
int PlaceDialog(QFileDialog& dialog, const QWidget* window) {
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    // Its frame is taken to be as thick as the window's.
    const QMargins frame = window ? FrameMargins(*window) : QMargins();
    // Room for the sidebar, a name of some 30 characters with its size, type
    // and date, and the preview.
    const QFontMetrics metrics = dialog.fontMetrics();
    const QSize wanted(metrics.averageCharWidth() * 140, metrics.height() * 28);
    const QRect placed = DialogFrame(wanted.grownBy(frame), window ? window->frameGeometry() : QRect(),
                                     screen ? screen->availableGeometry() : QRect(QPoint(), wanted));
    dialog.move(placed.topLeft());
    dialog.resize(placed.size().shrunkBy(frame));
    return dialog.width();
}

bool Execute(TFileDialog& model, bool save) {
    QWidget* window = QApplication::activeWindow();
    QFileDialog dialog(window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name need not exist; the open command checks it itself.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = ToQtNameFilters(model.Filter);
    dialog.setNameFilters(filters);
    if (model.FilterIndex >= 1 && model.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[model.FilterIndex - 1]);

    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) new TNameColumn(view);
    const int width = PlaceDialog(dialog, window);

    auto* preview = new TPicturePreview(&dialog, std::clamp(width / 6, kLeastPreviewSide, kMostPreviewSide));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(preview, 1, 3, Qt::AlignTop);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &TPicturePreview::ShowFile);

    if (!model.FileName.empty()) {
        const QString name = QString::fromStdString(model.FileName);
        dialog.selectFile(name);
        preview->ShowFile(name);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    model.FileName = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    // With the masks hidden, the dialog names the entry by its description.
    const QString selected = dialog.selectedNameFilter();
    qsizetype index = filters.indexOf(selected);
    for (qsizetype i = 0; index < 0 && i < filters.size(); ++i)
        if (filters[i].left(filters[i].lastIndexOf(QStringLiteral(" ("))) == selected) index = i;
    model.FilterIndex = index >= 0 ? int32_t(index + 1) : 1;
    return true;
}

// The application's style, with the boxes' icons drawn sharp at every scale.
class TBoxStyle final : public QProxyStyle {
public:
    TBoxStyle() : QProxyStyle(QApplication::style()->name()) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        switch (which) {
        case SP_MessageBoxCritical: return BoxIcon(QMessageBox::Critical);
        case SP_MessageBoxWarning: return BoxIcon(QMessageBox::Warning);
        case SP_MessageBoxInformation: return BoxIcon(QMessageBox::Information);
        case SP_MessageBoxQuestion: return BoxIcon(QMessageBox::Question);
        default: return QProxyStyle::standardIcon(which, option, widget);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        return metric == PM_MessageBoxIconSize ? kBoxIconSize : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// A box with the icon, caption, text and one OK button. Owned by the
// application: centred on the screen, every window blocked.
int Box(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    TBoxStyle style;  // outlives the box
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setStyle(&style);
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return mrOk;
}

}  // namespace

bool TQtDialogs::ExecuteOpenDialog(TFileDialog& dialog) { return Execute(dialog, false); }

bool TQtDialogs::ExecuteSaveDialog(TFileDialog& dialog) { return Execute(dialog, true); }

int TQtDialogs::MsgBox(const std::string& message, TMsgDlgType type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type) {
    case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
    case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
    case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
    case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
    case TMsgDlgType::mtCustom: break;
    }
    return Box(icon, QString::fromUtf8(MsgBoxCaption(type)), QString::fromStdString(message));
}

void TQtDialogs::ShowErrorBox(const std::string& caption, const std::string& text) {
    Box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text));
}

int TQtDialogs::ShowModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace tilora::ui
