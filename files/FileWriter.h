#pragma once
// The writer a save puts its bytes through, and the system calls it makes on
// the files it writes, which a test may replace for one save.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tilora {

// The system calls a save makes on the files it writes, replaceable for one
// save so that tests can make it fail part-way as a full disk would. Each has
// the system call's contract (result and errno); an empty member means the
// system's own. A save writes with gathered writes (writev); while Write is
// replaced, each of those goes to it one piece after another, stopping at
// the first that falls short, so a fault can still be placed at any byte.
struct TSaveSystemCalls {
    std::function<long(int fd, const void* data, size_t size)> Write;
    std::function<int(int fd)> Sync;
    // Renames within the one folder the save holds open (as renameat does
    // with that folder on both sides).
    std::function<int(int folder, const char* from, const char* to)> Rename;
};

// Writes a file's bytes from wherever they lie, gathering pieces (a BMP's
// rows) into few system calls, and has the kernel start putting every few
// megabytes on the disk at once, so that writing and the disk's work overlap
// and the flush that ends the save has little left to wait for. Throws
// EError "Stream write error" when a write fails or takes nothing.
class TFileWriter {
public:
    // Without `writeBack`, the bytes stay in memory until the system writes
    // them in its own time (for a file read back and removed soon).
    TFileWriter(int fd, const TSaveSystemCalls& calls, std::string name, bool writeBack = true);

    void Write(std::span<const std::span<const uint8_t>> pieces);
    void Write(std::span<const uint8_t> bytes) { Write({&bytes, 1}); }

    uint64_t Written() const { return written_; }

private:
    size_t WriteSome(std::span<const std::span<const uint8_t>> pieces, size_t skip);
    void StartWriteBack();

    int fd_;
    const TSaveSystemCalls& calls_;
    std::string name_;  // for the error's reason
    bool writeBack_;
    uint64_t written_ = 0, writeBackFrom_ = 0;
};

namespace saving {

// "<path>: <the system's text for error>", the reason a save's error gives.
std::string Reason(const std::string& path, int error);

// Throws EError "Stream write error" with that reason.
[[noreturn]] void WriteError(const std::string& path, int error);

// The seam's calls, or the system's own where it leaves them empty.
int CallSync(const TSaveSystemCalls& calls, int fd);
int CallRename(const TSaveSystemCalls& calls, int folder, const char* from, const char* to);

// Copies `size` bytes of the open file `from`, from its start, to a writer;
// a failure to read names `fromPath`.
void CopyContent(int from, uint64_t size, TFileWriter& to, const std::string& fromPath);

}  // namespace saving
}  // namespace tilora
