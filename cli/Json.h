#pragma once
// JSON strings for what tilora-cli writes as data.
#include <string>
#include <string_view>

namespace tilora::cli {

// Appends `text` as a JSON string, always valid UTF-8: a byte that starts
// no UTF-8 sequence is written as U+FFFD. Returns false when there was such
// a byte, so the caller can give the exact bytes beside it.
bool AppendJsonString(std::string& out, std::string_view text);

// `text`'s bytes in lower-case hexadecimal.
std::string HexBytes(std::string_view text);

}  // namespace tilora::cli
