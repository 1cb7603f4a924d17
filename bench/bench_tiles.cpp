// Mixing, flips and quarter turns beside a memcpy of the same bytes, in one
// run, so the ratios hold on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "picture/Bitmap.h"
#include "tiles/Mix.h"
#include "tiles/TileEdit.h"

using namespace tilora;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kTile = 2000;

TPixelFormat FormatOf(int bits) {
    if (bits != 8) return TPixelFormat::Direct(bits);
    std::vector<TColor> pal;
    for (int i = 0; i < 256; ++i) pal.push_back(RGBColor(uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)));
    return TPixelFormat::Indexed(8, pal);
}

// Not flat: every byte differs from its neighbours.
TBitmap Picture(int bits) {
    TBitmap b = TBitmap::Uninitialized(kWidth, kHeight, FormatOf(bits));
    uint32_t s = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (size_t i = 0; i < b.Stride(); ++i) row[i] = uint8_t((s = s * 1103515245 + 12345) >> 16);
    }
    return b;
}

void BM_MemcpyPicture(benchmark::State& state) {
    const TBitmap src = Picture(int(state.range(0)));
    std::vector<uint8_t> dst(src.Stride() * kHeight);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.Bits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}

void BM_Mix(benchmark::State& state) {
    TBitmap loaded = Picture(int(state.range(0)));
    TBitmap displayed = loaded;
    const int32_t count = int32_t(state.range(1));
    const TTileGrid grid{loaded.Size(), count, count};
    TRandom random(1);
    for (auto _ : state) {
        MixTiles(displayed, loaded, grid, random);
        benchmark::DoNotOptimize(displayed.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(loaded.Stride()) * kHeight);
}

// The draws alone, to tell them from the copying.
void BM_MixPlan(benchmark::State& state) {
    TRandom random(1);
    const int32_t count = int32_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(DrawMixPlan(count, count, random));
}

// The bytes of one 2000 x 2000 tile, row by row, as a flip or turn touches them.
void BM_MemcpyTile(benchmark::State& state) {
    TBitmap b = Picture(int(state.range(0)));
    const size_t rowBytes = size_t(kTile) * size_t(b.BitsPerPixel()) / 8;
    std::vector<uint8_t> dst(rowBytes * kTile);
    for (auto _ : state) {
        for (int32_t y = 0; y < kTile; ++y)
            std::memcpy(dst.data() + size_t(y) * rowBytes, b.ScanLine(1000 + y) + 2000 * b.BitsPerPixel() / 8,
                        rowBytes);
        benchmark::DoNotOptimize(dst.data());
    }
}

template <void (*Op)(TBitmap&, const TRect&)>
void BM_TileOp(benchmark::State& state) {
    TBitmap b = Picture(int(state.range(0)));
    const TRect tile = Rect(2000, 1000, 2000 + kTile, 1000 + kTile);
    for (auto _ : state) {
        Op(b, tile);
        benchmark::DoNotOptimize(b.Bits());
    }
}

// A tile of a 2 x 2 grid, 3000 x 2000: wider than it is tall, like
// most grid tiles. A turn keeps only its 2000 x 2000 square; BM_MemcpyTile
// is the measure for that.
template <void (*Op)(TBitmap&, const TRect&)>
void BM_WideTileOp(benchmark::State& state) {
    TBitmap b = Picture(int(state.range(0)));
    const TRect tile = Rect(3000, 2000, 6000, 4000);
    for (auto _ : state) {
        Op(b, tile);
        benchmark::DoNotOptimize(b.Bits());
    }
}

// An exchange of two 2000 x 2000 tiles, and of a tile with the partial
// tile past the right edge (only the strip both have trades places).
void BM_Swap(benchmark::State& state) {
    TBitmap b = Picture(int(state.range(0)));
    const TRect start = Rect(0, 0, kTile, kTile);
    const TRect drop = state.range(1) ? Rect(5000, 2000, 5000 + kTile, 2000 + kTile) : Rect(2000, 2000, 4000, 4000);
    for (auto _ : state) {
        SwapTiles(b, start, drop);
        benchmark::DoNotOptimize(b.Bits());
    }
}

}  // namespace

BENCHMARK(BM_MemcpyPicture)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix)->Args({24, 10})->Args({24, 99})->Args({32, 10})->Args({32, 99})->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_MixPlan)->Arg(10)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTile)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swap)->Args({8, 0})->Args({24, 0})->Args({32, 0})->Args({24, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileOp<FlipTileHorz>)->Name("BM_FlipHorz")->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileOp<FlipTileVert>)->Name("BM_FlipVert")->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileOp<RotateTile90>)->Name("BM_Rotate90")->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileOp<RotateTileMinus90>)
    ->Name("BM_RotateMinus90")
    ->Arg(8)
    ->Arg(24)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideTileOp<RotateTile90>)
    ->Name("BM_Rotate90Wide")
    ->Arg(8)
    ->Arg(24)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
