#include "files/PictureFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/KestUnit.h"
#include "files/TiloraUnit.h"
#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "picture/PixelMemory.h"
#include "picture/PngCodec.h"

namespace tilora {

// ---------------------------------------------------------------------------
// Opening

namespace {

bool IsExistingFile(const std::string& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file open for reading, and its size when opened: a file that
// grows meanwhile is read up to that size, one that shrinks gives less.
struct TOpenedFile {
    TFd Fd;
    uint64_t Size = 0;
};

// The file cannot be opened or read: the window's message, and the
// system's reason.
[[noreturn]] void ThrowSystemError(const char* step) {
    throw EError(kCannotOpenFile, std::string(step) + ": " + std::strerror(errno));
}

TOpenedFile OpenForReading(const std::string& name, const TDecodeLimits& limits) {
    // Non-blocking, so a FIFO slipped in after the check cannot hang the open;
    // it is then refused as not a regular file.
    TOpenedFile file;
    file.Fd.Reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Fd.Get() < 0) ThrowSystemError("cannot open the file");
    struct stat st {};
    if (::fstat(file.Fd.Get(), &st) != 0) ThrowSystemError("cannot read the file's status");
    if (!S_ISREG(st.st_mode)) throw EError(kCannotOpenFile, "not a regular file");
    if (st.st_size < 0 || st.st_size > limits.MaxFileBytes())
        throw EError(kCannotOpenFile, "file of " + std::to_string(st.st_size) + " bytes is over the limit of " +
                                          std::to_string(limits.MaxFileBytes()) + " bytes");
    file.Size = uint64_t(st.st_size);
    return file;
}

// Reads up to `size` bytes at `offset`; fewer only where the file ends.
size_t ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError("cannot read the file");
        }
        if (got == 0) break;
        done += size_t(got);
    }
    return done;
}

// Fills `rows` from the file's consecutive bytes at `offset`, each row one
// piece of a gathered read; returns how many rows it filled whole.
size_t ReadRowsAt(int fd, uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes) {
    const uint64_t total = uint64_t(rows.size()) * rowBytes;
    uint64_t done = 0;
    iovec iov[kMaxIov];
    while (done < total) {
        // From the first byte not read yet: a read may stop inside a row.
        const size_t first = size_t(done / rowBytes), skip = size_t(done % rowBytes);
        int n = 0;
        for (size_t i = first; i < rows.size() && n < kMaxIov; ++i, ++n) {
            const size_t from = i == first ? skip : 0;
            iov[n] = {rows[i] + from, rowBytes - from};
        }
        const ssize_t got = ::preadv(fd, iov, n, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError("cannot read the file");
        }
        if (got == 0) break;
        done += uint64_t(got);
    }
    return size_t(done / rowBytes);
}

// The whole file in memory, in a block that reading fills at once.
struct TFileBytes {
    TPixelMemory Data;
    size_t Size = 0;
    std::span<const uint8_t> View() const { return {Data.get(), Size}; }
};

TFileBytes ReadWholeFile(const TOpenedFile& file) {
    TFileBytes bytes;
    if (file.Size == 0) return bytes;
    bytes.Data = AllocatePixelMemory(size_t(file.Size));
    bytes.Size = ReadAt(file.Fd.Get(), bytes.Data.get(), size_t(file.Size), 0);
    return bytes;
}

// A BMP file's first bytes, which hold its headers and colour table unless
// the headers are unusually long.
struct TBmpHead {
    uint8_t Bytes[4096];
    size_t Size = 0;
};

// Reads the head; a file that shrank since it was opened is all in it.
void ReadBmpHead(TOpenedFile& file, TBmpHead& head) {
    const size_t wanted = size_t(std::min<uint64_t>(file.Size, sizeof head.Bytes));
    head.Size = ReadAt(file.Fd.Get(), head.Bytes, wanted, 0);
    if (head.Size < wanted) file.Size = head.Size;
}

// The file's bytes for the decoders, read where they ask.
TByteReader ReaderOf(const TOpenedFile& file) {
    return [fd = file.Fd.Get(), size = file.Size](uint64_t offset, std::span<uint8_t> buffer) {
        const size_t wanted = size_t(std::min<uint64_t>(buffer.size(), size - std::min(size, offset)));
        return ReadAt(fd, buffer.data(), wanted, offset);
    };
}

// The checks before any decoding: the file exists and its name says its
// type. A folder is no file to the window either; the reason says what it
// is, as other tools do.
std::optional<TFileFailure> CheckPictureName(const std::string& name, TPictureNames names) {
    if (!IsExistingFile(name))
        return TFileFailure{CannotFindFileMessage(name), IsFolder(name) ? std::strerror(EISDIR) : "no such file"};
    if (!PictureTypeOfName(name, names))
        return TFileFailure{kNotBitmapOrJpeg, names == TPictureNames::Window
                                                  ? "the name ends in neither .bmp nor .jpg/.jpeg"
                                                  : "the name ends in none of .bmp, .jpg/.jpeg and .png"};
    return std::nullopt;
}

}  // namespace

TBitmap LoadBitmapFile(const std::string& name, const TDecodeLimits& limits, TWarnings* warnings) {
    TOpenedFile file = OpenForReading(name, limits);
    // The headers and colour table lie in the first bytes; uncompressed rows
    // then go from the file straight into the picture's rows.
    TBmpHead head;
    ReadBmpHead(file, head);
    if (file.Size == 0) return TBitmap();

    const std::optional<TBmpHeader> header = ParseBmpHeader({head.Bytes, head.Size}, file.Size, limits, ReaderOf(file));
    if (header && !header->Compressed) {
        const int fd = file.Fd.Get();
        return ReadBmpRows(
            *header, file.Size,
            [fd](uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes) {
                return ReadRowsAt(fd, offset, rows, rowBytes);
            },
            warnings);
    }
    // RLE (and a head cut short, which a reader of the head never gives):
    // decoded from memory.
    const TFileBytes bytes = ReadWholeFile(file);
    return ReadBmp(bytes.View(), limits, warnings);
}

TBitmap LoadJpegFile(const std::string& name, int displayDepth, const TDecodeLimits& limits, TWarnings* warnings) {
    const TOpenedFile file = OpenForReading(name, limits);
    return DecodeJpeg(ReaderOf(file), displayDepth, limits, warnings);
}

TBitmap LoadPngFile(const std::string& name, const TDecodeLimits& limits, TWarnings* warnings) {
    const TOpenedFile file = OpenForReading(name, limits);
    return DecodePng(ReaderOf(file), limits, warnings);
}

std::optional<TPictureType> PictureTypeOfName(const std::string& name, TPictureNames names) {
    if (IsBitmapFile(name)) return TPictureType::Bitmap;
    if (IsPictureFile(name)) return TPictureType::Jpeg;
    if (names == TPictureNames::WithPng && IsPngFile(name)) return TPictureType::Png;
    return std::nullopt;
}

std::optional<TFileFailure> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture,
                                            const TDecodeLimits& limits, TWarnings* warnings, TPictureNames names) {
    if (auto failure = CheckPictureName(name, names)) return failure;
    return CatchOpenFailure([&] {
        // The kind is decided by the extension alone, never by the content.
        picture = WarningsOnSuccess(warnings, [&](TWarnings* notes) {
            switch (*PictureTypeOfName(name, names)) {
            case TPictureType::Bitmap: return LoadBitmapFile(name, limits, notes);
            case TPictureType::Jpeg: return LoadJpegFile(name, displayDepth, limits, notes);
            case TPictureType::Png: return LoadPngFile(name, limits, notes);
            }
            throw std::logic_error("no such picture type");
        });
    });
}

std::optional<TFileFailure> OpenJpegBlocksFile(const std::string& name, std::optional<TJpegBlocks>& blocks,
                                               const TDecodeLimits& limits, TWarnings* warnings) {
    // A JPEG's blocks: a JPEG name, as the window takes one.
    if (auto failure = CheckPictureName(name, TPictureNames::Window)) return failure;
    if (IsBitmapFile(name)) return TFileFailure{kCannotOpenFile, "a bitmap has no JPEG blocks"};
    return CatchOpenFailure([&] {
        TOpenedFile file = OpenForReading(name, limits);
        // The reader keeps the file open for as long as the blocks need it.
        auto fd = std::make_shared<TFd>(std::move(file.Fd));
        TByteReader read = [fd, size = file.Size](uint64_t offset, std::span<uint8_t> buffer) {
            const size_t wanted = size_t(std::min<uint64_t>(buffer.size(), size - std::min(size, offset)));
            return ReadAt(fd->Get(), buffer.data(), wanted, offset);
        };
        blocks.emplace(TJpegBlocks::Open(std::move(read), limits, warnings));
    });
}

std::optional<TFileFailure> ReadJpegBlocks(TJpegBlocks& blocks) {
    return CatchOpenFailure([&] { blocks.ReadBlocks(); });
}

std::optional<TFileFailure> ReadPictureInfo(const std::string& name, int displayDepth, TPictureInfo& info,
                                            const TDecodeLimits& limits, TPictureNames names) {
    if (auto failure = CheckPictureName(name, names)) return failure;
    return CatchOpenFailure([&] {
        TOpenedFile file = OpenForReading(name, limits);
        TPictureInfo read;
        read.Type = *PictureTypeOfName(name, names);
        if (read.Type == TPictureType::Png) {
            const TPngInfo png = ReadPngInfo(ReaderOf(file), limits);
            read.Size = png.Size;
            read.Format = png.Format;
        } else if (read.Type == TPictureType::Bitmap) {
            TBmpHead head;
            ReadBmpHead(file, head);
            if (file.Size > 0) {
                // A colour table past the head is read by itself, so that
                // headers claiming any length cost no more than the table.
                const TBmpHeader header =
                    ParseBmpHeader({head.Bytes, head.Size}, file.Size, limits, ReaderOf(file)).value();
                read.Size = {header.Width, header.Height};
                // RLE pictures expand into the default format.
                read.Format = header.Compressed ? TPixelFormat::Default() : header.Format;
            }
        } else {
            const TJpegInfo jpeg = ReadJpegInfo(ReaderOf(file), displayDepth, limits);
            read.Size = jpeg.Size;
            read.Format = jpeg.Format;
        }
        info = std::move(read);
    });
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Hands an encoder's bytes straight to the file being written.
class TWriterSink final : public TByteSink {
public:
    explicit TWriterSink(TFileWriter& writer) : writer_(writer) {}
    void Write(const uint8_t* data, size_t size) override { writer_.Write(std::span<const uint8_t>(data, size)); }

private:
    TFileWriter& writer_;
};

}  // namespace

void SavePictureRows(const TRowSource& rows, const std::string& name, TPictureType type, const TSaveOptions& options) {
    const TReplaceOptions replace{options.Calls, options.LockWait, options.Note};
    ReplaceFile(
        name,
        [&](TFileWriter& writer) {
            if (type == TPictureType::Bitmap) {
                // Rows go out as the source hands them over, without a copy.
                WriteBmpPieces(rows, [&writer](TBmpPieces pieces) { writer.Write(pieces); });
                return;
            }
            TWriterSink sink(writer);
            if (type == TPictureType::Png) EncodePng(rows, sink, options.PngLevel);
            else EncodeJpeg(rows, sink, options.JpegQuality);
        },
        replace);
}

void SaveJpegBlocksFile(const TJpegBlocks& blocks, const std::vector<TBlockMove>& moves, const std::string& name,
                        const TSaveOptions& options) {
    const TReplaceOptions replace{options.Calls, options.LockWait, options.Note};
    ReplaceFile(
        name,
        [&](TFileWriter& writer) {
            TWriterSink sink(writer);
            try {
                blocks.Write(moves, sink);
            } catch (const std::bad_alloc&) {
                throw EError("not enough memory to write the JPEG picture", "out of memory");
            }
        },
        replace);
}

void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type, const TSaveOptions& options) {
    SavePictureRows(RowsOf(picture), name, type, options);
}

}  // namespace tilora
