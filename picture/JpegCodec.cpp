#include "picture/JpegCodec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <jerror.h>
#include <jpeglib.h>

#include "picture/Cores.h"
#include "picture/DecodeLimits.h"
#include "picture/Error.h"
#include "picture/JpegLibrary.h"
#include "picture/PixelAccess.h"
#include "picture/PixelMemory.h"

// ---------------------------------------------------------------------------
// libjpeg's large blocks.
//
// libjpeg takes its large blocks (the coefficients of a whole progressive
// picture, the picture the two-pass quantiser keeps) through two functions
// meant to be supplied per system. Ours hand out picture memory, which comes
// in huge pages: a 24-megapixel progressive file needs about 72 MB of
// coefficients, and filling that in 4 KiB pages costs more page faults than
// the decoding itself takes. The library finds these definitions before its
// own, since it calls them through the dynamic symbol table.
// ---------------------------------------------------------------------------
namespace {
std::atomic<uint64_t> largeBlocksServed{0};
}

extern "C" {

void* jpeg_get_large(j_common_ptr, size_t size) noexcept {
    try {
        void* block = tilora::AllocatePixelMemory(size).release();
        largeBlocksServed.fetch_add(1, std::memory_order_relaxed);
        return block;
    } catch (...) {
        return nullptr;  // the library reports it as out of memory
    }
}

void jpeg_free_large(j_common_ptr, void* object, size_t) noexcept {
    tilora::TPixelMemory(static_cast<uint8_t*>(object));
}

}  // extern "C"

namespace tilora {

uint64_t JpegLargeBlocksServed() { return largeBlocksServed.load(std::memory_order_relaxed); }

namespace {

using jpeglib::TCompressor;
using jpeglib::TDecompressor;
using jpeglib::TErrorManager;

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

bool GuardedStartDecompress(j_decompress_ptr cinfo) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool GuardedReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* read) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    *read = jpeg_read_scanlines(cinfo, rows, count);
    return true;
}

bool GuardedFinishDecompress(j_decompress_ptr cinfo) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

// What the header says the decoding will give.
struct TJpegPlan {
    bool Gray = false;
    bool Quantize = false;
};

// After the header: refuses what gives no bitmap format or is over the
// limits, and applies the decoding settings.
TJpegPlan Plan(TDecompressor& d, int displayDepth, const TDecodeLimits& limits) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    TJpegPlan plan;
    plan.Gray = CheckFrame(d, limits);

    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.buffered_image = FALSE;
    plan.Quantize = plan.Gray || displayDepth <= 8;
    if (plan.Gray) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else {
        // Unquantised rows go straight into 24-bit rows, whose bytes are B, G, R.
        cinfo.out_color_space = plan.Quantize ? JCS_RGB : JCS_EXT_BGR;
    }
    if (plan.Quantize) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kJpegColours;
        cinfo.dither_mode = JDITHER_FS;
        cinfo.two_pass_quantize = plan.Gray ? FALSE : TRUE;
    }
    return plan;
}

std::vector<TColor> ColormapPalette(const jpeg_decompress_struct& cinfo) {
    std::vector<TColor> palette(size_t(std::max(cinfo.actual_number_of_colors, 0)));
    for (size_t i = 0; i < palette.size(); ++i) {
        if (cinfo.out_color_components == 1) {
            const uint8_t v = cinfo.colormap[0][i];
            palette[i] = RGBColor(v, v, v);
        } else {
            palette[i] = RGBColor(cinfo.colormap[0][i], cinfo.colormap[1][i], cinfo.colormap[2][i]);
        }
    }
    return palette;
}

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

// The file's settings: JFIF 1.01 with density unit 0 and 1:1, baseline
// tables of the given quality, the accurate integer DCT, Y sampled 2x2 and
// Cb, Cr 1x1, standard Huffman tables, every table written.
void ApplySettings(j_compress_ptr cinfo, int quality) {
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->smoothing_factor = 0;
    cinfo->optimize_coding = FALSE;
    cinfo->restart_interval = 0;
    cinfo->write_JFIF_header = TRUE;
    cinfo->JFIF_major_version = 1;
    cinfo->JFIF_minor_version = 1;
    cinfo->density_unit = 0;
    cinfo->X_density = 1;
    cinfo->Y_density = 1;
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
}

bool GuardedStartCompress(j_compress_ptr cinfo, jpeg_destination_mgr* dest, JDIMENSION width, JDIMENSION height,
                          J_COLOR_SPACE inSpace, int inComponents, int quality) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_create_compress(cinfo);
    cinfo->dest = dest;
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = inComponents;
    cinfo->in_color_space = inSpace;
    ApplySettings(cinfo, quality);
    jpeg_start_compress(cinfo, TRUE);
    return true;
}

bool GuardedWriteScanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_write_scanlines(cinfo, rows, count);
    return true;
}

bool GuardedFinishCompress(j_compress_ptr cinfo) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_finish_compress(cinfo);
    return true;
}

// Turns a source's rows into rows the library reads. Rows of 24-bit and
// plain 32-bit pictures go in as they are when they come in one piece, and
// are gathered when they do not; every other format is converted to R, G, B.
class TScanlines {
public:
    explicit TScanlines(const TRowSource& source)
        : source_(source), bits_(source.Format.BitsPerPixel), probe_(source.Format) {
        const int32_t width = source.Size.Width;
        direct_ = bits_ == 24 || (bits_ == 32 && source.Format.Masks.IsNone());
        if (bits_ == 24) {
            Space = JCS_EXT_BGR;
        } else if (direct_) {
            Space = JCS_EXT_BGRX;
            Components = 4;
        }
        try {
            gathered_.resize(UsedRowBytes(width, bits_));
            if (!direct_) {
                converted_.resize(size_t(width) * 3);
                if (bits_ <= 16) {
                    lookup_.resize(size_t(1) << bits_);
                    for (size_t raw = 0; raw < lookup_.size(); ++raw) lookup_[raw] = probe_.RawToColor(uint32_t(raw));
                }
            }
        } catch (const std::bad_alloc&) {
            throw EError("not enough memory to compress the JPEG picture");
        }
    }

    J_COLOR_SPACE Space = JCS_RGB;
    int Components = 3;

    // Row y, valid until the next call.
    JSAMPROW Row(int32_t y) {
        pieces_.clear();
        source_.Row(y, pieces_);
        const uint8_t* row = Gather();
        if (direct_) return const_cast<JSAMPROW>(row);
        DispatchBits(bits_, [&](auto b) {
            using Pixels = TPixelRow<decltype(b)::value>;
            uint8_t* dst = converted_.data();
            for (int32_t x = 0; x < source_.Size.Width; ++x, dst += 3) {
                const uint32_t raw = Pixels::Get(row, x);
                const TColor color = lookup_.empty() ? probe_.RawToColor(raw) : lookup_[raw];
                dst[0] = RedOf(color);
                dst[1] = GreenOf(color);
                dst[2] = BlueOf(color);
            }
        });
        return converted_.data();
    }

private:
    // The row's bytes in one place: its one piece, or the pieces copied.
    const uint8_t* Gather() {
        if (pieces_.size() == 1 && pieces_[0].size() == gathered_.size()) return pieces_[0].data();
        CopyRowPieces(pieces_, gathered_.data(), gathered_.size());
        return gathered_.data();
    }

    const TRowSource& source_;
    int bits_;
    TBitmap probe_;  // the source's format, for its colours
    bool direct_ = false;
    TRowPieces pieces_;
    std::vector<uint8_t> gathered_, converted_;
    std::vector<TColor> lookup_;  // raw value -> colour, for formats of 16 bits or fewer
};

// Rows handed to the library per call.
constexpr int kRowBatch = 16;

}  // namespace

namespace {

// Attaches a source to a new decompressor and reads the header; false when
// the library failed.
using TOpenSource = std::function<bool(TDecompressor&)>;

// Reads rows into `bitmap` until row `end`.
void ReadRows(TDecompressor& d, TBitmap& bitmap, JDIMENSION end) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    std::array<JSAMPROW, kRowBatch> rows{};
    while (cinfo.output_scanline < end) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, end - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = bitmap.ScanLine(int32_t(first + i));
        JDIMENSION read = 0;
        if (!GuardedReadScanlines(&cinfo, rows.data(), count, &read)) d.Throw();
        // Neither source suspends; no progress would mean a loop.
        if (read == 0) throw EError("JPEG decoder stopped early", "the decoder gave no rows");
    }
}

bool GuardedSkipScanlines(j_decompress_ptr cinfo, JDIMENSION count) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_skip_scanlines(cinfo, count);
    return true;
}

// Pictures from this size on are decoded in two parts. Below it a second
// thread's start costs more than it saves.
constexpr int64_t kSplitPixels = int64_t(4) << 20;

// The first row the second thread decodes, or 0 to decode on one. The
// second thread entropy-decodes the rows it skips (only restart markers
// would let it jump, and few files have them), which costs more than half
// of decoding them, so it starts 70 % of the way down, where both parts
// take about as long (splits from 60 to 73 % measured alike on 24 and 96 MP
// files). Only a 24-bit decoding of a single-scan file is split: the
// quantisers' dithering carries from row to row, and a multi-scan file is
// whole in memory before the first row comes out.
JDIMENSION SplitRow(const TDecompressor& d, const TJpegPlan& plan, const TDecodeLimits& limits) {
    const jpeg_decompress_struct& cinfo = d.cinfo;
    if (plan.Quantize || limits.Threads < 2 || cinfo.buffered_image ||
        jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo)) ||
        int64_t(cinfo.output_width) * cinfo.output_height < kSplitPixels || UsableCores() < 2)
        return 0;
    const JDIMENSION band = JDIMENSION(cinfo.max_v_samp_factor) * DCTSIZE;  // rows of one iMCU row
    return JDIMENSION(int64_t(cinfo.output_height) * 7 / 10) / band * band;
}

// The second thread's part: rows `from` to the end, by a decompressor of
// its own that skips the rows above.
void DecodeLowerPart(const TOpenSource& open, int displayDepth, const TDecodeLimits& limits, TBitmap& bitmap,
                     JDIMENSION from, TWarnings* warnings) {
    TDecompressor d;
    d.err.warnings = warnings;
    if (!open(d)) d.Throw();
    Plan(d, displayDepth, limits);
    if (!GuardedStartDecompress(&d.cinfo)) d.Throw();
    if (!GuardedSkipScanlines(&d.cinfo, from)) d.Throw();
    ReadRows(d, bitmap, d.cinfo.output_height);
    if (!GuardedFinishDecompress(&d.cinfo)) d.Throw();
}

// From a new decompressor on: the header and settings, then every row into
// a new bitmap, on two threads where that pays.
TBitmap Decode(const TOpenSource& open, int displayDepth, const TDecodeLimits& limits, TWarnings* warnings) {
    TDecompressor d;
    d.err.warnings = warnings;
    if (!open(d)) d.Throw();
    jpeg_decompress_struct& cinfo = d.cinfo;
    const TJpegPlan plan = Plan(d, displayDepth, limits);
    if (!GuardedStartDecompress(&cinfo)) d.Throw();

    const int32_t width = int32_t(cinfo.output_width), height = int32_t(cinfo.output_height);
    TBitmap bitmap;
    try {
        bitmap = plan.Quantize ? TBitmap::Uninitialized(width, height, TPixelFormat::Indexed(8, ColormapPalette(cinfo)))
                               : TBitmap::Uninitialized(width, height, TPixelFormat::Direct(24));
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory for the JPEG picture", "out of memory");
    }

    const JDIMENSION split = SplitRow(d, plan, limits);
    std::thread helper;
    std::exception_ptr lowerFailure;
    // The lower part's warnings, after the upper part's as one decoder
    // would meet them (a file cut short shows in the part that reads its end).
    TWarnings lowerWarnings;
    if (split > 0) {
        try {
            helper = std::thread([&] {
                try {
                    DecodeLowerPart(open, displayDepth, limits, bitmap, split, warnings ? &lowerWarnings : nullptr);
                } catch (...) {
                    lowerFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: all of it here.
        }
    }
    if (!helper.joinable()) {
        ReadRows(d, bitmap, cinfo.output_height);
        if (!GuardedFinishDecompress(&cinfo)) d.Throw();
        return bitmap;
    }
    // The upper part here. A failure here comes first in the file, as it
    // would from one decoder, so it wins over the lower part's.
    try {
        ReadRows(d, bitmap, split);
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (lowerFailure) std::rethrow_exception(lowerFailure);
    for (std::string& w : lowerWarnings) AddWarning(warnings, std::move(w));
    return bitmap;
}

// The one-pass quantiser's gray levels: kJpegColours spread evenly over
// 0..255, rounded to the nearest.
std::vector<TColor> GrayRamp() {
    std::vector<TColor> ramp(kJpegColours);
    for (int i = 0; i < kJpegColours; ++i) {
        const auto level = uint8_t((i * 255 + (kJpegColours - 1) / 2) / (kJpegColours - 1));
        ramp[size_t(i)] = RGBColor(level, level, level);
    }
    return ramp;
}

}  // namespace

TBitmap DecodeJpeg(std::span<const uint8_t> data, int displayDepth, const TDecodeLimits& limits, TWarnings* warnings) {
    if (data.size() > std::numeric_limits<unsigned long>::max())
        throw EError("JPEG file too large", "the file is too large to decode from memory");
    return Decode(
        [data](TDecompressor& d) {
            return jpeglib::GuardedReadHeader(d, true, data.data(), (unsigned long)data.size());
        },
        displayDepth, limits, warnings);
}

TBitmap DecodeJpeg(const TByteReader& read, int displayDepth, const TDecodeLimits& limits, TWarnings* warnings) {
    return Decode(
        [&read](TDecompressor& d) {
            d.UseReader(read);
            return jpeglib::GuardedReadHeader(d, false);
        },
        displayDepth, limits, warnings);
}

TJpegInfo ReadJpegInfo(const TByteReader& read, int displayDepth, const TDecodeLimits& limits) {
    TDecompressor d;
    d.UseReader(read);
    if (!jpeglib::GuardedReadHeader(d, false)) d.Throw();
    const TJpegPlan plan = Plan(d, displayDepth, limits);
    TJpegInfo info;
    info.Size = {int32_t(d.cinfo.image_width), int32_t(d.cinfo.image_height)};
    if (plan.Gray) info.Format = TPixelFormat::Indexed(8, GrayRamp());
    else if (plan.Quantize) info.Format = TPixelFormat::Indexed(8, {});
    else info.Format = TPixelFormat::Direct(24);
    return info;
}

void EncodeJpeg(const TRowSource& source, TByteSink& sink, int quality) {
    if (source.Empty()) return;
    TScanlines scanlines(source);
    TCompressor c(sink);
    if (!GuardedStartCompress(&c.cinfo, &c.dest.pub, JDIMENSION(source.Size.Width), JDIMENSION(source.Size.Height),
                              scanlines.Space, scanlines.Components, quality))
        c.Throw();
    for (int32_t y = 0; y < source.Size.Height; ++y) {
        JSAMPROW row = scanlines.Row(y);
        if (!GuardedWriteScanlines(&c.cinfo, &row, 1)) c.Throw();
    }
    if (!GuardedFinishCompress(&c.cinfo)) c.Throw();
}

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality) {
    TMemorySink sink;
    try {
        // Room for a typical quality-90 file; the vector grows if needed.
        if (!bitmap.Empty())
            sink.Expect(std::max<size_t>(size_t(bitmap.Width()) * size_t(bitmap.Height()) / 4, 1 << 16));
        EncodeJpeg(RowsOf(bitmap), sink, quality);
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory to compress the JPEG picture");
    }
    return std::move(sink.Bytes);
}

}  // namespace tilora
