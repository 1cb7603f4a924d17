// libFuzzer target for the JPEG codec: decoding arbitrary bytes must give a
// picture or an EError, never a crash, a leak or undefined behaviour; a
// picture that decodes must encode, and the result must decode again at the
// same size. Pictures are held to a megapixel and their scans and libjpeg's
// memory to match, so that large claims meet the decoder's own limit checks
// instead of slowing the search.
//
// Built and run by `make fuzz` (FUZZ_TARGETS=jpeg for this one alone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "picture/Error.h"
#include "picture/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tilora::TDecodeLimits limits{
        .MaxPixels = int64_t(1) << 20, .JpegScanWork = int64_t(1) << 26, .JpegMemoryBase = int64_t(16) << 20};
    const std::span<const uint8_t> bytes(data, size);
    for (int depth : {24, 8}) {
        tilora::TBitmap picture;
        try {
            picture = tilora::DecodeJpeg(bytes, depth, limits);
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
