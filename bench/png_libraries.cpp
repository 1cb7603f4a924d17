// libpng beside libspng on a 24-megapixel picture: the measurement behind
// the choice of PNG library (docs/benchmarks.md, "PNG: which library").
// Built only where both are installed (Debian's libpng-dev and libspng-dev).
//
//   png_libraries [PICTURE.ppm] [--benchmark_filter=...]
//
// Without a picture it draws one of 6000 x 4000; bench/compare's
// make_picture draws another kind (a landscape, flatter, with houses).
//
// Both sides do what the codec has to: decode a file in memory row by row
// into rows of B, G, R (the order a 24-bit picture keeps), and encode such
// rows into a file in memory, at the same zlib level and with the same
// choice of row filters. libpng swaps the bytes itself (png_set_bgr);
// libspng has no such option, so its side swaps each row, which the codec
// would have to do too. Each iteration runs both sides once, in turn, so a
// change in the machine's load hits both.
#include <benchmark/benchmark.h>

#include <png.h>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t kWidth = 6000, kHeight = 4000;
size_t kRowBytes = size_t(kWidth) * 3;

// The picture as B, G, R rows, and a PNG of it made by libpng at level 6
// with every filter (what most tools write by default).
std::vector<uint8_t> gPixels;
std::vector<uint8_t> gFile;

// Gradients, soft waves, edges and sensor-like grain: what makes a
// photograph cost what it costs to deflate.
void Draw() {
    gPixels.resize(kRowBytes * kHeight);
    uint32_t seed = 2024;
    for (uint32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = gPixels.data() + size_t(y) * kRowBytes;
        for (uint32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const float grain = float(int(seed >> 27) - 16) * 0.6f;
            const float wave = 25.0f * std::sin(float(x) * 0.004f + float(y) * 0.0017f);
            const bool roof = (x / 400 + y / 300) % 7 == 0;
            const float r = 60.0f + float(x) * 0.025f + wave + grain + (roof ? 80.0f : 0.0f);
            const float g = 90.0f + float(y) * 0.03f - wave * 0.5f + grain;
            const float b = 180.0f - float(y) * 0.025f + wave * 0.3f + grain;
            auto clamp = [](float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); };
            row[3 * x] = clamp(b);
            row[3 * x + 1] = clamp(g);
            row[3 * x + 2] = clamp(r);
        }
    }
}

void Swap(uint8_t* row) {
    for (size_t i = 0; i < kRowBytes; i += 3) std::swap(row[i], row[i + 2]);
}

// A binary PPM of 8-bit samples, as make_picture writes it.
bool ReadPpm(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    unsigned w = 0, h = 0, max = 0;
    const bool ok = std::fscanf(f, "P6 %u %u %u", &w, &h, &max) == 3 && max == 255 && std::fgetc(f) != EOF;
    if (ok) {
        kWidth = w;
        kHeight = h;
        kRowBytes = size_t(w) * 3;
        gPixels.resize(kRowBytes * h);
    }
    const bool read = ok && std::fread(gPixels.data(), 1, gPixels.size(), f) == gPixels.size();
    std::fclose(f);
    if (!read) return false;
    for (uint32_t y = 0; y < kHeight; ++y) Swap(gPixels.data() + size_t(y) * kRowBytes);
    return true;
}

// ---- libpng

struct TMemory {
    const std::vector<uint8_t>* In = nullptr;
    size_t At = 0;
    std::vector<uint8_t>* Out = nullptr;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t size) {
    auto* m = static_cast<TMemory*>(png_get_io_ptr(png));
    if (m->In->size() - m->At < size) png_error(png, "read past the end");
    std::memcpy(data, m->In->data() + m->At, size);
    m->At += size;
}

void WriteToMemory(png_structp png, png_bytep data, size_t size) {
    auto* m = static_cast<TMemory*>(png_get_io_ptr(png));
    m->Out->insert(m->Out->end(), data, data + size);
}

void FlushNothing(png_structp) {}

void LibpngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TMemory m{&file, 0, nullptr};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng failed to decode");
    }
    png_set_read_fn(png, &m, ReadFromMemory);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const uint32_t height = png_get_image_height(png, info);
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + size_t(y) * kRowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void LibpngEncode(const std::vector<uint8_t>& pixels, int level, int filters, std::vector<uint8_t>& file) {
    file.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TMemory m{nullptr, 0, &file};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to encode");
    }
    png_set_write_fn(png, &m, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, pixels.data() + size_t(y) * kRowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// ---- libspng

void Check(int error) {
    if (error != 0) throw std::runtime_error(spng_strerror(error));
}

void SpngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
    spng_ctx* ctx = spng_ctx_new(0);
    try {
        Check(spng_set_png_buffer(ctx, file.data(), file.size()));
        Check(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE));
        for (uint32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = pixels.data() + size_t(y) * kRowBytes;
            const int e = spng_decode_row(ctx, row, kRowBytes);
            if (e != 0 && e != SPNG_EOI) Check(e);
            Swap(row);
        }
    } catch (...) {
        spng_ctx_free(ctx);
        throw;
    }
    spng_ctx_free(ctx);
}

int SpngFilters(int libpngFilters) {
    int choice = 0;
    if (libpngFilters & PNG_FILTER_NONE) choice |= SPNG_FILTER_CHOICE_NONE;
    if (libpngFilters & PNG_FILTER_SUB) choice |= SPNG_FILTER_CHOICE_SUB;
    if (libpngFilters & PNG_FILTER_UP) choice |= SPNG_FILTER_CHOICE_UP;
    if (libpngFilters & PNG_FILTER_AVG) choice |= SPNG_FILTER_CHOICE_AVG;
    if (libpngFilters & PNG_FILTER_PAETH) choice |= SPNG_FILTER_CHOICE_PAETH;
    return choice;
}

int WriteSpng(spng_ctx*, void* user, void* data, size_t size) {
    auto* file = static_cast<std::vector<uint8_t>*>(user);
    const auto* bytes = static_cast<const uint8_t*>(data);
    file->insert(file->end(), bytes, bytes + size);
    return 0;
}

void SpngEncode(const std::vector<uint8_t>& pixels, int level, int filters, std::vector<uint8_t>& file) {
    file.clear();
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    std::vector<uint8_t> row(kRowBytes);
    try {
        Check(spng_set_png_stream(ctx, WriteSpng, &file));
        spng_ihdr ihdr{};
        ihdr.width = kWidth;
        ihdr.height = kHeight;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        Check(spng_set_ihdr(ctx, &ihdr));
        Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level));
        Check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SpngFilters(filters)));
        Check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
        for (uint32_t y = 0; y < kHeight; ++y) {
            std::memcpy(row.data(), pixels.data() + size_t(y) * kRowBytes, kRowBytes);
            Swap(row.data());
            const int e = spng_encode_row(ctx, row.data(), kRowBytes);
            if (e != 0 && e != SPNG_EOI) Check(e);
        }
    } catch (...) {
        spng_ctx_free(ctx);
        throw;
    }
    spng_ctx_free(ctx);
}

// ---- The benchmarks: libpng's time is the iteration's; libspng's, and
// libpng / libspng, are counters.

template <class F>
double Seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Decode(benchmark::State& state) {
    std::vector<uint8_t> a(gPixels.size()), b(gPixels.size());
    double libpng = 0, spng = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { LibpngDecode(gFile, a); });
        state.SetIterationTime(t);
        libpng += t;
        spng += Seconds([&] { SpngDecode(gFile, b); });
    }
    if (a != gPixels || b != gPixels) state.SkipWithError("a decoder gave other pixels");
    state.counters["spng_ms"] = benchmark::Counter(spng * 1000, benchmark::Counter::kAvgIterations);
    state.counters["libpng/spng"] = libpng / spng;
}
BENCHMARK(BM_Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Encode(benchmark::State& state) {
    const int level = int(state.range(0)), filters = int(state.range(1));
    std::vector<uint8_t> a, b;
    double libpng = 0, spng = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { LibpngEncode(gPixels, level, filters, a); });
        state.SetIterationTime(t);
        libpng += t;
        spng += Seconds([&] { SpngEncode(gPixels, level, filters, b); });
    }
    std::vector<uint8_t> back(gPixels.size());
    LibpngDecode(b, back);
    if (back != gPixels) state.SkipWithError("libspng's file decodes to other pixels");
    SpngDecode(a, back);
    if (back != gPixels) state.SkipWithError("libpng's file decodes to other pixels");
    state.counters["libpng_MB"] = double(a.size()) / 1e6;
    state.counters["spng_MB"] = double(b.size()) / 1e6;
    state.counters["spng_ms"] = benchmark::Counter(spng * 1000, benchmark::Counter::kAvgIterations);
    state.counters["libpng/spng"] = libpng / spng;
}
// Levels 1, 3 and 6; every filter chosen per row, or the Up filter alone
// (the cheapest that still pays on photographs), or Paeth alone.
BENCHMARK(BM_Encode)
    ->ArgNames({"level", "filters"})
    ->Args({1, PNG_ALL_FILTERS})
    ->Args({3, PNG_ALL_FILTERS})
    ->Args({6, PNG_ALL_FILTERS})
    ->Args({1, PNG_FILTER_UP})
    ->Args({1, PNG_FILTER_PAETH})
    ->Args({3, PNG_FILTER_PAETH})
    ->Args({6, PNG_FILTER_PAETH})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // What is left after the benchmark's own flags: the picture, if any.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: png_libraries [PICTURE.ppm] [--benchmark_...]\n");
        return 2;
    }
    if (argc == 2) {
        if (!ReadPpm(argv[1])) {
            std::fprintf(stderr, "png_libraries: %s is no binary PPM of 8-bit samples\n", argv[1]);
            return 1;
        }
    } else {
        Draw();
    }
    LibpngEncode(gPixels, 6, PNG_ALL_FILTERS, gFile);
    std::fprintf(stderr, "%u x %u, a PNG of %zu bytes (libpng, level 6, every filter)\n", kWidth, kHeight,
                 gFile.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
