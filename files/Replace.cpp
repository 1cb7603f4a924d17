// The replace decision: which file a name leads to, whether the new file can
// take the old one's place by rename or must be written over it in place,
// and the overwrite in place with its safety copy.
#include "files/Replace.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/FileIdentity.h"
#include "files/FileMessages.h"
#include "files/SaveSignals.h"
#include "files/SaveTemporaries.h"
#include "picture/Error.h"

namespace tilora {

using namespace saving;

namespace {

[[noreturn]] void CannotCreate(const std::string& name, const std::string& path, int error) {
    throw EError(CannotCreateFileMessage(name), Reason(path, error));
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

// ---------------------------------------------------------------------------
// Writing in place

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
    if (const int error = safety.RenameTo(calls, safety.SafetyCopyLeaf(old), false)) WriteError(name, error);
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
        for (std::string& note : SafetyCopiesIn(folder, st)) {
            note += " holds the content ";
            note += name;
            note += " had before a save of it was interrupted; it is left for you to recover or remove";
            notes.push_back(std::move(note));
        }
    return notes;
}

}  // namespace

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
