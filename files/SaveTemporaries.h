#pragma once
// The files a save makes besides the target: temporaries that hold the new
// content, or during an overwrite in place the old content (the safety
// copy); how they are named, so that a later save knows them; and the
// finding of what killed saves left.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "files/Descriptor.h"
#include "files/FileWriter.h"
#include "files/SaveSignals.h"

namespace tilora::saving {

// `folder` and `leaf` with one slash between.
std::string Join(const std::string& folder, const std::string& leaf);

// The folder a save uses for its temporaries when the target's folder takes
// none: $TMPDIR when it is an absolute path, else /tmp.
std::string FallbackTemporaryFolder();

// A file a save writes and removes again unless it is kept. Its creator
// holds an exclusive flock on it for its whole life, which tells a later
// save that it is not a leftover. Until it is kept or renamed under a name
// no later save removes, a signal that ends the program removes it too.
class TTemporary {
public:
    TTemporary() = default;
    ~TTemporary() { Remove(); }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    // Makes one in the folder open as `folder` (whose path is `folderPath`),
    // with `mode` (before the umask). Returns 0 or the errno that stopped it.
    int Create(int folder, const std::string& folderPath, mode_t mode);

    bool Exists() const { return !leaf_.empty(); }
    int Fd() const { return fd_.Get(); }
    int Folder() const { return folder_; }
    const std::string& FolderPath() const { return folderPath_; }
    const std::string& Leaf() const { return leaf_; }
    std::string Path() const { return Join(folderPath_, leaf_); }

    // Renames it within its folder, keeping the signal handler's view right.
    // Returns 0 or the errno that stopped it.
    int RenameTo(const TSaveSystemCalls& calls, const std::string& leaf, bool removeOnSignal);

    // The name under which a safety copy of `target` is kept once it holds
    // the old content: one no later save removes, that carries the target's
    // device and inode (which an overwrite in place keeps), so that a later
    // save of the same file, or a look at it, finds it.
    std::string SafetyCopyLeaf(const struct stat& target) const;

    // It has become the target (renamed over it): nothing left to remove.
    void Forget();

    // Stays where it is for the user to recover from.
    void Keep() { Forget(); }

    void Discard() { Remove(); }

private:
    int TryCreate(mode_t mode);
    void Registered(TFd fd);
    void Remove();

    int folder_ = -1;
    std::string folderPath_, leaf_;
    TFd fd_;
    TSignalRegistration signal_;
};

// Removes from `folder` the temporaries of saves that ended without cleaning
// up (killed outright, a power cut): those no live save holds locked. Never
// a safety copy.
void RemoveLeftovers(int folder);

// The paths of the safety copies of `target` in the folder `folderPath`
// that saves killed during their overwrite left: those no live save holds
// and this user may open.
std::vector<std::string> SafetyCopiesIn(const std::string& folderPath, const struct stat& target);

}  // namespace tilora::saving
