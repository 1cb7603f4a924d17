// Fuzzing the BMP reader, and the writer on whatever the reader accepts.
// Built and run by `make fuzz` (FUZZ_TARGETS=bmp for this one alone).
//
// Any picture read must survive a write and a second read unchanged, apart
// from an OS/2 header too small for it. Pictures are held to 4 megapixels,
// so that headers claiming large ones meet the reader's own limit check
// instead of slowing the search.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/BmpCodec.h"
#include "picture/Error.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap first;
    try {
        first = ReadBmp(std::span<const uint8_t>(data, size), {.MaxPixels = int64_t(1) << 22});
    } catch (const EError&) {
        return 0;
    }
    TMemorySink sink;
    WriteBmp(first, sink);
    const TBitmap second = ReadBmp(sink.Bytes);
    TPixelFormat expected = first.Format();
    if (expected.Os2Header && (first.Width() > 0xFFFF || first.Height() > 0xFFFF)) expected.Os2Header = false;
    if (second.Format() != expected || second.Size() != first.Size() || second.Stride() != first.Stride()) abort();
    for (int32_t y = 0; y < first.Height(); ++y)
        if (std::memcmp(first.ScanLine(y), second.ScanLine(y), first.Stride()) != 0) abort();
    return 0;
}
