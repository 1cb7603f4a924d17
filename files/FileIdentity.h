#pragma once
// What makes a file its owner's, carried from the old file onto the file a
// save writes: inode flags, owner and group, extended attributes (ACLs among
// them) and mode for the file that takes the old one's place; owner, group
// and access for the safety copy of the old content.
#include <string>

#include <sys/stat.h>

namespace tilora::saving {

// Gives the new file `fd` the old one's inode flags, owner, group, extended
// attributes (ACLs among them) and mode, in that order, so that it is never
// open to anyone the old one was closed to. The old file is the one named
// `leaf` in the folder open as `folder`, as `old` describes it. False when
// any of it cannot be done.
bool CarryIdentity(int fd, int folder, const std::string& leaf, const struct stat& old);

// Gives a safety copy (private to the saver so far) the old file's owner,
// group and access before the overwrite starts, so that if the save is
// killed, whoever could read the old file, its owner first, can read the
// copy, and nobody else can. A saver who may not give the copy away keeps
// it, and lets the owner and the group in through its ACL instead. As far
// as the file system allows: without ACLs, the owner may be left out.
// `target` is the old file, open, as `old` describes it.
void ShareWithTheOwner(int copy, int target, const struct stat& old);

}  // namespace tilora::saving
