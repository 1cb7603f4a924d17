#include "tiles/solve/JpegTiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tilora::solve {

namespace {

constexpr int kBlock = 8, kCoefficients = 64;
// The place of (row, column) in a block's samples or a table of its rows.
constexpr size_t In(int row, int col) { return size_t(row) * size_t(kBlock) + size_t(col); }

// The smoothing step: the squared steps between neighbouring samples of one
// tile and their curvature over three samples, half each (kCurvature),
// lowered along their gradient at rates that keep it stable (the steps'
// operator is at most 8, the curvature's 32). On the tuning pictures the
// steps alone or the curvature alone did about as well (the share of
// right sides whose best partner is the true one, through quality 90:
// 65.4 % with both, 65.4 and 64.9 % alone; 59.3 % on the decoder's picture).
constexpr float kStepRate = 0.2f, kCurvatureRate = 0.05f;
constexpr float kCurvature = 0.5f;

// The orthonormal DCT of 8 samples, JPEG's: row k, column n.
const std::array<float, kCoefficients> kDct = [] {
    std::array<float, kCoefficients> m{};
    const double pi = std::acos(-1.0);
    for (int k = 0; k < kBlock; ++k)
        for (int n = 0; n < kBlock; ++n)
            m[In(k, n)] = float((k == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * n + 1) * k * pi / (2 * kBlock)));
    return m;
}();

// Coefficients (v * 8 + u) of 8 x 8 samples.
void Forward(const float* f, float* out) {
    float t[kCoefficients];
    for (int y = 0; y < kBlock; ++y)
        for (int u = 0; u < kBlock; ++u) {
            float s = 0;
            for (int x = 0; x < kBlock; ++x) s += f[y * kBlock + x] * kDct[In(u, x)];
            t[y * kBlock + u] = s;
        }
    for (int v = 0; v < kBlock; ++v)
        for (int u = 0; u < kBlock; ++u) {
            float s = 0;
            for (int y = 0; y < kBlock; ++y) s += kDct[In(v, y)] * t[y * kBlock + u];
            out[v * kBlock + u] = s;
        }
}

// Samples of coefficients, added to `f`.
void AddInverse(const float* c, float* f) {
    float t[kCoefficients];
    for (int v = 0; v < kBlock; ++v)
        for (int x = 0; x < kBlock; ++x) {
            float s = 0;
            for (int u = 0; u < kBlock; ++u) s += c[v * kBlock + u] * kDct[In(u, x)];
            t[v * kBlock + x] = s;
        }
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) {
            float s = 0;
            for (int v = 0; v < kBlock; ++v) s += kDct[In(v, y)] * t[v * kBlock + x];
            f[y * kBlock + x] += s;
        }
}

// Which tile (or strip past the grid) each sample along one side lies in,
// by the first pixel it covers.
std::vector<int32_t> RegionsAlong(int32_t samples, int32_t step, int32_t pixels, int32_t tile, int32_t count) {
    std::vector<int32_t> out(static_cast<size_t>(samples));
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t pixel = std::min(i * step, pixels - 1);
        out[size_t(i)] = std::min(pixel / tile, count);
    }
    return out;
}

// 1 where a sample and the next lie in one tile, else 0.
std::vector<float> Joins(const std::vector<int32_t>& regions) {
    std::vector<float> out(regions.size(), 0.0f);
    for (size_t i = 0; i + 1 < regions.size(); ++i) out[i] = regions[i] == regions[i + 1] ? 1.0f : 0.0f;
    return out;
}

struct TWork {
    const TJpegComponentBlocks* Blocks;
    TTilePlane Plane;
    std::vector<float> JoinX, JoinY;
    std::vector<float> Gradient;
};

void Smooth(TWork& w) {
    TTilePlane& p = w.Plane;
    const size_t width = size_t(p.Width) * kBlock, height = size_t(p.Height) * kBlock;
    float* s = p.Samples.data();
    float* g = w.Gradient.data();
    std::fill(w.Gradient.begin(), w.Gradient.end(), 0.0f);
    const float a = (1 - kCurvature) * kStepRate, b = kCurvature * kCurvatureRate;
    const float* jx = w.JoinX.data();
    for (size_t y = 0; y < height; ++y) {
        const float* row = s + y * width;
        float* gr = g + y * width;
        for (size_t x = 0; x + 1 < width; ++x) {
            const float d = a * jx[x] * (row[x + 1] - row[x]);
            gr[x] -= d;
            gr[x + 1] += d;
        }
        for (size_t x = 1; x + 1 < width; ++x) {
            const float d = b * jx[x - 1] * jx[x] * (row[x - 1] - 2 * row[x] + row[x + 1]);
            gr[x - 1] += d;
            gr[x] -= 2 * d;
            gr[x + 1] += d;
        }
    }
    for (size_t y = 0; y + 1 < height; ++y) {
        if (w.JoinY[y] == 0) continue;
        const float* r0 = s + y * width;
        const float* r1 = r0 + width;
        float* g0 = g + y * width;
        float* g1 = g0 + width;
        for (size_t x = 0; x < width; ++x) {
            const float d = a * (r1[x] - r0[x]);
            g0[x] -= d;
            g1[x] += d;
        }
    }
    for (size_t y = 1; y + 1 < height; ++y) {
        if (w.JoinY[y - 1] == 0 || w.JoinY[y] == 0) continue;
        const float* r0 = s + (y - 1) * width;
        const float* r1 = r0 + width;
        const float* r2 = r1 + width;
        float* g0 = g + (y - 1) * width;
        float* g1 = g0 + width;
        float* g2 = g1 + width;
        for (size_t x = 0; x < width; ++x) {
            const float d = b * (r0[x] - 2 * r1[x] + r2[x]);
            g0[x] += d;
            g1[x] -= 2 * d;
            g2[x] += d;
        }
    }
    for (size_t i = 0; i < width * height; ++i) s[i] -= g[i];
}

// Every block's coefficients back into their quantisation intervals; with
// `decode`, the samples made from the dequantised coefficients instead.
void Project(TWork& w, bool decode) {
    TTilePlane& p = w.Plane;
    const TJpegComponentBlocks& blocks = *w.Blocks;
    const size_t width = size_t(p.Width) * kBlock;
    float f[kCoefficients], c[kCoefficients];
    for (int32_t by = 0; by < p.Height; ++by)
        for (int32_t bx = 0; bx < p.Width; ++bx) {
            const int16_t* stored =
                blocks.Coefficients.data() + (size_t(by) * size_t(p.Width) + size_t(bx)) * kCoefficients;
            float* at = p.Samples.data() + size_t(by) * kBlock * width + size_t(bx) * kBlock;
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x)
                    f[y * kBlock + x] = decode ? 128.0f : at[size_t(y) * width + size_t(x)];
            bool moved = decode;
            if (decode) {
                for (int i = 0; i < kCoefficients; ++i)
                    c[i] = float(stored[i]) * float(std::max<uint16_t>(1, blocks.Quantisation[size_t(i)]));
            } else {
                float level[kCoefficients];
                for (int i = 0; i < kCoefficients; ++i) level[i] = f[i] - 128.0f;
                Forward(level, c);
                for (int i = 0; i < kCoefficients; ++i) {
                    const float q = float(std::max<uint16_t>(1, blocks.Quantisation[size_t(i)]));
                    const float centre = float(stored[i]) * q;
                    const float kept = std::clamp(c[i], centre - 0.5f * q, centre + 0.5f * q);
                    c[i] = kept - c[i];
                    moved = moved || c[i] != 0;
                }
            }
            if (!moved) continue;
            AddInverse(c, f);
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x) at[size_t(y) * width + size_t(x)] = f[y * kBlock + x];
        }
}

// A plane brought to the picture's resolution, a row at a time: colour
// sampled at half resolution is interpolated as the decoder does (three
// quarters of the nearest sample, a quarter of the next toward the pixel),
// but never from a sample of another tile: there the nearest stands alone.
class TFullRows {
public:
    TFullRows(const TTilePlane& p, TSize size, const TTileGrid& grid) : p_(p), width_(size_t(p.Width) * kBlock) {
        const int32_t w = size.Width, h = size.Height;
        const int32_t sw = (w + p.SampleWidth - 1) / p.SampleWidth, sh = (h + p.SampleHeight - 1) / p.SampleHeight;
        across_ = Taps(w, p.SampleWidth, sw, RegionsAlong(sw, p.SampleWidth, w, grid.TileWidth(), grid.Cols));
        down_ = Taps(h, p.SampleHeight, sh, RegionsAlong(sh, p.SampleHeight, h, grid.TileHeight(), grid.Rows));
        ax_ = p.SampleWidth == 2 ? 0.75f : 1.0f;
        ay_ = p.SampleHeight == 2 ? 0.75f : 1.0f;
        column_.resize(size_t(sw));
    }

    // Row y's values, one a pixel.
    void Row(int32_t y, float* out) {
        const float* r0 = p_.Samples.data() + size_t(down_[size_t(y)][0]) * width_;
        const float* r1 = p_.Samples.data() + size_t(down_[size_t(y)][1]) * width_;
        for (size_t x = 0; x < column_.size(); ++x) column_[x] = ay_ * r0[x] + (1 - ay_) * r1[x];
        for (size_t x = 0; x < across_.size(); ++x)
            out[x] = ax_ * column_[size_t(across_[x][0])] + (1 - ax_) * column_[size_t(across_[x][1])];
    }

private:
    // The nearest sample and the next toward each pixel along one side.
    static std::vector<std::array<int32_t, 2>> Taps(int32_t pixels, int32_t step, int32_t samples,
                                                    const std::vector<int32_t>& regions) {
        std::vector<std::array<int32_t, 2>> t(static_cast<size_t>(pixels));
        for (int32_t i = 0; i < pixels; ++i) {
            const int32_t near = i / step;
            int32_t next = near;
            if (step == 2) next = i % 2 == 0 ? near - 1 : near + 1;
            if (next < 0 || next >= samples || regions[size_t(next)] != regions[size_t(near)]) next = near;
            t[size_t(i)] = {near, next};
        }
        return t;
    }

    const TTilePlane& p_;
    size_t width_;
    std::vector<std::array<int32_t, 2>> across_, down_;
    float ax_ = 1, ay_ = 1;
    std::vector<float> column_;
};

uint8_t Level(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<TTilePlane> ReadPlanesByTiles(const std::vector<TJpegComponentBlocks>& components, TSize size,
                                          const TTileGrid& grid, int passes) {
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (components.empty() || size.Width <= 0 || size.Height <= 0 || tw <= 0 || th <= 0 ||
        grid.Control.Width > size.Width || grid.Control.Height > size.Height)
        return {};
    std::vector<TWork> work;
    work.reserve(components.size());
    for (const TJpegComponentBlocks& c : components) {
        if (c.SampleWidth < 1 || c.SampleWidth > 2 || c.SampleHeight < 1 || c.SampleHeight > 2) return {};
        const int32_t sw = (size.Width + c.SampleWidth - 1) / c.SampleWidth;
        const int32_t sh = (size.Height + c.SampleHeight - 1) / c.SampleHeight;
        if (c.Width != (sw + kBlock - 1) / kBlock || c.Height != (sh + kBlock - 1) / kBlock ||
            c.Coefficients.size() != size_t(c.Width) * size_t(c.Height) * kCoefficients)
            return {};
        TWork& w = work.emplace_back();
        w.Blocks = &c;
        w.Plane = {c.Width, c.Height, c.SampleWidth, c.SampleHeight, {}};
        const size_t width = size_t(c.Width) * kBlock, height = size_t(c.Height) * kBlock;
        w.Plane.Samples.assign(width * height, 0.0f);
        w.JoinX = Joins(RegionsAlong(int32_t(width), c.SampleWidth, size.Width, tw, grid.Cols));
        w.JoinY = Joins(RegionsAlong(int32_t(height), c.SampleHeight, size.Height, th, grid.Rows));
        Project(w, true);
    }
    // One component at a time, with room for its gradient only meanwhile.
    for (TWork& w : work) {
        w.Gradient.assign(w.Plane.Samples.size(), 0.0f);
        for (int pass = 0; pass < passes; ++pass) {
            Smooth(w);
            Project(w, false);
        }
        std::vector<float>().swap(w.Gradient);
    }
    std::vector<TTilePlane> planes;
    planes.reserve(work.size());
    for (TWork& w : work) planes.push_back(std::move(w.Plane));
    return planes;
}

TBitmap PictureOfPlanes(const std::vector<TTilePlane>& planes, TSize size, const TTileGrid& grid) {
    TBitmap out(size.Width, size.Height, TPixelFormat::Direct(24));
    if (planes.empty()) return out;
    std::vector<TFullRows> full;
    full.reserve(planes.size());
    for (const TTilePlane& p : planes) full.emplace_back(p, size, grid);
    std::vector<std::vector<float>> values(full.size(), std::vector<float>(size_t(size.Width)));
    for (int32_t y = 0; y < size.Height; ++y) {
        uint8_t* row = out.ScanLine(y);
        for (size_t c = 0; c < full.size(); ++c) full[c].Row(y, values[c].data());
        for (int32_t x = 0; x < size.Width; ++x) {
            const float luma = values[0][size_t(x)];
            float r = luma, g = luma, b = luma;
            if (full.size() >= 3) {
                const float cb = values[1][size_t(x)] - 128.0f, cr = values[2][size_t(x)] - 128.0f;
                r = luma + 1.402f * cr;
                g = luma - 0.344136f * cb - 0.714136f * cr;
                b = luma + 1.772f * cb;
            }
            // Bytes blue, green, red (Bitmap.h).
            uint8_t* pixel = row + 3 * size_t(x);
            pixel[0] = Level(b);
            pixel[1] = Level(g);
            pixel[2] = Level(r);
        }
    }
    return out;
}

std::optional<TBitmap> ReadByTiles(const TJpegBlocks& blocks, TSize size, const TTileGrid& grid,
                                   const TSolveBudget& budget) {
    if (int64_t(size.Width) * size.Height > budget.JpegPixelsRead) return std::nullopt;
    const std::vector<TJpegComponentBlocks> components = blocks.Components();
    if (components.size() != 1 && components.size() != 3) return std::nullopt;
    const std::vector<TTilePlane> planes = ReadPlanesByTiles(components, size, grid, std::max(0, budget.JpegPasses));
    if (planes.empty()) return std::nullopt;
    return PictureOfPlanes(planes, size, grid);
}

}  // namespace tilora::solve
