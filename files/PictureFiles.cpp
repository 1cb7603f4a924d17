#include "files/PictureFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/KestUnit.h"
#include "files/TiloraUnit.h"
#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "picture/PixelMemory.h"

namespace tilora {

std::string CannotFindFileMessage(const std::string& name) { return "cannot find file \"" + name + "\""; }

std::string CannotCreateFileMessage(const std::string& name) { return "Cannot create file " + name; }

// ---------------------------------------------------------------------------
// Opening

namespace {

// Closes a descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    int Close() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

bool IsExistingFile(const std::string& name) {
    struct stat st{};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Pieces one gathered read or write may take (the system's own limit).
#ifdef IOV_MAX
constexpr int kMaxIov = IOV_MAX;
#else
constexpr int kMaxIov = 16;
#endif

// A regular file open for reading, and its size when opened: a file that
// grows meanwhile is read up to that size, one that shrinks gives less.
struct TOpenedFile {
    TFd Fd;
    uint64_t Size = 0;
};

TOpenedFile OpenForReading(const std::string& name) {
    // Non-blocking, so a FIFO slipped in after the check cannot hang the open;
    // it is then refused as not a regular file.
    TOpenedFile file;
    file.Fd.Reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Fd.Get() < 0) throw EError(kCannotOpenFile);
    struct stat st{};
    if (::fstat(file.Fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EError(kCannotOpenFile);
    if (st.st_size < 0 || st.st_size > kMaxPictureFileBytes) throw EError(kCannotOpenFile);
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
            throw EError(kCannotOpenFile);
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
            throw EError(kCannotOpenFile);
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

} // namespace

TBitmap LoadBitmapFile(const std::string& name) {
    TOpenedFile file = OpenForReading(name);
    // The headers and colour table lie in the first bytes; uncompressed rows
    // then go from the file straight into the picture's rows.
    uint8_t head[4096];
    const size_t wanted = size_t(std::min<uint64_t>(file.Size, sizeof head));
    const size_t got = ReadAt(file.Fd.Get(), head, wanted, 0);
    if (got < wanted) file.Size = got;  // it shrank: all of it is in `head`
    if (file.Size == 0) return TBitmap();

    const std::optional<TBmpHeader> header = ParseBmpHeader({head, got}, file.Size);
    if (header && !header->Compressed) {
        const int fd = file.Fd.Get();
        return ReadBmpRows(*header, file.Size, [fd](uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes) {
            return ReadRowsAt(fd, offset, rows, rowBytes);
        });
    }
    // RLE, and colour tables beyond the first bytes: decoded from memory.
    const TFileBytes bytes = ReadWholeFile(file);
    return ReadBmp(bytes.View());
}

TBitmap LoadJpegFile(const std::string& name, int displayDepth) {
    const TFileBytes bytes = ReadWholeFile(OpenForReading(name));
    return DecodeJpeg(bytes.View(), displayDepth);
}

std::optional<TFileFailure> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture) {
    if (!IsExistingFile(name)) return TFileFailure{CannotFindFileMessage(name), "no such file"};
    if (!IsPictureFile(name)) return TFileFailure{kNotBitmapOrJpeg, "the name ends in neither .bmp nor .jpg/.jpeg"};
    try {
        // The kind is decided by the extension alone, never by the content.
        TBitmap loaded = IsBitmapFile(name) ? LoadBitmapFile(name) : LoadJpegFile(name, displayDepth);
        picture = std::move(loaded);
    } catch (const EError& e) {
        // Whatever went wrong, the user reads one message; the reason stays.
        return TFileFailure{kCannotOpenFile, e.Reason().empty() ? e.what() : e.Reason()};
    } catch (const std::bad_alloc&) {
        return TFileFailure{kCannotOpenFile, "out of memory"};
    } catch (const std::exception& e) {
        return TFileFailure{kCannotOpenFile, std::string("internal error: ") + e.what()};
    } catch (...) {
        return TFileFailure{kCannotOpenFile, "internal error"};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Saving

void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type,
                     const TSaveOptions& options) {
    ReplaceFile(
        name,
        [&](TFileWriter& writer) {
            if (type == TPictureType::Bitmap) {
                // Rows go out from the picture itself, without a copy.
                WriteBmpPieces(picture, [&writer](TBmpPieces pieces) { writer.Write(pieces); });
            } else {
                const std::vector<uint8_t> bytes = EncodeJpeg(picture);
                writer.Write(std::span<const uint8_t>(bytes));
            }
        },
        options.Calls);
}

} // namespace tilora
