// Fuzzing the BMP reader, and the writer on whatever the reader accepts.
// Built and run by `make fuzz` (FUZZ_TARGETS=bmp for this one alone).
//
// Any picture read must survive a write and a second read unchanged, apart
// from an OS/2 header too small for it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/BmpCodec.h"
#include "picture/Error.h"

using namespace tilora;

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Headers may claim up to the pixel budget from a few bytes; such pictures
// are legal but take a second each to fill, which starves the search. Skip
// claims over 2^22 pixels here (the unit tests cover the budget itself).
bool ClaimsHugePicture(const uint8_t* d, size_t size) {
    if (size < 26) return false;
    int64_t w, h;
    if (U32(d + 14) == 12) {
        w = d[18] | d[19] << 8;
        h = d[20] | d[21] << 8;
    } else {
        w = int32_t(U32(d + 18));
        h = int32_t(U32(d + 22));
    }
    return std::llabs(w) * std::llabs(h) > (int64_t(1) << 22);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ClaimsHugePicture(data, size)) return -1;
    TBitmap first;
    try {
        first = ReadBmp(std::span<const uint8_t>(data, size));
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
