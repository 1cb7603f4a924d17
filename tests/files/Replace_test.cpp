// Saves under faults: a disk that fills up part-way (a real, small file
// system where one can be mounted, and an injected failing writer at every
// byte), the folder gone, a read-only target, a folder nobody may write. The
// existing file must come through untouched, the message must be the right
// one, and no temporary file may stay behind; through the window, the
// displayed and loaded pictures stay as they were.
//
// Saves by other users (made up by the test: forked children that take ids
// no account has) and saves that end abruptly: the file keeps its owner,
// group, mode, ACLs, attributes and other names, nobody else ever reads it
// while it is saved, and signals and kills leave nothing behind for long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "files/Descriptor.h"
#include "files/PictureFiles.h"
#include "picture/BmpCodec.h"
#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "tests/support/Faults.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Users.h"

namespace tilora::test {
namespace {

namespace fs = std::filesystem;

TBitmap Palette8(int32_t w, int32_t h) {
    std::vector<TColor> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(RGBColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)));
    return Noise(w, h, TPixelFormat::Indexed(8, palette));
}

// The save's error message, or "" when it saved.
std::string SaveMessage(const TBitmap& picture, const std::string& name, TPictureType type,
                        const TSaveOptions& options = {}) {
    try {
        SavePictureFile(picture, name, type, options);
        return "";
    } catch (const EError& e) {
        return e.what();
    }
}

// The same with the reason: "", or "<message> | <reason>".
std::string SaveFailure(const TBitmap& picture, const std::string& name, TPictureType type = TPictureType::Bitmap,
                        const TSaveOptions& options = {}) {
    try {
        SavePictureFile(picture, name, type, options);
        return "";
    } catch (const EError& e) {
        return std::string(e.what()) + " | " + e.Reason();
    }
}

using TempFolder = TTempFolder;

// The disk fills up part-way through the new file: the old file and the
// free space are as before, and the same folder takes a save that fits.
TEST(SavesUnderFaults, AFullFileSystemLeavesTheOldFileAndNoTemporary) {
    SmallFileSystem disk("size=256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const fs::path target = disk.Path() / "picture.bmp";
    const TBitmap old = Palette8(64, 48);
    SavePictureFile(old, target.string(), TPictureType::Bitmap);
    const std::string oldBytes = ReadAll(target);
    const uint64_t freeBefore = disk.FreeBytes();

    const TBitmap big = Noise(640, 480);
    ASSERT_GT(EncodeJpeg(big).size(), freeBefore);  // and the BMP is larger still
    for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
        SCOPED_TRACE(type == TPictureType::Bitmap ? "bmp" : "jpeg");
        EXPECT_EQ(SaveMessage(big, target.string(), type), kStreamWriteError);
        EXPECT_TRUE(ReadAll(target) == oldBytes);
        EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"picture.bmp"});
        EXPECT_EQ(disk.FreeBytes(), freeBefore);
    }
    const TBitmap fits = Noise(100, 100);
    EXPECT_EQ(SaveMessage(fits, target.string(), TPictureType::Bitmap), "");
    TBitmap reopened;
    ASSERT_EQ(OpenPictureFile(target.string(), 32, reopened), std::nullopt);
    EXPECT_TRUE(SamePixels(reopened, fits));
}

// Targets that cannot be created: nothing is written anywhere and an
// existing file keeps its bytes.
TEST(SavesUnderFaults, TargetsThatCannotBeCreatedAreRefusedUntouched) {
    TempFolder dir("tilora-saves");
    const TBitmap picture = Palette8(20, 10);
    struct Case {
        const char* what;
        std::string name;
    };
    std::vector<Case> cases;

    const fs::path gone = dir.Path() / "gone";
    fs::create_directory(gone);
    fs::remove(gone);  // the folder the dialog showed, removed before the save
    cases.push_back({"folder removed", (gone / "cat.bmp").string()});

    const fs::path locked = dir.Path() / "locked.bmp";
    WriteAll(locked, "keep me");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    cases.push_back({"read-only target", locked.string()});

    // A folder nobody may write into: for the super-user, only a read-only
    // file system is one.
    SmallFileSystem readOnly("size=64k");
    fs::path closed = dir.Path() / "closed";
    if (::geteuid() == 0) {
        if (readOnly.Mounted() && readOnly.MakeReadOnly()) {
            closed = readOnly.Path();
            cases.push_back({"read-only file system", (closed / "cat.bmp").string()});
        }
    } else {
        fs::create_directory(closed);
        fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"unwritable folder", (closed / "cat.bmp").string()});
    }

    for (const Case& c : cases) {
        for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(SaveMessage(picture, c.name, type), CannotCreateFileMessage(c.name));
        }
    }
    EXPECT_EQ(ReadAll(locked), "keep me");
    EXPECT_FALSE(fs::exists(gone));
    const std::vector<std::string> left = Names(dir.Path());
    EXPECT_TRUE(left == std::vector<std::string>({"closed", "locked.bmp"}) ||
                left == std::vector<std::string>({"locked.bmp"}))
        << testing::PrintToString(left);
    if (fs::exists(closed)) {
        EXPECT_TRUE(fs::is_empty(closed));
    }
}

// Every byte of the file as the place where the disk fills up, for both
// types, then the last two steps (flush and rename) failing: the message is
// always "Stream write error", the old file and the folder are as before.
// Writes that go short or are interrupted without failing are retried and
// the save completes.
TEST(SavesUnderFaults, AFailingWriteAtEveryByteLosesNothing) {
    // In memory where possible: thousands of saves, and a busy disk makes
    // each completed one wait for its flush.
    TempFolder dir("tilora-saves", fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path target = dir.Path() / "old.pic";
    const std::string oldBytes = "the old picture";
    // A small palette picture (headers, table and rows in one buffered
    // write) and one larger than the write buffer (several writes).
    const TBitmap small = Palette8(37, 23);
    const TBitmap large = Noise(700, 520);
    int faults = 0;

    auto expectLost = [&](const TBitmap& picture, TPictureType type, TSaveSystemCalls calls, const std::string& what) {
        WriteAll(target, oldBytes);
        ++faults;
        EXPECT_EQ(SaveMessage(picture, target.string(), type, {.Calls = std::move(calls)}), kStreamWriteError) << what;
        EXPECT_TRUE(ReadAll(target) == oldBytes) << what;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"old.pic"}) << what;
    };

    for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
        const char* kind = type == TPictureType::Bitmap ? "bmp" : "jpeg";
        for (const TBitmap* picture : {&small, &large}) {
            TMemorySink sink;
            WriteBmp(*picture, sink);
            const size_t size = type == TPictureType::Bitmap ? sink.Bytes.size() : EncodeJpeg(*picture).size();
            std::vector<size_t> offsets;
            if (picture == &small) {
                for (size_t at = 0; at < size; ++at) offsets.push_back(at);
            } else {
                offsets = {0, 1, 53, 54, (size_t(1) << 20) - 1, size_t(1) << 20, (size_t(1) << 20) + 1, size - 1};
            }
            for (const size_t at : offsets)
                if (at < size)
                    expectLost(*picture, type, {WriteFailingAfter(at), {}, {}},
                               std::string(kind) + " write fails at byte " + std::to_string(at) + " of " +
                                   std::to_string(size));
        }
        expectLost(small, type,
                   {{},
                    [](int) {
                        errno = EIO;
                        return -1;
                    },
                    {}},
                   std::string(kind) + " flush fails");
        expectLost(small, type,
                   {{},
                    {},
                    [](int, const char*, const char*) {
                        errno = ENOSPC;
                        return -1;
                    }},
                   std::string(kind) + " rename fails");
        expectLost(small, type, {[](int, const void*, size_t) -> long { return 0; }, {}, {}},
                   std::string(kind) + " write takes nothing");

        // Short and interrupted writes are not failures.
        const std::vector<std::pair<std::string, TSaveSystemCalls>> slow = {
            {"a byte at a time",
             {[](int fd, const void* data, size_t size) -> long {
                  return long(::write(fd, data, std::min<size_t>(size, 1)));
              },
              {},
              {}}},
            {"every other call interrupted",
             {[tick = 0](int fd, const void* data, size_t size) mutable -> long {
                  if (++tick % 2) {
                      errno = EINTR;
                      return -1;
                  }
                  return long(::write(fd, data, size));
              },
              {},
              {}}},
        };
        for (const auto& [what, calls] : slow) {
            EXPECT_EQ(SaveMessage(small, target.string(), type, {.Calls = calls}), "") << kind << ", " << what;
            TBitmap reopened;
            const fs::path named =
                dir.Path() / (std::string("again.") + (type == TPictureType::Bitmap ? "bmp" : "jpg"));
            fs::copy_file(target, named, fs::copy_options::overwrite_existing);
            ASSERT_EQ(OpenPictureFile(named.string(), 32, reopened), std::nullopt) << kind << ", " << what;
            if (type == TPictureType::Bitmap) {
                EXPECT_TRUE(SamePixels(reopened, small)) << what;
            }
            EXPECT_EQ(reopened.Size(), small.Size()) << what;
            fs::remove(named);
        }
    }
    RecordProperty("faults_injected", faults);
    std::printf("faults injected: %d\n", faults);
}

// ---------------------------------------------------------------------------
// A save keeps the file's identity, whoever saves and however it ends.

std::string BmpBytes(const TBitmap& picture) {
    TMemorySink sink;
    WriteBmp(picture, sink);
    return {sink.Bytes.begin(), sink.Bytes.end()};
}

struct TIdentity {
    uid_t Uid;
    gid_t Gid;
    mode_t Mode;
    ino_t Inode;
    nlink_t Links;
};

TIdentity IdentityOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, st.st_nlink};
}

// Every extended attribute of a file (ACLs among them), name to value.
std::map<std::string, std::string> Attributes(const fs::path& path) {
    std::map<std::string, std::string> attributes;
    std::vector<char> names(65536);
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;) {
        const std::string name = names.data() + at;
        at += ssize_t(name.size()) + 1;
        std::vector<char> value(65536);
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (length >= 0) attributes[name] = std::string(value.data(), size_t(length));
    }
    return attributes;
}

// An access ACL as the kernel stores it: a version, then (tag, rights, id)
// entries sorted by tag and id.
std::string AclBytes(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(char(value >> (8 * i) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, rights, id] : entries) {
        put(tag, 2);
        put(rights, 2);
        put(id, 4);
    }
    return bytes;
}
constexpr uint16_t kAclUserObj = 1, kAclUser = 2, kAclGroupObj = 4, kAclMask = 0x10, kAclOther = 0x20;
constexpr uint32_t kAclNoId = 0xFFFFFFFFu;

// A folder everyone may enter, for files of several users.
fs::path SharedFolder(const fs::path& parent, const std::string& name, mode_t mode) {
    const fs::path folder = parent / name;
    fs::create_directory(folder);
    ::chmod(folder.c_str(), mode);
    return folder;
}

// Writes a file owned by `uid`:`gid` with `mode`.
void PlaceFile(const fs::path& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
    WriteAll(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << std::strerror(errno);
}

std::string CanOpen(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "opened";
}

class SavesKeepIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsOthers(); !why.empty()) GTEST_SKIP() << why;
        ::chmod(folder_.Path().c_str(), 0755);
    }
    // Saves `picture` as `user` (nullptr: this process's user).
    std::string SaveAs(const TUser* user, const TBitmap& picture, const fs::path& name,
                       const std::string& tmpdir = "") {
        return RunInChild(user,
                          [&] {
                              if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
                              return SaveFailure(picture, name.string());
                          })
            .Report;
    }

    TTempFolder folder_{"tilora-identity"};
    const fs::path& dir_ = folder_.Path();
    const TBitmap old_ = Palette8(30, 20);
    const TBitmap new_ = Noise(64, 40);
};

// Whoever saves a group-writable picture, owner, group member or the
// super-user, and whether it has one name or two: it keeps its owner, group,
// mode and inode, and every name shows the new picture.
TEST_F(SavesKeepIdentity, OwnerGroupModeAndHardLinksSurviveEverySaver) {
    const TUser owner = Owner(), member = Member();
    const struct {
        const char* what;
        const TUser* saver;
        bool linked;
    } cases[] = {
        {"owner", &owner, false},
        {"group member", &member, false},
        {"super-user", nullptr, false},
        {"owner, two names", &owner, true},
        {"group member, two names", &member, true},
        {"super-user, two names", nullptr, true},
    };
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = SharedFolder(dir_, std::string("shared-") + std::to_string(&c - cases), 0777);
        const fs::path target = shared / "picture.bmp", other = shared / "other-name.bmp";
        PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0660);
        if (c.linked) fs::create_hard_link(target, other);
        const TIdentity before = IdentityOf(target);

        EXPECT_EQ(SaveAs(c.saver, new_, target), "");
        const TIdentity after = IdentityOf(target);
        EXPECT_EQ(after.Uid, kOwnerUid);
        EXPECT_EQ(after.Gid, kSharedGid);
        EXPECT_EQ(after.Mode, 0660u);
        EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
        if (c.linked) {
            EXPECT_EQ(after.Inode, before.Inode);
            EXPECT_EQ(after.Links, 2u);
            EXPECT_TRUE(ReadAll(other) == BmpBytes(new_));
        }
        EXPECT_EQ(RunInChild(&owner, [&] { return CanOpen(target, O_RDWR); }).Report, "opened");
        EXPECT_EQ(Names(shared).size(), c.linked ? 2u : 1u) << testing::PrintToString(Names(shared));
        kept += after.Uid == kOwnerUid && after.Gid == kSharedGid && after.Mode == 0660u;
    }
    RecordProperty("identity_kept", kept);
    std::printf("identity kept in %d of %zu saves\n", kept, std::size(cases));
}

// An ACL that lets one other user write and keeps the owning group to
// reading survives the save, as do other extended attributes; a group member
// who could not write before cannot afterwards.
TEST_F(SavesKeepIdentity, AclsAndExtendedAttributesSurvive) {
    const TUser owner = Owner(), member = Member(), stranger = Stranger();
    const std::string acl = AclBytes({{kAclUserObj, 6, kAclNoId},
                                      {kAclUser, 6, kStrangerUid},
                                      {kAclGroupObj, 4, kAclNoId},
                                      {kAclMask, 6, kAclNoId},
                                      {kAclOther, 0, kAclNoId}});
    const struct {
        const char* what;
        const TUser* saver;
    } cases[] = {{"owner", &owner}, {"super-user", nullptr}, {"user named in the ACL", &stranger}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = SharedFolder(dir_, std::string("acl-") + std::to_string(&c - cases), 0777);
        const fs::path target = shared / "picture.bmp";
        PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0660);
        if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
        if (::setxattr(target.c_str(), "user.tilora.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
        const auto before = Attributes(target);
        ASSERT_EQ(before.count("system.posix_acl_access"), 1u);
        ASSERT_NE(RunInChild(&member, [&] { return CanOpen(target, O_WRONLY); }).Report, "opened");

        EXPECT_EQ(SaveAs(c.saver, new_, target), "");
        EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
        EXPECT_EQ(Attributes(target), before);
        EXPECT_EQ(IdentityOf(target).Mode, 0660u);
        EXPECT_EQ(IdentityOf(target).Uid, kOwnerUid);
        EXPECT_NE(RunInChild(&member, [&] { return CanOpen(target, O_WRONLY); }).Report, "opened");
        EXPECT_EQ(RunInChild(&stranger, [&] { return CanOpen(target, O_RDWR); }).Report, "opened");
        EXPECT_EQ(Names(shared), std::vector<std::string>{"picture.bmp"});
    }
}

// A folder whose default ACL would let another user in does not open a
// picture that had no ACL to them when it is saved.
TEST_F(SavesKeepIdentity, AFoldersDefaultAclDoesNotReachAPictureWithout) {
    const TUser owner = Owner(), stranger = Stranger();
    const fs::path shared = SharedFolder(dir_, "defaults", 0777);
    const fs::path target = shared / "picture.bmp";
    PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0640);
    const std::string defaults = AclBytes({{kAclUserObj, 7, kAclNoId},
                                           {kAclUser, 6, kStrangerUid},
                                           {kAclGroupObj, 5, kAclNoId},
                                           {kAclMask, 7, kAclNoId},
                                           {kAclOther, 5, kAclNoId}});
    if (::setxattr(shared.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
    ASSERT_NE(RunInChild(&stranger, [&] { return CanOpen(target, O_RDONLY); }).Report, "opened");

    EXPECT_EQ(SaveAs(&owner, new_, target), "");
    EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
    EXPECT_EQ(Attributes(target), (std::map<std::string, std::string>{}));
    EXPECT_EQ(IdentityOf(target).Mode, 0640u);
    EXPECT_NE(RunInChild(&stranger, [&] { return CanOpen(target, O_RDONLY); }).Report, "opened");
}

// Another user watches a shared sticky folder and opens every new file the
// moment it appears: a private picture being saved must never be among what
// they can open, not even for a moment.
TEST_F(SavesKeepIdentity, OthersCannotOpenTheTemporaryOfAPrivatePicture) {
    const TUser owner = Owner(), stranger = Stranger();
    const fs::path shared = SharedFolder(dir_, "sticky", 01777);
    const fs::path target = shared / "private.bmp";
    PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0600);
    const fs::path ready = shared / "watching", stop = shared / "stop";

    TRunningChild watcher(&stranger, [&] {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, shared.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            return std::string("no inotify: ") + std::strerror(errno);
        WriteAll(ready, "");
        int seen = 0, opened = 0;
        alignas(inotify_event) char buffer[65536];
        for (bool done = false; !done;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const std::string leaf = event->len ? event->name : "";
                if (leaf == "stop") done = true;
                if (leaf.rfind(".tilora-", 0) != 0) continue;
                ++seen;
                const int fd = ::open((shared / leaf).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ++opened;
                    ::close(fd);
                }
            }
        }
        return std::to_string(opened) + " of " + std::to_string(seen);
    });
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(ready)) << watcher.Finish().Report;

    constexpr int kSaves = 40;
    const std::string saved = RunInChild(&owner, [&] {
                                  ::umask(022);
                                  for (int i = 0; i < kSaves; ++i) {
                                      const std::string failure = SaveFailure(i % 2 ? new_ : old_, target.string());
                                      if (!failure.empty()) return failure;
                                  }
                                  return std::string();
                              }).Report;
    WriteAll(stop, "");
    const std::string report = watcher.Finish().Report;
    EXPECT_EQ(saved, "");
    // Each save makes one temporary; none of them was open to the watcher.
    EXPECT_EQ(report, "0 of " + std::to_string(kSaves));
    EXPECT_EQ(IdentityOf(target).Mode, 0600u);
    EXPECT_EQ(IdentityOf(target).Uid, kOwnerUid);
}

// Saves that writing in place completes, and that a replacement by rename
// could not: they complete, keep the file's owner, and leave nothing behind.
TEST_F(SavesKeepIdentity, SavesThatOnlyWritingInPlaceCanDoComplete) {
    const TUser member = Member(), stranger = Stranger();
    {
        SCOPED_TRACE("another user's 0666 file in a sticky shared folder");
        const fs::path shared = SharedFolder(dir_, "sticky", 01777);
        const fs::path target = shared / "everyones.bmp";
        PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0666);
        EXPECT_EQ(SaveAs(&member, new_, target), "");
        EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
        EXPECT_EQ(IdentityOf(target).Uid, kOwnerUid);
        EXPECT_EQ(IdentityOf(target).Mode, 0666u);
        EXPECT_EQ(Names(shared), std::vector<std::string>{"everyones.bmp"});
    }
    {
        SCOPED_TRACE("a writable file in a folder the saver may not write into");
        const fs::path closed = SharedFolder(dir_, "closed", 0755);
        ASSERT_EQ(::chown(closed.c_str(), kOwnerUid, kSharedGid), 0);
        const fs::path target = closed / "open.bmp";
        PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0666);
        const fs::path tmp = SharedFolder(dir_, "strangers-tmp", 01777);
        EXPECT_EQ(SaveAs(&stranger, new_, target, tmp.string()), "");
        EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
        EXPECT_EQ(IdentityOf(target).Uid, kOwnerUid);
        EXPECT_EQ(Names(closed), std::vector<std::string>{"open.bmp"});
        EXPECT_EQ(Names(tmp), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a dangling symbolic link");
        const fs::path folder = SharedFolder(dir_, "links", 0755);
        fs::create_directory(folder / "real");
        fs::create_symlink("real/made.bmp", folder / "link.bmp");
        EXPECT_EQ(SaveFailure(new_, (folder / "link.bmp").string()), "");
        EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
        EXPECT_TRUE(ReadAll(folder / "real/made.bmp") == BmpBytes(new_));
        EXPECT_EQ(Names(folder / "real"), std::vector<std::string>{"made.bmp"});
    }
    {
        SCOPED_TRACE("a file mounted on its own");
        const fs::path folder = SharedFolder(dir_, "mounts", 0755);
        const fs::path source = folder / "source.bmp", target = folder / "mounted.bmp";
        WriteAll(source, BmpBytes(old_));
        WriteAll(target, "the mount point");
        const TChildResult mounted = RunInChild(nullptr, [&] {
            if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace: ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::string("skip: bind mount refused: ") + std::strerror(errno);
            const std::string failure = SaveFailure(new_, target.string());
            if (!failure.empty()) return failure;
            return ReadAll(target) == BmpBytes(new_) ? std::string("saved") : std::string("other bytes");
        });
        if (mounted.Report.rfind("skip: ", 0) == 0) {
            std::printf("bind-mounted file not tried (%s)\n", mounted.Report.c_str());
        } else {
            EXPECT_EQ(mounted.Report, "saved");
            EXPECT_TRUE(ReadAll(source) == BmpBytes(new_));
            EXPECT_EQ(ReadAll(target), "the mount point");
            EXPECT_EQ(Names(folder), (std::vector<std::string>{"mounted.bmp", "source.bmp"}));
        }
    }
}

// A name longer than its file system takes is refused before a byte is
// written, with the system's reason.
TEST(SavesRefused, ANameTooLongIsRefusedBeforeWriting) {
    TTempFolder dir("tilora-saves");
    const long nameMax = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 4);
    const std::string name = (dir.Path() / (std::string(size_t(nameMax) - 3, 'n') + ".bmp")).string();
    int writes = 0;
    TSaveOptions counting;
    counting.Calls.Write = [&writes](int fd, const void* data, size_t size) -> long {
        ++writes;
        return long(::write(fd, data, size));
    };
    EXPECT_EQ(SaveFailure(Noise(50, 50), name, TPictureType::Bitmap, counting),
              CannotCreateFileMessage(name) + " | " + name + ": " + std::strerror(ENAMETOOLONG));
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// ---------------------------------------------------------------------------
// Interrupted saves

class InterruptedSaves : public ::testing::Test {
protected:
    // Saves in a child that is sent `signal` by itself as it makes its
    // `at`-th write; what the child's save reported, and how it ended.
    TChildResult SaveSignalled(const fs::path& target, int signal, int at, bool ignore = false) {
        return RunInChild(nullptr, [&] {
            if (ignore) ::signal(signal, SIG_IGN);
            int writes = 0;
            TSaveOptions options;
            options.Calls.Write = [&](int fd, const void* data, size_t size) -> long {
                if (++writes == at) ::kill(::getpid(), signal);
                return long(::write(fd, data, std::min<size_t>(size, 4096)));
            };
            std::string report = SaveFailure(new_, target.string(), TPictureType::Bitmap, options);
            struct sigaction after {};
            ::sigaction(signal, nullptr, &after);
            return report + (after.sa_handler == SIG_IGN ? "still ignored" : "handled");
        });
    }

    // How many writes a save of new_ over `target` makes, as SaveSignalled
    // cuts them.
    int WritesOfASave(const fs::path& target) {
        int writes = 0;
        TSaveOptions options;
        options.Calls.Write = [&writes](int fd, const void* data, size_t size) -> long {
            ++writes;
            return long(::write(fd, data, std::min<size_t>(size, 4096)));
        };
        EXPECT_EQ(SaveFailure(new_, target.string(), TPictureType::Bitmap, options), "");
        return writes;
    }

    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const std::string& name : Names(dir_))
            if (name.rfind(".tilora-", 0) == 0) found.push_back(name);
        return found;
    }

    TTempFolder folder_{"tilora-interrupted"};
    const fs::path& dir_ = folder_.Path();
    const TBitmap new_ = Noise(200, 150);  // 90 kB: about 22 writes of 4 kB
};

// SIGINT, SIGTERM and SIGHUP part-way through a save end the program as
// they would have, without a temporary left behind and with the old file
// whole: untouched while the new one is made, and new once the old one is
// being overwritten in place (the signal waits for that to end).
TEST_F(InterruptedSaves, SignalsEndTheProgramAndRemoveTheTemporaries) {
    const std::string oldBytes = BmpBytes(Palette8(20, 20)), newBytes = BmpBytes(new_);
    const fs::path target = dir_ / "picture.bmp", link = dir_ / "second-name.bmp";
    auto prepare = [&](bool inPlace) {
        fs::remove(link);
        WriteAll(target, oldBytes);
        if (inPlace) fs::create_hard_link(target, link);
    };
    int interrupted = 0, leftovers = 0, newWhenInterrupted = 0;
    for (const bool inPlace : {false, true}) {
        // Where the signal falls: the first write, the middle, the last ones
        // (in place, the overwrite of the old file: its last 22 writes), and
        // after the save.
        prepare(inPlace);
        const int writes = WritesOfASave(target);
        ASSERT_GT(writes, 30);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            for (const int at : {1, writes / 2, writes - 5, writes - 1, writes + 100}) {
                const std::string what = std::string(strsignal(signal)) + (inPlace ? ", in place" : ", renamed") +
                                         ", at write " + std::to_string(at) + " of " + std::to_string(writes);
                SCOPED_TRACE(what);
                prepare(inPlace);
                const TChildResult child = SaveSignalled(target, signal, at);
                const std::string now = ReadAll(target);
                if (child.KilledBy(signal)) {
                    ++interrupted;
                    EXPECT_TRUE(now == oldBytes || (inPlace && now == newBytes));
                    newWhenInterrupted += now == newBytes;
                } else {
                    // The signal came after the last write: nothing to interrupt.
                    EXPECT_EQ(child.Report, "handled");
                    EXPECT_TRUE(now == newBytes);
                }
                if (inPlace) {
                    EXPECT_TRUE(ReadAll(link) == now);
                }
                leftovers += int(Leftovers().size());
                EXPECT_EQ(Leftovers(), std::vector<std::string>{});
            }
    }
    // The signals during the overwrite in place waited for it to end.
    EXPECT_EQ(newWhenInterrupted, 6);
    EXPECT_EQ(interrupted, 24);
    RecordProperty("saves_interrupted", interrupted);
    RecordProperty("leftovers_found", leftovers);
    std::printf("saves interrupted by a signal: %d, temporaries left: %d\n", interrupted, leftovers);
}

// A program that ignores a signal keeps ignoring it during and after a
// save: the save does not take the signal over.
TEST_F(InterruptedSaves, AnIgnoredSignalStaysIgnored) {
    const fs::path target = dir_ / "picture.bmp";
    WriteAll(target, "old");
    const TChildResult child = SaveSignalled(target, SIGTERM, 3, true);
    EXPECT_TRUE(child.Exited());
    EXPECT_EQ(child.Report, "still ignored");
    EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A save killed outright leaves its temporary; the next save into the
// folder removes it, but never the temporary of a save still running.
TEST_F(InterruptedSaves, TheNextSaveRemovesWhatAKilledSaveLeftButNotALiveSavesTemporary) {
    const fs::path target = dir_ / "picture.bmp", busy = dir_ / "busy.bmp";
    const std::string oldBytes = "the old picture";
    WriteAll(target, oldBytes);

    // A save that stops at its first write until told to go on.
    int go[2], started[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(started), 0);
    TRunningChild live(nullptr, [&] {
        TSaveOptions options;
        options.Calls.Write = [&, first = true](int fd, const void* data, size_t size) mutable -> long {
            if (first) {
                first = false;
                char byte = 0;
                (void)!::write(started[1], "s", 1);
                (void)!::read(go[0], &byte, 1);
            }
            return long(::write(fd, data, size));
        };
        return SaveFailure(new_, busy.string(), TPictureType::Bitmap, options);
    });
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ASSERT_EQ(Leftovers().size(), 1u);

    // Each killed save leaves its temporary; the next one, killed too,
    // removes it first.
    int killed = 0, leftovers = 0;
    for (int at = 1; at <= 151; at += 5) {
        EXPECT_TRUE(SaveSignalled(target, SIGKILL, at).KilledBy(SIGKILL));
        ++killed;
        EXPECT_EQ(ReadAll(target), oldBytes);
        EXPECT_EQ(Leftovers().size(), 2u) << "the live save's and the one just killed";
        leftovers += int(Leftovers().size()) - 1;
    }
    EXPECT_EQ(SaveFailure(new_, target.string()), "");
    EXPECT_EQ(Leftovers().size(), 1u) << "the live save's temporary must stay";

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(live.Finish().Report, "");
    for (const int fd : {go[0], go[1], started[0], started[1]}) ::close(fd);
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"busy.bmp", "picture.bmp"}));
    EXPECT_TRUE(ReadAll(busy) == BmpBytes(new_));
    EXPECT_TRUE(ReadAll(target) == BmpBytes(new_));
    RecordProperty("killed_saves", killed);
    std::printf("saves killed: %d, leftovers found: %d, left after the next save: 0\n", killed, leftovers);
}

// Saves racing one another into one folder, each removing leftovers as it
// starts: none removes another's temporary, so every save completes.
TEST_F(InterruptedSaves, RacingSavesNeverRemoveEachOthersTemporaries) {
    const TBitmap pictures[] = {new_, Palette8(300, 200)};
    const std::string a = dir_ / "a.bmp", b = dir_ / "b.bmp";
    std::vector<std::unique_ptr<TRunningChild>> children;
    constexpr int kChildren = 8, kSaves = 25;
    for (int c = 0; c < kChildren; ++c)
        children.push_back(std::make_unique<TRunningChild>(nullptr, [&, c] {
            std::string failures;
            for (int i = 0; i < kSaves; ++i) {
                const std::string failure = SaveFailure(pictures[(c + i) % 2], (i % 3 ? a : b));
                if (!failure.empty()) failures += failure + "\n";
            }
            return failures;
        }));
    for (auto& child : children) {
        const TChildResult result = child->Finish();
        EXPECT_TRUE(result.Exited());
        EXPECT_EQ(result.Report, "");
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    for (const std::string& name : {a, b}) {
        const std::string bytes = ReadAll(name);
        EXPECT_TRUE(bytes == BmpBytes(pictures[0]) || bytes == BmpBytes(pictures[1])) << name;
    }
}

// ---------------------------------------------------------------------------
// Writing in place under faults

// A file with two names is overwritten in place: a fault at any byte of the
// new content, the safety copy or the overwrite leaves the old content (the
// overwrite is undone), or, when the disk stays full so that even undoing
// fails, names the file that holds the old content, which does.
TEST(SavesInPlaceUnderFaults, AFailingWriteAtEveryByteLosesNothing) {
    TTempFolder dir("tilora-inplace", fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path target = dir.Path() / "old.bmp", link = dir.Path() / "link.bmp";
    const std::string oldBytes = BmpBytes(Noise(9, 7));
    const TBitmap picture = Palette8(21, 13);
    const size_t total = 2 * BmpBytes(picture).size() + oldBytes.size();
    int undone = 0, kept = 0;
    for (const bool transient : {true, false})
        for (size_t at = 0; at < total; ++at) {
            const std::string what =
                std::string(transient ? "fails once" : "fails for good") + " at byte " + std::to_string(at);
            WriteAll(target, oldBytes);
            if (!fs::exists(link)) fs::create_hard_link(target, link);
            TSaveOptions options;
            options.Calls.Write = transient ? WriteFailingOnceAt(at) : WriteFailingAfter(at);
            const std::string failure = SaveFailure(picture, target.string(), TPictureType::Bitmap, options);
            const size_t keptAt = failure.find(" is kept in ");
            if (failure.empty()) {
                // A fault right after a gathered write went part-way is not
                // seen: the next write goes on where it stopped.
                ASSERT_TRUE(transient) << what;
                ASSERT_TRUE(ReadAll(target) == BmpBytes(picture)) << what;
                ASSERT_EQ(Names(dir.Path()), (std::vector<std::string>{"link.bmp", "old.bmp"})) << what;
                continue;
            }
            ASSERT_EQ(failure.rfind(std::string(kStreamWriteError) + " | ", 0), 0u) << what << ": " << failure;
            if (keptAt == std::string::npos) {
                ++undone;
                ASSERT_TRUE(ReadAll(target) == oldBytes) << what;
                ASSERT_EQ(Names(dir.Path()), (std::vector<std::string>{"link.bmp", "old.bmp"})) << what;
            } else {
                ++kept;
                ASSERT_FALSE(transient) << what;
                const fs::path safety = failure.substr(keptAt + 12);
                ASSERT_TRUE(ReadAll(safety) == oldBytes) << what;
                ASSERT_EQ(Names(dir.Path()).size(), 3u) << what;
                fs::remove(safety);
            }
        }
    EXPECT_GT(kept, 0);  // the failures during the overwrite itself
    EXPECT_GT(undone, int(total));
    std::printf("in-place faults: %d undone, %d left the old content in a named file\n", undone, kept);
}

// ---------------------------------------------------------------------------
// Signals, limits and locks around the overwrite in place

// Where a signal may fall around the overwrite in place: as the safety copy
// gets the name no later save removes, and during the overwrite while
// another thread of the program sits idle (the kernel may hand the signal
// to either thread). The program ends, but only once the file is whole and
// new, and nothing is left behind.
TEST_F(InterruptedSaves, SignalsAroundTheOverwriteWaitForItInEveryThread) {
    const std::string oldBytes = BmpBytes(Palette8(20, 20)), newBytes = BmpBytes(new_);
    const fs::path target = dir_ / "picture.bmp", link = dir_ / "second-name.bmp";
    enum class TWhen { SafetyCopyNamed, OverwriteWithIdleThread };
    int interrupted = 0, whole = 0;
    for (const TWhen when : {TWhen::SafetyCopyNamed, TWhen::OverwriteWithIdleThread})
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(signal)) +
                         (when == TWhen::SafetyCopyNamed ? ", as the safety copy is named" : ", idle thread"));
            fs::remove(link);
            WriteAll(target, oldBytes);
            fs::create_hard_link(target, link);
            const TChildResult child = RunInChild(nullptr, [&] {
                if (when == TWhen::OverwriteWithIdleThread)
                    std::thread([] {
                        for (;;) ::pause();
                    }).detach();
                bool overwriting = false;
                TSaveOptions options;
                options.Calls.Rename = [&](int folder, const char* from, const char* to) {
                    const int done = ::renameat(folder, from, folder, to);
                    if (std::string_view(to).ends_with(".old")) {
                        overwriting = true;
                        if (when == TWhen::SafetyCopyNamed) ::kill(::getpid(), signal);
                    }
                    return done;
                };
                options.Calls.Write = [&](int fd, const void* data, size_t size) -> long {
                    if (overwriting && when == TWhen::OverwriteWithIdleThread) ::kill(::getpid(), signal);
                    return long(::write(fd, data, std::min<size_t>(size, 4096)));
                };
                return SaveFailure(new_, target.string(), TPictureType::Bitmap, options);
            });
            interrupted += child.KilledBy(signal);
            EXPECT_TRUE(child.KilledBy(signal)) << child.Report;
            whole += ReadAll(target) == newBytes;
            EXPECT_TRUE(ReadAll(target) == newBytes);
            EXPECT_TRUE(ReadAll(link) == newBytes);
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
    std::printf("signals around the overwrite: %d ended the program, %d left the new file whole\n", interrupted, whole);
}

// A limit on the size of the files the program may write fails the save
// with the system's words instead of ending the program, and the save
// cleans up; the signal that limit raises is left as it was.
TEST_F(InterruptedSaves, AFileSizeLimitFailsTheSaveAndLeavesNothing) {
    const std::string oldBytes = BmpBytes(Palette8(20, 20));
    const fs::path target = dir_ / "picture.bmp", link = dir_ / "second-name.bmp";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "renamed");
        WriteAll(target, oldBytes);
        if (inPlace) fs::create_hard_link(target, link);
        const TChildResult child = RunInChild(nullptr, [&] {
            const rlimit limit{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const std::string failure = SaveFailure(new_, target.string());
            struct sigaction after {};
            ::sigaction(SIGXFSZ, nullptr, &after);
            return failure + (after.sa_handler == SIG_DFL ? " (default)" : " (changed)");
        });
        EXPECT_TRUE(child.Exited()) << "status " << child.Status;
        EXPECT_EQ(child.Report, std::string(kStreamWriteError) + " | " + target.string() + ": " + std::strerror(EFBIG) +
                                    " (default)");
        EXPECT_TRUE(ReadAll(target) == oldBytes);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// Another program holding a lock on the file makes a save that has to
// write in place wait a bounded time, then fail with that reason and the
// file as it was; once the lock is gone, the save goes through.
TEST_F(InterruptedSaves, AFileLockedByAnotherProgramIsRefusedAfterABoundedWait) {
    const std::string oldBytes = BmpBytes(Palette8(20, 20));
    const fs::path target = dir_ / "picture.bmp", link = dir_ / "second-name.bmp";
    WriteAll(target, oldBytes);
    fs::create_hard_link(target, link);
    TFd held(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    auto save = [&] {
        return RunInChild(nullptr, [&] {
            ::alarm(20);  // a save that never returns ends here instead
            return SaveFailure(new_, target.string(), TPictureType::Bitmap,
                               {.LockWait = std::chrono::milliseconds(200)});
        });
    };
    const TChildResult locked = save();
    EXPECT_TRUE(locked.Exited()) << "status " << locked.Status;
    EXPECT_EQ(locked.Report,
              CannotCreateFileMessage(target.string()) + " | " + target.string() + ": locked by another program");
    EXPECT_TRUE(ReadAll(target) == oldBytes);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    held.Close();
    EXPECT_EQ(save().Report, "");
    EXPECT_TRUE(ReadAll(link) == BmpBytes(new_));
}

// A full $TMPDIR, where a save that cannot write beside the file puts the
// new content, is named as the place that ran out, not the file saved.
TEST_F(SavesKeepIdentity, AFullTemporaryFolderIsNamedNotTheTarget) {
    const TUser member = Member();
    SmallFileSystem tmp("size=4k,mode=1777");
    if (!tmp.Mounted()) GTEST_SKIP() << tmp.Why();
    const fs::path closed = SharedFolder(dir_, "closed", 0755);
    ASSERT_EQ(::chown(closed.c_str(), kOwnerUid, kSharedGid), 0);
    const fs::path target = closed / "shared.bmp";
    PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0666);

    const std::string failure = SaveAs(&member, new_, target, tmp.Path().string());
    const std::string named = std::string(kStreamWriteError) + " | " + (tmp.Path() / ".tilora-").string();
    EXPECT_EQ(failure.substr(0, named.size()), named) << failure;
    EXPECT_TRUE(failure.ends_with(std::string(": ") + std::strerror(ENOSPC))) << failure;
    EXPECT_TRUE(ReadAll(target) == BmpBytes(old_));
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{});
    EXPECT_EQ(Names(closed), std::vector<std::string>{"shared.bmp"});
}

// Symbolic links are followed as the kernel follows them where it protects
// shared folders: in a sticky folder everyone may write into, a link made by
// someone other than the saver or the folder's owner is not followed (it
// could lead the save onto any file of the saver's). Ordinary links are
// written through.
TEST_F(SavesKeepIdentity, LinksInStickySharedFoldersAreFollowedOnlyAsTheKernelWould) {
    const TUser owner = Owner();
    const fs::path home = SharedFolder(dir_, "home", 0755);
    ASSERT_EQ(::chown(home.c_str(), kOwnerUid, kSharedGid), 0);
    const fs::path sticky = SharedFolder(dir_, "sticky", 01777);
    const fs::path membersSticky = SharedFolder(dir_, "members-sticky", 01777);
    ASSERT_EQ(::chown(membersSticky.c_str(), kMemberUid, kSharedGid), 0);
    const fs::path open = SharedFolder(dir_, "open", 0777);
    const struct {
        const char* what;
        fs::path folder;
        uid_t linkOwner;
        bool dangling, followed;
    } cases[] = {
        {"a stranger's link in a sticky shared folder", sticky, kStrangerUid, false, false},
        {"a stranger's dangling link in a sticky shared folder", sticky, kStrangerUid, true, false},
        {"the saver's own link in a sticky shared folder", sticky, kOwnerUid, false, true},
        {"the folder owner's link in a sticky shared folder", membersSticky, kMemberUid, false, true},
        {"a stranger's link in a shared folder without the sticky bit", open, kStrangerUid, false, true},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string leaf = "notes-" + std::to_string(&c - cases) + ".bmp";
        const fs::path notes = home / leaf, link = c.folder / leaf;
        if (!c.dangling) PlaceFile(notes, "the owner's notes", kOwnerUid, kSharedGid, 0644);
        fs::create_symlink(notes, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, kSharedGid), 0);

        const std::string failure = SaveAs(&owner, new_, link);
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.followed) {
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(ReadAll(notes) == BmpBytes(new_));
        } else {
            ++refused;
            const std::string refusal = CannotCreateFileMessage(link.string()) + " | " + link.string() + ": ";
            EXPECT_EQ(failure.substr(0, refusal.size()), refusal) << failure;
            if (c.dangling) {
                EXPECT_FALSE(fs::exists(notes));
            } else {
                EXPECT_TRUE(ReadAll(notes) == "the owner's notes");
            }
        }
    }
    EXPECT_EQ(refused, 2);
}

// A save killed outright (kill -9) while it overwrites another user's file
// in place leaves the file half written: the safety copy beside it, holding
// the old content, is one the file's owner and group can read, and others
// who could not read the file cannot, whether or not the saver is in the
// file's group. The next save of the file, and a look at it
// (InterruptedSaveNotes, behind tilora-cli info), say where it is and leave
// it.
TEST_F(SavesKeepIdentity, ASaveKilledDuringTheOverwriteLeavesACopyTheOwnerCanRead) {
    const TUser owner = Owner(), member = Member(), stranger = Stranger();
    const TUser outsider = {kStrangerUid + 1, kOwnGidBase + (kStrangerUid + 1) % 100, {}};
    // The file lets the stranger, who is not in its group, write.
    const std::string acl = AclBytes({{kAclUserObj, 6, kAclNoId},
                                      {kAclUser, 6, kStrangerUid},
                                      {kAclGroupObj, 6, kAclNoId},
                                      {kAclMask, 6, kAclNoId},
                                      {kAclOther, 0, kAclNoId}});
    const struct {
        const char* what;
        const TUser* saver;
        const TUser* reader;  // may read the file, and so the copy
    } cases[] = {{"a group member saves", &member, &stranger}, {"a user the ACL names saves", &stranger, &member}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = SharedFolder(dir_, std::string("shared-") + std::to_string(&c - cases), 01777);
        const fs::path target = shared / "picture.bmp", other = shared / "other-name.bmp";
        PlaceFile(target, BmpBytes(old_), kOwnerUid, kSharedGid, 0660);
        if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
        fs::create_hard_link(target, other);

        const TChildResult killed = RunInChild(c.saver, [&] {
            bool overwriting = false;
            TSaveOptions options;
            options.Calls.Rename = [&](int folder, const char* from, const char* to) {
                overwriting = overwriting || std::string_view(to).ends_with(".old");
                return ::renameat(folder, from, folder, to);
            };
            options.Calls.Write = [&](int fd, const void* data, size_t size) -> long {
                const long done = long(::write(fd, data, std::min<size_t>(size, 4096)));
                if (overwriting) ::kill(::getpid(), SIGKILL);
                return done;
            };
            return SaveFailure(new_, target.string(), TPictureType::Bitmap, options);
        });
        ASSERT_TRUE(killed.KilledBy(SIGKILL)) << killed.Report;
        EXPECT_FALSE(ReadAll(target) == BmpBytes(old_));
        EXPECT_FALSE(ReadAll(target) == BmpBytes(new_));

        std::vector<fs::path> copies;
        for (const std::string& leaf : Names(shared))
            if (leaf.starts_with(".tilora-") && leaf.ends_with(".old")) copies.push_back(shared / leaf);
        ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(Names(shared));
        const fs::path copy = copies[0];
        for (const TUser* reader : {&owner, c.reader})
            EXPECT_EQ(RunInChild(reader, [&] { return ReadAll(copy) == BmpBytes(old_) ? "the old picture" : "other"; })
                          .Report,
                      "the old picture")
                << reader->Uid;
        EXPECT_EQ(RunInChild(&outsider, [&] { return CanOpen(copy, O_RDONLY); }).Report, std::strerror(EACCES));

        const std::string note = copy.string() + " holds the content " + target.string() +
                                 " had before a save of it was interrupted; it is left for you to recover or remove";
        EXPECT_EQ(
            RunInChild(&owner, [&] { return testing::PrintToString(InterruptedSaveNotes(target.string())); }).Report,
            testing::PrintToString(std::vector<std::string>{note}));
        const std::string saved =
            RunInChild(&owner, [&] {
                std::string told;
                TSaveOptions options;
                options.Note = [&told](const std::string& line) { told += line + "\n"; };
                return SaveFailure(new_, target.string(), TPictureType::Bitmap, options) + "|" + told;
            }).Report;
        EXPECT_EQ(saved, "|" + note + "\n");
        EXPECT_TRUE(ReadAll(other) == BmpBytes(new_));
        EXPECT_TRUE(fs::exists(copy));
    }
}

// Inode flags the owner set (no dump, no access times) come through a
// replacement by rename, and those the folder hands new files do not reach
// a file that had none.
TEST(SavesKeepFlags, InodeFlagsSurviveAReplacementByRename) {
    TTempFolder dir("tilora-flags");
    const int carried = FS_NODUMP_FL | FS_NOATIME_FL;
    auto flagsOf = [](const fs::path& path, int& flags) {
        TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        return fd.Get() >= 0 && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0;
    };
    auto setFlags = [](const fs::path& path, int flags) {
        TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        return fd.Get() >= 0 && ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
    };
    const struct {
        const char* what;
        int file, folder;
    } cases[] = {{"the file's own flags", carried, 0}, {"the folder's flags only", 0, FS_NODUMP_FL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir.Path() / std::to_string(&c - cases);
        fs::create_directory(folder);
        const fs::path target = folder / "picture.bmp";
        WriteAll(target, "the old picture");
        int flags = 0;
        if (!flagsOf(target, flags) || !setFlags(target, (flags & ~carried) | c.file) ||
            !setFlags(folder, (flags & ~carried) | c.folder))
            GTEST_SKIP() << "this file system keeps no such flags: " << std::strerror(errno);
        const ino_t before = IdentityOf(target).Inode;

        EXPECT_EQ(SaveFailure(Palette8(10, 10), target.string()), "");
        EXPECT_NE(IdentityOf(target).Inode, before);  // replaced by rename
        ASSERT_TRUE(flagsOf(target, flags));
        EXPECT_EQ(flags & carried, c.file);
    }
}

}  // namespace
}  // namespace tilora::test
