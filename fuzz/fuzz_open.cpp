// libFuzzer target for the whole way a file takes through the program: the
// bytes are written to a real file and opened by name as a ".bmp" and as a
// ".jpg" (at display depths 8 and 32), exactly as File > Open does, and as a
// ".png", as tilora-cli opens one. A failed
// open must say "cannot open file" and leave the picture alone; an opened
// picture goes through what the window then does with it (a mix, tile edits,
// a restore) and is saved as each type and opened again. Describing the
// file (ReadPictureInfo) must agree with the open. Pictures are held to 4
// megapixels, so that headers claiming large ones meet the limit checks
// instead of slowing the search.
//
// The other two targets stop at the decoders; this one also covers reading
// the file, the extension dispatch, the one message for every failure, the
// tile engine on every pixel format a file can give, and both encoders on
// those formats (the JPEG encoder is otherwise fuzzed only on 8- and 24-bit
// pictures).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/Canvas.h"
#include "picture/Error.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/TileEdit.h"
#include "tiles/TileGrid.h"

using namespace tilora;

namespace {

// A folder of our own on a memory file system where there is one, removed
// again when the run ends.
char workFolder[4096];

void RemoveWorkFolder() {
    for (const char* name : {"in.bmp", "in.jpg", "in.png", "saved.bmp", "saved.jpg", "saved.png"})
        ::unlink((std::string(workFolder) + "/" + name).c_str());
    ::rmdir(workFolder);
}

const std::string& WorkFolder() {
    static const std::string folder = [] {
        const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
        for (const char* base : bases) {
            if (!base) continue;
            std::string pattern = std::string(base) + "/tilora-fuzz-open-XXXXXX";
            if (pattern.size() < sizeof workFolder && ::mkdtemp(pattern.data())) {
                std::strcpy(workFolder, pattern.c_str());
                std::atexit(RemoveWorkFolder);
                return pattern;
            }
        }
        std::abort();
    }();
    return folder;
}

void WriteFileOrDie(const std::string& name, const uint8_t* data, size_t size) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0) std::abort();
        data += done;
        size -= size_t(done);
    }
    ::close(fd);
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Size() != b.Size()) return false;
    TBitmap x = a, y = b;
    TCanvas cx(x), cy(y);
    for (int32_t row = 0; row < a.Height(); ++row)
        for (int32_t col = 0; col < a.Width(); ++col)
            if (cx.Pixels(col, row) != cy.Pixels(col, row)) return false;
    return true;
}

// What the window does with an opened picture: a mix, an edit of every
// kind, then a restore, which must give back the loaded picture.
void MixEditRestore(const TBitmap& opened, uint32_t seed) {
    if (opened.Empty()) return;
    TBitmap loaded = opened;
    TBitmap displayed = opened;
    const TTileGrid grid{displayed.Size(), int32_t(2 + seed % 98), int32_t(2 + (seed >> 8) % 98)};
    TRandom random(seed);
    MixTiles(displayed, loaded, grid, random);
    if (grid.TileWidth() > 0 && grid.TileHeight() > 0) {
        const TRect a =
            grid.TileRectAt(int32_t(seed % uint32_t(opened.Width())), int32_t((seed >> 4) % uint32_t(opened.Height())));
        const TRect b = grid.CellRect(0, 0);
        SwapTiles(displayed, a, b);
        FlipTileHorz(displayed, a);
        FlipTileVert(displayed, b);
        RotateTile90(displayed, a);
        RotateTileMinus90(displayed, b);
    }
    RestoreTiles(displayed, loaded);
    if (!SamePixels(displayed, opened) || displayed.Format() != opened.Format()) std::abort();
}

// Saves as each type and opens the files again.
void SaveAndReopen(const TBitmap& opened, const std::string& folder) {
    const std::string bmp = folder + "/saved.bmp";
    SavePictureFile(opened, bmp, TPictureType::Bitmap);
    TBitmap again;
    if (OpenPictureFile(bmp, 32, again)) std::abort();
    if (!SamePixels(again, opened)) std::abort();

    // A PNG keeps every pixel of every format, and alpha where there was some.
    const std::string png = folder + "/saved.png";
    SavePictureFile(opened, png, TPictureType::Png);
    if (OpenPictureFile(png, 32, again, {}, nullptr, TPictureNames::WithPng) != std::nullopt) {
        if (!opened.Empty()) std::abort();  // an empty picture writes no bytes, which open as none
    } else if (!SamePixels(again, opened) || again.Format().Alpha != opened.Format().Alpha) {
        std::abort();
    }

    const std::string jpg = folder + "/saved.jpg";
    try {
        SavePictureFile(opened, jpg, TPictureType::Jpeg);
    } catch (const EError&) {
        // Only a side past the format's limit may be refused.
        if (opened.Width() <= 65500 && opened.Height() <= 65500) throw;
        return;
    }
    if (opened.Empty()) return;
    if (OpenPictureFile(jpg, 32, again) || again.Size() != opened.Size() || again.BitsPerPixel() != 24) std::abort();
}

// The description of a file must be what the open gave, or the refusal it
// gave: a colour JPEG quantised for the display leaves its palette out, and
// only the pixel data of a JPEG or PNG, which the headers do not show, may
// fail an open that the description passed.
void CheckInfo(const std::string& name, int depth, const TDecodeLimits& limits, TPictureNames names,
               const std::optional<TFileFailure>& opened, const TBitmap& picture) {
    TPictureInfo info;
    const auto failure = ReadPictureInfo(name, depth, info, limits, names);
    if (failure) {
        if (!opened || *failure != opened->Message) std::abort();
        return;
    }
    if (opened) {
        // Pixel data the chunks before them do not show.
        if (info.Type == TPictureType::Bitmap) std::abort();
        return;
    }
    TPixelFormat expected = picture.Format();
    if (info.Type == TPictureType::Jpeg && info.Format.HasPalette() && info.Format.Palette.empty())
        expected.Palette.clear();
    if (info.Size != picture.Size() || info.Format != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TDecodeLimits limits{.MaxPixels = int64_t(1) << 22, .JpegScanWork = int64_t(1) << 28};
    const std::string& folder = WorkFolder();
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;

    struct Way {
        const char* name;
        int depth;
        TPictureNames names = TPictureNames::Window;
    };
    for (const Way way :
         {Way{"in.bmp", 32}, Way{"in.jpg", 32}, Way{"in.jpg", 8}, Way{"in.png", 32, TPictureNames::WithPng}}) {
        const std::string name = folder + "/" + way.name;
        WriteFileOrDie(name, data, size);
        // A picture that a failed open must leave exactly as it was.
        TBitmap picture(3, 2, TPixelFormat::Indexed(4, {RGBColor(1, 2, 3)}));
        const TBitmap before = picture;
        const auto message = OpenPictureFile(name, way.depth, picture, limits, nullptr, way.names);
        CheckInfo(name, way.depth, limits, way.names, message, picture);
        if (message) {
            if (*message != kCannotOpenFile) std::abort();
            if (picture.Format() != before.Format() || !SamePixels(picture, before)) std::abort();
            continue;
        }
        // Pictures small enough to keep the search fast go on through the
        // window's steps and both saves.
        if (int64_t(picture.Width()) * picture.Height() > (1 << 16)) continue;
        MixEditRestore(picture, seed);
        SaveAndReopen(picture, folder);
    }
    return 0;
}
