// Opening and saving whole picture files, each beside the bare file work it
// cannot beat: reading the file's bytes, and writing the same bytes in one
// write (with and without the flush and rename a safe save adds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/BmpCodec.h"
#include "picture/ByteSink.h"

namespace {

using namespace tilora;

constexpr int32_t kWidth = 6000, kHeight = 4000;  // 24 megapixels

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/tilora-bench-files-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

const TBitmap& Picture() {
    static const TBitmap picture = [] {
        TBitmap p = TBitmap::Uninitialized(kWidth, kHeight, TPixelFormat::Direct(24));
        uint32_t state = 12345;
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = p.ScanLine(y);
            for (size_t i = 0; i < p.Stride(); ++i) {
                state = state * 1664525u + 1013904223u;
                // Smooth gradients with a little noise, like a photograph.
                row[i] = uint8_t((i / 3 + size_t(y)) / 40 + (state >> 29));
            }
        }
        return p;
    }();
    return picture;
}

const std::vector<uint8_t>& BmpBytes() {
    static const std::vector<uint8_t> bytes = [] {
        TMemorySink sink;
        WriteBmp(Picture(), sink);
        return sink.Bytes;
    }();
    return bytes;
}

const std::string& BmpFile() {
    static const std::string name = [] {
        std::string n = Folder() + "/picture.bmp";
        SavePictureFile(Picture(), n, TPictureType::Bitmap);
        return n;
    }();
    return name;
}

void BM_OpenBmp24(benchmark::State& state) {
    const std::string& name = BmpFile();
    for (auto _ : state) {
        TBitmap picture;
        if (OpenPictureFile(name, 24, picture)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BmpBytes().size()));
}

// Reads the file into a new buffer; with `huge`, one of huge pages as the
// open's own read uses.
void BM_ReadFileBytes(benchmark::State& state) {
    const bool huge = state.range(0) != 0;
    const std::string& name = BmpFile();
    for (auto _ : state) {
        const int fd = ::open(name.c_str(), O_RDONLY);
        struct stat st {};
        ::fstat(fd, &st);
        const size_t size = size_t(st.st_size);
        constexpr size_t kHugePage = size_t(2) << 20;
        uint8_t* bytes = static_cast<uint8_t*>(
            huge ? std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage) : std::malloc(size));
        if (huge) ::madvise(bytes, size, MADV_HUGEPAGE);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, bytes + done, size - done);
            if (got <= 0) break;
            done += size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BmpBytes().size()));
}

void BM_SaveBmp24(benchmark::State& state) {
    const std::string name = Folder() + "/saved.bmp";
    for (auto _ : state) SavePictureFile(Picture(), name, TPictureType::Bitmap);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BmpBytes().size()));
}

// A save over a file with a second name, which is overwritten in place: the
// new content goes to a temporary file first and the old content to a
// safety copy, both flushed, before the file itself is written and flushed.
void BM_SaveBmp24InPlace(benchmark::State& state) {
    const std::string name = Folder() + "/linked.bmp", link = Folder() + "/linked-too.bmp";
    SavePictureFile(Picture(), name, TPictureType::Bitmap);
    ::unlink(link.c_str());
    if (::link(name.c_str(), link.c_str()) != 0) state.SkipWithError("link");
    for (auto _ : state) SavePictureFile(Picture(), name, TPictureType::Bitmap);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BmpBytes().size()));
}

// The same bytes in one write; with `safe`, also flushed and renamed into
// place as a save does.
void BM_OneWrite(benchmark::State& state) {
    const bool safe = state.range(0) != 0;
    const std::vector<uint8_t>& bytes = BmpBytes();
    const std::string name = Folder() + "/written.bmp", temp = name + ".new";
    for (auto _ : state) {
        const int fd = ::open((safe ? temp : name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write");
        if (safe) ::fsync(fd);
        ::close(fd);
        if (safe) ::rename(temp.c_str(), name.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK(BM_OpenBmp24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Arg(0)->Arg(1)->ArgName("huge")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBmp24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBmp24InPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneWrite)->Arg(0)->Arg(1)->ArgName("flushed")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string folder = Folder();
    std::remove((folder + "/picture.bmp").c_str());
    std::remove((folder + "/saved.bmp").c_str());
    std::remove((folder + "/written.bmp").c_str());
    std::remove((folder + "/linked.bmp").c_str());
    std::remove((folder + "/linked-too.bmp").c_str());
    ::rmdir(folder.c_str());
    return 0;
}
