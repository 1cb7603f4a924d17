// A mixed 24 MP picture handed to a writer, two ways, beside a memcpy of
// the picture in the same run:
// - BM_MixIntoNewPicture: what the command line did before, a second
//   picture of the same size allocated and the mix copied into it (the
//   fresh memory is part of the cost);
// - BM_MapRows: the tile map's rows put together one at a time in one
//   reused row buffer, as a JPEG encoder takes them;
// - BM_MapPieces: the rows only asked for, as a BMP save hands the pieces
//   straight to the file;
// - BM_EncodeMap: the JPEG encoder (quality 90) fed the mixed picture's
//   rows, beside BM_EncodePicture, the same encoder fed the unmixed
//   picture's own rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/JpegCodec.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/TileMap.h"

using namespace tilora;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Smooth gradients with a little noise, so that the JPEG encoder does about
// the work a photograph asks of it.
TBitmap Picture() {
    TBitmap b = TBitmap::Uninitialized(kWidth, kHeight, TPixelFormat::Direct(24));
    uint32_t s = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t noise = (s = s * 1103515245 + 12345) >> 28;
            row[3 * x] = uint8_t(x / 24 + noise);
            row[3 * x + 1] = uint8_t(y / 16 + noise);
            row[3 * x + 2] = uint8_t((x + y) / 40 + noise);
        }
    }
    return b;
}

const TBitmap& Loaded() {
    static const TBitmap picture = Picture();
    return picture;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Loaded().Stride()) * kHeight);
}

void BM_MemcpyPicture(benchmark::State& state) {
    std::vector<uint8_t> dst(Loaded().Stride() * kHeight);
    for (auto _ : state) {
        std::memcpy(dst.data(), Loaded().Bits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
    SetBytes(state);
}

void BM_MixIntoNewPicture(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    TBitmap loaded = Loaded();
    const TTileGrid grid{loaded.Size(), count, count};
    for (auto _ : state) {
        TBitmap displayed = TBitmap::Uninitialized(kWidth, kHeight, loaded.Format());
        TRandom random(1);
        MixTiles(displayed, loaded, grid, random);
        benchmark::DoNotOptimize(displayed.Bits());
    }
    SetBytes(state);
}

TTileMap MixedMap(int32_t count) {
    TTileMap map(Loaded(), {Loaded().Size(), count, count});
    TRandom random(1);
    map.Mix(DrawMixPlan(count, count, random));
    return map;
}

// Puts every row of `rows` together in one buffer, as an encoder would.
void GatherAll(const TRowSource& rows, std::vector<uint8_t>& row) {
    TRowPieces pieces;
    for (int32_t y = 0; y < rows.Size.Height; ++y) {
        pieces.clear();
        rows.Row(y, pieces);
        size_t at = 0;
        for (const auto& piece : pieces) {
            std::memcpy(row.data() + at, piece.data(), piece.size());
            at += piece.size();
        }
        benchmark::DoNotOptimize(row.data());
    }
}

void BM_MapRows(benchmark::State& state) {
    const TTileMap map = MixedMap(int32_t(state.range(0)));
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (auto _ : state) GatherAll(map.Rows(), row);
    SetBytes(state);
}

void BM_MapPieces(benchmark::State& state) {
    const TTileMap map = MixedMap(int32_t(state.range(0)));
    TRowPieces pieces;
    for (auto _ : state) {
        const TRowSource rows = map.Rows();
        for (int32_t y = 0; y < kHeight; ++y) {
            pieces.clear();
            rows.Row(y, pieces);
            benchmark::DoNotOptimize(pieces.data());
        }
    }
    SetBytes(state);
}

// Counts the bytes and keeps none of them.
class TCountingSink final : public TByteSink {
public:
    void Write(const uint8_t*, size_t size) override { Bytes += size; }
    size_t Bytes = 0;
};

void Encode(benchmark::State& state, const std::function<TRowSource()>& rows) {
    for (auto _ : state) {
        TCountingSink sink;
        EncodeJpeg(rows(), sink, 90);
        benchmark::DoNotOptimize(sink.Bytes);
    }
    SetBytes(state);
}

void BM_EncodePicture(benchmark::State& state) {
    Encode(state, [] { return RowsOf(Loaded()); });
}

void BM_EncodeMap(benchmark::State& state) {
    const TTileMap map = MixedMap(int32_t(state.range(0)));
    Encode(state, [&] { return map.Rows(); });
}

}  // namespace

BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixIntoNewPicture)->Arg(10)->Arg(99)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRows)->Arg(10)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapPieces)->Arg(10)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePicture)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMap)->Arg(10)->Arg(99)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
