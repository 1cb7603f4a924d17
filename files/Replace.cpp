#include "files/Replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/PictureFiles.h"
#include "picture/Error.h"

namespace tilora {

namespace {

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

[[noreturn]] void CannotCreate(const std::string& name, const std::string& path, int error) {
    throw EError(CannotCreateFileMessage(name), Reason(path, error));
}

[[noreturn]] void WriteError(const std::string& path, int error) {
    throw EError(kStreamWriteError, Reason(path, error));
}

std::string Join(const std::string& folder, const std::string& leaf) {
    return folder.empty() || folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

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

int CallSync(const TSaveSystemCalls& calls, int fd) { return calls.Sync ? calls.Sync(fd) : ::fsync(fd); }

int CallRename(const TSaveSystemCalls& calls, int folder, const char* from, const char* to) {
    return calls.Rename ? calls.Rename(folder, from, to) : ::renameat(folder, from, folder, to);
}

// ---------------------------------------------------------------------------
// Signals. While a save runs, SIGINT, SIGTERM and SIGHUP (where they would
// end the program anyway) first remove the temporaries registered here, then
// end the program as they would have; during an overwrite in place they are
// only noted, whichever thread they reach, and raised again once the file is
// whole. SIGXFSZ (a file-size limit) is ignored, so that the write fails
// and the save cleans up as for a full disk. The handler only touches
// atomics and these slots and calls unlinkat, sigaction and raise, all safe
// in a signal handler.

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTakenSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr size_t kSlots = 16;
constexpr size_t kLeafMax = 64;

struct TSignalSlot {
    std::atomic<int> Folder{-1};  // -1: free
    char Leaf[kLeafMax] = {};
};

TSignalSlot gSlots[kSlots];
std::mutex gSignalMutex;  // guards the rest; never taken by the handler
int gSavesRunning = 0;
bool gInstalled[std::size(kTakenSignals)] = {};

// The overwrites in place under way (low half) and the signals that came
// meanwhile (a bit each in the high half), in one word, so that the handler
// and the end of the last overwrite never miss each other.
constexpr uint32_t kOverwritesMask = 0xFFFF;
std::atomic<uint32_t> gHeld{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

uint32_t HeldBit(int signal) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) return uint32_t(1) << (16 + i);
    return 0;
}

extern "C" void RemoveTemporariesThenEnd(int signal) {
    const int savedErrno = errno;
    if ((gHeld.fetch_or(HeldBit(signal)) & kOverwritesMask) != 0) {
        errno = savedErrno;
        return;  // raised again when the overwrite ends
    }
    for (TSignalSlot& slot : gSlots) {
        const int folder = slot.Folder.load(std::memory_order_acquire);
        if (folder >= 0) ::unlinkat(folder, slot.Leaf, 0);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending until the handler returns, then ends the program as usual.
    ::raise(signal);
}

using THandler = void (*)(int);
THandler HandlerFor(int signal) { return signal == SIGXFSZ ? SIG_IGN : RemoveTemporariesThenEnd; }

// Takes the signals over from their default action for as long as any save
// runs, and gives them back after.
class TSignalGuard {
public:
    TSignalGuard() {
        std::lock_guard<std::mutex> lock(gSignalMutex);
        if (gSavesRunning++ > 0) return;
        for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
            struct sigaction current {};
            if (::sigaction(kTakenSignals[i], nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;  // someone else's
            struct sigaction ours {};
            ours.sa_handler = HandlerFor(kTakenSignals[i]);
            ours.sa_flags = SA_RESTART;  // the other threads' calls go on as if nothing came
            sigemptyset(&ours.sa_mask);
            for (const int s : kEndingSignals) sigaddset(&ours.sa_mask, s);
            gInstalled[i] = ::sigaction(kTakenSignals[i], &ours, nullptr) == 0;
        }
    }
    ~TSignalGuard() {
        std::lock_guard<std::mutex> lock(gSignalMutex);
        if (--gSavesRunning > 0) return;
        for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
            if (!gInstalled[i]) continue;
            gInstalled[i] = false;
            struct sigaction current {};
            if (::sigaction(kTakenSignals[i], nullptr, &current) != 0 ||
                current.sa_handler != HandlerFor(kTakenSignals[i]))
                continue;
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(kTakenSignals[i], &fallback, nullptr);
        }
    }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;
};

// A name the signal handler removes, until released.
class TSignalRegistration {
public:
    TSignalRegistration() = default;
    TSignalRegistration(int folder, const std::string& leaf) {
        if (leaf.size() >= kLeafMax) return;
        std::lock_guard<std::mutex> lock(gSignalMutex);
        for (TSignalSlot& s : gSlots) {
            if (s.Folder.load(std::memory_order_relaxed) >= 0) continue;
            std::memcpy(s.Leaf, leaf.c_str(), leaf.size() + 1);
            s.Folder.store(folder, std::memory_order_release);
            slot_ = &s;
            return;
        }
        // All slots taken: the next save into the folder removes it instead.
    }
    ~TSignalRegistration() { Release(); }
    TSignalRegistration(TSignalRegistration&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    TSignalRegistration& operator=(TSignalRegistration&& other) noexcept {
        if (this != &other) {
            Release();
            slot_ = std::exchange(other.slot_, nullptr);
        }
        return *this;
    }
    void Release() {
        if (!slot_) return;
        std::lock_guard<std::mutex> lock(gSignalMutex);
        std::exchange(slot_, nullptr)->Folder.store(-1, std::memory_order_release);
    }

private:
    TSignalSlot* slot_ = nullptr;
};

// Holds SIGINT, SIGTERM and SIGHUP back, in every thread of the program,
// while the old file is being overwritten, so that they end the program
// only once it is whole again, old or new. Lives within a TSignalGuard.
class TSignalsHeld {
public:
    TSignalsHeld() { gHeld.fetch_add(1); }
    ~TSignalsHeld() {
        const uint32_t before = gHeld.fetch_sub(1);
        if ((before & kOverwritesMask) != 1 || (before & ~kOverwritesMask) == 0) return;
        const uint32_t came = gHeld.fetch_and(kOverwritesMask);
        for (const int signal : kEndingSignals)
            if (came & HeldBit(signal)) ::raise(signal);
    }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;
};

// ---------------------------------------------------------------------------
// Temporaries

constexpr char kTempPrefix[] = ".tilora-";
constexpr char kTempSuffix[] = ".tmp";    // removed by the next save once no save holds it
constexpr char kSafetySuffix[] = ".old";  // the old content during an overwrite: never removed by others
constexpr size_t kTempDigits = 12;

// The folder a save uses for its temporaries when the target's folder takes
// none.
std::string FallbackTemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir == '/' ? dir : "/tmp";
}

// Whether a name is one a save gives its temporaries: the prefix, the
// random digits, then `tail`.
bool IsSaveName(const std::string& leaf, const std::string& tail) {
    const size_t prefix = std::strlen(kTempPrefix);
    if (leaf.size() != prefix + kTempDigits + tail.size()) return false;
    if (leaf.compare(0, prefix, kTempPrefix) != 0 || leaf.compare(prefix + kTempDigits, tail.size(), tail) != 0)
        return false;
    return std::all_of(leaf.begin() + long(prefix), leaf.begin() + long(prefix + kTempDigits),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether a name is one of the temporaries that a killed save may leave
// behind for the next one to remove.
bool IsSaveTemporaryName(const std::string& leaf) { return IsSaveName(leaf, kTempSuffix); }

// The end of the name of a safety copy of `target`: its device and inode,
// which an overwrite in place keeps, so that a later save of the same file,
// or a look at it, finds what an interrupted save left.
std::string SafetyTail(const struct stat& target) {
    char tail[48];
    std::snprintf(tail, sizeof tail, "-%llx-%llx%s", static_cast<unsigned long long>(target.st_dev),
                  static_cast<unsigned long long>(target.st_ino), kSafetySuffix);
    return tail;
}

// Short on purpose: the target's own name may already be as long as the
// file system allows.
std::string TemporaryLeaf(const char* suffix) {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    uint64_t value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        value = random();
    }
    char leaf[kLeafMax];
    std::snprintf(leaf, sizeof leaf, "%s%012llx%s", kTempPrefix,
                  static_cast<unsigned long long>(value & 0xFFFFFFFFFFFFull), suffix);
    return leaf;
}

// A file a save writes and removes again unless it is kept. Its creator
// holds an exclusive flock on it for its whole life, which tells a later
// save that it is not a leftover.
class TTemporary {
public:
    TTemporary() = default;
    ~TTemporary() { Remove(); }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    // Makes one in the folder open as `folder`, with `mode` (before the
    // umask). Returns 0 or the errno that stopped it.
    int Create(int folder, const std::string& folderPath, mode_t mode) {
        folder_ = folder;
        folderPath_ = folderPath;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) error = TryCreate(mode);
        return error;
    }

    bool Exists() const { return !leaf_.empty(); }
    int Fd() const { return fd_.Get(); }
    int Folder() const { return folder_; }
    const std::string& FolderPath() const { return folderPath_; }
    const std::string& Leaf() const { return leaf_; }
    std::string Path() const { return Join(folderPath_, leaf_); }

    // Renames it within its folder, keeping the signal handler's view right.
    int RenameTo(const TSaveSystemCalls& calls, const std::string& leaf, bool removeOnSignal) {
        signal_.Release();
        if (CallRename(calls, folder_, leaf_.c_str(), leaf.c_str()) != 0) {
            const int error = errno;
            signal_ = TSignalRegistration(folder_, leaf_);
            return error;
        }
        leaf_ = leaf;
        if (removeOnSignal) signal_ = TSignalRegistration(folder_, leaf_);
        return 0;
    }

    // It has become the target (renamed over it): nothing left to remove.
    void Forget() {
        signal_.Release();
        leaf_.clear();
        fd_.Close();
    }

    // Stays where it is for the user to recover from.
    void Keep() { Forget(); }

    void Discard() { Remove(); }

private:
    int TryCreate(mode_t mode) {
        leaf_ = TemporaryLeaf(kTempSuffix);
#ifdef O_TMPFILE
        // Made unnamed, locked, then linked under its name: no later save
        // ever sees it unlocked.
        TFd unnamed(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (unnamed.Get() >= 0) {
            if (::flock(unnamed.Get(), LOCK_EX) == 0) {
                char proc[64];
                std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", unnamed.Get());
                if (::linkat(AT_FDCWD, proc, folder_, leaf_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    Registered(std::move(unnamed));
                    return 0;
                }
                if (errno == EEXIST || errno == ENAMETOOLONG || errno == ENOSPC || errno == EDQUOT) {
                    const int error = errno;
                    leaf_.clear();
                    return error;
                }
            }
            // No /proc or no linking: the named way below.
        } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == ENOENT) {
            const int error = errno;
            leaf_.clear();
            return error;
        }
#endif
        TFd fd(::openat(folder_, leaf_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Get() < 0) {
            const int error = errno;
            leaf_.clear();
            return error;
        }
        ::flock(fd.Get(), LOCK_EX);
        Registered(std::move(fd));
        return 0;
    }

    void Registered(TFd fd) {
        fd_ = std::move(fd);
        signal_ = TSignalRegistration(folder_, leaf_);
    }

    void Remove() {
        if (leaf_.empty()) return;
        // Unlinked while still locked, so no other save takes it for a leftover.
        ::unlinkat(folder_, leaf_.c_str(), 0);
        signal_.Release();
        leaf_.clear();
        fd_.Close();
    }

    int folder_ = -1;
    std::string folderPath_, leaf_;
    TFd fd_;
    TSignalRegistration signal_;
};

// Calls `found(leaf, fd)` for each file in `folder` whose name `wanted`
// accepts and that no live save holds locked, with `fd` holding it locked
// meanwhile. Files this user may not open are passed over.
template <class TWanted, class TFound>
void ForEachUnheld(int folder, TWanted&& wanted, TFound&& found) {
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return;
    struct TCloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, TCloseDir> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string leaf = entry->d_name;
        if (!wanted(leaf)) continue;
        TFd fd(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0) fd.Reset(::openat(folder, leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0) continue;  // not ours to look into
        struct stat held {};
        if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live save's
        found(leaf, fd.Get());
    }
}

// Removes from `folder` the temporaries of saves that ended without cleaning
// up (killed outright, a power cut): those no live save holds locked.
void RemoveLeftovers(int folder) {
    ForEachUnheld(folder, IsSaveTemporaryName, [folder](const std::string& leaf, int fd) {
        // Still the file under that name, now that it is ours to remove.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) != 0 || ::fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != held.st_ino || named.st_dev != held.st_dev)
            return;
        ::unlinkat(folder, leaf.c_str(), 0);
    });
}

// The safety copies of `target` in the folder `folderPath` that saves
// killed during their overwrite left: those no live save holds.
std::vector<std::string> SafetyCopiesIn(const std::string& folderPath, const struct stat& target) {
    std::vector<std::string> copies;
    const TFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return copies;
    const std::string tail = SafetyTail(target);
    ForEachUnheld(
        folder.Get(), [&tail](const std::string& leaf) { return IsSaveName(leaf, tail); },
        [&](const std::string& leaf, int) { copies.push_back(Join(folderPath, leaf)); });
    return copies;
}

// ---------------------------------------------------------------------------
// The target

// A target path split into the folder and the name in it, after following
// symbolic links (a dangling one leads to the file it would create).
struct TTarget {
    std::string Folder, Leaf;
};

TTarget SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether the kernel's protection of shared folders (fs.protected_symlinks)
// would refuse to follow the link `path` for this user: a link in a sticky
// folder that everyone may write into, owned by neither this user nor the
// folder's owner. It could lead a save onto any file of this user's. Applied
// whether or not the system has that protection switched on.
bool ProtectedLink(const std::string& path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return false;
    struct stat folder {};
    if (::stat(SplitPath(path).Folder.c_str(), &folder) != 0) return true;  // cannot tell: not followed
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & kShared) == kShared && folder.st_uid != link.st_uid;
}

TTarget ResolveTarget(const std::string& name) {
    std::string path = name;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == 40) CannotCreate(name, name, ELOOP);
        if (ProtectedLink(path, st))
            throw EError(CannotCreateFileMessage(name),
                         path + ": a symbolic link another user made in a shared sticky folder is not followed");
        std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
        if (size <= 0 || size_t(size) >= link.size()) CannotCreate(name, path, size < 0 ? errno : ENAMETOOLONG);
        const std::string to(link.data(), size_t(size));
        path = to.front() == '/' ? to : Join(SplitPath(path).Folder, to);
    }
    return SplitPath(path);
}

// Whether the file is on the same mount as its folder: a file mounted on
// its own (a bind mount) cannot be renamed over.
bool OnFoldersMount(int folder, const char* leaf, const struct stat& file) {
#if defined(STATX_MNT_ID)
    struct statx a {
    }, b{};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &a) == 0 &&
        ::statx(folder, leaf, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &b) == 0 && (a.stx_mask & STATX_MNT_ID) &&
        (b.stx_mask & STATX_MNT_ID))
        return a.stx_mnt_id == b.stx_mnt_id;
#endif
    struct stat st {};
    return ::fstat(folder, &st) == 0 && st.st_dev == file.st_dev;
}

// The names of a file's extended attributes; none where the file system
// keeps none. False when they cannot be listed.
template <typename TList, typename TFile>
bool AttributeNames(TList list, TFile file, std::vector<std::string>& names) {
    for (;;) {
        ssize_t size = list(file, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::vector<char> buffer(static_cast<size_t>(size));
        size = list(file, buffer.data(), buffer.size());
        if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (size < 0) return false;
        for (size_t at = 0; at < size_t(size); at += names.back().size() + 1) names.emplace_back(buffer.data() + at);
        return true;
    }
}

// Gives the new file, still empty and ours, the inode flags of the old one
// that say how a file is kept and that its owner may set (no dump, no
// access times, synchronous writes, no copy-on-write, compression), and
// takes off those it got from its folder that the old one lacks. False when
// the old file has some the new one cannot take.
bool CarryFlags(int fd, int oldFd) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_IOC_SETFLAGS)
    constexpr int kCarried = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL | FS_COMPR_FL | FS_NOCOMP_FL;
    int old = 0, now = 0;
    if (::ioctl(oldFd, FS_IOC_GETFLAGS, &old) != 0) return true;  // none kept here, or not ours to read
    if (::ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) return (old & kCarried) == 0;
    const int wanted = (now & ~kCarried) | (old & kCarried);
    return wanted == now || ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
#else
    (void)fd;
    (void)oldFd;
    return true;
#endif
}

// Gives the new file the old one's inode flags, owner, group, extended
// attributes (ACLs among them) and mode, in that order, so that it is never
// open to anyone the old one was closed to. False when any of it cannot be
// done.
bool CarryIdentity(int fd, int folder, const std::string& leaf, const struct stat& old) {
    // The old file's attributes are read through a handle on it, the very
    // file in the folder the save holds; a handle that only names the file
    // serves where we may not read it.
    TFd oldFd(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (oldFd.Get() < 0) oldFd.Reset(::openat(folder, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (oldFd.Get() < 0 || ::fstat(oldFd.Get(), &st) != 0 || st.st_ino != old.st_ino || st.st_dev != old.st_dev)
        return false;
    const std::string oldPath = "/proc/self/fd/" + std::to_string(oldFd.Get());
    if (!CarryFlags(fd, oldFd.Get()) || ::fstat(fd, &st) != 0) return false;
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;

    std::vector<std::string> oldNames, newNames;
    if (!AttributeNames(::listxattr, oldPath.c_str(), oldNames) || !AttributeNames(::flistxattr, fd, newNames))
        return false;
    // Those the new file got from its folder (a default ACL) and the old one
    // lacks go first.
    for (const std::string& attribute : newNames)
        if (std::find(oldNames.begin(), oldNames.end(), attribute) == oldNames.end() &&
            ::fremovexattr(fd, attribute.c_str()) != 0)
            return false;
    std::vector<char> value;
    for (const std::string& attribute : oldNames) {
        ssize_t length = ::getxattr(oldPath.c_str(), attribute.c_str(), nullptr, 0);
        if (length < 0) return false;
        value.resize(size_t(length));
        length = ::getxattr(oldPath.c_str(), attribute.c_str(), value.data(), value.size());
        if (length < 0 || ::fsetxattr(fd, attribute.c_str(), value.data(), size_t(length), 0) != 0) return false;
    }
    // The permission bits last: with an ACL they are already these.
    return ::fchmod(fd, old.st_mode & 0777) == 0;
}

// Copies `size` bytes of one open file, from its start, to a writer.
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

// Writes the content of `from` over the open target from its start and cuts
// the target to that length, then flushes it.
void Overwrite(int target, int from, uint64_t size, const TSaveSystemCalls& calls, const std::string& path,
               const std::string& fromPath) {
    if (::lseek(target, 0, SEEK_SET) != 0) WriteError(path, errno);
    TFileWriter writer(target, calls, path);
    CopyContent(from, size, writer, fromPath);
    if (::ftruncate(target, off_t(size)) != 0) WriteError(path, errno);
    if (CallSync(calls, target) != 0) WriteError(path, errno);
}

uint64_t SizeOf(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) WriteError(path, errno);
    return uint64_t(st.st_size);
}

// Opens the fallback temporary folder and makes a temporary there.
struct TFallback {
    TFd Folder;
    std::string Path;
};

int CreateIn(TFallback& place, TTemporary& temp, mode_t mode) {
    place.Path = FallbackTemporaryFolder();
    place.Folder.Reset(::open(place.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place.Folder.Get() < 0) return errno;
    RemoveLeftovers(place.Folder.Get());
    return temp.Create(place.Folder.Get(), place.Path, mode);
}

// ---------------------------------------------------------------------------
// The safety copy's access

// An access ACL as the kernel keeps it: a version, then entries of a tag,
// rights and an id, little-endian.
constexpr char kAclName[] = "system.posix_acl_access";
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr uint32_t kAclVersion = 2, kAclNoId = 0xFFFFFFFFu;

// What each class of user may do with a file, as its mode and ACL say
// (the rights that take effect, the ACL's mask applied).
struct TAccess {
    unsigned Owner = 0, Group = 0, Other = 0;
    std::map<uint32_t, unsigned> Users, Groups;  // named in the ACL
};

uint32_t LittleEndian(const uint8_t* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The access of the open file `fd` of mode `mode`; its ACL's bytes, if it
// has one, in `acl`.
TAccess AccessOf(int fd, mode_t mode, std::vector<uint8_t>& acl) {
    TAccess access{(mode >> 6) & 7, (mode >> 3) & 7, mode & 7, {}, {}};
    acl.clear();
    const ssize_t size = ::fgetxattr(fd, kAclName, nullptr, 0);
    if (size < 0) return access;  // none: the mode says it all
    acl.resize(size_t(size));
    if (size < 4 || (size - 4) % 8 != 0 || ::fgetxattr(fd, kAclName, acl.data(), acl.size()) != size ||
        LittleEndian(acl.data(), 4) != kAclVersion) {
        // One we cannot read (changed meanwhile): the group's bits in the
        // mode are the ACL's mask, more than the group may have.
        acl.clear();
        access.Group = 0;
        return access;
    }
    unsigned mask = 7;
    for (size_t at = 4; at < acl.size(); at += 8) {
        const uint16_t tag = uint16_t(LittleEndian(&acl[at], 2));
        const unsigned rights = LittleEndian(&acl[at + 2], 2) & 7;
        const uint32_t id = LittleEndian(&acl[at + 4], 4);
        if (tag == kAclUserObj) access.Owner = rights;
        if (tag == kAclUser) access.Users[id] = rights;
        if (tag == kAclGroupObj) access.Group = rights;
        if (tag == kAclGroup) access.Groups[id] = rights;
        if (tag == kAclMask) mask = rights;
        if (tag == kAclOther) access.Other = rights;
    }
    access.Group &= mask;
    for (auto* named : {&access.Users, &access.Groups})
        for (auto& [id, rights] : *named) rights &= mask;
    return access;
}

// The ACL that gives each class its rights; entries in the order the
// kernel wants them (by tag, then id), with a mask that takes nothing away.
std::vector<uint8_t> AclBytes(const TAccess& access) {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    };
    auto entry = [&put](uint16_t tag, unsigned rights, uint32_t id) {
        put(tag, 2);
        put(rights, 2);
        put(id, 4);
    };
    unsigned mask = access.Group;
    for (const auto* named : {&access.Users, &access.Groups})
        for (const auto& [id, rights] : *named) mask |= rights;
    put(kAclVersion, 4);
    entry(kAclUserObj, access.Owner, kAclNoId);
    for (const auto& [id, rights] : access.Users) entry(kAclUser, rights, id);
    entry(kAclGroupObj, access.Group, kAclNoId);
    for (const auto& [id, rights] : access.Groups) entry(kAclGroup, rights, id);
    entry(kAclMask, mask, kAclNoId);
    entry(kAclOther, access.Other, kAclNoId);
    return bytes;
}

// Gives a safety copy (private to the saver so far) the old file's owner,
// group and access before the overwrite starts, so that if the save is
// killed, whoever could read the old file, its owner first, can read the
// copy, and nobody else can. A saver who may not give the copy away keeps
// it, and lets the owner and the group in through its ACL instead. As far
// as the file system allows: without ACLs, the owner may be left out.
void ShareWithTheOwner(int copy, int target, const struct stat& old) {
    std::vector<uint8_t> acl;
    const TAccess access = AccessOf(target, old.st_mode, acl);
    const mode_t classes = mode_t(access.Owner << 6 | access.Group << 3 | access.Other);
    if (::fchown(copy, old.st_uid, old.st_gid) == 0) {
        const bool withAcl = acl.empty() ? (::fremovexattr(copy, kAclName) == 0 || errno == ENODATA)
                                         : ::fsetxattr(copy, kAclName, acl.data(), acl.size(), 0) == 0;
        // With its ACL, the old mode is the ACL's; without, the rights that
        // took effect.
        ::fchmod(copy, withAcl ? old.st_mode & 0777 : classes);
        return;
    }
    struct stat mine {};
    if (::fstat(copy, &mine) != 0) return;
    const bool groupCarried = ::fchown(copy, uid_t(-1), old.st_gid) == 0;
    TAccess shared = access;
    shared.Owner = 6;  // the saver, who made it
    shared.Users.erase(mine.st_uid);
    if (old.st_uid == mine.st_uid) shared.Owner |= access.Owner;
    else shared.Users[old.st_uid] |= access.Owner;
    if (!groupCarried) {
        shared.Group = 0;
        shared.Groups[old.st_gid] |= access.Group;
    }
    const std::vector<uint8_t> bytes = AclBytes(shared);
    if (::fsetxattr(copy, kAclName, bytes.data(), bytes.size(), 0) != 0)
        ::fchmod(copy, mode_t(0600 | (groupCarried ? access.Group << 3 : 0) | access.Other));
}

// ---------------------------------------------------------------------------
// Writing in place

// Takes the lock that lets one in-place save of a file run at a time
// (another one's overwrite would change the content this one keeps a safety
// copy of). Anyone who may read the file can hold that lock, so the wait is
// bounded.
void LockForOverwrite(int file, std::chrono::milliseconds wait, const std::string& name, const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) CannotCreate(name, path, errno);
        if (std::chrono::steady_clock::now() >= until)
            throw EError(CannotCreateFileMessage(name), path + ": locked by another program");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The old file overwritten in place with the complete new content held in
// `content`, with a safety copy of the old content beside `content` until the
// overwrite is on disk; a failure puts the old content back. A failure
// names the target for a file beside it (in `targetFolder`), and any other
// file by its own path.
void ReplaceInPlace(int target, const std::string& name, int targetFolder, TTemporary& content,
                    const TSaveSystemCalls& calls) {
    const uint64_t newSize = SizeOf(content.Fd(), content.Path());
    struct stat old {};
    if (::fstat(target, &old) != 0) WriteError(name, errno);
    const uint64_t oldSize = uint64_t(old.st_size);
    const bool beside = content.Folder() == targetFolder;

    TTemporary safety;
    if (const int error = safety.Create(content.Folder(), content.FolderPath(), 0600))
        WriteError(beside ? name : content.FolderPath(), error);
    {
        const std::string written = beside ? name : safety.Path();
        TFileWriter writer(safety.Fd(), calls, written);
        CopyContent(target, oldSize, writer, name);
        if (CallSync(calls, safety.Fd()) != 0) WriteError(written, errno);
    }
    ShareWithTheOwner(safety.Fd(), target, old);

    // From here on the safety copy may be all there is of the old content:
    // it takes a name no later save removes, and is not removed by a
    // signal; the signals wait, from before it has that name, until the file
    // is whole again and the copy gone.
    TSignalsHeld held;
    const std::string keptLeaf =
        safety.Leaf().substr(0, safety.Leaf().size() - std::strlen(kTempSuffix)) + SafetyTail(old);
    if (const int error = safety.RenameTo(calls, keptLeaf, false)) WriteError(name, error);
    ::fsync(content.Folder());  // the name too, before the old file changes

    try {
        Overwrite(target, content.Fd(), newSize, calls, name, content.Path());
    } catch (const EError& failure) {
        try {
            Overwrite(target, safety.Fd(), oldSize, calls, name, safety.Path());
        } catch (const EError& restoring) {
            const std::string kept = safety.Path();
            safety.Keep();
            throw EError(kStreamWriteError, failure.Reason() + "; the old content could not be put back (" +
                                                restoring.Reason() + ") and is kept in " + kept);
        }
        safety.Discard();
        throw;
    }
    safety.Discard();
}

// A line for each safety copy of the file `st` (which the user calls
// `name`, found at `target`) that an interrupted save left beside it or in
// the fallback folder.
std::vector<std::string> NotesOn(const std::string& name, const TTarget& target, const struct stat& st) {
    std::vector<std::string> folders{target.Folder};
    const std::string fallback = FallbackTemporaryFolder();
    struct stat a {
    }, b{};
    if (::stat(fallback.c_str(), &a) == 0 &&
        (::stat(target.Folder.c_str(), &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev))
        folders.push_back(fallback);
    std::vector<std::string> notes;
    for (const std::string& folder : folders)
        for (const std::string& copy : SafetyCopiesIn(folder, st))
            notes.push_back(copy + " holds the content " + name +
                            " had before a save of it was interrupted; it is left for you to recover or remove");
    return notes;
}

}  // namespace

// ---------------------------------------------------------------------------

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

std::vector<std::string> InterruptedSaveNotes(const std::string& name) {
    try {
        const TTarget target = ResolveTarget(name);
        struct stat st {};
        if (target.Leaf.empty() || ::lstat(Join(target.Folder, target.Leaf).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        return NotesOn(name, target, st);
    } catch (const EError&) {
        return {};  // a link not followed: nothing of ours lies behind it
    }
}

void ReplaceFile(const std::string& name, const std::function<void(TFileWriter&)>& produce,
                 const TReplaceOptions& options) {
    const TSaveSystemCalls& calls = options.Calls;
    if (name.empty()) CannotCreate(name, "(no name)", ENOENT);
    const TTarget target = ResolveTarget(name);
    const std::string path = Join(target.Folder, target.Leaf);
    if (target.Leaf.empty()) CannotCreate(name, name, EISDIR);

    // Every step goes through one handle on the folder, so the file lands,
    // or is removed, in the folder the save started in even if that folder
    // is moved or its path made to lead elsewhere meanwhile.
    TFd folder(::open(target.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) CannotCreate(name, target.Folder, errno);
    const long nameMax = ::fpathconf(folder.Get(), _PC_NAME_MAX);
    if (nameMax > 0 && target.Leaf.size() > size_t(nameMax)) CannotCreate(name, path, ENAMETOOLONG);

    struct stat old {};
    const bool exists = ::fstatat(folder.Get(), target.Leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) CannotCreate(name, path, errno);
    if (exists) {
        if (S_ISDIR(old.st_mode)) CannotCreate(name, path, EISDIR);
        if (!S_ISREG(old.st_mode)) CannotCreate(name, path, EINVAL);
        // Decided from the permission bits, so a read-only file is never
        // replaced, whoever runs the program (the super-user included).
        if ((old.st_mode & 0222) == 0) CannotCreate(name, path, EACCES);
        if (::faccessat(folder.Get(), target.Leaf.c_str(), W_OK, AT_EACCESS) != 0) CannotCreate(name, path, errno);
    }

    TSignalGuard signals;
    RemoveLeftovers(folder.Get());
    if (exists)
        for (const std::string& note : NotesOn(name, target, old)) {
            if (options.Note) options.Note(note);
            else std::fprintf(stderr, "%s\n", note.c_str());
        }

    // Renamed over the old file only where the new one can be all it was.
    bool rename = !exists || (old.st_nlink == 1 && OnFoldersMount(folder.Get(), target.Leaf.c_str(), old));
    TFallback fallback;  // outlives the temporary it may hold
    TTemporary temp;
    // A new file gets the usual mode (the umask, a default ACL); one taking
    // an old file's place starts closed to everyone else.
    const int folderError = temp.Create(folder.Get(), target.Folder, exists ? 0600 : 0666);
    if (folderError != 0) {
        if (!exists) CannotCreate(name, target.Folder, folderError);
        rename = false;
    } else if (rename && exists) {
        // Another save may have put a new file in the old one's place since
        // it was looked at: the identity to carry is then that file's.
        for (int attempt = 0; !CarryIdentity(temp.Fd(), folder.Get(), target.Leaf, old); ++attempt) {
            struct stat now {};
            if (attempt == 8 || ::fstatat(folder.Get(), target.Leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(now.st_mode) || now.st_nlink != 1 || (now.st_ino == old.st_ino && now.st_dev == old.st_dev)) {
                rename = false;
                break;
            }
            old = now;
        }
    }

    bool produced = false;
    if (rename) {
        TFileWriter writer(temp.Fd(), calls, name);
        produce(writer);
        produced = true;
        if (CallSync(calls, temp.Fd()) != 0) WriteError(name, errno);
        // Still open, so still locked: no other save takes it for a leftover.
        if (CallRename(calls, folder.Get(), temp.Leaf().c_str(), target.Leaf.c_str()) == 0) {
            temp.Forget();
            // Make the new name itself durable; the file is already in place.
            ::fsync(folder.Get());
            return;
        }
        // A file mounted on its own that the check above could not see is
        // written in place after all; anything else is a failure.
        if (errno != EBUSY && errno != EXDEV) WriteError(name, errno);
    }

    // In place: the old file is opened before anything is written, so that a
    // file we may not write is refused at once.
    TFd file(::openat(folder.Get(), target.Leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) CannotCreate(name, path, errno);
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) CannotCreate(name, path, EINVAL);
    LockForOverwrite(file.Get(), options.LockWait, name, path);

    if (!temp.Exists()) {
        if (const int error = CreateIn(fallback, temp, 0600)) CannotCreate(name, fallback.Path, error);
    }
    if (!produced) {
        // Only read back: the disk need not see it. A failure names the
        // file that failed where that is not beside the target.
        TFileWriter writer(temp.Fd(), calls, temp.Folder() == folder.Get() ? name : temp.Path(), false);
        produce(writer);
    }
    ReplaceInPlace(file.Get(), name, folder.Get(), temp, calls);
}

}  // namespace tilora
