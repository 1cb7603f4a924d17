#include "picture/JpegBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "picture/JpegLibrary.h"
#include "picture/PixelMemory.h"

namespace tilora {

namespace {

using jpeglib::TCompressor;
using jpeglib::TDecompressor;
using jpeglib::TErrorManager;

constexpr int kCoefficients = DCTSIZE2;

// ---------------------------------------------------------------------------
// Blocks shown mirrored and turned
//
// Coefficient (u, v) of a block weighs a cosine of frequency u across and v
// down. Mirroring the block left to right leaves the even cosines across as
// they are and turns the odd ones over, so it negates the coefficients of
// odd u; top to bottom, those of odd v; exchanging x and y exchanges u and v.
// The blocks hold their coefficients in natural order, v * 8 + u.
// ---------------------------------------------------------------------------

struct TBlockTransform {
    std::array<uint8_t, kCoefficients> From;  // out[i] = Sign[i] * in[From[i]]
    std::array<int8_t, kCoefficients> Sign;
};

constexpr TBlockTransform MakeTransform(TOrientation o) {
    TBlockTransform t{};
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
            // The block as shown takes (u, v) from the mirrored block's
            // (v, u) when it transposes.
            const int su = o.Transpose ? v : u, sv = o.Transpose ? u : v;
            const bool negate = (o.MirrorX && su % 2 == 1) != (o.MirrorY && sv % 2 == 1);
            const auto at = size_t(v) * DCTSIZE + size_t(u);
            t.From[at] = uint8_t(sv * DCTSIZE + su);
            t.Sign[at] = negate ? -1 : 1;
        }
    return t;
}

constexpr std::array<TBlockTransform, 8> kTransforms = [] {
    std::array<TBlockTransform, 8> all{};
    for (int i = 0; i < 8; ++i) all[size_t(i)] = MakeTransform(TOrientation::FromIndex(i));
    return all;
}();

// What a baseline file can hold: a DC within 11 bits (so that the difference
// of two fits the largest DC category) and ACs within 10 bits. Larger values
// come only from damaged or hand-made files; the Huffman encoder would write
// them as garbage, so they stop the write.
constexpr int32_t kLowestDc = -1024, kHighestDc = 1023, kLargestAc = 1023;

// How far each coefficient may lie above its lowest value, and that value:
// one unsigned comparison a coefficient, which the compiler makes wide.
struct TCoefficientRange {
    std::array<int16_t, kCoefficients> Low{};
    std::array<uint16_t, kCoefficients> Span{};
};

constexpr TCoefficientRange kRange = [] {
    TCoefficientRange r;
    for (int i = 0; i < kCoefficients; ++i) {
        r.Low[size_t(i)] = int16_t(i == 0 ? kLowestDc : -kLargestAc);
        r.Span[size_t(i)] = uint16_t(i == 0 ? kHighestDc - kLowestDc : 2 * kLargestAc);
    }
    return r;
}();

// ---------------------------------------------------------------------------
// The read blocks
//
// A progressive file's blocks stay in libjpeg's own arrays, where its scans
// add to them. A sequential file's blocks are each decoded once, so they are
// packed as they come: the decoder fills a band of one iMCU row of our own,
// and when it moves on, each block of the band is kept as its rows of
// coefficients up to the last that is not all zeros. A photograph's high
// frequencies are mostly zeros, so the picture takes half to three
// quarters of the memory, none of it faulted in and cleared for nothing,
// and a block is unpacked with two copies.
// ---------------------------------------------------------------------------

// Packs one block at `out` (a count of rows, then the rows); returns the
// bytes it took. `bad` becomes nonzero for a coefficient beyond what the
// file can hold. Both ways copy every row, without a branch on the count;
// the rows past it are written over by the next block, or are read but
// zeroed, so the packing keeps a block's room spare at its end.
size_t PackBlock(const JCOEF* c, uint8_t* out, uint16_t& bad) {
    uint64_t words[2 * DCTSIZE];
    std::memcpy(words, c, sizeof words);
    int rows = 0;
    for (int r = 0; r < DCTSIZE; ++r) {
        for (int i = r * DCTSIZE; i < (r + 1) * DCTSIZE; ++i)
            bad |= uint16_t(uint16_t(c[i] - kRange.Low[size_t(i)]) > kRange.Span[size_t(i)]);
        rows = (words[2 * size_t(r)] | words[2 * size_t(r) + 1]) != 0 ? r + 1 : rows;
    }
    out[0] = uint8_t(rows);
    std::memcpy(out + 1, c, sizeof(JBLOCK));
    return 1 + size_t(rows) * DCTSIZE * sizeof(JCOEF);
}

void UnpackBlock(const uint8_t* in, JCOEF* out) {
    const uint64_t rows = in[0];
    uint64_t words[2 * DCTSIZE];
    std::memcpy(words, in + 1, sizeof words);
    for (uint64_t r = 0; r < DCTSIZE; ++r) {
        const uint64_t keep = uint64_t(0) - uint64_t(r < rows);
        words[2 * r] &= keep;
        words[2 * r + 1] &= keep;
    }
    std::memcpy(out, words, sizeof words);
}

// One component's read blocks: libjpeg's rows, or our packed ones, one
// after the other in memory reserved for the most they can take (only what
// they take is ever touched), each at its Start. A row never reached holds
// zeros, as libjpeg's would.
struct TReadComponent {
    int32_t Width = 0, Height = 0;  // blocks
    std::vector<JBLOCKROW> Whole;
    TPixelMemory Packed;
    std::vector<uint32_t> Starts;  // Width a row; kUnreached for a row never packed
    static constexpr uint32_t kUnreached = ~uint32_t(0);

    const uint32_t* StartsOf(int32_t y) const { return Starts.data() + size_t(y) * size_t(Width); }
    void Get(int32_t y, int32_t x, JCOEF* out) const {
        if (!Whole.empty()) {
            std::memcpy(out, Whole[size_t(y)][x], sizeof(JBLOCK));
            return;
        }
        const uint32_t start = StartsOf(y)[x];
        if (start == kUnreached) std::memset(out, 0, sizeof(JBLOCK));
        else UnpackBlock(Packed.get() + start, out);
    }
};

// What the decompressor's memory manager is given for a sequential file:
// the "arrays" it asks for are our components, and the rows it reaches are
// bands of our own, packed when it moves on.
struct TPackingStore {
    jpeg_memory_mgr Library;  // its own methods, for what is not ours
    std::array<TReadComponent, MAX_COMPONENTS>* Components = nullptr;
    int Count = 0;  // components asked for so far
    int Expected = 0;
    struct TBand {
        std::vector<JCOEF> Coefficients;
        std::vector<JBLOCKROW> Rows;
        JDIMENSION Start = 0, Count = 0;
        bool Open = false;
    };
    std::array<TBand, MAX_COMPONENTS> Bands;
    std::array<size_t, MAX_COMPONENTS> Used{};  // bytes of each component's packing taken
    int64_t Bytes = 0, MaxBytes = 0;
    bool OutOfMemory = false;
    bool OutOfRange = false;
    bool Again = false;  // a row of blocks reached a second time (a component in two scans)
};

TPackingStore* StoreOf(j_common_ptr cinfo) { return static_cast<TPackingStore*>(cinfo->client_data); }

int ComponentOf(TPackingStore& store, jvirt_barray_ptr array) {
    for (int c = 0; c < store.Count; ++c)
        if (reinterpret_cast<jvirt_barray_ptr>(&(*store.Components)[size_t(c)]) == array) return c;
    return -1;
}

// Packs the band's rows that lie in the picture; false when the limits
// were passed.
bool PackBand(TPackingStore& store, int c) {
    TPackingStore::TBand& band = store.Bands[size_t(c)];
    if (!band.Open) return true;
    band.Open = false;
    TReadComponent& comp = (*store.Components)[size_t(c)];
    size_t used = store.Used[size_t(c)];
    uint16_t bad = 0;
    for (JDIMENSION i = 0; i < band.Count; ++i) {
        const int32_t y = int32_t(band.Start + i);
        if (y >= comp.Height) break;
        uint32_t* starts = comp.Starts.data() + size_t(y) * size_t(comp.Width);
        const JBLOCKROW row = band.Rows[i];
        uint8_t* packed = comp.Packed.get();
        for (int32_t x = 0; x < comp.Width; ++x) {
            starts[x] = uint32_t(used);
            used += PackBlock(row[x], packed + used, bad);
        }
    }
    store.OutOfRange = store.OutOfRange || bad != 0;
    store.Bytes += int64_t(used - store.Used[size_t(c)]);
    store.Used[size_t(c)] = used;
    if (store.Bytes > store.MaxBytes) {
        store.OutOfMemory = true;
        return false;
    }
    return true;
}

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows,
                               JDIMENSION maxAccess) {
    TPackingStore& store = *StoreOf(cinfo);
    if (store.Count >= store.Expected)
        return store.Library.request_virt_barray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
    const int c = store.Count++;
    const jpeg_component_info& info = reinterpret_cast<j_decompress_ptr>(cinfo)->comp_info[c];
    TReadComponent& comp = (*store.Components)[size_t(c)];
    comp.Width = int32_t(info.width_in_blocks);
    comp.Height = int32_t(info.height_in_blocks);
    TPackingStore::TBand& band = store.Bands[size_t(c)];
    try {
        // The most a packing takes: a count and every row of each block, and
        // a block's room spare (PackBlock).
        const uint64_t most = (uint64_t(comp.Width) * uint64_t(comp.Height) + 1) * (1 + sizeof(JBLOCK));
        if (most >= TReadComponent::kUnreached) throw std::bad_alloc();
        comp.Packed = AllocatePixelMemory(size_t(most));
        comp.Starts.assign(size_t(comp.Width) * size_t(comp.Height), TReadComponent::kUnreached);
        band.Coefficients.assign(size_t(blocksPerRow) * maxAccess * kCoefficients, 0);
        band.Rows.resize(maxAccess);
        for (JDIMENSION r = 0; r < maxAccess; ++r)
            band.Rows[r] =
                reinterpret_cast<JBLOCKROW>(band.Coefficients.data() + size_t(r) * blocksPerRow * kCoefficients);
    } catch (const std::bad_alloc&) {
        store.OutOfMemory = true;
    }
    // Out of the handler before the library's jump.
    if (store.OutOfMemory) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    return reinterpret_cast<jvirt_barray_ptr>(&comp);
}

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                         boolean writable) {
    TPackingStore& store = *StoreOf(cinfo);
    const int c = ComponentOf(store, array);
    if (c < 0) return store.Library.access_virt_barray(cinfo, array, start, count, writable);
    TPackingStore::TBand& band = store.Bands[size_t(c)];
    if (count > band.Rows.size()) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    // The same band again (a source that suspends asks so): as it was.
    if (band.Open && band.Start == start && band.Count == count) return band.Rows.data();
    if (!PackBand(store, c)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    // A sequential file's component comes in one scan, each row once; a
    // damaged one that brings it again is refused (its packing has room
    // for each row once).
    const TReadComponent& comp = (*store.Components)[size_t(c)];
    if (int64_t(start) < comp.Height && comp.StartsOf(int32_t(start))[0] != TReadComponent::kUnreached) {
        store.Again = true;
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    }
    // The decoder writes only nonzero coefficients.
    std::memset(band.Coefficients.data(), 0, band.Coefficients.size() * sizeof(JCOEF));
    band.Start = start;
    band.Count = count;
    band.Open = true;
    return band.Rows.data();
}

// ---------------------------------------------------------------------------
// The plan: where every destination block comes from
// ---------------------------------------------------------------------------

// Count blocks of a destination block row from DestX on: block k is source
// block (SrcRow + k * StepRow, SrcCol + k * StepCol), shown as Orientation.
struct TSegment {
    int32_t DestX, Count;
    int32_t SrcRow, SrcCol;
    int32_t StepRow, StepCol;
    uint8_t Orientation;  // TOrientation::Index()
};

struct TComponentPlan {
    int32_t WidthInBlocks = 0, HeightInBlocks = 0;
    int32_t BlockWidth = 0, BlockHeight = 0;  // pixels one block covers
    int VSamp = 1;                            // block rows per iMCU row
    std::vector<std::vector<TSegment>> Rows;  // per destination block row, in order across
    const TReadComponent* Source = nullptr;   // the read blocks
    // Each coefficient times Scale (natural order) when the component's
    // table was replaced for a turn.
    bool Scaled = false;
    std::array<int32_t, kCoefficients> Scale{};
};

struct TWritePlan {
    std::vector<TComponentPlan> Components;
    // Replacement tables by slot, for turns; empty slots stay the file's.
    std::array<std::vector<uint16_t>, NUM_QUANT_TBLS> Tables;
};

// A pixel edge in blocks of a component: edges on the grain divide
// exactly; the picture's edge is the component's last block.
int32_t BlockEdge(int32_t pixel, int32_t limit, int32_t blockSize, int32_t blocks) {
    return pixel == limit ? blocks : pixel / blockSize;
}

void AddMove(TComponentPlan& c, const TBlockMove& m, TSize size) {
    const int32_t bx0 = m.To.Left / c.BlockWidth, by0 = m.To.Top / c.BlockHeight;
    const int32_t bx1 = BlockEdge(m.To.Right, size.Width, c.BlockWidth, c.WidthInBlocks);
    const int32_t by1 = BlockEdge(m.To.Bottom, size.Height, c.BlockHeight, c.HeightInBlocks);
    const int32_t sx0 = m.FromLeft / c.BlockWidth, sy0 = m.FromTop / c.BlockHeight;
    const int32_t nx = bx1 - bx0, ny = by1 - by0;
    if (nx <= 0 || ny <= 0) return;
    const TOrientation o = m.Orientation;
    for (int32_t j = 0; j < ny; ++j) {
        TSegment s{bx0, nx, 0, 0, 0, 0, uint8_t(o.Index())};
        if (o.Transpose) {
            // Across the row, the source runs down its column j (the tile is square).
            s.SrcCol = sx0 + (o.MirrorX ? nx - 1 - j : j);
            s.SrcRow = sy0 + (o.MirrorY ? ny - 1 : 0);
            s.StepRow = o.MirrorY ? -1 : 1;
        } else {
            s.SrcRow = sy0 + (o.MirrorY ? ny - 1 - j : j);
            s.SrcCol = sx0 + (o.MirrorX ? nx - 1 : 0);
            s.StepCol = o.MirrorX ? -1 : 1;
        }
        c.Rows[size_t(by0) + size_t(j)].push_back(s);
    }
}

// Sorts each row's segments across and fills the gaps with the blocks that
// stay; false when two destinations overlap.
bool CompleteRows(TComponentPlan& c) {
    for (int32_t y = 0; y < c.HeightInBlocks; ++y) {
        std::vector<TSegment>& row = c.Rows[size_t(y)];
        std::sort(row.begin(), row.end(), [](const TSegment& a, const TSegment& b) { return a.DestX < b.DestX; });
        std::vector<TSegment> full;
        full.reserve(row.size() * 2 + 1);
        int32_t x = 0;
        for (const TSegment& s : row) {
            if (s.DestX < x) return false;
            if (s.DestX > x) full.push_back({x, s.DestX - x, y, x, 0, 1, 0});
            full.push_back(s);
            x = s.DestX + s.Count;
        }
        if (x < c.WidthInBlocks) full.push_back({x, c.WidthInBlocks - x, y, x, 0, 1, 0});
        row = std::move(full);
    }
    return true;
}

// The largest symmetric table that divides `table` both ways. A step of 0
// (a damaged table) takes its partner's, or 1 where both are 0: the values
// it stood for are all 0, and stay so.
std::vector<uint16_t> SymmetricDivisor(const JQUANT_TBL& table) {
    std::vector<uint16_t> out(kCoefficients);
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u)
            out[size_t(v) * DCTSIZE + size_t(u)] = uint16_t(
                std::max(1, std::gcd(int(table.quantval[v * DCTSIZE + u]), int(table.quantval[u * DCTSIZE + v]))));
    return out;
}

bool IsSymmetric(const JQUANT_TBL& table) {
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < v; ++u)
            if (table.quantval[v * DCTSIZE + u] != table.quantval[u * DCTSIZE + v]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The encoder's side
//
// jpeg_write_coefficients reads its blocks through the memory manager's
// access_virt_barray, an iMCU row at a time. The compressor's memory
// manager is given our own access function, and the "arrays" it is handed
// are our rows of one component: each iMCU row is put together from the
// read blocks as the encoder asks for it, so no second copy of the picture
// is ever made.
// ---------------------------------------------------------------------------

// The rows one encoder is handed, for one component.
struct TRowBuffer {
    const TComponentPlan* Plan = nullptr;
    int32_t FirstRow = 0;  // the destination block row the encoder's row 0 is
    std::vector<JCOEF> Coefficients;
    std::vector<JBLOCKROW> Rows;
};

// Passes the bytes on until told to hold them back.
class THoldingSink final : public TByteSink {
public:
    explicit THoldingSink(TByteSink& sink) : sink_(sink) {}
    void Write(const uint8_t* data, size_t size) override {
        if (Holding) Held.insert(Held.end(), data, data + size);
        else sink_.Write(data, size);
    }
    void Expect(size_t size) override { sink_.Expect(size); }

    bool Holding = false;
    std::vector<uint8_t> Held;

private:
    TByteSink& sink_;
};

struct TEncoderRows {
    std::vector<TRowBuffer> Components;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> Arrays{};
    bool OutOfRange = false;
    // The upper part of a split picture: from iMCU row HoldFrom on the rows
    // are zeros and the bytes are held back; at StopAt the encoder is
    // stopped (Stopped) before it asks for more.
    int32_t HoldFrom = -1, StopAt = -1;
    THoldingSink* Hold = nullptr;
    bool Stopped = false;
};

// A segment's blocks into `out`; false when a coefficient is beyond what the
// file can hold. The read blocks were checked as they were read; a
// component written with a replaced table has each coefficient scaled by
// its own position's factor before it moves, and checked before it is
// narrowed again.
bool CopyBlocks(const TComponentPlan& plan, const TSegment& s, JBLOCKROW out) {
    const TReadComponent& source = *plan.Source;
    if (s.Orientation == 0 && !plan.Scaled) {
        if (!source.Whole.empty()) {
            std::memcpy(out[s.DestX], source.Whole[size_t(s.SrcRow)][s.SrcCol], size_t(s.Count) * sizeof(JBLOCK));
        } else if (const uint32_t* starts = source.StartsOf(s.SrcRow) + s.SrcCol;
                   starts[0] == TReadComponent::kUnreached) {
            std::memset(out[s.DestX], 0, size_t(s.Count) * sizeof(JBLOCK));
        } else {
            // The segment's blocks lie one after the other: the next ones
            // are asked for while these are unpacked.
            const uint8_t* packed = source.Packed.get();
            const uint8_t* end = packed + (starts[s.Count - 1] + 1 + sizeof(JBLOCK));
            for (int32_t k = 0; k < s.Count; ++k) {
                const uint8_t* block = packed + starts[k];
                if (block + 512 < end) __builtin_prefetch(block + 512);
                UnpackBlock(block, out[s.DestX + k]);
            }
        }
        return true;
    }
    const TBlockTransform& t = kTransforms[s.Orientation];
    bool bad = false;
    JBLOCK in;
    for (int32_t k = 0; k < s.Count; ++k) {
        source.Get(s.SrcRow + k * s.StepRow, s.SrcCol + k * s.StepCol, in);
        JCOEF* o = out[s.DestX + k];
        for (int i = 0; i < kCoefficients; ++i) {
            const size_t from = t.From[size_t(i)];
            const int32_t v = t.Sign[size_t(i)] * int32_t(in[from]) * (plan.Scaled ? plan.Scale[from] : 1);
            bad |= uint32_t(v - kRange.Low[size_t(i)]) > kRange.Span[size_t(i)];
            o[i] = JCOEF(v);
        }
    }
    return !bad;
}

JBLOCKARRAY AccessRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean) {
    auto* encoder = static_cast<TEncoderRows*>(cinfo->client_data);
    auto* buffer = reinterpret_cast<TRowBuffer*>(array);
    if (count > buffer->Rows.size()) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    const TComponentPlan& plan = *buffer->Plan;
    if (encoder->StopAt >= 0) {
        const int32_t iMcuRow = int32_t(start) / plan.VSamp;
        if (iMcuRow >= encoder->StopAt) {
            encoder->Stopped = true;
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        }
        if (iMcuRow >= encoder->HoldFrom) {
            // Only this row's restart marker is wanted, which comes with its first MCU.
            encoder->Hold->Holding = true;
            for (JDIMENSION i = 0; i < count; ++i)
                std::memset(buffer->Rows[i], 0, size_t(plan.WidthInBlocks) * sizeof(JBLOCK));
            return buffer->Rows.data();
        }
    }
    for (JDIMENSION i = 0; i < count; ++i) {
        const int32_t y = buffer->FirstRow + int32_t(start + i);
        if (y >= plan.HeightInBlocks) break;  // below the picture: the encoder makes these up
        JBLOCKROW out = buffer->Rows[i];
        bool inRange = true;
        for (const TSegment& s : plan.Rows[size_t(y)]) inRange &= CopyBlocks(plan, s, out);
        if (!inRange) {
            encoder->OutOfRange = true;
            ERREXIT(cinfo, JERR_BAD_DCT_COEF);
        }
    }
    return buffer->Rows.data();
}

// Buffers of one iMCU row for each component, starting at `firstIMcuRow`.
void PrepareRows(TEncoderRows& rows, const TWritePlan& plan, int32_t firstIMcuRow) {
    rows.Components.resize(plan.Components.size());
    for (size_t c = 0; c < plan.Components.size(); ++c) {
        const TComponentPlan& p = plan.Components[c];
        TRowBuffer& b = rows.Components[c];
        b.Plan = &p;
        b.FirstRow = firstIMcuRow * p.VSamp;
        // Whole MCUs across: the encoder may ask up to the last one's edge.
        const size_t width = size_t(p.WidthInBlocks) + size_t(MAX_SAMP_FACTOR);
        b.Coefficients.assign(width * size_t(p.VSamp) * kCoefficients, 0);
        b.Rows.resize(size_t(p.VSamp));
        for (int r = 0; r < p.VSamp; ++r)
            b.Rows[size_t(r)] = reinterpret_cast<JBLOCKROW>(b.Coefficients.data() + size_t(r) * width * kCoefficients);
        rows.Arrays[c] = reinterpret_cast<jvirt_barray_ptr>(&b);
    }
}

bool IsIccProfile(const jpeg_saved_marker_ptr m) {
    static constexpr char kIcc[] = "ICC_PROFILE";  // with its terminating zero
    return m->marker == JPEG_APP0 + 2 && m->data_length >= sizeof kIcc && std::memcmp(m->data, kIcc, sizeof kIcc) == 0;
}

void KeepIccMarkers(j_decompress_ptr cinfo) { jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF); }

bool GuardedReadCoefficients(j_decompress_ptr cinfo, jvirt_barray_ptr** arrays) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    *arrays = jpeg_read_coefficients(cinfo);
    return true;
}

// The read blocks' rows. libjpeg here has no backing store, so the arrays
// are wholly in memory (a picture that does not fit fails to read instead)
// and their rows stay where they are once reached.
bool GuardedSourceRows(j_decompress_ptr cinfo, jvirt_barray_ptr array, int vSamp, int32_t rows,
                       std::vector<JBLOCKROW>& out) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    for (int32_t y = 0; y < rows; y += vSamp) {
        JBLOCKARRAY band = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                             JDIMENSION(y), JDIMENSION(vSamp), FALSE);
        for (int32_t i = 0; i < vSamp && y + i < rows; ++i) out[size_t(y) + size_t(i)] = band[i];
    }
    return true;
}

// What one encoder writes: the whole picture, or the rows below a split.
struct TPart {
    JDIMENSION Height = 0;         // the picture's rows it encodes, from its first
    unsigned RestartInterval = 0;  // MCUs; 0 for none
    bool Markers = true;           // the kept markers (only the file's first part)
};

// Sets up a compressor for the read frame, our rows in place of its arrays.
bool GuardedStartWrite(TCompressor& c, j_decompress_ptr source, const TWritePlan& plan, TEncoderRows& rows,
                       const TPart& part) {
    j_compress_ptr cinfo = &c.cinfo;
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_create_compress(cinfo);
    cinfo->dest = &c.dest.pub;
    jpeg_copy_critical_parameters(source, cinfo);
    for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (!plan.Tables[size_t(t)].empty() && cinfo->quant_tbl_ptrs[t])
            for (int i = 0; i < kCoefficients; ++i)
                cinfo->quant_tbl_ptrs[t]->quantval[i] = plan.Tables[size_t(t)][size_t(i)];
    cinfo->image_height = part.Height;
    cinfo->optimize_coding = FALSE;
    cinfo->restart_interval = part.RestartInterval;
    cinfo->client_data = &rows;
    cinfo->mem->access_virt_barray = AccessRows;
    jpeg_write_coefficients(cinfo, rows.Arrays.data());
    for (jpeg_saved_marker_ptr m = source->marker_list; m && part.Markers; m = m->next)
        if (IsIccProfile(m)) jpeg_write_marker(cinfo, m->marker, m->data, m->data_length);
    return true;
}

bool GuardedFinishCompress(j_compress_ptr cinfo) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    jpeg_finish_compress(cinfo);
    return true;
}

[[noreturn]] void ThrowWriteError(const TCompressor& c, const TEncoderRows& rows) {
    if (rows.OutOfRange)
        throw EError("JPEG coefficient out of range",
                     "a block holds a coefficient beyond what a baseline JPEG file can hold");
    c.Throw();
}

// One encoder's whole picture (or lower part) into `sink`.
void EncodePart(j_decompress_ptr source, const TWritePlan& plan, TByteSink& sink, int32_t firstIMcuRow,
                const TPart& part) {
    TEncoderRows rows;
    PrepareRows(rows, plan, firstIMcuRow);
    TCompressor c(sink);
    if (!GuardedStartWrite(c, source, plan, rows, part) || !GuardedFinishCompress(&c.cinfo)) ThrowWriteError(c, rows);
}

constexpr uint8_t kRst0 = JPEG_RST0, kEoi = JPEG_EOI, kSos = 0xDA;
constexpr int kRestartNumbers = 8;  // RST0..RST7, in turn

// Bytes kept in blocks of their own, so that keeping more copies nothing
// and takes at most one block more than it holds.
class TChunkSink final : public TByteSink {
public:
    void Write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            if (Chunks.empty() || Chunks.back().size() == kChunk) Chunks.emplace_back().reserve(kChunk);
            std::vector<uint8_t>& chunk = Chunks.back();
            const size_t n = std::min(size, kChunk - chunk.size());
            chunk.insert(chunk.end(), data, data + n);
            data += n;
            size -= n;
        }
    }

    static constexpr size_t kChunk = size_t(256) << 10;
    std::vector<std::vector<uint8_t>> Chunks;
};

// Where the entropy-coded data of a file written here begin: just past its
// scan header, which lies in the file's first block (the encoder hands
// over its headers whole, and ours are far shorter than a block).
size_t ScanDataStart(const std::vector<uint8_t>& head) {
    size_t p = 2;
    while (p + 4 <= head.size() && head[p] == 0xFF) {
        const size_t length = size_t(head[p + 2]) << 8 | head[p + 3];
        if (head[p + 1] == kSos) return p + 2 + length;
        p += 2 + length;
    }
    throw std::logic_error("a JPEG part without its scan");
}

// The lower part's entropy-coded data and end marker into `sink`, its
// restart markers numbered on by `shift`. Entropy-coded data hold a 0xFF byte only before a
// 0 (stuffing) or a marker, so markers are found by their bytes alone.
void WriteLowerPart(TChunkSink& lower, int shift, TByteSink& sink) {
    size_t total = 0;
    for (const std::vector<uint8_t>& chunk : lower.Chunks) total += chunk.size();
    const auto at = [&](size_t i) {
        for (const std::vector<uint8_t>& chunk : lower.Chunks) {
            if (i < chunk.size()) return chunk[i];
            i -= chunk.size();
        }
        return uint8_t(0);
    };
    if (total < 4 || at(total - 2) != 0xFF || at(total - 1) != kEoi)
        throw std::logic_error("the lower part of a split JPEG did not end");
    const size_t begin = ScanDataStart(lower.Chunks.front()), end = total - 2;
    bool marker = false;  // the byte before was a 0xFF
    size_t offset = 0;
    for (std::vector<uint8_t>& chunk : lower.Chunks) {
        const size_t from = std::clamp(begin, offset, offset + chunk.size()) - offset;
        const size_t to = std::clamp(end, offset, offset + chunk.size()) - offset;
        for (size_t i = from; i < to; ++i) {
            if (marker && chunk[i] >= kRst0 && chunk[i] < kRst0 + kRestartNumbers)
                chunk[i] = uint8_t(kRst0 + (chunk[i] - kRst0 + shift) % kRestartNumbers);
            marker = !marker && chunk[i] == 0xFF;
        }
        if (chunk.size() > from) sink.Write(chunk.data() + from, chunk.size() - from);
        offset += chunk.size();
    }
}

// Rows of MCUs in the picture, and MCUs in each, as the encoder counts them.
struct TMcuRows {
    int32_t Rows, PerRow;
};

TMcuRows McuRowsOf(const jpeg_decompress_struct& cinfo) {
    const int32_t iMcuHeight = DCTSIZE * cinfo.max_v_samp_factor;
    const int32_t rows = int32_t((cinfo.image_height + JDIMENSION(iMcuHeight) - 1) / JDIMENSION(iMcuHeight));
    if (cinfo.num_components > 1)
        return {rows, int32_t((cinfo.image_width + JDIMENSION(DCTSIZE * cinfo.max_h_samp_factor) - 1) /
                              JDIMENSION(DCTSIZE * cinfo.max_h_samp_factor))};
    // One component is written block by block, its iMCU row several rows of blocks.
    return {rows, int32_t(cinfo.comp_info[0].width_in_blocks) * cinfo.comp_info[0].v_samp_factor};
}

}  // namespace

// ---------------------------------------------------------------------------
// Moves a frame allows
// ---------------------------------------------------------------------------

std::string BlockMoveRefusal(const TJpegFrame& frame, const std::vector<TBlockMove>& moves) {
    const int32_t gw = frame.Grain.Width, gh = frame.Grain.Height, w = frame.Size.Width, h = frame.Size.Height;
    if (gw <= 0 || gh <= 0) return "the file's sampling gives no grid of whole blocks";
    const TRect picture{0, 0, w, h};
    for (const TBlockMove& m : moves) {
        const TRect from{m.FromLeft, m.FromTop, int32_t(m.FromLeft + m.To.Width()), int32_t(m.FromTop + m.To.Height())};
        if (m.To.IsEmpty() || m.To.Intersect(picture) != m.To || from.Intersect(picture) != from)
            return "a rectangle lies outside the picture";
        // Left and top on the grain; right and bottom on it too, or, for an
        // upright move, at the picture's edge in both rectangles.
        const bool corners = m.To.Left % gw == 0 && m.To.Top % gh == 0 && from.Left % gw == 0 && from.Top % gh == 0;
        const bool across = (m.To.Right % gw == 0 && from.Right % gw == 0) ||
                            (m.Orientation.IsUpright() && m.To.Right == w && from.Right == w);
        const bool down = (m.To.Bottom % gh == 0 && from.Bottom % gh == 0) ||
                          (m.Orientation.IsUpright() && m.To.Bottom == h && from.Bottom == h);
        if (!corners || !across || !down)
            return "tile edges are not on the " + std::to_string(gw) + " x " + std::to_string(gh) + " block grid";
        if (m.Orientation.Transpose) {
            if (!frame.SquareBlocks) return "the file's colour blocks are not square, so a tile cannot turn";
            if (m.To.Width() != m.To.Height()) return "only square tiles can turn";
        }
    }
    // Overlaps, on the grain's grid (every rectangle starts on it).
    std::vector<TRect> cells;
    cells.reserve(moves.size());
    for (const TBlockMove& m : moves) cells.push_back(m.To);
    std::sort(cells.begin(), cells.end(),
              [](const TRect& a, const TRect& b) { return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left; });
    for (size_t i = 0; i < cells.size(); ++i)
        for (size_t j = i + 1; j < cells.size() && cells[j].Top < cells[i].Bottom; ++j)
            if (cells[i].Intersects(cells[j])) return "two moves overlap";
    return {};
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------

struct TJpegBlocks::TImpl {
    TDecompressor D;
    TByteReader Read;  // when reading through a reader
    TJpegFrame Frame;
    jvirt_barray_ptr* Arrays = nullptr;
    std::array<TReadComponent, MAX_COMPONENTS> Components;  // once read
    bool OutOfRange = false;  // a coefficient the file read holds that no baseline file can

    void Describe() {
        const jpeg_decompress_struct& c = D.cinfo;
        Frame.Size = {int32_t(c.image_width), int32_t(c.image_height)};
        Frame.Components = c.num_components;
        Frame.Progressive = c.progressive_mode != 0;
        const int mh = c.max_h_samp_factor, mv = c.max_v_samp_factor;
        int32_t gw = 1, gh = 1;
        bool square = true, whole = true;
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& comp = c.comp_info[i];
            whole = whole && (DCTSIZE * mh) % comp.h_samp_factor == 0 && (DCTSIZE * mv) % comp.v_samp_factor == 0;
            if (!whole) break;
            const int32_t bw = DCTSIZE * mh / comp.h_samp_factor, bh = DCTSIZE * mv / comp.v_samp_factor;
            gw = std::lcm(gw, bw);
            gh = std::lcm(gh, bh);
            square = square && bw == bh;
        }
        Frame.Grain = whole ? TSize{gw, gh} : TSize{0, 0};
        Frame.SquareBlocks = whole && square;
    }
};

TJpegBlocks::TJpegBlocks(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TJpegBlocks::TJpegBlocks(TJpegBlocks&&) noexcept = default;
TJpegBlocks& TJpegBlocks::operator=(TJpegBlocks&&) noexcept = default;
TJpegBlocks::~TJpegBlocks() = default;

TJpegBlocks TJpegBlocks::Open(std::span<const uint8_t> data, const TDecodeLimits& limits, TWarnings* warnings) {
    if (data.size() > std::numeric_limits<unsigned long>::max())
        throw EError("JPEG file too large", "the file is too large to decode from memory");
    auto impl = std::make_unique<TImpl>();
    impl->D.err.warnings = warnings;
    if (!jpeglib::GuardedReadHeader(impl->D, true, data.data(), (unsigned long)data.size(), KeepIccMarkers))
        impl->D.Throw();
    jpeglib::CheckFrame(impl->D, limits);
    impl->Describe();
    return TJpegBlocks(std::move(impl));
}

TJpegBlocks TJpegBlocks::Open(TByteReader read, const TDecodeLimits& limits, TWarnings* warnings) {
    auto impl = std::make_unique<TImpl>();
    impl->Read = std::move(read);
    impl->D.err.warnings = warnings;
    impl->D.UseReader(impl->Read);
    if (!jpeglib::GuardedReadHeader(impl->D, false, nullptr, 0, KeepIccMarkers)) impl->D.Throw();
    jpeglib::CheckFrame(impl->D, limits);
    impl->Describe();
    return TJpegBlocks(std::move(impl));
}

const TJpegFrame& TJpegBlocks::Frame() const { return impl_->Frame; }

bool GuardedFinishPacking(j_decompress_ptr cinfo, TPackingStore& store) {
    if (setjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->jump)) return false;
    for (int c = 0; c < store.Count; ++c)
        if (!PackBand(store, c)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    return true;
}

void TJpegBlocks::ReadBlocks() {
    TImpl& m = *impl_;
    if (m.Arrays) return;
    jpeg_decompress_struct& cinfo = m.D.cinfo;
    const int components = cinfo.num_components;
    if (cinfo.progressive_mode) {
        // Its scans add to the blocks: libjpeg's arrays, whole.
        if (!GuardedReadCoefficients(&cinfo, &m.Arrays) || !m.Arrays) m.D.Throw();
        for (int c = 0; c < components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            TReadComponent& read = m.Components[size_t(c)];
            read.Width = int32_t(comp.width_in_blocks);
            read.Height = int32_t(comp.height_in_blocks);
            read.Whole.resize(comp.height_in_blocks);
            if (!GuardedSourceRows(&cinfo, m.Arrays[c], comp.v_samp_factor, read.Height, read.Whole)) m.D.Throw();
            uint16_t bad = 0;
            for (const JBLOCKROW row : read.Whole)
                for (int32_t x = 0; x < read.Width; ++x)
                    for (int k = 0; k < kCoefficients; ++k)
                        bad |= uint16_t(uint16_t(row[x][k] - kRange.Low[size_t(k)]) > kRange.Span[size_t(k)]);
            m.OutOfRange = m.OutOfRange || bad != 0;
        }
    } else {
        // Packed as decoded, through the memory manager's methods.
        TPackingStore store;
        store.Library = *cinfo.mem;
        store.Components = &m.Components;
        store.Expected = components;
        store.MaxBytes = cinfo.mem->max_memory_to_use;
        cinfo.client_data = &store;
        cinfo.mem->request_virt_barray = RequestBlocks;
        cinfo.mem->access_virt_barray = AccessBlocks;
        const bool read = GuardedReadCoefficients(&cinfo, &m.Arrays) && m.Arrays && GuardedFinishPacking(&cinfo, store);
        cinfo.mem->request_virt_barray = store.Library.request_virt_barray;
        cinfo.mem->access_virt_barray = store.Library.access_virt_barray;
        cinfo.client_data = nullptr;
        if (store.OutOfMemory)
            throw EError(
                "not enough memory for the JPEG picture",
                store.Bytes > store.MaxBytes ? "its blocks take more memory than the limit allows" : "out of memory");
        if (store.Again)
            throw EError("JPEG file not supported", "a component's blocks come in more than one sequential scan");
        if (!read) m.D.Throw();
        if (store.Count != components) throw std::logic_error("libjpeg asked for blocks of fewer components");
        m.OutOfRange = store.OutOfRange;
    }
    // What the library warned of goes to the caller's list now; later
    // warnings (there are none from writing) would have nowhere to go.
    m.D.err.warnings = nullptr;
}

std::vector<TJpegComponentBlocks> TJpegBlocks::Components() const {
    const TImpl& m = *impl_;
    if (!m.Arrays) throw std::logic_error("a JPEG's blocks are given only once read");
    const jpeg_decompress_struct& cinfo = m.D.cinfo;
    const bool grey = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
    if (!grey && !ycc) return {};
    std::vector<TJpegComponentBlocks> out(size_t(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        if (!comp.quant_table || comp.h_samp_factor <= 0 || comp.v_samp_factor <= 0) return {};
        TJpegComponentBlocks& o = out[size_t(c)];
        if (cinfo.max_h_samp_factor % comp.h_samp_factor != 0 || cinfo.max_v_samp_factor % comp.v_samp_factor != 0)
            return {};
        o.SampleWidth = cinfo.max_h_samp_factor / comp.h_samp_factor;
        o.SampleHeight = cinfo.max_v_samp_factor / comp.v_samp_factor;
        if (o.SampleWidth > 2 || o.SampleHeight > 2) return {};
        const TReadComponent& read = m.Components[size_t(c)];
        o.Width = read.Width;
        o.Height = read.Height;
        for (int i = 0; i < kCoefficients; ++i) o.Quantisation[size_t(i)] = comp.quant_table->quantval[i];
        o.Coefficients.resize(size_t(o.Width) * size_t(o.Height) * kCoefficients);
        for (int32_t y = 0; y < o.Height; ++y)
            for (int32_t x = 0; x < o.Width; ++x)
                read.Get(y, x, o.Coefficients.data() + (size_t(y) * size_t(o.Width) + size_t(x)) * kCoefficients);
    }
    return out;
}

void TJpegBlocks::Write(const std::vector<TBlockMove>& moves, TByteSink& sink, const TJpegWriteOptions& options) const {
    const TImpl& m = *impl_;
    if (!m.Arrays) throw std::logic_error("a JPEG's blocks are written only once read");
    if (const std::string refusal = BlockMoveRefusal(m.Frame, moves); !refusal.empty())
        throw std::invalid_argument("block moves: " + refusal);
    if (m.OutOfRange)
        throw EError("JPEG coefficient out of range",
                     "a block holds a coefficient beyond what a baseline JPEG file can hold");
    const jpeg_decompress_struct& cinfo = m.D.cinfo;

    TWritePlan plan;
    try {
        const bool turns =
            std::any_of(moves.begin(), moves.end(), [](const TBlockMove& b) { return b.Orientation.Transpose; });
        plan.Components.resize(size_t(cinfo.num_components));
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            TComponentPlan& p = plan.Components[size_t(c)];
            p.WidthInBlocks = int32_t(comp.width_in_blocks);
            p.HeightInBlocks = int32_t(comp.height_in_blocks);
            p.BlockWidth = DCTSIZE * cinfo.max_h_samp_factor / comp.h_samp_factor;
            p.BlockHeight = DCTSIZE * cinfo.max_v_samp_factor / comp.v_samp_factor;
            p.VSamp = comp.v_samp_factor;
            p.Source = &m.Components[size_t(c)];
            p.Rows.resize(size_t(p.HeightInBlocks));
            for (const TBlockMove& move : moves) AddMove(p, move, m.Frame.Size);
            if (!CompleteRows(p)) throw std::invalid_argument("block moves: two moves overlap");
            // A turn exchanges u and v, which an asymmetric table cannot
            // follow: the component is written with the table's symmetric
            // divisor and every coefficient scaled to keep its value.
            const JQUANT_TBL* table = comp.quant_table;
            if (turns && table && !IsSymmetric(*table)) {
                std::vector<uint16_t>& divisor = plan.Tables[size_t(comp.quant_tbl_no)];
                divisor = SymmetricDivisor(*table);
                p.Scaled = true;
                for (int i = 0; i < kCoefficients; ++i)
                    p.Scale[size_t(i)] = int32_t(table->quantval[i] / divisor[size_t(i)]);
            }
        }
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory to write the JPEG picture", "out of memory");
    }

    j_decompress_ptr source = const_cast<j_decompress_ptr>(&cinfo);
    const TMcuRows mcus = McuRowsOf(cinfo);
    const int64_t pixels = int64_t(cinfo.image_width) * cinfo.image_height;
    if (options.Threads < 2 || pixels < options.SplitPixels || mcus.Rows < 4 || UsableCores() < 2) {
        EncodePart(source, plan, sink, 0, {cinfo.image_height, 0, true});
        return;
    }

    // Two encoders side by side: the upper one writes the file's headers and
    // its rows, then the restart marker that ends them; the lower one its
    // rows as a picture of their own, whose data, restart markers numbered
    // on, follow that marker. Entropy coding starts afresh at a restart
    // marker, so the joined data are what one encoder would write with
    // restart markers every Interval rows of MCUs (restart intervals count
    // at most 65535 MCUs: a wide picture gets several of them).
    const int32_t interval = std::clamp(int32_t(65535 / mcus.PerRow), 1, mcus.Rows / 2);
    const int32_t split = std::min(interval * std::max(1, (mcus.Rows / 2 + interval / 2) / interval), mcus.Rows - 2);
    const int32_t splitRows = split / interval * interval;
    const JDIMENSION iMcuHeight = JDIMENSION(DCTSIZE * cinfo.max_v_samp_factor);
    const unsigned restartInterval = unsigned(interval * mcus.PerRow);

    TChunkSink lower;
    std::exception_ptr lowerFailure;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                EncodePart(source, plan, lower, splitRows,
                           {cinfo.image_height - JDIMENSION(splitRows) * iMcuHeight, restartInterval, false});
            } catch (...) {
                lowerFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        EncodePart(source, plan, sink, 0, {cinfo.image_height, 0, true});
        return;
    }
    // Joined on every way out of here.
    struct TJoin {
        std::thread& Thread;
        ~TJoin() {
            if (Thread.joinable()) Thread.join();
        }
    } join{helper};

    THoldingSink upper(sink);
    TEncoderRows rows;
    PrepareRows(rows, plan, 0);
    rows.HoldFrom = splitRows;
    rows.StopAt = splitRows + 1;
    rows.Hold = &upper;
    {
        TCompressor c(upper);
        if (!GuardedStartWrite(c, source, plan, rows, {cinfo.image_height, restartInterval, true}) ||
            (!GuardedFinishCompress(&c.cinfo) && !rows.Stopped))
            ThrowWriteError(c, rows);
        if (!rows.Stopped) throw std::logic_error("the upper part of a split JPEG ran past its end");
        // What the encoder made since the split and has not handed over.
        upper.Held.insert(upper.Held.end(), c.dest.buffer,
                          c.dest.buffer + (c.dest.capacity - c.dest.pub.free_in_buffer));
    }
    // The held bytes end the upper rows, then the marker; past it lie the
    // zero row's, which are not wanted.
    const std::vector<uint8_t>& held = upper.Held;
    size_t marker = 0;
    while (marker + 1 < held.size() &&
           !(held[marker] == 0xFF && held[marker + 1] >= kRst0 && held[marker + 1] < kRst0 + kRestartNumbers))
        ++marker;
    if (marker + 1 >= held.size()) throw std::logic_error("no restart marker at the split of a JPEG");
    sink.Write(held.data(), marker + 2);

    helper.join();
    if (lowerFailure) std::rethrow_exception(lowerFailure);
    WriteLowerPart(lower, (splitRows / interval) % kRestartNumbers, sink);
}

}  // namespace tilora
