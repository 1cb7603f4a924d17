#include "files/PictureStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/SaveSignals.h"
#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "picture/PngCodec.h"
#include "picture/RowSource.h"

namespace tilora {

std::optional<TPictureType> PictureTypeOfContent(std::span<const uint8_t> head) {
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return TPictureType::Bitmap;
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return TPictureType::Jpeg;
    if (IsPngSignature(head)) return TPictureType::Png;
    return std::nullopt;
}

namespace {

std::string SystemReason() { return std::strerror(errno); }

// Everything up to the end of `fd`; throws once more than `maxBytes` came.
std::vector<uint8_t> ReadToEnd(int fd, int64_t maxBytes) {
    std::vector<uint8_t> bytes;
    const size_t cap = size_t(std::max<int64_t>(maxBytes, 0)) + 1;  // one more shows it is too much
    struct stat st {};
    // A redirected regular file says how much is coming; a pipe grows as read.
    size_t capacity = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                          ? std::min(cap, size_t(st.st_size) + 1)
                          : std::min(cap, size_t(1) << 16);
    bytes.resize(capacity);
    size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (bytes.size() == cap) break;
            bytes.resize(std::min(cap, bytes.size() * 2));
        }
        const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (got > 0) {
            size += size_t(got);
        } else if (got == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
        } else if (errno != EINTR) {
            throw EError(kCannotOpenFile, "cannot read: " + SystemReason());
        }
    }
    if (size > size_t(std::max<int64_t>(maxBytes, 0)))
        throw EError(kCannotOpenFile, "more than " + std::to_string(maxBytes) +
                                          " bytes, more than any picture within the pixel limit needs");
    bytes.resize(size);
    bytes.shrink_to_fit();
    return bytes;
}

// The failure of bytes that announce no picture type.
TFileFailure NotAPicture(std::span<const uint8_t> bytes) {
    return {kNotBitmapOrJpeg, bytes.empty() ? "it is empty, so its type is unknown"
                                            : "its first bytes are none of a bitmap's \"BM\", a JPEG's FF D8 "
                                              "and a PNG's signature"};
}

// Writes all of `pieces`, gathering them into few system calls.
void WriteAll(int fd, TBmpPieces pieces) {
    size_t i = 0, skip = 0;  // the first byte not written: pieces[i][skip]
    while (i < pieces.size()) {
        if (skip == pieces[i].size()) {
            ++i;
            skip = 0;
            continue;
        }
        iovec iov[kMaxIov];
        const int n = GatherPieces(pieces.subspan(i), skip, iov);
        if (n == 0) return;
        const ssize_t done = ::writev(fd, iov, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            throw EError(kStreamWriteError, SystemReason());
        }
        if (done == 0) throw EError(kStreamWriteError, "nothing more could be written");
        for (size_t left = size_t(done); left > 0;) {
            const size_t step = std::min(left, pieces[i].size() - skip);
            skip += step;
            left -= step;
            if (skip == pieces[i].size()) {
                ++i;
                skip = 0;
            }
        }
    }
}

}  // namespace

std::optional<TFileFailure> ReadPictureStream(int fd, std::vector<uint8_t>& bytes, const TDecodeLimits& limits) {
    return CatchOpenFailure([&] { bytes = ReadToEnd(fd, limits.MaxFileBytes()); });
}

std::optional<TFileFailure> OpenPictureBytes(std::span<const uint8_t> bytes, int displayDepth, TBitmap& picture,
                                             const TDecodeLimits& limits, TWarnings* warnings, TPictureType* typeSaid) {
    return CatchOpenFailure([&]() -> std::optional<TFileFailure> {
        const std::optional<TPictureType> type = PictureTypeOfContent(bytes);
        if (!type) return NotAPicture(bytes);
        if (typeSaid) *typeSaid = *type;
        picture = WarningsOnSuccess(warnings, [&](TWarnings* notes) {
            switch (*type) {
            case TPictureType::Jpeg: return DecodeJpeg(bytes, displayDepth, limits, notes);
            case TPictureType::Png: return DecodePng(bytes, limits, notes);
            case TPictureType::Bitmap: break;
            }
            return ReadBmp(bytes, limits, notes);
        });
        return std::nullopt;
    });
}

std::optional<TFileFailure> OpenPictureStream(int fd, int displayDepth, TBitmap& picture, const TDecodeLimits& limits,
                                              TWarnings* warnings, TPictureType* type) {
    std::vector<uint8_t> bytes;
    if (auto failure = ReadPictureStream(fd, bytes, limits)) return failure;
    return OpenPictureBytes(bytes, displayDepth, picture, limits, warnings, type);
}

std::optional<TFileFailure> OpenJpegBlocksBytes(std::span<const uint8_t> bytes, std::optional<TJpegBlocks>& blocks,
                                                const TDecodeLimits& limits, TWarnings* warnings) {
    return CatchOpenFailure([&]() -> std::optional<TFileFailure> {
        const std::optional<TPictureType> type = PictureTypeOfContent(bytes);
        if (!type) return NotAPicture(bytes);
        if (*type != TPictureType::Jpeg)
            return TFileFailure{kCannotOpenFile, *type == TPictureType::Png ? "a PNG has no JPEG blocks"
                                                                            : "a bitmap has no JPEG blocks"};
        blocks.emplace(TJpegBlocks::Open(bytes, limits, warnings));
        return std::nullopt;
    });
}

namespace {

// Hands the encoder's blocks straight to the descriptor.
class TDescriptorSink final : public TByteSink {
public:
    explicit TDescriptorSink(int fd) : fd_(fd) {}
    void Write(const uint8_t* data, size_t size) override {
        const std::span<const uint8_t> piece(data, size);
        WriteAll(fd_, {&piece, 1});
    }

private:
    int fd_;
};

}  // namespace

void SavePictureStream(const TBitmap& picture, int fd, TPictureType type, int jpegQuality, int pngLevel) {
    SavePictureStream(RowsOf(picture), fd, type, jpegQuality, pngLevel);
}

void SavePictureStream(const TRowSource& rows, int fd, TPictureType type, int jpegQuality, int pngLevel) {
    // A file-size limit on where the stream leads fails the write ("File
    // too large") instead of ending the program without a word.
    const saving::TSignalGuard signals;
    if (type == TPictureType::Bitmap) {
        WriteBmpPieces(rows, [fd](TBmpPieces pieces) { WriteAll(fd, pieces); });
        return;
    }
    TDescriptorSink sink(fd);
    if (type == TPictureType::Png) EncodePng(rows, sink, pngLevel);
    else EncodeJpeg(rows, sink, jpegQuality);
}

void SaveJpegBlocksStream(const TJpegBlocks& blocks, const std::vector<TBlockMove>& moves, int fd) {
    const saving::TSignalGuard signals;
    TDescriptorSink sink(fd);
    try {
        blocks.Write(moves, sink);
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory to write the JPEG picture", "out of memory");
    }
}

}  // namespace tilora
