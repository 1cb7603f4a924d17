#pragma once
// A small real file system for tests of full and read-only disks.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace tilora::test {

// A tmpfs of the given size mounted on a fresh folder, for as long as the
// object lives. Mounting needs the super-user (or a user namespace); where
// it is refused, Mounted() is false and says why.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& options) {
        if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }
    uint64_t FreeBytes() const {
        struct statvfs st {};
        ::statvfs(folder_.Path().c_str(), &st);
        return uint64_t(st.f_bavail) * st.f_frsize;
    }
    bool MakeReadOnly() {
        return ::mount(nullptr, folder_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    TTempFolder folder_{"tilora-saves"};
    bool mounted_ = false;
    std::string why_;
};

}  // namespace tilora::test
