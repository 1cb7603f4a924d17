// Reading and writing a 24-megapixel 24-bit BMP in memory, beside copying
// the same bytes, in one run. The figures to compare:
//   BM_ReadBmp24   / BM_CopyToNewPixelMemory  (reading = getting the bytes into a new picture)
//   BM_WriteBmp24  / BM_OneWrite              (the same file handed over in one piece)
// BM_CopyToNewPixelMemory is the fresh copy into huge-page picture memory;
// BM_CopyToWarmBuffer shows the bare memcpy, with no page faults.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/BmpCodec.h"
#include "picture/PixelMemory.h"

using namespace tilora;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Smooth shading, a few soft shapes and some grain: no long flat runs.
TBitmap MakePicture() {
    TBitmap b = TBitmap::Uninitialized(kWidth, kHeight, TPixelFormat::Direct(24));
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int32_t x = 0; x < kWidth; ++x, p += 3) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            const double hill = std::sin(fx * 9.0 + std::cos(fy * 7.0)) * std::cos(fy * 5.0 - fx * 3.0);
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(90 + 120 * fy + 40 * hill + grain);           // blue: sky towards the bottom
            p[1] = clamp(110 + 70 * hill + 30 * fx + grain);           // green
            p[2] = clamp(140 + 80 * std::sin(fx * 3.1) * fy + grain);  // red
        }
        std::memset(p, 0, b.Stride() - size_t(kWidth) * 3);
    }
    return b;
}

const TBitmap& Picture() {
    static const TBitmap picture = MakePicture();
    return picture;
}

const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> bytes = [] {
        TMemorySink sink;
        WriteBmp(Picture(), sink);
        return sink.Bytes;
    }();
    return bytes;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File().size()));
}

void BM_ReadBmp24(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    for (auto _ : state) {
        TBitmap b = ReadBmp(file);
        benchmark::DoNotOptimize(b.Bits());
    }
    SetBytes(state);
}

void BM_CopyToNewBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
        std::memcpy(copy.get(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.get());
    }
    SetBytes(state);
}

// The same into pixel memory, which asks for huge pages as pictures do.
void BM_CopyToNewPixelMemory(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    for (auto _ : state) {
        TPixelMemory copy = AllocatePixelMemory(file.size());
        std::memcpy(copy.get(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.get());
    }
    SetBytes(state);
}

void BM_CopyToWarmBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_WriteBmp24(benchmark::State& state) {
    const TBitmap& picture = Picture();
    for (auto _ : state) {
        TMemorySink sink;
        WriteBmp(picture, sink);
        benchmark::DoNotOptimize(sink.Bytes.data());
    }
    SetBytes(state);
}

void BM_OneWrite(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    for (auto _ : state) {
        TMemorySink sink;
        sink.Write(file.data(), file.size());
        benchmark::DoNotOptimize(sink.Bytes.data());
    }
    SetBytes(state);
}

}  // namespace

BENCHMARK(BM_ReadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToNewBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToNewPixelMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToWarmBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
