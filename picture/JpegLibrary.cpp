#include "picture/JpegLibrary.h"

#include <algorithm>
#include <limits>
#include <span>

namespace tilora::jpeglib {

namespace {

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump, 1); }

// Warnings (corrupt data, a file cut short) are not errors: whatever the
// decoder produces is taken, and the warning's text, in the library's
// words, goes to the caller's list. Trace messages (levels above 0) are
// dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    if (level >= 0) return;
    // Once the data have run out, the entropy decoder meets the end marker
    // made up for them and calls its data segment cut short: the same news.
    const int code = err->pub.msg_code;
    const bool sameNews = code == JWRN_HIT_MARKER && err->ended;
    err->ended = err->ended || code == JWRN_JPEG_EOF;
    err->ranShort = err->ranShort || code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER;
    if (!err->warnings || code < 0 || code >= JMSG_LASTMSGCODE || err->given[size_t(code)] || sameNews) return;
    err->given[size_t(code)] = true;
    char text[JMSG_LENGTH_MAX] = {};
    err->pub.format_message(cinfo, text);
    try {
        AddWarning(err->warnings, text);
    } catch (...) {
        // Out of memory for a warning: the picture matters more.
    }
}

void OutputMessage(j_common_ptr) {}

constexpr size_t kInputBlock = size_t(64) << 10;

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<TReaderSource*>(cinfo->src);
    size_t got = 0;
    try {
        got = (*src->read)(src->offset, std::span<uint8_t>(src->buffer, src->capacity));
        src->offset += got;
    } catch (...) {
        src->failure = std::current_exception();
    }
    if (src->failure) ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        src->pub.next_input_byte = kEnd;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->started = true;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<TReaderSource*>(cinfo->src);
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    if (count > 0) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
    }
}

void TermSource(j_decompress_ptr) {}

// Whether the file has more than `bytes` bytes.
bool HasMoreThan(j_decompress_ptr cinfo, uint64_t bytes) {
    const auto* guard = reinterpret_cast<const TScanGuard*>(cinfo->progress);
    if (cinfo->src->fill_input_buffer != FillInputBuffer) return guard->memoryBytes > bytes;
    // The reader says by giving a byte past that many, or none.
    auto* src = reinterpret_cast<TReaderSource*>(cinfo->src);
    JOCTET byte = 0;
    try {
        return (*src->read)(bytes, std::span<uint8_t>(&byte, 1)) > 0;
    } catch (...) {
        src->failure = std::current_exception();
    }
    ERREXIT(cinfo, JERR_FILE_READ);
    return false;
}

void CheckScans(j_common_ptr cinfo) {
    auto* guard = reinterpret_cast<TScanGuard*>(cinfo->progress);
    if (!cinfo->is_decompressor) return;
    const auto dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > guard->limit) {
        guard->tripped = true;
        cinfo->err->error_exit(cinfo);
    }
    if (guard->coefficientBytes > guard->cutShortAllowed && !guard->sizeChecked &&
        reinterpret_cast<TErrorManager*>(cinfo->err)->ranShort) {
        guard->sizeChecked = true;
        if (!HasMoreThan(dinfo, uint64_t(guard->coefficientBytes) / 1024)) {
            guard->cutShort = true;
            cinfo->err->error_exit(cinfo);
        }
    }
}

void Flush(j_compress_ptr cinfo, size_t bytes) {
    auto* dest = reinterpret_cast<TSinkDestination*>(cinfo->dest);
    try {
        dest->sink->Write(dest->buffer, bytes);
    } catch (...) {
        dest->failure = std::current_exception();
    }
    if (dest->failure) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TSinkDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TSinkDestination*>(cinfo->dest);
    Flush(cinfo, dest->capacity);  // called only when the buffer is full
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TSinkDestination*>(cinfo->dest);
    if (dest->pub.free_in_buffer < dest->capacity) Flush(cinfo, dest->capacity - dest->pub.free_in_buffer);
}

}  // namespace

void InitErrorManager(TErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

void ThrowJpegError(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    throw EError("JPEG error #" + std::to_string(cinfo->err->msg_code), text);
}

int64_t ScanLimit(int64_t pixels, const TDecodeLimits& limits) {
    return std::clamp<int64_t>(limits.JpegScanWork / std::max<int64_t>(pixels, 1), kMinScanLimit, kMaxScanLimit);
}

TDecompressor::TDecompressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&scans, 0, sizeof scans);
    InitErrorManager(err);
    cinfo.err = &err.pub;
    scans.pub.progress_monitor = CheckScans;
    scans.limit = kMaxScanLimit;
    source.pub = {};
    source.read = nullptr;
    source.offset = 0;
    source.buffer = nullptr;
    source.capacity = 0;
    source.started = false;
}

void TDecompressor::UseReader(const TByteReader& read) {
    buffer.resize(kInputBlock);
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.read = &read;
    source.buffer = buffer.data();
    source.capacity = buffer.size();
}

void TDecompressor::Throw() const {
    if (source.failure) std::rethrow_exception(source.failure);
    if (scans.tripped)
        throw EError("JPEG file has too many scans",
                     "the file has more than " + std::to_string(scans.limit) + " scans for a picture of its size");
    if (scans.cutShort)
        throw EError("JPEG file too short for its picture",
                     "the scans end early, and the file has too few bytes for the " +
                         std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                         " picture it announces");
    ThrowJpegError(cinfo);
}

bool GuardedReadHeader(TDecompressor& d, bool fromMemory, const unsigned char* data, unsigned long size,
                       void (*beforeHeader)(j_decompress_ptr)) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_create_decompress(cinfo);
    if (fromMemory) jpeg_mem_src(cinfo, data, size);
    else cinfo->src = &d.source.pub;
    d.scans.memoryBytes = size;
    if (beforeHeader) beforeHeader(cinfo);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool CheckFrame(TDecompressor& d, const TDecodeLimits& limits) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    const bool gray = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool colour =
        cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
    // CMYK, YCCK and anything else give no bitmap format: the library would
    // refuse the conversion, and so do we, in its words.
    if (!gray && !colour) {
        d.err.pub.msg_code = JERR_CONVERSION_NOTIMPL;
        ThrowJpegError(d.cinfo);
    }

    const int64_t pixels = int64_t(cinfo.image_width) * int64_t(cinfo.image_height);
    if (pixels > limits.MaxPixels || cinfo.image_width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        cinfo.image_height > uint32_t(std::numeric_limits<int32_t>::max()))
        throw EError("JPEG picture too large", OverPixelLimit(cinfo.image_width, cinfo.image_height, limits));
    const int64_t memory = limits.JpegMemoryBase + limits.JpegMemoryPerPixel * pixels;
    cinfo.mem->max_memory_to_use = long(std::min<int64_t>(memory, std::numeric_limits<long>::max()));
    d.scans.limit = ScanLimit(pixels, limits);
    d.scans.coefficientBytes = 0;
    if (jpeg_has_multiple_scans(&cinfo)) {
        // As the library lays them out: whole blocks of 64 coefficients,
        // each component's rows and columns of blocks rounded up to its
        // sampling factors.
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            const auto roundUp = [](int64_t n, int64_t m) { return (n + m - 1) / m * m; };
            d.scans.coefficientBytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                                        roundUp(component.height_in_blocks, component.v_samp_factor) *
                                        int64_t(sizeof(JBLOCK));
        }
    }
    d.scans.cutShortAllowed = limits.JpegCutShortCoefficients;
    cinfo.progress = &d.scans.pub;
    return gray;
}

TCompressor::TCompressor(TByteSink& sink) : buffer(kOutputBlock) {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrorManager(err);
    cinfo.err = &err.pub;
    dest.pub = {};
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    dest.sink = &sink;
    dest.buffer = buffer.data();
    dest.capacity = buffer.size();
}

void TCompressor::Throw() const {
    if (dest.failure) std::rethrow_exception(dest.failure);
    ThrowJpegError(cinfo);
}

}  // namespace tilora::jpeglib
