// A 24-megapixel JPEG mixed 10 x 15 by moving its blocks (picture/JpegBlocks.h),
// in memory, beside what libjpeg-turbo alone spends on the same file in the
// same run: jpeg_read_coefficients and jpeg_write_coefficients through its
// own whole-image arrays ("transcode", what `jpegtran -copy none` does
// without its process and files), and jpeg_read_coefficients alone
// ("decode", the entropy decoding every way of reading the file pays).
//
// The iteration time is ours (wall clock); the counters give our reading
// and writing apart, libjpeg's two means, ours / transcode in wall time
// ("ratio") and in CPU time ("cpu_ratio"), and the bytes written.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "picture/JpegBlocks.h"
#include "picture/JpegCodec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 6000, kHeight = 4000, kRows = 10, kCols = 15;

struct TTimes {
    double Wall = 0, Cpu = 0;
    TTimes& operator+=(const TTimes& o) {
        Wall += o.Wall;
        Cpu += o.Cpu;
        return *this;
    }
};

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class F>
TTimes Timed(F&& f) {
    const auto wall = Clock::now();
    const double cpu = CpuSeconds();
    f();
    return {std::chrono::duration<double>(Clock::now() - wall).count(), CpuSeconds() - cpu};
}

// Gradients, texture, grain and hard edges at quality 90, 4:2:0: a file
// like a photograph's (about 4 MB), baseline or progressive.
std::vector<uint8_t> MakeFile(bool progressive) {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const float soft = 18.0f * std::sin(float(x + 2 * y) * 0.045f) * std::cos(float(3 * x - y) * 0.021f);
            const bool band = ((x + y / 2) / 377) % 5 == 0;
            const int v[3] = {90 + x / 48 + int(40 * std::sin(x * 0.0031f) + soft) + grain,
                              70 + y / 30 + int(40 * std::cos(y * 0.0047f) - soft) + grain - (band ? 60 : 0),
                              150 - x / 60 + y / 70 + int(soft) + grain};
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(std::clamp(v[c], 0, 255));
        }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * kWidth * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// libjpeg alone: the coefficients read into its arrays, and written from
// them with its defaults when `write` is set.
void Libjpeg(const std::vector<uint8_t>& file, bool write) {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr inErr{}, outErr{};
    in.err = jpeg_std_error(&inErr);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, file.data(), (unsigned long)file.size());
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    if (write) {
        out.err = jpeg_std_error(&outErr);
        jpeg_create_compress(&out);
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&out, &bytes, &size);
        jpeg_copy_critical_parameters(&in, &out);
        jpeg_write_coefficients(&out, arrays);
        jpeg_finish_compress(&out);
        jpeg_destroy_compress(&out);
        std::free(bytes);
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
}

std::vector<tilora::TBlockMove> Mix() {
    std::vector<int32_t> from(kRows * kCols);
    std::iota(from.begin(), from.end(), 0);
    std::shuffle(from.begin(), from.end(), std::mt19937(1));
    const int32_t tw = kWidth / kCols, th = kHeight / kRows;
    std::vector<tilora::TBlockMove> moves;
    for (size_t i = 0; i < from.size(); ++i) {
        const int32_t x = int32_t(i) % kCols * tw, y = int32_t(i) / kCols * th;
        moves.push_back({{x, y, x + tw, y + th}, from[i] % kCols * tw, from[i] / kCols * th, {}});
    }
    return moves;
}

void BM_MoveBlocks(benchmark::State& state) {
    (void)tilora::JpegLargeBlocksServed();  // our large-block hook linked in, as in the programs
    const bool progressive = state.range(0) != 0;
    const int threads = int(state.range(1));
    static const std::vector<uint8_t> files[2] = {MakeFile(false), MakeFile(true)};
    const std::vector<uint8_t>& file = files[progressive ? 1 : 0];
    const std::vector<tilora::TBlockMove> moves = Mix();
    TTimes ours, reading, writing, transcode, decode;
    size_t bytes = 0;
    for (auto _ : state) {
        TTimes read, written;
        const TTimes t = Timed([&] {
            std::optional<tilora::TJpegBlocks> blocks;
            read = Timed([&] {
                blocks.emplace(tilora::TJpegBlocks::Open(file));
                blocks->ReadBlocks();
            });
            tilora::TMemorySink sink;
            sink.Expect(file.size() + file.size() / 8);
            written = Timed([&] { blocks->Write(moves, sink, {threads}); });
            bytes = sink.Bytes.size();
        });
        state.SetIterationTime(t.Wall);
        ours += t;
        reading += read;
        writing += written;
        transcode += Timed([&] { Libjpeg(file, true); });
        decode += Timed([&] { Libjpeg(file, false); });
    }
    const auto mean = [&](double seconds) {
        return benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
    };
    state.SetLabel(std::string(progressive ? "progressive" : "baseline") + ", " + std::to_string(file.size()) +
                   " bytes, " + std::to_string(threads) + " thread(s) writing");
    state.counters["read_ms"] = mean(reading.Wall);
    state.counters["write_ms"] = mean(writing.Wall);
    state.counters["transcode_ms"] = mean(transcode.Wall);
    state.counters["decode_ms"] = mean(decode.Wall);
    state.counters["ratio"] = ours.Wall / transcode.Wall;
    state.counters["cpu_ratio"] = ours.Cpu / transcode.Cpu;
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MoveBlocks)
    ->ArgNames({"progressive", "threads"})
    ->Args({0, 2})
    ->Args({0, 1})
    ->Args({1, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
