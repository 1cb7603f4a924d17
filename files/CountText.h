#pragma once
// The rule by which the grid count fields are read, shared by the window and
// tilora-cli. No Qt.
#include <cstdint>
#include <string>

#include "tiles/TileGrid.h"  // the range of the counts

namespace tilora {

// The count a field's text stands for: a whole number (leading blanks, then
// an optional sign and decimal digits, or "$" and hex digits, nothing after,
// within the signed 32-bit range), else kMinCount; then clamped into
// kMinCount..kMaxCount.
int32_t ReadCount(const std::string& text);

// The whole-number part of that rule alone: true with `value` set when the
// text is such a number (the count fields correct only such text).
bool TryReadInt32(const std::string& text, int32_t& value);

}  // namespace tilora
