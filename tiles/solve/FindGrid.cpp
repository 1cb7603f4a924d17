#include "tiles/solve/FindGrid.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "picture/Cores.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "tiles/TileGrid.h"

namespace tilora {

namespace {

// A step stands out when it is more than twice the larger step beside it,
// and larger than the change over two pixels on either side, each by more
// than this, summed over red, green and blue: a level or so per channel,
// above the grain of a flat sky. The second test keeps a picture enlarged
// by repeating pixels (every other step zero) from looking like a grid.
constexpr int kStepFloor = 3;
// A tile is taken when nearly all its borders (all but a tenth) show a
// seam on at least kWeakShare of their lines, and the typical one on
// kSeamShare. Across a JPEG's block edges a step stands out on a tenth to a
// quarter of the lines, across a seam of a mixed photograph on half or
// more; a border in smooth sky shows less, so only most need be strong.
constexpr double kSeamShare = 0.4;
constexpr double kWeakShare = 0.2;
constexpr double kLowSeamShare = 0.25;
constexpr double kLowWeakShare = 0.12;
// Tiles that do not fill the line need this many borders.
constexpr size_t kMinForeignBorders = 4;
// Narrower tiles leave no two-pixel change inside a tile to compare with.
constexpr int32_t kMinTile = 3;

// One line of the picture as three bytes a pixel, in whatever channel order
// the format stores: only differences of like channels are taken.
class TLineReader {
public:
    explicit TLineReader(const TBitmap& picture) : picture_(picture) {}

    // Pixels x0..x1-1 of row y.
    void Read(int32_t y, int32_t x0, int32_t x1, uint8_t* out) const {
        const uint8_t* row = picture_.ScanLine(y);
        const TPixelFormat& format = picture_.Format();
        if (format.BitsPerPixel == 24) {
            std::copy(row + size_t(x0) * 3, row + size_t(x1) * 3, out);
            return;
        }
        if (format.BitsPerPixel == 32 && format.Masks.IsNone()) {
            for (int32_t x = x0; x < x1; ++x, out += 3)
                for (int c = 0; c < 3; ++c) out[c] = row[size_t(x) * 4 + size_t(c)];
            return;
        }
        DispatchBits(format.BitsPerPixel, [&](auto bits) {
            using Row = TPixelRow<decltype(bits)::value>;
            for (int32_t x = x0; x < x1; ++x, out += 3) {
                const TColor color = picture_.RawToColor(Row::Get(row, x));
                out[0] = RedOf(color);
                out[1] = GreenOf(color);
                out[2] = BlueOf(color);
            }
        });
    }
    void Read(int32_t y, uint8_t* out) const { Read(y, 0, picture_.Width(), out); }

private:
    const TBitmap& picture_;
};

inline int Step(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Whether the step between pixels p[-1] and p[0] of six in a line stands
// out. Where the line ends, the pixel at the end stands for those beyond
// (a step of 0).
inline uint32_t StandsOut(const uint8_t* m3, const uint8_t* m2, const uint8_t* m1, const uint8_t* p0, const uint8_t* p1,
                          const uint8_t* p2) {
    const int here = Step(m1, p0);
    const int beside = std::max(Step(m2, m1), Step(p0, p1));
    const int overTwo = std::max(Step(m3, m1), Step(p0, p2));
    return uint32_t(here > 2 * beside + kStepFloor && here > overTwo + kStepFloor);
}

// For every x in 1..w-1 of the line `line`, whether the step from x-1 to x
// stands out, added to votes[x].
void VoteAlongLine(const uint8_t* line, int32_t w, uint32_t* votes) {
    const auto at = [&](int32_t x) { return line + size_t(std::clamp(x, 0, w - 1)) * 3; };
    const auto vote = [&](int32_t x) {
        votes[x] += StandsOut(at(x - 3), at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2));
    };
    const int32_t inner0 = std::min(3, w), inner1 = std::max(w - 2, inner0);
    for (int32_t x = 1; x < inner0; ++x) vote(x);
    for (int32_t x = inner0; x < inner1; ++x) {
        const uint8_t* p = line + size_t(x) * 3;
        votes[x] += StandsOut(p - 9, p - 6, p - 3, p, p + 3, p + 6);
    }
    for (int32_t x = inner1; x < w; ++x) vote(x);
}

// The votes of rows first..last-1: those along each row for the borders
// between columns (`across`, by x), and those down the columns for the
// borders between rows y-1 and y, y in first..last-1 (`down`, by y).
void VoteBand(const TBitmap& picture, int32_t first, int32_t last, uint32_t* across, uint32_t* down) {
    const int32_t w = picture.Width(), h = picture.Height();
    const TLineReader reader(picture);
    // The border between rows y-1 and y needs rows y-3..y+2.
    constexpr int32_t kKept = 8;
    std::array<std::vector<uint8_t>, kKept> rows;
    for (auto& row : rows) row.resize(size_t(w) * 3);
    const auto rowAt = [&](int32_t y) { return rows[size_t(std::clamp(y, 0, h - 1) % kKept)].data(); };
    const auto decide = [&](int32_t y) {
        const uint8_t *m3 = rowAt(y - 3), *m2 = rowAt(y - 2), *m1 = rowAt(y - 1);
        const uint8_t *p0 = rowAt(y), *p1 = rowAt(y + 1), *p2 = rowAt(y + 2);
        uint32_t count = 0;
        for (size_t i = 0; i < size_t(w) * 3; i += 3)
            count += StandsOut(m3 + i, m2 + i, m1 + i, p0 + i, p1 + i, p2 + i);
        down[y] = count;
    };
    const int32_t firstBorder = std::max(first, 1);
    const int32_t from = std::max(firstBorder - 3, 0), to = std::min(last + 1, h - 1);
    int32_t next = firstBorder;  // the next border to decide
    for (int32_t y = from; y <= to; ++y) {
        reader.Read(y, rowAt(y));
        if (y >= first && y < last) VoteAlongLine(rowAt(y), w, across);
        for (; next < last && next + 2 <= y; ++next) decide(next);
    }
    for (; next < last; ++next) decide(next);
}

unsigned ThreadCount(unsigned asked) { return asked ? std::clamp(asked, 1u, 64u) : std::clamp(UsableCores(), 1u, 8u); }

// Below this many pixels a second thread costs more than it saves.
constexpr int64_t kPixelsWorthSplitting = int64_t(1) << 20;

// The share of lines on which each border stands out: `cols` by x in
// 0..width-1, `rows` by y in 0..height-1 (entry 0 unused).
struct TSeamShares {
    std::vector<double> Cols, Rows;
};

TSeamShares MeasureSeams(const TBitmap& picture, unsigned threads) {
    const int32_t w = picture.Width(), h = picture.Height();
    const int64_t pixels = int64_t(w) * h;
    const int32_t bands =
        pixels < kPixelsWorthSplitting ? 1 : int32_t(std::min<int64_t>(ThreadCount(threads), std::max(h / 16, 1)));
    std::vector<std::vector<uint32_t>> across(size_t(bands), std::vector<uint32_t>(size_t(w) + 1, 0));
    std::vector<uint32_t> down(size_t(h), 0);
    {
        std::vector<std::jthread> helpers;
        int32_t first = 0, band = 0;
        for (; band + 1 < bands; ++band) {
            const int32_t last = int32_t(int64_t(h) * (band + 1) / bands);
            try {
                helpers.emplace_back(VoteBand, std::cref(picture), first, last, across[size_t(band)].data(),
                                     down.data());
                first = last;
            } catch (const std::system_error&) {
                break;  // no thread to be had: the rest runs here
            }
        }
        VoteBand(picture, first, h, across[size_t(band)].data(), down.data());
    }
    TSeamShares shares;
    shares.Cols.assign(size_t(w), 0);
    shares.Rows.assign(size_t(h), 0);
    for (int32_t x = 1; x < w; ++x) {
        uint64_t votes = 0;
        for (const auto& a : across) votes += a[size_t(x)];
        shares.Cols[size_t(x)] = double(votes) / h;
    }
    for (int32_t y = 1; y < h; ++y) shares.Rows[size_t(y)] = double(down[size_t(y)]) / w;
    return shares;
}

// The borders of `count` tiles of `tile` pixels along a line of `length`
// pixels: every multiple of the tile size inside the line, that before the
// strip too. None when the tiles are too narrow to tell.
std::vector<int32_t> Borders(int32_t length, int32_t count, int32_t tile) {
    std::vector<int32_t> out;
    if (tile < kMinTile) return out;
    for (int32_t k = 1; k <= count && k * tile < length; ++k) out.push_back(k * tile);
    return out;
}

std::vector<double> SharesAt(const std::vector<double>& shares, const std::vector<int32_t>& at) {
    std::vector<double> out;
    out.reserve(at.size());
    for (const int32_t i : at) out.push_back(shares[size_t(i)]);
    return out;
}

// The value below which a given fraction of `values` lies.
double Quantile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    const size_t rank = std::min(values.size() - 1, size_t(double(values.size()) * fraction));
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(rank), values.end());
    return values[rank];
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

// What a border must show to be taken for a seam.
struct TSeamBar {
    double Typical = kSeamShare, Weakest = kWeakShare;
};

// A JPEG's block edges lie at multiples of 8, so tiles of such widths must
// show what block edges never do. So must tiles that do not fill the line
// (`foreign`): a picture's own pattern, a row of windows, fits some such
// tile. Other tiles may show less, as long as it stands well clear of the
// picture's own lines (`background`, the typical share of all lines), and
// there are enough borders that a few edges of the picture's own cannot
// pass for them.
TSeamBar BarFor(int32_t tile, size_t borders, double background, bool foreign) {
    if (tile % 8 == 0 || borders < 4 || foreign) return {};
    return {std::max(kLowSeamShare, 4 * background), std::max(kLowWeakShare, 2 * background)};
}

// Nearly every border of `count` tiles of `tile` pixels shows a seam, the
// typical one clearly.
bool BordersShowSeams(const std::vector<double>& shares, int32_t count, int32_t tile, double background) {
    const int32_t length = int32_t(shares.size());
    const std::vector<int32_t> borders = Borders(length, count, tile);
    // Tiles that do not fill the line, a strip wider than the count beyond
    // them, come of no mix made here: a picture of its own blocks (a
    // drawing, a chart) fits such tiles as well, so they need more borders.
    const bool foreign = tile != length / count;
    if (borders.empty() || (foreign && borders.size() < kMinForeignBorders)) return false;
    const std::vector<double> at = SharesAt(shares, borders);
    const TSeamBar bar = BarFor(tile, borders.size(), background, foreign);
    return Quantile(at, 0.1) >= bar.Weakest && Median(at) >= bar.Typical && at.back() >= bar.Weakest;
}

// A count along a line and the size of its tiles: a mix cut by another
// program, or cropped, may leave a strip wider than the count, so the tile
// is not always the line's length divided by the count.
struct TCount {
    int32_t Count = 0, Tile = 0;
};

// The most tiles of `tile` pixels a line of `length` holds, or 0 when
// that is not a count a grid may have.
int32_t CountOf(int32_t length, int32_t tile) {
    const int32_t count = length / tile;
    return count >= kMinCount && count <= kMaxCount ? count : 0;
}

// The smallest tile whose borders show seams, as many as the line holds.
// The true tile's multiples pass too, its halves do not: a border halfway
// across a tile shows nothing. When a few borders of the true tile are too
// weak for it to pass, a multiple would: a tile a whole fraction as large
// whose added borders are typically seams is taken instead, and when they
// show seams too faint to tell, no count is.
std::optional<TCount> FindCount(const std::vector<double>& shares, double background) {
    const int32_t length = int32_t(shares.size());
    for (int32_t tile = kMinTile; tile <= length / kMinCount; ++tile) {
        const int32_t count = CountOf(length, tile);
        if (count == 0 || !BordersShowSeams(shares, count, tile, background)) continue;
        bool doubt = false;
        for (int32_t times = tile / kMinTile; times >= 2; --times) {
            if (tile % times != 0) continue;
            const int32_t fine = tile / times, finer = CountOf(length, fine);
            if (finer == 0) continue;
            std::vector<int32_t> added;
            for (int32_t k = 1; k < count * times; ++k)
                if (k % times != 0) added.push_back(k * fine);
            const double typical = Median(SharesAt(shares, added));
            const TSeamBar bar = BarFor(fine, added.size(), background, false);
            if (typical >= bar.Typical) return TCount{finer, fine};
            doubt = doubt || typical >= (bar.Typical + bar.Weakest) / 2;
        }
        if (doubt) return std::nullopt;
        return TCount{count, tile};
    }
    return std::nullopt;
}

// How often the steps stand out at the borders `between` two runs of
// lines, counted only over the part `along0..along1-1` of them. With
// `columns` the borders lie between pixel columns and the part is a run of
// rows; otherwise between rows, over a run of columns.
double SeamsWithin(const TBitmap& picture, bool columns, const std::vector<int32_t>& between, int32_t along0,
                   int32_t along1) {
    if (between.empty() || along1 <= along0) return 0;
    const TLineReader reader(picture);
    const int32_t w = picture.Width(), h = picture.Height();
    uint64_t votes = 0;
    if (columns) {
        std::vector<uint8_t> line(size_t(w) * 3);
        for (int32_t y = along0; y < along1; ++y) {
            reader.Read(y, line.data());
            const auto at = [&](int32_t x) { return line.data() + size_t(std::clamp(x, 0, w - 1)) * 3; };
            for (const int32_t x : between)
                votes += StandsOut(at(x - 3), at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2));
        }
    } else {
        const int32_t span = along1 - along0;
        std::array<std::vector<uint8_t>, 6> rows;
        for (auto& row : rows) row.resize(size_t(span) * 3);
        for (const int32_t y : between) {
            for (int32_t k = 0; k < 6; ++k)
                reader.Read(std::clamp(y - 3 + k, 0, h - 1), along0, along1, rows[size_t(k)].data());
            for (size_t i = 0; i < size_t(span) * 3; i += 3)
                votes += StandsOut(&rows[0][i], &rows[1][i], &rows[2][i], &rows[3][i], &rows[4][i], &rows[5][i]);
        }
    }
    return double(votes) / (double(between.size()) * (along1 - along0));
}

// Counts of one tile size differ only in where the strip begins: the last
// tile of one is the first piece of strip of the next smaller. A tile
// carries the seams of the other direction; the strip, never mixed, does
// not. Walks the pieces from the smallest count of that tile size on and
// returns the largest count up to the first piece that carries no seams
// of the other direction (at `otherBorders`, whose share over whole lines
// is `otherStrength`), among those whose borders show seams.
int32_t SettleStrip(const TBitmap& picture, bool columns, const std::vector<double>& shares, double background,
                    TCount found, const std::vector<int32_t>& otherBorders, double otherStrength) {
    const int32_t length = int32_t(shares.size()), tile = found.Tile;
    const int32_t largest = std::min(kMaxCount, length / tile), smallest = std::max(kMinCount, length / (tile + 1) + 1);
    if (largest <= smallest) return found.Count;
    const double needed = std::max(kLowWeakShare, otherStrength / 2);
    int32_t settled = found.Count;
    for (int32_t c = smallest; c <= largest; ++c) {
        // The last tiles of c run across the picture, between the other
        // direction's borders.
        if (SeamsWithin(picture, !columns, otherBorders, (c - 1) * tile, c * tile) < needed) break;
        if (BordersShowSeams(shares, c, tile, background)) settled = c;
    }
    return settled;
}

// The borders of `count` tiles of `tile` inside the grid, without that
// before the strip.
std::vector<int32_t> InnerBorders(int32_t length, TCount found) {
    std::vector<int32_t> borders = Borders(length, found.Count, found.Tile);
    if (!borders.empty() && borders.back() == found.Count * found.Tile) borders.pop_back();
    return borders;
}

}  // namespace

std::optional<TGridGuess> FindGrid(const TBitmap& picture, const TFindGridOptions& options) {
    const auto check = [](const char* what, std::optional<int32_t> count) {
        if (count && (*count < kMinCount || *count > kMaxCount))
            throw EError("Invalid tile count", std::string(what) + " " + std::to_string(*count) +
                                                   "; each count runs from " + std::to_string(kMinCount) + " to " +
                                                   std::to_string(kMaxCount));
    };
    check("rows", options.Rows);
    check("columns", options.Cols);
    if (picture.Empty()) return std::nullopt;
    const TSeamShares shares = MeasureSeams(picture, options.Threads);
    const int32_t w = picture.Width(), h = picture.Height();
    const double colBackground = Median({shares.Cols.begin() + 1, shares.Cols.end()});
    const double rowBackground = Median({shares.Rows.begin() + 1, shares.Rows.end()});
    const auto given = [](int32_t length, std::optional<int32_t> count) {
        return count ? std::optional<TCount>(TCount{*count, length / *count}) : std::nullopt;
    };
    std::optional<TCount> cols = options.Cols ? given(w, options.Cols) : FindCount(shares.Cols, colBackground);
    std::optional<TCount> rows = options.Rows ? given(h, options.Rows) : FindCount(shares.Rows, rowBackground);
    if (!cols || !rows) return std::nullopt;
    const auto strength = [](const std::vector<double>& s, TCount c) {
        return Median(SharesAt(s, Borders(int32_t(s.size()), c.Count, c.Tile)));
    };
    if (!options.Cols)
        cols->Count = SettleStrip(picture, true, shares.Cols, colBackground, *cols, InnerBorders(h, *rows),
                                  strength(shares.Rows, *rows));
    if (!options.Rows)
        rows->Count = SettleStrip(picture, false, shares.Rows, rowBackground, *rows, InnerBorders(w, *cols),
                                  strength(shares.Cols, *cols));
    TGridGuess guess;
    guess.Rows = rows->Count;
    guess.Cols = cols->Count;
    guess.TileWidth = cols->Tile;
    guess.TileHeight = rows->Tile;
    guess.RowStrength = strength(shares.Rows, *rows);
    guess.ColStrength = strength(shares.Cols, *cols);
    guess.Strength = std::min(guess.RowStrength, guess.ColStrength);
    return guess;
}

TGridFit MeasureGrid(const TBitmap& picture, const TTileGrid& grid, unsigned threads) {
    TGridFit fit;
    if (picture.Empty() || grid.Rows < 1 || grid.Cols < 1) return fit;
    const TSeamShares shares = MeasureSeams(picture, threads);
    const auto measure = [](const std::vector<double>& s, int32_t count, int32_t tile, double& strength, bool& other) {
        strength = Median(SharesAt(s, Borders(int32_t(s.size()), count, tile)));
        const std::optional<TCount> shown = FindCount(s, Median({s.begin() + 1, s.end()}));
        other = shown && shown->Tile != tile;
    };
    measure(shares.Rows, grid.Rows, grid.TileHeight(), fit.RowStrength, fit.OtherRows);
    measure(shares.Cols, grid.Cols, grid.TileWidth(), fit.ColStrength, fit.OtherCols);
    return fit;
}

}  // namespace tilora
