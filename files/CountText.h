#pragma once
// The rule by which the grid count fields are read, shared by the window and
// tilora-cli. No Qt.
#include <cstdint>
#include <string>

namespace tilora {

// The count a field's text stands for: a whole number (leading blanks, then
// an optional sign and decimal digits, or "$" and hex digits, nothing after,
// within the signed 32-bit range), else 2; then clamped into 2..99.
int32_t ReadCount(const std::string& text);

// The whole-number part of that rule alone: true with `value` set when the
// text is such a number (the count fields correct only such text).
bool TryReadInt32(const std::string& text, int32_t& value);

inline constexpr int32_t kMinCount = 2;
inline constexpr int32_t kMaxCount = 99;

} // namespace tilora
