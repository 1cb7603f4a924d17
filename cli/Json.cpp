#include "cli/Json.h"

#include <cstdio>

namespace tilora::cli {

namespace {

// How many bytes the UTF-8 sequence starting at text[i] takes, or 0 when
// none starts there (a stray byte, a sequence cut short, an overlong form,
// a surrogate, a code point past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = at(i);
    if (lead < 0x80) return 1;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

bool AppendJsonString(std::string& out, std::string_view text) {
    bool exact = true;
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            out += "\\ufffd";
            exact = false;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    out += '"';
    return exact;
}

std::string HexBytes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(c)));
        out += hex;
    }
    return out;
}

}  // namespace tilora::cli
