#pragma once
// Opening and saving picture files: the logic of File > Open and
// File > Save As without the dialogs, shared by the window and tilora-cli.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/Replace.h"
#include "picture/Bitmap.h"

namespace tilora {

// The open command's messages, exactly as the user reads them.
inline constexpr const char* kCannotOpenFile = "cannot open file";
inline constexpr const char* kNotBitmapOrJpeg = "file is not bitmap or jpeg";
std::string CannotFindFileMessage(const std::string& name);  // cannot find file "<name>"

// Why a file step failed: the message the window shows, exactly, and the
// reason behind it for the command line and reports (may be empty).
struct TFileFailure {
    std::string Message;
    std::string Reason;
    friend bool operator==(const TFileFailure& a, std::string_view message) { return a.Message == message; }
};

// Checks, in this order, that a file `name` exists (a folder does not
// count), that its extension names a picture type, and decodes it by its
// extension. On success fills `picture` and returns nothing; otherwise
// returns the failure and leaves `picture` as it was.
std::optional<TFileFailure> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture);

// The decoders by themselves: throw EError when the file cannot be read or
// decoded, and std::bad_alloc when memory for it runs out.
TBitmap LoadBitmapFile(const std::string& name);
TBitmap LoadJpegFile(const std::string& name, int displayDepth);

// Files larger than this cannot hold a picture within kMaxPixels (4 bytes a
// pixel at most, plus headers and tables) and are refused unread.
inline constexpr int64_t kMaxPictureFileBytes = 4 * kMaxPixels + (int64_t(16) << 20);

enum class TPictureType { Bitmap, Jpeg };

// The save's messages, without the full stop the error box adds.
inline constexpr const char* kStreamWriteError = "Stream write error";
std::string CannotCreateFileMessage(const std::string& name);  // Cannot create file <name>

// How a save goes about it; the defaults are what the program uses.
struct TSaveOptions {
    // The system calls it makes on the files it writes (tests make them fail).
    TSaveSystemCalls Calls;
};

// Writes `picture` to `name` as the given type, in the file's place only
// once complete: a failed or interrupted save leaves any existing file as it
// was and no temporary file behind, and a completed one keeps the old file's
// owner, group, mode, ACLs, extended attributes and hard links, and writes
// through a symbolic link (see ReplaceFile). Throws EError "Cannot create
// file <name>" when the target cannot be created or is read-only (by its
// permission bits), and "Stream write error" when writing stops short; the
// error's reason gives the path and the system's error text.
void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type,
                     const TSaveOptions& options = {});

} // namespace tilora
