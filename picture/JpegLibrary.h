#pragma once
// What the JPEG codec and the block mover (JpegBlocks) share of libjpeg: the
// error manager, the reader source and sink destination, the scan guard and
// the checks of a frame against the limits. Only picture/ includes this.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours longjmps back to the setjmp of the Guarded* function that made the
// library call. Those functions hold only plain C data, so the jump skips no
// destructor; the C++ caller turns the failure into an EError once it is back
// out of the library's frames. No C++ exception ever passes through libjpeg.
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "picture/ByteReader.h"
#include "picture/ByteSink.h"
#include "picture/DecodeLimits.h"
#include "picture/Error.h"
#include "picture/Warnings.h"

namespace tilora::jpeglib {

struct TErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    TWarnings* warnings = nullptr;  // where the warnings go, if anywhere
    bool ended = false;             // the data ran out (and an end marker was made up)
    bool ranShort = false;          // a scan's data ended early: at the file's end or a marker
    // The kinds of warning given: each once, as the first of its kind says
    // it (a damaged file may give one at every marker).
    std::array<bool, JMSG_LASTMSGCODE> given{};
};

void InitErrorManager(TErrorManager& err);

// The library's error as an EError: its code in the message, its own text
// as the reason.
[[noreturn]] void ThrowJpegError(j_common_ptr cinfo);
template <class TInfo>
[[noreturn]] void ThrowJpegError(const TInfo& info) {
    ThrowJpegError(reinterpret_cast<j_common_ptr>(const_cast<TInfo*>(&info)));
}

// A progressive file may hold any number of scans, and each one goes over
// every block of its components: a few hundred kilobytes of empty scans
// over a large frame keep the decoder busy for minutes. The limits cap the
// scans a file may have by its size.
inline constexpr int64_t kMinScanLimit = 64, kMaxScanLimit = 1000;
int64_t ScanLimit(int64_t pixels, const TDecodeLimits& limits);

// Called by the library before each row of blocks it reads; stops the
// decoding once the file has gone past its scan limit, or, for a file of
// several scans whose data ran out, as soon as that is met, when its
// coefficients are too many for the bytes it has
// (TDecodeLimits::JpegCutShortCoefficients): before the rest of them are
// filled in.
struct TScanGuard {
    jpeg_progress_mgr pub;
    int64_t limit;
    bool tripped;
    int64_t coefficientBytes;  // of the whole picture, for a file of several scans; else 0
    int64_t cutShortAllowed;   // what a file whose data ran out may have whatever its size
    uint64_t memoryBytes;      // the file's size, when decoded from memory
    bool sizeChecked;          // once, when the data first ran out
    bool cutShort;             // refused: too few bytes for its coefficients
};

// Hands the library the bytes of a file as a reader gives them, a block at
// a time, so that memory follows the picture and not the file. When the
// reader has no more, it behaves as the library's own file source: a
// warning, then an end-of-image marker. A reader that throws has its
// exception kept and the library stopped, to be thrown again once out of
// the library's frames.
struct TReaderSource {
    jpeg_source_mgr pub;
    const TByteReader* read;
    uint64_t offset;  // of the next bytes to read
    JOCTET* buffer;
    size_t capacity;
    bool started;
    std::exception_ptr failure;
};

// Owns the decompressor; jpeg_destroy_decompress runs on every path.
struct TDecompressor {
    jpeg_decompress_struct cinfo;
    TErrorManager err;
    TScanGuard scans;
    TReaderSource source;
    std::vector<JOCTET> buffer;

    TDecompressor();
    ~TDecompressor() { jpeg_destroy_decompress(&cinfo); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;

    // Reads from `read` instead of memory; before the header is read.
    void UseReader(const TByteReader& read);

    // The decoding failed: the reader's own error, past the scan limit, or
    // as the library reports.
    [[noreturn]] void Throw() const;
};

// Reads the header from memory (`data`) or, when `fromMemory` is false,
// from the decompressor's reader; `beforeHeader`, when given, runs once the
// source is set (to ask for markers to be kept). The memory source warns and
// supplies an end-of-image marker when the data run out, so a file cut short
// still decodes; so does the reader source.
bool GuardedReadHeader(TDecompressor& d, bool fromMemory, const unsigned char* data = nullptr, unsigned long size = 0,
                       void (*beforeHeader)(j_decompress_ptr) = nullptr);

// After the header: refuses what gives no bitmap format (CMYK, YCCK) in the
// library's words and pictures over the pixel limit, and sets the library's
// memory and scan limits for the picture. True for a gray picture.
bool CheckFrame(TDecompressor& d, const TDecodeLimits& limits);

// Hands the library's output to a byte sink a block at a time. A sink that
// fails throws; the exception is kept here and the library stopped with an
// error, to be thrown again once out of its frames.
struct TSinkDestination {
    jpeg_destination_mgr pub;
    TByteSink* sink;
    JOCTET* buffer;
    size_t capacity;
    std::exception_ptr failure;
};

inline constexpr size_t kOutputBlock = size_t(64) << 10;

struct TCompressor {
    jpeg_compress_struct cinfo;
    TErrorManager err;
    TSinkDestination dest;
    std::vector<JOCTET> buffer;

    explicit TCompressor(TByteSink& sink);
    ~TCompressor() { jpeg_destroy_compress(&cinfo); }
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;

    // The library stopped: the sink's own error if it was the sink that
    // failed, the library's otherwise.
    [[noreturn]] void Throw() const;
};

}  // namespace tilora::jpeglib
