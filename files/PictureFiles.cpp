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
    struct stat st{};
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

// The file's bytes for the JPEG decoder, read where it asks.
TByteReader ReaderOf(const TOpenedFile& file) {
    return [fd = file.Fd.Get(), size = file.Size](uint64_t offset, std::span<uint8_t> buffer) {
        const size_t wanted = size_t(std::min<uint64_t>(buffer.size(), size - std::min(size, offset)));
        return ReadAt(fd, buffer.data(), wanted, offset);
    };
}

// Runs an open step and turns what it throws into the failure the caller
// returns: the message "cannot open file" with the reason behind it.
template <class TStep>
std::optional<TFileFailure> CatchOpenFailure(TStep&& step) {
    try {
        step();
    } catch (const EError& e) {
        return TFileFailure{kCannotOpenFile, e.Reason().empty() ? e.what() : e.Reason()};
    } catch (const std::bad_alloc&) {
        return TFileFailure{kCannotOpenFile, "out of memory"};
    } catch (const std::exception& e) {
        return TFileFailure{kCannotOpenFile, std::string("internal error: ") + e.what()};
    } catch (...) {
        return TFileFailure{kCannotOpenFile, "internal error: an unknown exception"};
    }
    return std::nullopt;
}

// The checks before any decoding: the file exists and its name says its
// type.
std::optional<TFileFailure> CheckPictureName(const std::string& name) {
    if (!IsExistingFile(name)) return TFileFailure{CannotFindFileMessage(name), "no such file"};
    if (!IsPictureFile(name)) return TFileFailure{kNotBitmapOrJpeg, "the name ends in neither .bmp nor .jpg/.jpeg"};
    return std::nullopt;
}

} // namespace

TBitmap LoadBitmapFile(const std::string& name, const TDecodeLimits& limits) {
    TOpenedFile file = OpenForReading(name, limits);
    // The headers and colour table lie in the first bytes; uncompressed rows
    // then go from the file straight into the picture's rows.
    TBmpHead head;
    ReadBmpHead(file, head);
    if (file.Size == 0) return TBitmap();

    const std::optional<TBmpHeader> header = ParseBmpHeader({head.Bytes, head.Size}, file.Size, limits);
    if (header && !header->Compressed) {
        const int fd = file.Fd.Get();
        return ReadBmpRows(*header, file.Size, [fd](uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes) {
            return ReadRowsAt(fd, offset, rows, rowBytes);
        });
    }
    // RLE, and colour tables beyond the first bytes: decoded from memory.
    const TFileBytes bytes = ReadWholeFile(file);
    return ReadBmp(bytes.View(), limits);
}

TBitmap LoadJpegFile(const std::string& name, int displayDepth, const TDecodeLimits& limits) {
    const TOpenedFile file = OpenForReading(name, limits);
    return DecodeJpeg(ReaderOf(file), displayDepth, limits);
}

std::optional<TFileFailure> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture,
                                            const TDecodeLimits& limits) {
    if (auto failure = CheckPictureName(name)) return failure;
    return CatchOpenFailure([&] {
        // The kind is decided by the extension alone, never by the content.
        TBitmap loaded = IsBitmapFile(name) ? LoadBitmapFile(name, limits) : LoadJpegFile(name, displayDepth, limits);
        picture = std::move(loaded);
    });
}

std::optional<TFileFailure> ReadPictureInfo(const std::string& name, int displayDepth, TPictureInfo& info,
                                            const TDecodeLimits& limits) {
    if (auto failure = CheckPictureName(name)) return failure;
    return CatchOpenFailure([&] {
        TOpenedFile file = OpenForReading(name, limits);
        TPictureInfo read;
        if (IsBitmapFile(name)) {
            TBmpHead head;
            ReadBmpHead(file, head);
            if (file.Size > 0) {
                std::optional<TBmpHeader> header = ParseBmpHeader({head.Bytes, head.Size}, file.Size, limits);
                if (!header) {
                    // Headers longer than the head: the file up to its size.
                    const TFileBytes bytes = ReadWholeFile(file);
                    header = ParseBmpHeader(bytes.View(), bytes.Size, limits);
                }
                read.Size = {header->Width, header->Height};
                // RLE pictures expand into the default format.
                read.Format = header->Compressed ? TPixelFormat::Default() : header->Format;
            }
        } else {
            read.Type = TPictureType::Jpeg;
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

TSaveSystemCalls& SaveCalls() {
    static TSaveSystemCalls calls;
    return calls;
}

// A gathered write. The Write hook replaces single writes, so with one set
// the pieces go to it in turn until one goes short, as the kernel's own
// gathered write would stop.
long CallWritev(int fd, const iovec* iov, int count) {
    const auto& hook = SaveCalls().Write;
    if (!hook) return long(::writev(fd, iov, count));
    long total = 0;
    for (int i = 0; i < count; ++i) {
        const long done = hook(fd, iov[i].iov_base, iov[i].iov_len);
        if (done < 0) return total > 0 ? total : done;
        total += done;
        if (size_t(done) < iov[i].iov_len) break;
    }
    return total;
}

int CallSync(int fd) {
    const auto& hook = SaveCalls().Sync;
    return hook ? hook(fd) : ::fsync(fd);
}

int CallRename(int folder, const char* from, const char* to) {
    const auto& hook = SaveCalls().Rename;
    return hook ? hook(folder, from, to) : ::renameat(folder, from, folder, to);
}

// Writes a file's bytes from wherever they lie, gathering pieces (a BMP's
// rows) into few system calls, and has the kernel start putting every few
// megabytes on the disk at once, so that writing the file and the disk's
// work overlap and the flush that ends the save has little left to wait for.
class TFileWriter {
public:
    explicit TFileWriter(int fd) : fd_(fd) {}

    void Write(std::span<const std::span<const uint8_t>> pieces) {
        size_t i = 0, skip = 0;  // the first byte not written yet: pieces[i][skip]
        for (;;) {
            while (i < pieces.size() && skip == pieces[i].size()) {
                ++i;
                skip = 0;
            }
            if (i == pieces.size()) return;
            size_t bytes = WriteSome(pieces.subspan(i), skip);
            written_ += bytes;
            while (bytes > 0) {
                const size_t step = std::min(bytes, pieces[i].size() - skip);
                skip += step;
                bytes -= step;
                if (skip == pieces[i].size() && bytes > 0) {
                    ++i;
                    skip = 0;
                }
            }
            if (written_ - writeBackFrom_ >= kWriteBackBytes) StartWriteBack();
        }
    }

    void Write(std::span<const uint8_t> bytes) { Write({&bytes, 1}); }

private:
    // About this much at a time, then write-back starts for it.
    static constexpr size_t kWriteBackBytes = size_t(8) << 20;

    // One gathered write from pieces[0][skip] on; returns the bytes taken.
    size_t WriteSome(std::span<const std::span<const uint8_t>> pieces, size_t skip) {
        iovec iov[kMaxIov];
        int n = 0;
        size_t bytes = 0;
        for (size_t k = 0; k < pieces.size() && n < kMaxIov && bytes < kWriteBackBytes; ++k) {
            const size_t from = k == 0 ? skip : 0;
            // Pieces of at most 1 GiB keep the total within what one call may ask.
            const size_t size = std::min(pieces[k].size() - from, size_t(1) << 30);
            if (size == 0) continue;
            iov[n++] = {const_cast<uint8_t*>(pieces[k].data() + from), size};
            bytes += size;
        }
        for (;;) {
            const long done = CallWritev(fd_, iov, n);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) throw EError(kStreamWriteError);
            return size_t(done);
        }
    }

    void StartWriteBack() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        // Only a hint: a failure to write comes back from the final flush.
        ::sync_file_range(fd_, off_t(writeBackFrom_), off_t(written_ - writeBackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
        writeBackFrom_ = written_;
    }

    int fd_;
    uint64_t written_ = 0, writeBackFrom_ = 0;
};

// A path split into its folder and its last component.
struct TPlace {
    std::string Folder, Leaf;
};

TPlace PlaceOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {".", name};
    return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

// Short on purpose: the target's own name may already be as long as the
// file system allows.
std::string TemporaryLeaf(unsigned attempt) {
    static std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".tilora-%08x%04x.tmp", unsigned(random()), attempt & 0xFFFFu);
    return leaf;
}

// The file about to be written: a new file beside the target that takes the
// target's place only once complete. Removed again unless committed. Every
// step after the first goes through one handle on the folder, so the file
// lands, or is removed, in the folder it was started in even if the folder
// is moved or its path made to lead elsewhere meanwhile.
class TReplacement {
public:
    explicit TReplacement(const std::string& name) {
        if (name.empty()) throw EError(CannotCreateFileMessage(name));
        // Write through a symbolic link to the file it names, as writing in
        // place would.
        std::string target = name;
        struct stat lst{};
        if (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
            if (!real) throw EError(CannotCreateFileMessage(name));
            target = real.get();
        }
        TPlace place = PlaceOf(target);
        leaf_ = std::move(place.Leaf);
        folder_.Reset(::open(place.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder_.Get() < 0 || leaf_.empty()) throw EError(CannotCreateFileMessage(name));

        struct stat st{};
        const bool exists = ::fstatat(folder_.Get(), leaf_.c_str(), &st, 0) == 0;
        if (exists) {
            // Decided from the permission bits, so a read-only file is never
            // replaced, whoever runs the program (the super-user included).
            if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::faccessat(folder_.Get(), leaf_.c_str(), W_OK, 0) != 0)
                throw EError(CannotCreateFileMessage(name));
        }

        for (unsigned attempt = 0; attempt < 100 && fd_.Get() < 0; ++attempt) {
            temp_ = TemporaryLeaf(attempt);
            fd_.Reset(::openat(folder_.Get(), temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_.Get() < 0 && errno != EEXIST) break;
        }
        if (fd_.Get() < 0) {
            temp_.clear();
            throw EError(CannotCreateFileMessage(name));
        }
        if (exists) {
            // Keep the replaced file's owner and mode; neither matters enough
            // to fail the save over.
            if (::fchown(fd_.Get(), st.st_uid, st.st_gid) != 0) { /* not ours to give away */ }
            if (::fchmod(fd_.Get(), st.st_mode & 0777) != 0) { /* keeps 0666 & ~umask */ }
        }
    }

    ~TReplacement() {
        if (!temp_.empty()) {
            fd_.Close();
            ::unlinkat(folder_.Get(), temp_.c_str(), 0);
        }
    }

    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    int Fd() const { return fd_.Get(); }

    void Commit() {
        if (CallSync(fd_.Get()) != 0) throw EError(kStreamWriteError);
        if (fd_.Close() != 0) throw EError(kStreamWriteError);
        if (CallRename(folder_.Get(), temp_.c_str(), leaf_.c_str()) != 0) throw EError(kStreamWriteError);
        temp_.clear();
        // Make the new name itself durable; the file is already in place.
        ::fsync(folder_.Get());
    }

private:
    TFd folder_;
    std::string leaf_, temp_;
    TFd fd_;
};

} // namespace

void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type,
                     const TSaveOptions& options) {
    TReplacement file(name);
    TFileWriter writer(file.Fd());
    if (type == TPictureType::Bitmap) {
        // Rows go out from the picture itself, without a copy.
        WriteBmpPieces(picture, [&writer](TBmpPieces pieces) { writer.Write(pieces); });
    } else {
        const std::vector<uint8_t> bytes = EncodeJpeg(picture, options.JpegQuality);
        writer.Write(std::span<const uint8_t>(bytes));
    }
    file.Commit();
}

TSaveSystemCalls SetSaveSystemCalls(TSaveSystemCalls calls) { return std::exchange(SaveCalls(), std::move(calls)); }

std::function<long(int, const void*, size_t)> WriteFailingAfter(size_t budget) {
    auto left = std::make_shared<size_t>(budget);
    return [left](int fd, const void* data, size_t size) -> long {
        if (*left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t piece = std::min(size, *left);
        const ssize_t done = ::write(fd, data, piece);
        if (done > 0) *left -= size_t(done);
        return long(done);
    };
}

} // namespace tilora
