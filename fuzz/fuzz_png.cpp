// libFuzzer target for the PNG codec: decoding arbitrary bytes must give a
// picture or an EError, never a crash, a leak or undefined behaviour, and
// the same outcome whether the bytes come all at once or a few at a time
// (the decoder takes them in blocks, and a chunk may straddle two). A
// picture that decodes must be described alike from its header, must
// encode, and must decode from our file to the very same format and bytes,
// at a fast level and at a filtering one. Pictures are held to a megapixel,
// so that large claims meet the limit check instead of slowing the search.
//
// Built and run by `make fuzz` (FUZZ_TARGETS=png for this one alone).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "picture/Error.h"
#include "picture/PngCodec.h"

using namespace tilora;

namespace {

bool SameBytes(const TBitmap& a, const TBitmap& b) {
    if (a.Size() != b.Size() || a.Format() != b.Format()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) return false;
    return true;
}

std::optional<TBitmap> Decode(const TByteReader& read, const TDecodeLimits& limits, TWarnings* warnings) {
    try {
        return DecodePng(read, limits, warnings);
    } catch (const EError&) {
        return std::nullopt;  // refused cleanly: what bad input should get
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TDecodeLimits limits{.MaxPixels = int64_t(1) << 20};
    const std::span<const uint8_t> bytes(data, size);
    // A reader that gives at most `step` bytes a call, as a pipe might.
    const size_t step = 1 + (size ? data[size - 1] % 13 : 0);
    const TByteReader dribble = [&](uint64_t offset, std::span<uint8_t> buffer) -> size_t {
        if (offset >= size) return 0;
        const size_t n = std::min({buffer.size(), step, size - size_t(offset)});
        std::memcpy(buffer.data(), data + offset, n);
        return n;
    };
    const TByteReader whole = [&](uint64_t offset, std::span<uint8_t> buffer) -> size_t {
        if (offset >= size) return 0;
        const size_t n = std::min(buffer.size(), size - size_t(offset));
        std::memcpy(buffer.data(), data + offset, n);
        return n;
    };

    TWarnings warnings, dribbled;
    const std::optional<TBitmap> picture = Decode(whole, limits, &warnings);
    const std::optional<TBitmap> again = Decode(dribble, limits, &dribbled);
    // A sound file decodes alike however its bytes come. Damaged pixel data
    // may not: libpng notices a broken deflate stream after or before the
    // last row depending on how much it was given at once; then only the
    // picture's size and format must agree, and both sides must have said
    // something was wrong.
    const bool sound = warnings.empty() && dribbled.empty();
    if (picture.has_value() != again.has_value() && (sound || (picture ? warnings : dribbled).empty())) std::abort();
    if (picture && again) {
        if (picture->Size() != again->Size() || picture->Format() != again->Format()) std::abort();
        if (sound && !SameBytes(*picture, *again)) std::abort();
        if (warnings.empty() != dribbled.empty()) std::abort();
    }
    // The span overload is the same decoder.
    try {
        const TBitmap fromSpan = DecodePng(bytes, limits);
        if (!picture || !SameBytes(fromSpan, *picture)) std::abort();
    } catch (const EError&) {
        if (picture) std::abort();
    }

    std::optional<TPngInfo> info;
    try {
        info = ReadPngInfo(whole, limits);
    } catch (const EError&) {
        if (picture) std::abort();  // what decodes, its header describes
    }
    if (!picture) return 0;
    if (!info || info->Size != picture->Size() || info->Format != picture->Format()) std::abort();

    // Our own file of it reads back exactly; an exception here escapes and
    // is reported.
    for (const int level : {kPngDefaultLevel, 6}) {
        const std::vector<uint8_t> file = EncodePng(*picture, level);
        if (picture->Empty() != file.empty()) std::abort();
        if (file.empty()) continue;
        TWarnings ours;
        if (!SameBytes(DecodePng(file, {}, &ours), *picture) || !ours.empty()) std::abort();
    }
    return 0;
}
