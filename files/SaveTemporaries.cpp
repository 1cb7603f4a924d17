// Temporaries and leftovers: making, naming, renaming and removing the files
// a save writes besides the target, and finding those killed saves left.
#include "files/SaveTemporaries.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tilora::saving {

namespace {

constexpr char kTempPrefix[] = ".tilora-";
constexpr char kTempSuffix[] = ".tmp";    // removed by the next save once no save holds it
constexpr char kSafetySuffix[] = ".old";  // the old content during an overwrite: never removed by others
constexpr size_t kTempDigits = 12;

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

}  // namespace

std::string Join(const std::string& folder, const std::string& leaf) {
    return folder.empty() || folder.back() == '/' ? folder + leaf : folder + "/" + leaf;
}

std::string FallbackTemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir == '/' ? dir : "/tmp";
}

int TTemporary::Create(int folder, const std::string& folderPath, mode_t mode) {
    folder_ = folder;
    folderPath_ = folderPath;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) error = TryCreate(mode);
    return error;
}

int TTemporary::RenameTo(const TSaveSystemCalls& calls, const std::string& leaf, bool removeOnSignal) {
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

std::string TTemporary::SafetyCopyLeaf(const struct stat& target) const {
    return leaf_.substr(0, leaf_.size() - std::strlen(kTempSuffix)) + SafetyTail(target);
}

void TTemporary::Forget() {
    signal_.Release();
    leaf_.clear();
    fd_.Close();
}

int TTemporary::TryCreate(mode_t mode) {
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

void TTemporary::Registered(TFd fd) {
    fd_ = std::move(fd);
    signal_ = TSignalRegistration(folder_, leaf_);
}

void TTemporary::Remove() {
    if (leaf_.empty()) return;
    // Unlinked while still locked, so no other save takes it for a leftover.
    ::unlinkat(folder_, leaf_.c_str(), 0);
    signal_.Release();
    leaf_.clear();
    fd_.Close();
}

namespace {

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

}  // namespace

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

}  // namespace tilora::saving
