#pragma once
// Opening and saving picture files: the logic of File > Open and
// File > Save As without the dialogs, shared by the window and tilora-cli.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Writes `picture` to `name` as the given type. The file is written beside
// the target under a temporary name and put in the target's place only when
// complete, so a failed save leaves any existing file as it was and no
// temporary file behind. Throws EError "Cannot create file <name>" when the
// target cannot be created or is read-only (by its permission bits), and
// "Stream write error" when writing stops short.
void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type);

// The system calls a save makes once its new file is open, replaceable so
// that tests can make a save fail part-way as a full disk would. Each has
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

// Installs `calls` for the saves that follow and returns the previous set.
TSaveSystemCalls SetSaveSystemCalls(TSaveSystemCalls calls);

// Installs a set for the lifetime of the object.
class TScopedSaveSystemCalls {
public:
    explicit TScopedSaveSystemCalls(TSaveSystemCalls calls) : previous_(SetSaveSystemCalls(std::move(calls))) {}
    ~TScopedSaveSystemCalls() { SetSaveSystemCalls(std::move(previous_)); }
    TScopedSaveSystemCalls(const TScopedSaveSystemCalls&) = delete;
    TScopedSaveSystemCalls& operator=(const TScopedSaveSystemCalls&) = delete;

private:
    TSaveSystemCalls previous_;
};

// A Write that writes normally until `budget` bytes have gone out, then
// fails with ENOSPC, as a disk that fills up part-way.
std::function<long(int, const void*, size_t)> WriteFailingAfter(size_t budget);

} // namespace tilora
