#include "files/CountText.h"

namespace tilora {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool TryReadInt32(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;

    // Accumulated in 64 bits and stopped once past the 32-bit range, so no
    // amount of digits can overflow.
    constexpr int64_t kLimit = int64_t(1) << 32;
    int64_t magnitude = 0;
    bool negative = false;
    size_t digits = 0;

    if (text[i] == '$') {
        ++i;
        for (; i < text.size(); ++i, ++digits) {
            const int d = HexDigit(text[i]);
            if (d < 0) return false;
            magnitude = magnitude * 16 + d;
            if (magnitude >= kLimit) return false;
        }
        if (digits == 0) return false;
        // Hex text names the 32-bit pattern: $FFFFFFFF is -1.
        value = int32_t(uint32_t(magnitude));
        return true;
    }

    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    for (; i < text.size(); ++i, ++digits) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) return false;
    }
    if (digits == 0) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
    value = int32_t(signedValue);
    return true;
}

int32_t ReadCount(const std::string& text) {
    int32_t value = 0;
    if (!TryReadInt32(text, value)) value = kMinCount;
    if (value < kMinCount) return kMinCount;
    if (value > kMaxCount) return kMaxCount;
    return value;
}

}  // namespace tilora
