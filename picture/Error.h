#pragma once
// The one error type of the core. Its message is the exact text the user
// reads; the window adds the full stop when it shows the error box. Its
// reason says why, for the command line and for reports; the window never
// shows it.
#include <stdexcept>
#include <string>
#include <utility>

namespace tilora {

class EError : public std::runtime_error {
public:
    explicit EError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason)) {}

    // Why the step failed (a header field, the system's error text), or
    // empty when the message says it all.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// Raised where a tile size of 0 is divided by.
inline constexpr const char* kDivisionByZero = "Division by zero";

}  // namespace tilora
