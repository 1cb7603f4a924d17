#include "ui/ScriptedDialogs.h"

#include <QDialog>

namespace tilora::ui {

bool TScriptedDialogs::Answer(std::deque<std::optional<TAnswer>>& answers, std::vector<TFileDialog>& shown,
                              TFileDialog& dialog) {
    shown.push_back(dialog);
    if (answers.empty()) return false;  // an unscripted dialog is cancelled
    const std::optional<TAnswer> answer = answers.front();
    answers.pop_front();
    if (!answer) return false;
    dialog.FileName = answer->FileName;
    dialog.FilterIndex = answer->FilterIndex;
    return true;
}

bool TScriptedDialogs::ExecuteOpenDialog(TFileDialog& dialog) { return Answer(OpenAnswers, OpenShown, dialog); }

bool TScriptedDialogs::ExecuteSaveDialog(TFileDialog& dialog) { return Answer(SaveAnswers, SaveShown, dialog); }

int TScriptedDialogs::MsgBox(const std::string& message, TMsgDlgType type) {
    Boxes.push_back({MsgBoxCaption(type), message, type});
    return mrOk;
}

void TScriptedDialogs::ShowErrorBox(const std::string& caption, const std::string& text) {
    Boxes.push_back({caption, text, TMsgDlgType::mtError});
}

int TScriptedDialogs::ShowModal(QDialog& dialog) {
    ++ModalCount;
    dialog.setResult(mrNone);
    dialog.show();
    if (OnModal) OnModal(dialog);
    const int result = dialog.result();
    dialog.hide();
    return result;
}

}  // namespace tilora::ui
