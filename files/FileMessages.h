#pragma once
// The messages the open and save steps fail with, exactly as the window
// shows them, and the failure that carries one with its reason. Every file
// step may include this; it includes nothing of files/.
#include <string>
#include <string_view>

namespace tilora {

// The open command's messages, exactly as the user reads them.
inline constexpr const char* kCannotOpenFile = "cannot open file";
inline constexpr const char* kNotBitmapOrJpeg = "file is not bitmap or jpeg";
std::string CannotFindFileMessage(const std::string& name);  // cannot find file "<name>"

// The save's messages, without the full stop the error box adds.
inline constexpr const char* kStreamWriteError = "Stream write error";
std::string CannotCreateFileMessage(const std::string& name);  // Cannot create file <name>

// Why a file step failed: the message the window shows, exactly, and the
// reason behind it for the command line and reports (may be empty).
struct TFileFailure {
    std::string Message;
    std::string Reason;
    friend bool operator==(const TFileFailure& a, std::string_view message) { return a.Message == message; }
};

}  // namespace tilora
