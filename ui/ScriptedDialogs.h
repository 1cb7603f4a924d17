#pragma once
// Dialogs that answer from a script and record what was asked: for tests,
// which cannot sit in front of a modal loop.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Dialogs.h"

namespace tilora::ui {

class TScriptedDialogs final : public IDialogs {
public:
    // What the user confirms in the next file dialog; nullopt cancels.
    struct TAnswer {
        std::string FileName;
        int32_t FilterIndex = 1;
    };
    std::deque<std::optional<TAnswer>> OpenAnswers, SaveAnswers;

    // Each file dialog as it was when shown.
    std::vector<TFileDialog> OpenShown, SaveShown;

    struct TBox {
        std::string Caption, Text;
        TMsgDlgType Type = TMsgDlgType::mtError;
    };
    std::vector<TBox> Boxes;  // MsgBox and the error box, in order

    // Runs with each modal dialog while it is shown; it closes afterwards.
    std::function<void(QDialog&)> OnModal;
    int ModalCount = 0;

    bool ExecuteOpenDialog(TFileDialog& dialog) override;
    bool ExecuteSaveDialog(TFileDialog& dialog) override;
    int MsgBox(const std::string& message, TMsgDlgType type) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    int ShowModal(QDialog& dialog) override;

private:
    static bool Answer(std::deque<std::optional<TAnswer>>& answers, std::vector<TFileDialog>& shown,
                       TFileDialog& dialog);
};

}  // namespace tilora::ui
