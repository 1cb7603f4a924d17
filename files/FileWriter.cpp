// The writer: gathered writes through the system-call seam, write-back
// started every few megabytes, and the reasons a failed write gives.
#include "files/FileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/FileMessages.h"
#include "picture/Error.h"

namespace tilora {

namespace saving {

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

void WriteError(const std::string& path, int error) { throw EError(kStreamWriteError, Reason(path, error)); }

int CallSync(const TSaveSystemCalls& calls, int fd) { return calls.Sync ? calls.Sync(fd) : ::fsync(fd); }

int CallRename(const TSaveSystemCalls& calls, int folder, const char* from, const char* to) {
    return calls.Rename ? calls.Rename(folder, from, to) : ::renameat(folder, from, folder, to);
}

void CopyContent(int from, uint64_t size, TFileWriter& to, const std::string& fromPath) {
    constexpr size_t kChunk = size_t(1) << 20;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
    for (uint64_t done = 0; done < size;) {
        const size_t want = size_t(std::min<uint64_t>(kChunk, size - done));
        const ssize_t got = ::pread(from, buffer.get(), want, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EError(kStreamWriteError, Reason(fromPath, errno));
        if (got == 0) throw EError(kStreamWriteError, fromPath + ": ended before its expected size");
        to.Write(std::span<const uint8_t>(buffer.get(), size_t(got)));
        done += uint64_t(got);
    }
}

}  // namespace saving

namespace {

long CallWritev(const TSaveSystemCalls& calls, int fd, const iovec* iov, int count) {
    if (!calls.Write) return long(::writev(fd, iov, count));
    // One piece after another, as the kernel's own gathered write would stop.
    long total = 0;
    for (int i = 0; i < count; ++i) {
        const long done = calls.Write(fd, iov[i].iov_base, iov[i].iov_len);
        if (done < 0) return total > 0 ? total : done;
        total += done;
        if (size_t(done) < iov[i].iov_len) break;
    }
    return total;
}

}  // namespace

using saving::WriteError;

TFileWriter::TFileWriter(int fd, const TSaveSystemCalls& calls, std::string name, bool writeBack)
    : fd_(fd), calls_(calls), name_(std::move(name)), writeBack_(writeBack) {}

void TFileWriter::Write(std::span<const std::span<const uint8_t>> pieces) {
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
        if (writeBack_ && written_ - writeBackFrom_ >= (size_t(8) << 20)) StartWriteBack();
    }
}

// One gathered write from pieces[0][skip] on; returns the bytes taken.
size_t TFileWriter::WriteSome(std::span<const std::span<const uint8_t>> pieces, size_t skip) {
    iovec iov[kMaxIov];
    const int n = GatherPieces(pieces, skip, iov, size_t(8) << 20);
    for (;;) {
        const long done = CallWritev(calls_, fd_, iov, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) WriteError(name_, errno);
        if (done == 0) throw EError(kStreamWriteError, name_ + ": the file system took no more bytes");
        return size_t(done);
    }
}

void TFileWriter::StartWriteBack() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    // Only a hint: a failure to write comes back from the final flush.
    ::sync_file_range(fd_, off_t(writeBackFrom_), off_t(written_ - writeBackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
    writeBackFrom_ = written_;
}

}  // namespace tilora
