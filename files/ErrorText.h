#pragma once
// How an error's message reads in the window's error box, written once for
// the window and tilora-cli. No Qt.
#include <string>

namespace tilora {

// The message with a full stop added when the code of its last character
// (as an unsigned byte) lies above that of ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace tilora
