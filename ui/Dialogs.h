#pragma once
// Modal dialogs and message boxes behind one small interface: the Qt
// implementation shows them; tests give a scripted one.
#include <cstdint>
#include <string>

class QDialog;

namespace tilora::ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The caption of a MsgBox of the given type.
inline const char* MsgBoxCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: break;
    }
    return "";
}

// Result codes of modal boxes and dialogs.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A file dialog's settings. Filter is "description|masks|description|masks";
// FilterIndex counts its entries from 1. A confirmed use leaves the chosen
// full path and entry here; a cancelled one changes neither.
struct TFileDialog {
    std::string Filter;
    std::string FileName;
    int32_t FilterIndex = 1;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // True when the user confirmed a name. The open dialog accepts a typed
    // name of a file that does not exist; the save dialog asks nothing
    // before a file is replaced and adds no extension.
    virtual bool ExecuteOpenDialog(TFileDialog& dialog) = 0;
    virtual bool ExecuteSaveDialog(TFileDialog& dialog) = 0;

    // A modal box with caption "Error" (for the error type), its icon and
    // one OK button; returns the result code of the button that closed it.
    virtual int MsgBox(const std::string& message, TMsgDlgType type) = 0;

    // The application's default error box: the caption, the stop icon, one
    // OK button and the text as given.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;

    // Shows a dialog of the program modally; returns its result.
    virtual int ShowModal(QDialog& dialog) = 0;
};

}  // namespace tilora::ui
