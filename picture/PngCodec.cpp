#include "picture/PngCodec.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include <png.h>

#include "picture/Error.h"
#include "picture/PixelAccess.h"

namespace tilora {

namespace {

// ---------------------------------------------------------------------------
// Errors.
//
// libpng reports a fatal error through our error function, which keeps the
// text and longjmps back to the setjmp of the Guarded* function that made
// the library call. Those functions hold only plain C data, so the jump
// skips no destructor; the C++ caller throws once it is back out of the
// library's frames. No C++ exception ever passes through libpng: a reader
// or sink that throws has its exception kept, and the library is stopped
// with an error.
// ---------------------------------------------------------------------------

constexpr const char* kPngError = "PNG error";

// What the callbacks share with the caller.
struct TCallState {
    char Message[256] = {};
    std::string LastWarning;
    std::exception_ptr Failure;  // the reader's or sink's own error
    TWarnings* Warnings = nullptr;
};

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    auto* state = static_cast<TCallState*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp text) {
    auto* state = static_cast<TCallState*>(png_get_error_ptr(png));
    try {
        state->LastWarning = text ? text : "unknown warning";
        AddWarning(state->Warnings, state->LastWarning);
    } catch (...) {
        // Out of memory for a warning: the picture matters more.
    }
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kInputBlock = size_t(64) << 10;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// What the file holds and what it decodes to.
struct TPlan {
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    TPixelFormat Format;
    bool Alpha = false;   // decoded to B, G, R, A
    bool Widen2 = false;  // 2-bit indices widened to 4 bits by us
};

std::vector<TColor> GreyLevels(int levels) {
    std::vector<TColor> ramp(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        const auto v = uint8_t(i * 255 / (levels - 1));
        ramp[size_t(i)] = RGBColor(v, v, v);
    }
    return ramp;
}

// 2-bit indices, four to a byte, as 4-bit ones, two to a byte.
class TWiden2 {
public:
    TWiden2() {
        for (unsigned b = 0; b < 256; ++b)
            table_[b] = uint16_t(((b >> 6) << 4 | ((b >> 4) & 3)) | (((b >> 2) & 3) << 4 | (b & 3)) << 8);
    }
    // `to` has room for 2 * ceil(width / 4) bytes (a row's stride always has).
    void Row(const uint8_t* from, uint8_t* to, int32_t width) const {
        const size_t bytes = (size_t(width) + 3) / 4;
        for (size_t i = 0; i < bytes; ++i) {
            const uint16_t v = table_[from[i]];
            to[2 * i] = uint8_t(v);
            to[2 * i + 1] = uint8_t(v >> 8);
        }
    }

private:
    std::array<uint16_t, 256> table_{};
};

// The file goes to libpng's progressive reader a block at a time as the
// reader gives it, and rows come back as soon as the data for them are in:
// a file cut short keeps every row its bytes hold, and an interlaced one
// the passes it holds. Memory follows the picture, not the file.
struct TDecoder {
    TCallState State;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    const TByteReader* Read;
    const TDecodeLimits* Limits;
    bool InfoOnly = false;  // stop once the header, palette and transparency are read
    uint64_t Offset = 0;    // of the byte after the block
    std::vector<uint8_t> Block;
    size_t Size = 0;

    // Filled in as libpng goes.
    bool HaveInfo = false, Done = false;
    TPlan Plan;
    int Passes = 1;
    TBitmap Bitmap;
    std::vector<uint8_t> Narrow;  // 2-bit rows: one, or all of them when interlaced
    size_t NarrowRow = 0;
    int LastPass = -1;
    int64_t LastRow = -1;
    TWiden2 Widen;

    TDecoder(const TByteReader& read, const TDecodeLimits& limits, TWarnings* warnings)
        : Read(&read), Limits(&limits), Block(kInputBlock) {
        State.Warnings = warnings;
    }
    ~TDecoder() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // The next block after what is in Block; false at the end of the file.
    // A reader's error is thrown: libpng is not running.
    bool Refill() {
        Size = (*Read)(Offset, std::span<uint8_t>(Block));
        Offset += Size;
        return Size > 0;
    }

    uint8_t* Target(int64_t y) {
        if (!Plan.Widen2) return Bitmap.ScanLine(int32_t(y));
        return Narrow.data() + (Passes > 1 ? size_t(y) * NarrowRow : 0);
    }

    // Every pixel is in: the last row of the last pass has come.
    bool Complete() const { return LastRow == int64_t(Plan.Height) - 1 && LastPass == (Passes > 1 ? 6 : 0); }
};

// After the header: the plan, from the header, palette and transparency.
TPlan MakePlan(png_structp png, png_infop info) {
    TPlan p;
    png_get_IHDR(png, info, &p.Width, &p.Height, &p.Depth, &p.ColorType, &p.Interlace, nullptr, nullptr);
    png_colorp colours = nullptr;
    int count = 0;
    if (p.ColorType == PNG_COLOR_TYPE_PALETTE && !png_get_PLTE(png, info, &colours, &count)) count = 0;
    bool seeThrough = false;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        if (p.ColorType == PNG_COLOR_TYPE_PALETTE) {
            png_bytep alpha = nullptr;
            int entries = 0;
            png_get_tRNS(png, info, &alpha, &entries, nullptr);
            for (int i = 0; alpha && i < std::min(entries, count); ++i) seeThrough = seeThrough || alpha[i] < 255;
        } else {
            seeThrough = true;  // a colour key: some pixel may be it
        }
    }
    p.Alpha = seeThrough || (p.ColorType & PNG_COLOR_MASK_ALPHA);
    if (p.Alpha) {
        p.Format = TPixelFormat::WithAlpha();
    } else if (p.ColorType == PNG_COLOR_TYPE_RGB) {
        p.Format = TPixelFormat::Direct(24);
    } else {
        const int bits = p.Depth == 2 ? 4 : std::min(p.Depth, 8);
        std::vector<TColor> palette;
        if (p.ColorType == PNG_COLOR_TYPE_PALETTE) {
            for (int i = 0; i < count; ++i)
                palette.push_back(RGBColor(colours[i].red, colours[i].green, colours[i].blue));
        } else {
            palette = GreyLevels(1 << std::min(p.Depth, 8));
        }
        p.Format = TPixelFormat::Indexed(bits, std::move(palette));
        p.Widen2 = p.Depth == 2;
    }
    return p;
}

// The C++ half of the header's callback: no libpng call in it can fail,
// and nothing escapes it.
bool TakePlan(TDecoder& d) {
    try {
        d.Plan = MakePlan(d.Png, d.Info);
        if (int64_t(d.Plan.Width) * d.Plan.Height > d.Limits->MaxPixels)  // a size other than the first chunk's
            throw EError("PNG picture too large", OverPixelLimit(d.Plan.Width, d.Plan.Height, *d.Limits));
        return true;
    } catch (...) {
        d.State.Failure = std::current_exception();
        return false;
    }
}

bool Allocate(TDecoder& d) {
    const TPlan& p = d.Plan;
    const auto width = int32_t(p.Width), height = int32_t(p.Height);
    try {
        if (png_get_rowbytes(d.Png, d.Info) != UsedRowBytes(width, p.Widen2 ? 2 : p.Format.BitsPerPixel))
            throw std::logic_error("libpng's rows are not the picture's rows");
        // Rows start white: a file cut short leaves white where its data end.
        d.Bitmap = TBitmap(width, height, p.Format);
        if (p.Widen2) {
            d.NarrowRow = UsedRowBytes(width, 2);
            d.Narrow.assign(d.NarrowRow * (d.Passes > 1 ? size_t(height) : 1),
                            uint8_t((d.Bitmap.WhiteRaw() & 3) * 0x55));
        }
        return true;
    } catch (const std::bad_alloc&) {
        d.State.Failure = std::make_exception_ptr(EError("not enough memory for the PNG picture", "out of memory"));
    } catch (...) {
        d.State.Failure = std::current_exception();
    }
    return false;
}

void OnInfo(png_structp png, png_infop info) {
    auto* d = static_cast<TDecoder*>(png_get_progressive_ptr(png));
    if (!TakePlan(*d)) png_error(png, "refused");
    d->HaveInfo = true;
    if (d->InfoOnly) {
        png_process_data_pause(png, 0);
        return;
    }
    const TPlan& p = d->Plan;
    if (p.Depth == 16) png_set_scale_16(png);
    if (p.Alpha) {
        png_set_expand(png);  // palette to RGB, grey to 8 bits, transparency to alpha
        if (!(p.ColorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    }
    if (p.Alpha || p.ColorType == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    d->Passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!Allocate(*d)) png_error(png, "refused");
}

// Interlaced rows come once a pass, each combined with what earlier passes
// left; libpng fills a pass's pixels over the ones it stands for until
// later passes come, so a cut-short file shows a coarser picture, not holes.
void OnRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto* d = static_cast<TDecoder*>(png_get_progressive_ptr(png));
    if (d->InfoOnly || !d->HaveInfo || y >= d->Plan.Height) return;
    d->LastPass = pass;
    d->LastRow = y;
    if (!row) return;
    png_progressive_combine_row(png, d->Target(y), row);
    if (d->Passes == 1 && d->Plan.Widen2)
        d->Widen.Row(d->Narrow.data(), d->Bitmap.ScanLine(int32_t(y)), int32_t(d->Plan.Width));
}

void OnEnd(png_structp png, png_infop) { static_cast<TDecoder*>(png_get_progressive_ptr(png))->Done = true; }

bool GuardedCreate(TDecoder& d, png_uint_32 width, png_uint_32 height) {
    d.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.State, OnError, OnWarning);
    if (!d.Png) return false;
    if (setjmp(png_jmpbuf(d.Png))) return false;
    d.Info = png_create_info_struct(d.Png);
    if (!d.Info) png_error(d.Png, "out of memory");
    // The size was checked against the limits already; libpng's own caps
    // (a million a side) would refuse pictures the limits allow.
    png_set_user_limits(d.Png, std::max<png_uint_32>(width, 1), std::max<png_uint_32>(height, 1));
    // Every ancillary chunk but transparency is skipped unread: no text,
    // profile or other compressed chunk is ever inflated.
    png_set_keep_unknown_chunks(d.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_progressive_read_fn(d.Png, &d, OnInfo, OnRow, OnEnd);
    return true;
}

bool GuardedProcess(TDecoder& d) {
    if (setjmp(png_jmpbuf(d.Png))) return false;
    png_process_data(d.Png, d.Info, d.Block.data(), d.Size);
    return true;
}

// The size the file claims, from its first chunk, which must be IHDR: a
// picture over the limits is refused here, before libpng allocates
// anything. A file that is no PNG is left for libpng to say so. Leaves the
// file's first block in the decoder.
void CheckClaimedSize(TDecoder& d, png_uint_32& width, png_uint_32& height) {
    width = height = 1;
    d.Refill();
    while (d.Size > 0 && d.Size < 24) {  // a reader may give less than it has
        const size_t got = (*d.Read)(d.Offset, std::span<uint8_t>(d.Block).subspan(d.Size));
        if (got == 0) break;
        d.Size += got;
        d.Offset += got;
    }
    const uint8_t* b = d.Block.data();
    if (d.Size < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return;
    const int64_t w = BigEndian32(b + 16), h = BigEndian32(b + 20);
    // Each side first: two sides of 2^32 would overflow their product.
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max() ||
        w * h > d.Limits->MaxPixels)
        throw EError("PNG picture too large", OverPixelLimit(w, h, *d.Limits));
    width = png_uint_32(w);
    height = png_uint_32(h);
}

// The libpng error as an EError: the first chunk's faults come as warnings
// that say what is wrong, and then "Invalid IHDR data", which does not.
[[noreturn]] void ThrowLibpngError(const TDecoder& d, const std::string& detail) {
    if (d.State.Failure) std::rethrow_exception(d.State.Failure);
    std::string reason = d.State.Message;
    if (!detail.empty() && reason == "Invalid IHDR data") reason += ": " + detail;
    throw EError(kPngError, reason);
}

// How much of the picture came, for the warnings.
std::string Shortfall(const TDecoder& d) {
    if (d.Passes == 1) return std::to_string(d.LastRow + 1) + " of " + std::to_string(d.Plan.Height) + " rows present";
    return "the pixel data end in pass " + std::to_string(std::max(d.LastPass, 0) + 1) + " of 7";
}

// Feeds the file to libpng until the picture is done (or, for InfoOnly,
// its header), the file ends, or libpng fails. Damage inside the pixel
// data, or an end there, keeps the rows before it: the library's words and
// what is missing are warnings. Damage or an end before the first row
// leaves nothing to show, and throws.
void Run(TDecoder& d) {
    png_uint_32 width = 1, height = 1;
    CheckClaimedSize(d, width, height);
    if (d.Size == 0) throw EError(kPngError, "the file ends before its pixels");
    if (!GuardedCreate(d, width, height)) {
        if (!d.Png) throw EError("not enough memory for the PNG decoder", "out of memory");
        ThrowLibpngError(d, {});
    }
    // The first chunk's warnings, kept apart: they explain its error.
    TWarnings first;
    TWarnings* const callers = d.State.Warnings;
    d.State.Warnings = &first;
    bool ended = false, broken = false;
    while (!d.Done && !(d.InfoOnly && d.HaveInfo)) {
        const bool processed = GuardedProcess(d);
        if (d.State.Warnings == &first && (d.HaveInfo || !processed)) {
            if (!processed && !d.HaveInfo) ThrowLibpngError(d, first.empty() ? std::string() : first.back());
            for (std::string& w : first) AddWarning(callers, std::move(w));
            d.State.Warnings = callers;
        }
        if (!processed) {
            if (d.State.Failure || d.InfoOnly || d.LastRow < 0) ThrowLibpngError(d, {});
            AddWarning(callers, d.State.Message);
            broken = true;
            break;
        }
        if (d.Done || (d.InfoOnly && d.HaveInfo)) break;
        if (!d.Refill()) {
            ended = true;
            break;
        }
    }
    d.State.Warnings = callers;
    if (!d.HaveInfo) throw EError(kPngError, "the file ends before its pixels");
    if (d.InfoOnly) return;
    if (d.Complete()) {
        if (ended) AddWarning(callers, "Premature end of PNG file: it ends after the pixels, before its end");
        return;
    }
    if (d.LastRow < 0)
        throw EError(kPngError, ended                         ? "the file ends before its pixels"
                                : d.State.LastWarning.empty() ? "the file holds no pixel data"
                                                              : d.State.LastWarning);
    AddWarning(callers,
               (ended && !broken ? "Premature end of PNG file: " : "PNG pixel data end early: ") + Shortfall(d));
}

// The bits of a row past the width, and the padding after it, cleared, as
// every reader leaves them.
void ClearPadding(TBitmap& bitmap) {
    const size_t used = UsedRowBytes(bitmap.Width(), bitmap.BitsPerPixel());
    const uint64_t bits = uint64_t(bitmap.Width()) * uint64_t(bitmap.BitsPerPixel());
    const uint8_t lastMask = bits % 8 ? uint8_t(0xFF << (8 - bits % 8)) : 0xFF;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        row[used - 1] &= lastMask;
        std::memset(row + used, 0, bitmap.Stride() - used);
    }
}

TBitmap Decode(TDecoder& d) {
    Run(d);
    if (d.Passes > 1 && d.Plan.Widen2)
        for (int32_t y = 0; y < int32_t(d.Plan.Height); ++y)
            d.Widen.Row(d.Target(y), d.Bitmap.ScanLine(y), int32_t(d.Plan.Width));
    ClearPadding(d.Bitmap);
    return std::move(d.Bitmap);
}

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

constexpr size_t kOutputBlock = size_t(64) << 10;

struct TEncoder {
    TCallState State;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TByteSink* Sink;
    std::vector<uint8_t> Block;
    size_t Used = 0;

    explicit TEncoder(TByteSink& sink) : Sink(&sink), Block(kOutputBlock) {}
    ~TEncoder() {
        if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
    }
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    // False when the sink failed; its error is kept.
    bool Flush() {
        if (Used == 0) return true;
        try {
            Sink->Write(Block.data(), Used);
        } catch (...) {
            State.Failure = std::current_exception();
            return false;
        }
        Used = 0;
        return true;
    }

    [[noreturn]] void Throw() const {
        if (State.Failure) std::rethrow_exception(State.Failure);
        throw EError(kPngError, State.Message);
    }
};

// libpng hands over a chunk's header, data and checksum separately; they go
// to the sink a block at a time.
void WriteBytes(png_structp png, png_bytep data, size_t size) {
    auto* e = static_cast<TEncoder*>(png_get_io_ptr(png));
    while (size > 0) {
        if (e->Used == e->Block.size() && !e->Flush()) png_error(png, "the output could not be written");
        const size_t step = std::min(size, e->Block.size() - e->Used);
        std::memcpy(e->Block.data() + e->Used, data, step);
        e->Used += step;
        data += step;
        size -= step;
    }
}

void FlushNothing(png_structp) {}

// How a picture goes into a file.
struct TWritePlan {
    int ColorType = PNG_COLOR_TYPE_RGB;
    int Depth = 8;
    std::vector<png_color> Palette;
    bool Bgr = false;          // rows of B, G, R (and A)
    bool StripFourth = false;  // rows of 4 bytes a pixel, the fourth dropped
    int Filters = PNG_FILTER_UP;
};

// The depth d (1, 2, 4 or 8) whose 2^d grey levels, in order, the palette
// is; 0 when it is none.
int GreyDepthOf(const std::vector<TColor>& palette) {
    for (int d : {1, 2, 4, 8}) {
        if (palette.size() != size_t(1) << d) continue;
        return palette == GreyLevels(1 << d) ? d : 0;
    }
    return 0;
}

// Turns a source's rows into rows libpng takes: as they are when they can
// be, or converted to the file's samples.
class TPngRows {
public:
    TPngRows(const TRowSource& source, int level)
        : source_(source), bits_(source.Format.BitsPerPixel), probe_(source.Format) {
        const TPixelFormat& f = source.Format;
        const int32_t width = source.Size.Width;
        const int greyDepth = f.HasPalette() ? GreyDepthOf(f.Palette) : 0;
        if (greyDepth > 0) {
            // Grey of the levels' own depth, the index its sample: 2-bit
            // grey comes back as it came. A narrower depth than the
            // picture's takes an index past the palette, which shows black,
            // as 0.
            plan_.ColorType = PNG_COLOR_TYPE_GRAY;
            plan_.Depth = greyDepth;
            narrow_ = greyDepth < bits_;
        } else if (f.HasPalette()) {
            plan_.ColorType = PNG_COLOR_TYPE_PALETTE;
            plan_.Depth = bits_;
            // A palette picture without entries shows black, as one black entry.
            const std::vector<TColor> palette = f.Palette.empty() ? std::vector<TColor>{clBlack} : f.Palette;
            for (const TColor c : palette) plan_.Palette.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
        } else if (bits_ == 24 || (bits_ == 32 && f.Masks.IsNone())) {
            plan_.ColorType = bits_ == 32 && f.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
            plan_.Bgr = true;
            plan_.StripFourth = bits_ == 32 && !f.Alpha;
        } else {
            convert_ = true;  // 16 bits, or 32 with masks: R, G, B of the colours
            if (bits_ == 16) {
                colours_.resize(size_t(1) << 16);
                for (size_t raw = 0; raw < colours_.size(); ++raw) colours_[raw] = probe_.RawToColor(uint32_t(raw));
            }
        }
        const bool small = plan_.ColorType == PNG_COLOR_TYPE_PALETTE || plan_.Depth < 8;
        plan_.Filters = small || level == 0 ? PNG_FILTER_NONE : level <= 5 ? PNG_FILTER_UP : PNG_ALL_FILTERS;

        used_ = UsedRowBytes(width, bits_);
        const uint64_t rowBits = uint64_t(width) * uint64_t(bits_);
        lastMask_ = rowBits % 8 ? uint8_t(0xFF << (8 - rowBits % 8)) : 0xFF;
        gathered_.resize(used_);
        if (convert_) converted_.resize(size_t(width) * 3);
        if (narrow_) converted_.resize(UsedRowBytes(width, plan_.Depth));
    }

    const TWritePlan& Plan() const { return plan_; }

    // Row y, valid until the next call.
    png_bytep Row(int32_t y) {
        pieces_.clear();
        source_.Row(y, pieces_);
        const uint8_t* row = nullptr;
        if (pieces_.size() == 1 && pieces_[0].size() == used_ && lastMask_ == 0xFF) {
            row = pieces_[0].data();
        } else {
            CopyRowPieces(pieces_, gathered_.data(), used_);
            gathered_[used_ - 1] &= lastMask_;  // bits past the width, the same in every file
            row = gathered_.data();
        }
        if (narrow_) return Narrow(row);
        if (!convert_) return const_cast<png_bytep>(row);
        DispatchBits(bits_, [&](auto b) {
            using Pixels = TPixelRow<decltype(b)::value>;
            uint8_t* to = converted_.data();
            for (int32_t x = 0; x < source_.Size.Width; ++x, to += 3) {
                const uint32_t raw = Pixels::Get(row, x);
                const TColor c = colours_.empty() ? probe_.RawToColor(raw) : colours_[raw];
                to[0] = RedOf(c);
                to[1] = GreenOf(c);
                to[2] = BlueOf(c);
            }
        });
        return converted_.data();
    }

private:
    // Indices of a wider row packed at the grey depth, MSB first.
    png_bytep Narrow(const uint8_t* row) {
        const int depth = plan_.Depth;
        const uint32_t levels = uint32_t(1) << depth;
        std::fill(converted_.begin(), converted_.end(), uint8_t(0));
        DispatchBits(bits_, [&](auto b) {
            using Pixels = TPixelRow<decltype(b)::value>;
            for (int32_t x = 0; x < source_.Size.Width; ++x) {
                const uint32_t v = Pixels::Get(row, x);
                const size_t bit = size_t(x) * size_t(depth);
                converted_[bit / 8] |= uint8_t((v < levels ? v : 0) << (8 - depth - int(bit % 8)));
            }
        });
        return converted_.data();
    }

    const TRowSource& source_;
    int bits_;
    TBitmap probe_;  // the source's format, for its colours
    TWritePlan plan_;
    bool convert_ = false, narrow_ = false;
    size_t used_ = 0;
    uint8_t lastMask_ = 0xFF;
    std::vector<TColor> colours_;  // 16-bit raw value -> colour
    TRowPieces pieces_;
    std::vector<uint8_t> gathered_, converted_;
};

bool GuardedStartWrite(TEncoder& e, png_uint_32 width, png_uint_32 height, const TWritePlan& plan, int level) {
    e.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.State, OnError, OnWarning);
    if (!e.Png) return false;
    if (setjmp(png_jmpbuf(e.Png))) return false;
    e.Info = png_create_info_struct(e.Png);
    if (!e.Info) png_error(e.Png, "out of memory");
    png_set_write_fn(e.Png, &e, WriteBytes, FlushNothing);
    // Any picture a bitmap holds fits PNG's own limits; not libpng's
    // default of a million a side.
    png_set_user_limits(e.Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Indices past a short palette show black, in this picture and in
    // readers; they are written as they are, not refused.
    png_set_check_for_invalid_index(e.Png, 0);
    png_set_IHDR(e.Png, e.Info, width, height, plan.Depth, plan.ColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!plan.Palette.empty()) png_set_PLTE(e.Png, e.Info, plan.Palette.data(), int(plan.Palette.size()));
    png_set_compression_level(e.Png, level);
    png_set_filter(e.Png, PNG_FILTER_TYPE_BASE, plan.Filters);
    png_write_info(e.Png, e.Info);
    if (plan.Bgr) png_set_bgr(e.Png);
    if (plan.StripFourth) png_set_filler(e.Png, 0, PNG_FILLER_AFTER);
    return true;
}

bool GuardedWriteRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool GuardedWriteEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

TByteReader MemoryReader(std::span<const uint8_t> data) {
    return [data](uint64_t offset, std::span<uint8_t> buffer) -> size_t {
        if (offset >= data.size()) return 0;
        const size_t n = std::min<size_t>(buffer.size(), data.size() - size_t(offset));
        std::memcpy(buffer.data(), data.data() + offset, n);
        return n;
    };
}

}  // namespace

bool IsPngSignature(std::span<const uint8_t> head) {
    return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

TBitmap DecodePng(std::span<const uint8_t> data, const TDecodeLimits& limits, TWarnings* warnings) {
    return DecodePng(MemoryReader(data), limits, warnings);
}

TBitmap DecodePng(const TByteReader& read, const TDecodeLimits& limits, TWarnings* warnings) {
    TDecoder d(read, limits, warnings);
    return Decode(d);
}

TPngInfo ReadPngInfo(const TByteReader& read, const TDecodeLimits& limits) {
    TDecoder d(read, limits, nullptr);
    d.InfoOnly = true;
    Run(d);
    return {{int32_t(d.Plan.Width), int32_t(d.Plan.Height)}, std::move(d.Plan.Format)};
}

void EncodePng(const TRowSource& source, TByteSink& sink, int level) {
    if (source.Empty()) return;
    level = std::clamp(level, kPngMinLevel, kPngMaxLevel);
    TPngRows rows(source, level);
    TEncoder e(sink);
    if (!GuardedStartWrite(e, png_uint_32(source.Size.Width), png_uint_32(source.Size.Height), rows.Plan(), level)) {
        if (!e.Png) throw EError("not enough memory to compress the PNG picture");
        e.Throw();
    }
    for (int32_t y = 0; y < source.Size.Height; ++y)
        if (!GuardedWriteRow(e.Png, rows.Row(y))) e.Throw();
    if (!GuardedWriteEnd(e.Png, e.Info) || !e.Flush()) e.Throw();
}

std::vector<uint8_t> EncodePng(const TBitmap& bitmap, int level) {
    TMemorySink sink;
    try {
        EncodePng(RowsOf(bitmap), sink, level);
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory to compress the PNG picture");
    }
    return std::move(sink.Bytes);
}

}  // namespace tilora
