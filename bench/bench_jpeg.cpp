// JPEG decoding and encoding of a 24-megapixel picture, each timed beside
// libjpeg-turbo's djpeg / cjpeg doing the same work in the same run.
//
// Start-up draws a 6000 x 4000 picture, writes it as PPM to a temporary
// folder and has cjpeg make a baseline, a progressive and a grayscale JPEG of
// it. Every iteration then runs our side and the tool's side once each, so a
// change in machine load hits both; the iteration time is ours (wall clock),
// the counters give the tool's mean wall time, ours / tool in wall time
// ("ratio") and in CPU time ("cpu_ratio").
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/JpegCodec.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 6000, kHeight = 4000;

fs::path gDir;
tilora::TBitmap gPicture;

// Wall-clock and CPU seconds of one run. The machine may be shared, so both
// are kept: CPU time is the steadier measure of the work done.
struct TTimes {
    double Wall = 0, Cpu = 0;
    TTimes& operator+=(const TTimes& o) {
        Wall += o.Wall;
        Cpu += o.Cpu;
        return *this;
    }
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class F>
TTimes TimeOurs(F&& f) {
    const auto wall = Clock::now();
    const double cpu = ProcessCpuSeconds();
    f();
    return {std::chrono::duration<double>(Clock::now() - wall).count(), ProcessCpuSeconds() - cpu};
}

// Runs a program found in PATH with its messages thrown away; false when it
// could not be run or failed.
bool TimeTool(const std::vector<std::string>& args, TTimes& times) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    times.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    times.Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, const std::string& tool, const TTimes& ours, const TTimes& theirs) {
    state.counters[tool + "_ms"] = benchmark::Counter(theirs.Wall * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ours.Wall / theirs.Wall;
    state.counters["cpu_ratio"] = ours.Cpu / theirs.Cpu;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::vector<uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Smooth colour gradients, a soft mid-scale texture, fine grain and a few
// hard-edged shapes: a file size and coefficient mix like a photograph's.
void DrawPicture() {
    gPicture = tilora::TBitmap::Uninitialized(kWidth, kHeight, tilora::TPixelFormat::Direct(24));
    std::vector<float> waveX(kWidth), waveY(kHeight);
    for (int32_t x = 0; x < kWidth; ++x) waveX[size_t(x)] = 40.0f * std::sin(float(x) * 0.0031f);
    for (int32_t y = 0; y < kHeight; ++y) waveY[size_t(y)] = 40.0f * std::cos(float(y) * 0.0047f);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = gPicture.ScanLine(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const float soft = 18.0f * std::sin(float(x + 2 * y) * 0.045f) * std::cos(float(3 * x - y) * 0.021f);
            const int dx = x % 1500 - 750, dy = y % 1300 - 650;
            const bool disc = dx * dx + dy * dy < 420 * 420;
            const bool band = ((x + y / 2) / 377) % 5 == 0;
            int r = 90 + x / 48 + int(waveX[size_t(x)] + soft) + grain;
            int g = 70 + y / 30 + int(waveY[size_t(y)] - soft) + grain;
            int b = 150 - x / 60 + y / 70 + int(soft) + grain;
            if (disc) r += 70, b -= 50;
            if (band) g -= 60;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(b);
            row[3 * x + 1] = clamp(g);
            row[3 * x + 2] = clamp(r);
        }
    }
}

void WritePpm(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    std::vector<char> rgb(size_t(kWidth) * 3);
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = gPicture.ScanLine(y);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = char(row[i + 2]);
            rgb[i + 1] = char(row[i + 1]);
            rgb[i + 2] = char(row[i]);
        }
        out.write(rgb.data(), std::streamsize(rgb.size()));
    }
}

bool Prepare() {
    std::string pattern = (fs::temp_directory_path() / "tilora-bench-jpeg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    gDir = pattern;
    DrawPicture();
    WritePpm(gDir / "picture.ppm");
    const std::string ppm = (gDir / "picture.ppm").string();
    const std::vector<std::string> common = {"-quality", "90", "-dct", "int"};
    struct TMake {
        const char* Name;
        std::vector<std::string> Options;
    };
    const TMake makes[] = {
        {"baseline.jpg", {"-sample", "2x2,1x1,1x1", "-baseline"}},
        {"progressive.jpg", {"-sample", "2x2,1x1,1x1", "-progressive"}},
        {"gray.jpg", {"-grayscale", "-baseline"}},
    };
    for (const TMake& m : makes) {
        std::vector<std::string> args = {"cjpeg"};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), m.Options.begin(), m.Options.end());
        args.insert(args.end(), {"-outfile", (gDir / m.Name).string(), ppm});
        TTimes ignored;
        if (!TimeTool(args, ignored)) {
            std::cerr << "cjpeg failed making " << m.Name << " (is libjpeg-turbo-progs installed?)\n";
            return false;
        }
        std::cerr << m.Name << ": " << fs::file_size(gDir / m.Name) << " bytes\n";
    }
    return true;
}

const char* const kFiles[] = {"baseline.jpg", "progressive.jpg", "gray.jpg"};

// Decoding the file's bytes, already in memory, into a picture, beside djpeg
// reading the file and writing the picture as PPM to /dev/null. Grayscale files, and colour files at
// depth 8, are quantised to 236 levels or colours with Floyd-Steinberg
// dithering; djpeg is asked for the same ("ratio"), and is also timed without
// it ("plain_ms", "plain_ratio"), which is less work than an open does.
// The baseline file also decodes on two threads ("threads 2", where the
// limits allow it), to show whether the split pays.
void BM_Decode(benchmark::State& state) {
    const fs::path file = gDir / kFiles[state.range(0)];
    const int depth = int(state.range(1));
    const tilora::TDecodeLimits limits{.Threads = int(state.range(2))};
    const bool quantised = depth <= 8 || state.range(0) == 2;
    const std::vector<std::string> plain = {"djpeg", "-dct", "int", "-ppm", "-outfile", "/dev/null", file.string()};
    std::vector<std::string> djpeg = plain;
    if (quantised) djpeg.insert(djpeg.begin() + 3, {"-colors", "236", "-dither", "fs"});
    const std::vector<uint8_t> data = ReadFile(file);
    TTimes ours, tool, plainTool;
    for (auto _ : state) {
        const TTimes t = TimeOurs([&] {
            tilora::TBitmap b = tilora::DecodeJpeg(data, depth, limits);
            benchmark::DoNotOptimize(b.Bits());
        });
        state.SetIterationTime(t.Wall);
        ours += t;
        TTimes d, p;
        if (!TimeTool(djpeg, d) || (quantised && !TimeTool(plain, p))) {
            state.SkipWithError("djpeg failed");
            return;
        }
        tool += d;
        plainTool += p;
    }
    state.SetLabel(std::string(kFiles[state.range(0)]) + " depth " + std::to_string(depth) + ", " +
                   std::to_string(limits.Threads) + " thread(s) allowed");
    Report(state, "djpeg", ours, tool);
    if (quantised) {
        state.counters["plain_ms"] = benchmark::Counter(plainTool.Wall * 1000, benchmark::Counter::kAvgIterations);
        state.counters["plain_ratio"] = ours.Wall / plainTool.Wall;
    }
}
BENCHMARK(BM_Decode)
    ->ArgNames({"file", "depth", "threads"})
    ->Args({0, 24, 1})
    ->Args({0, 24, 2})  // the same baseline file split over two threads
    ->Args({1, 24, 1})
    ->Args({2, 24, 1})
    ->Args({0, 8, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// Saving: our encode of the 24-bit picture to memory, beside cjpeg
// compressing the same pixels from the PPM with the same settings.
void BM_Encode(benchmark::State& state) {
    const std::vector<std::string> cjpeg = {"cjpeg",
                                            "-quality",
                                            "90",
                                            "-dct",
                                            "int",
                                            "-sample",
                                            "2x2,1x1,1x1",
                                            "-baseline",
                                            "-outfile",
                                            "/dev/null",
                                            (gDir / "picture.ppm").string()};
    TTimes ours, tool;
    size_t bytes = 0;
    for (auto _ : state) {
        const TTimes t = TimeOurs([&] { bytes = tilora::EncodeJpeg(gPicture).size(); });
        state.SetIterationTime(t.Wall);
        ours += t;
        TTimes c;
        if (!TimeTool(cjpeg, c)) {
            state.SkipWithError("cjpeg failed");
            return;
        }
        tool += c;
    }
    state.counters["bytes"] = double(bytes);
    Report(state, "cjpeg", ours, tool);
}
BENCHMARK(BM_Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool ready = Prepare();
    if (ready) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!gDir.empty()) fs::remove_all(gDir, ec);
    return ready ? 0 : 1;
}
