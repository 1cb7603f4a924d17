#pragma once
// A JPEG's own blocks of DCT coefficients, moved, mirrored and turned whole
// and written out again without a pixel being decoded: nothing is quantised
// a second time, and moves undone give back the file's coefficients.
//
// Reading: Open reads the header and says the frame; ReadBlocks then reads
// every block into memory under the same limits, refusals and warnings as
// decoding the file (JpegCodec.h), the same errors too. A progressive file
// takes 2 bytes a sample (3 bytes a pixel at 4:2:0, 6 at 4:4:4), as libjpeg
// keeps it; a sequential one each block's rows up to its last nonzero one,
// half to three quarters of that for a photograph.
//
// Writing: a sequential JPEG with the frame's size, sampling, component
// numbers and quantisation tables, standard Huffman tables, no restart
// markers, the JFIF (or, for RGB, Adobe) marker the colour space calls for,
// and the file's ICC profile; no other marker of the file (EXIF holds a
// thumbnail of the picture as it was). Each move's rectangle shows the
// blocks of its source rectangle, mirrored and turned as it says; every
// block no move covers stays. A turn (a transposed tile) on a component whose
// quantisation table is not symmetric writes, for that table, the largest
// symmetric table that divides it both ways, with each coefficient of the
// component scaled to match: the same values, in larger numbers.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/ByteReader.h"
#include "picture/ByteSink.h"
#include "picture/Color.h"
#include "picture/DecodeLimits.h"
#include "picture/Orientation.h"
#include "picture/Warnings.h"

namespace tilora {

struct TJpegFrame {
    TSize Size;
    // The step of the block grid in pixels: the least that holds whole
    // blocks of every component (8 x 8 for gray and 4:4:4, 16 x 16 at
    // 4:2:0, 16 x 8 at 4:2:2, 8 x 16 at 4:4:0). {0, 0} when the sampling
    // gives none (blocks of a fraction of a pixel).
    TSize Grain;
    int Components = 0;
    bool Progressive = false;
    // Every component's blocks cover a square of pixels, so a square tile
    // of whole blocks can be turned (not at 4:2:2 or 4:4:0).
    bool SquareBlocks = false;
};

// Pixel (x, y) of To shows pixel Orientation.Map(x, y) of the rectangle of
// To's size at (FromLeft, FromTop).
struct TBlockMove {
    TRect To;
    int32_t FromLeft = 0, FromTop = 0;
    TOrientation Orientation;
};

// Why the moves cannot be made as block moves on this frame, or empty when
// they can: every rectangle inside the picture with its edges on the grain
// (a right or bottom edge may instead be the picture's, for both rectangles
// of an upright move), turns on square rectangles of square blocks only,
// no two destinations overlapping.
std::string BlockMoveRefusal(const TJpegFrame& frame, const std::vector<TBlockMove>& moves);

// One component's blocks as the file holds them, for reading the picture
// another way than the decoder does: its blocks across and down (the
// component's own, without the padding of whole MCUs), the picture's pixels
// one of its samples covers each way, its quantisation table and the
// quantised coefficients, 64 a block in natural order (v * 8 + u), the
// blocks row by row.
struct TJpegComponentBlocks {
    int32_t Width = 0, Height = 0;
    int32_t SampleWidth = 1, SampleHeight = 1;
    std::array<uint16_t, 64> Quantisation{};
    std::vector<int16_t> Coefficients;
};

// How a write goes about it.
struct TJpegWriteOptions {
    // Threads the writing may use: with 2, a picture of SplitPixels or more
    // is encoded in two parts side by side, joined at a restart marker (the
    // file then has one, or a few on a picture too wide for one), where
    // the process may run on two cores.
    int Threads = 2;
    int64_t SplitPixels = int64_t(4) << 20;
};

class TJpegBlocks {
public:
    // The header of a file in memory, which must outlive this object, or
    // read through `read`. Throws EError as the decoder does; `warnings`,
    // when given, must live until ReadBlocks has returned.
    static TJpegBlocks Open(std::span<const uint8_t> data, const TDecodeLimits& limits = {},
                            TWarnings* warnings = nullptr);
    static TJpegBlocks Open(TByteReader read, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);

    TJpegBlocks(TJpegBlocks&&) noexcept;
    TJpegBlocks& operator=(TJpegBlocks&&) noexcept;
    ~TJpegBlocks();

    const TJpegFrame& Frame() const;

    // Reads every block, once; a file cut short gives its missing blocks as
    // zeros (flat gray), with the decoder's warning.
    void ReadBlocks();

    // The moved picture into `sink`, after ReadBlocks. Throws
    // std::invalid_argument for moves BlockMoveRefusal refuses, EError when
    // a coefficient is beyond what a baseline file can hold (a damaged file,
    // or one scaled for a turn past that), and passes on what the sink
    // throws.
    void Write(const std::vector<TBlockMove>& moves, TByteSink& sink, const TJpegWriteOptions& options = {}) const;

    // Every component's blocks (brightness first, then the blue and red
    // differences), after ReadBlocks; empty for a file whose samples are not
    // brightness or YCbCr, whose samples cover more than two pixels either
    // way, or that lacks a component's table: what the decoder alone reads.
    std::vector<TJpegComponentBlocks> Components() const;

private:
    struct TImpl;
    explicit TJpegBlocks(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

}  // namespace tilora
