#pragma once
// How much a file may make the decoders spend, passed with each call. The
// defaults are what opening a file in the window allows; a caller that
// wants less (a fuzzer, a batch job) passes smaller ones.
#include <cstdint>
#include <string>

#include "picture/Bitmap.h"

namespace tilora {

struct TDecodeLimits {
    // Pictures of more pixels are refused before anything is allocated.
    int64_t MaxPixels = kMaxPixels;
    // A progressive JPEG may hold any number of scans, each going over every
    // block: scans x pixels is held under this, but at least 64 scans are
    // always allowed (real encoders stay far under that), and never more
    // than 1000.
    int64_t JpegScanWork = int64_t(1) << 34;
    // Memory libjpeg may take for its own buffers (the coefficients of a
    // progressive file, the picture kept by the two-pass quantiser): this
    // much plus JpegMemoryPerPixel bytes a pixel. 12 covers 4:4:4
    // coefficients (6 bytes a pixel) and the quantiser's copy (3).
    int64_t JpegMemoryBase = int64_t(64) << 20;
    int64_t JpegMemoryPerPixel = 12;
    // A file of several scans keeps every coefficient of its picture in
    // memory, and scans whose data end early have the rest filled in: a few
    // hundred bytes can claim gigabytes. Once its data are seen to run out,
    // such a file is refused when its coefficients take more than this and
    // more than 1024 bytes for each byte of the file (less than one bit a
    // block, fewer than any file whose first scan is whole has). Files whose
    // data do not run out are never refused.
    int64_t JpegCutShortCoefficients = int64_t(256) << 20;
    // Threads one decoding may use: 2 lets a large single-scan JPEG decode
    // in two parts where the process may run on two cores. The second
    // part's decoder also entropy-decodes the rows it skips, so the split
    // costs about 40 % more processor time for 25-30 % less wall time; a
    // batch job that runs one process per core passes 1.
    int Threads = 2;

    // Files larger than this cannot hold a picture within MaxPixels (4 bytes
    // a pixel at most, plus headers and tables) and are refused unread.
    constexpr int64_t MaxFileBytes() const { return 4 * MaxPixels + (int64_t(16) << 20); }
};

// The reason a picture is refused for its size.
inline std::string OverPixelLimit(int64_t width, int64_t height, const TDecodeLimits& limits) {
    return "picture of " + std::to_string(width) + " x " + std::to_string(height) + " is over the limit of " +
           std::to_string(limits.MaxPixels) + " pixels";
}

}  // namespace tilora
