// libFuzzer target for the JPEG codec: decoding arbitrary bytes must give a
// picture or an EError, never a crash, a leak or undefined behaviour; a
// picture that decodes must encode, and the result must decode again at the
// same size.
//
// Built and run by `make fuzz` (FUZZ_TARGETS=jpeg for this one alone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "picture/Error.h"
#include "picture/JpegCodec.h"

namespace {

// Headers may claim up to the pixel budget, which is legal but makes a slow,
// memory-hungry run; the fuzzer looks at smaller pictures only. Any byte pair
// that looks like a frame header counts, which at worst skips an input.
bool ClaimsLargePicture(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 < size; ++i) {
        if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xC0) continue;
        const uint8_t kind = data[i + 1];
        if (kind == 0xC4 || kind == 0xC8 || kind == 0xCC) continue;  // DHT, JPG, DAC
        const uint32_t height = uint32_t(data[i + 5]) << 8 | data[i + 6];
        const uint32_t width = uint32_t(data[i + 7]) << 8 | data[i + 8];
        if (uint64_t(width) * height > (uint64_t(1) << 20)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ClaimsLargePicture(data, size)) return 0;
    const std::span<const uint8_t> bytes(data, size);
    for (int depth : {24, 8}) {
        tilora::TBitmap picture;
        try {
            picture = tilora::DecodeJpeg(bytes, depth);
        } catch (const tilora::EError&) {
            continue;  // refused cleanly: what bad input should get
        }
        // Our own output must always encode and decode; an exception here
        // escapes and is reported.
        const std::vector<uint8_t> again = tilora::EncodeJpeg(picture);
        if (picture.Empty() != again.empty()) std::abort();
        if (!again.empty() && tilora::DecodeJpeg(again, 24).Size() != picture.Size()) std::abort();
    }
    return 0;
}
