#pragma once
// Unit HelpUnit: the help dialog, a fixed text and an OK button.
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace tilora {

namespace ui {
class TButton;
}

// The 22 lines of the help text.
QStringList HelpText();

class THelpForm final : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(QWidget* parent);

    QPlainTextEdit* Memo;
    ui::TButton* OKBtn;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tilora
