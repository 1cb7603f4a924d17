#pragma once
// The one error type of the core. Its message is the exact text the user
// reads; the window adds the full stop when it shows the error box.
#include <stdexcept>
#include <string>

namespace tilora {

class EError : public std::runtime_error {
public:
    explicit EError(const std::string& message) : std::runtime_error(message) {}
};

// Raised where a tile size of 0 is divided by.
inline constexpr const char* kDivisionByZero = "Division by zero";

} // namespace tilora
