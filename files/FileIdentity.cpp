// Carrying the old file's identity: onto the new file before it is renamed
// over the old one, and onto the safety copy before an overwrite in place.
#include "files/FileIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "files/Descriptor.h"

namespace tilora::saving {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace tilora::saving
