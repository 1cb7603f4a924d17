#pragma once
// The dialogs and boxes the user sees, on Qt.
#include <string>

#include <QStringList>

#include "ui/Dialogs.h"

namespace tilora::ui {

// "Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg" in Qt's form:
// "Bitmaps (bmp) (*.bmp)", "Jpeg (jpg) (*.jpg)". An entry's masks are
// separated by blanks instead of ";".
QStringList ToQtNameFilters(const std::string& filter);

class TQtDialogs final : public IDialogs {
public:
    bool ExecuteOpenDialog(TFileDialog& dialog) override;
    bool ExecuteSaveDialog(TFileDialog& dialog) override;
    int MsgBox(const std::string& message, TMsgDlgType type) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    int ShowModal(QDialog& dialog) override;
};

}  // namespace tilora::ui
