#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTreeView>

#include "files/PictureFiles.h"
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
constexpr int kPreviewSide = 160;

// The picture of the selected file, beside the file list.
class TPicturePreview final : public QLabel {
public:
    explicit TPicturePreview(QWidget* parent) : QLabel(parent) {
        setFixedSize(kPreviewSide, kPreviewSide);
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
            setPixmap(QPixmap::fromImage(
                image.scaled(kPreviewSide - 4, kPreviewSide - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } catch (...) {
            // No preview for a file that cannot be read.
        }
    }
};

bool Execute(TFileDialog& model, bool save) {
    QFileDialog dialog(QApplication::activeWindow());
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

    // The details list: size, type and date keep their whole text ("49.2 KiB",
    // not "49....KiB"); the name takes what is left, wide enough to read.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
        header->setMinimumSectionSize(header->fontMetrics().averageCharWidth() * 6);
        // Room for the three columns and a name of some 30 characters.
        const QFontMetrics metrics = header->fontMetrics();
        dialog.setMinimumSize(metrics.averageCharWidth() * 120, metrics.height() * 26);
    }

    auto* preview = new TPicturePreview(&dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(preview, 1, 3);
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

int Box(const QString& caption, const QString& text) {
    // Owned by the application: centred on the screen, every window blocked.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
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
    QMessageBox box(icon, QString::fromUtf8(MsgBoxCaption(type)), QString::fromStdString(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return mrOk;
}

void TQtDialogs::ShowErrorBox(const std::string& caption, const std::string& text) {
    Box(QString::fromStdString(caption), QString::fromStdString(text));
}

int TQtDialogs::ShowModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace tilora::ui
