#pragma once
// Putting a new file in the place of an old one so that a failure, a full
// disk or an interrupted program never costs the old file, and a completed
// save keeps what made the old file the user's: its owner and group, mode,
// ACLs and extended attributes, its other names (hard links) and the
// symbolic links leading to it.
//
// Where the new file can carry all of that, it is written beside the old one
// under a temporary name and renamed over it. Where it cannot (someone
// else's file, a file with several names, a file mounted on its own, a
// folder we may not write into), the old file is overwritten in place, but
// only once the new content is complete elsewhere (beside it, or in $TMPDIR
// or /tmp when its folder takes no new files) and a safety copy of the old
// content is on disk; a failure puts the old content back. A safety copy
// left by a save killed during that overwrite (.tilora-*.old) is never
// removed by another save: it may be all there is of the old content.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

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

// How long a save that has to write in place waits for another program's
// lock on the file before it gives up.
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

// How one save goes about it; the defaults are the window's.
struct TReplaceOptions {
    TSaveSystemCalls Calls = {};
    std::chrono::milliseconds LockWait = kDefaultLockWait;
    // Where the save's notes for the user go, a line each (a safety copy an
    // interrupted save left); empty: standard error.
    std::function<void(const std::string&)> Note = {};
};

// Puts the bytes `produce` hands to its writer in the place of the file
// `name` (created if missing; a symbolic link, dangling or not, is written
// through, but not one the kernel's protection of shared sticky folders
// would refuse). Throws EError "Cannot create file <name>" before anything
// is written when the target cannot be written (read-only by its permission
// bits, whoever saves; a folder; a name too long for its file system; a
// folder that does not exist; locked by another program for longer than
// `LockWait` when it has to be written in place), and "Stream write error"
// when writing stops short (a full disk, a file-size limit); either way the
// old file keeps its content, and the reason gives the path of the file
// that failed and the system's error text. Only if even putting the old
// content back fails does the reason name the file that holds the old
// content.
//
// The temporaries a save makes are removed on every way out, also when
// SIGINT, SIGTERM or SIGHUP ends the program during the save (where those
// signals have their default action; during an overwrite in place they wait
// for it to end, whichever thread they reach). Those left by a program that
// was killed outright are removed by the next save into the same folder,
// except a safety copy of the old content: that is left, and the next save
// of the same file tells of it (see InterruptedSaveNotes).
void ReplaceFile(const std::string& name, const std::function<void(TFileWriter&)>& produce,
                 const TReplaceOptions& options = {});

// A line for each safety copy that a save of `name` killed during its
// overwrite in place left behind (beside the file, or in $TMPDIR or /tmp)
// and that no live save holds: where it is and what it holds. Empty when
// there are none, or none this user may look into.
std::vector<std::string> InterruptedSaveNotes(const std::string& name);

}  // namespace tilora
