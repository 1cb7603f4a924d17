#pragma once
// Opening and saving picture files: the logic of File > Open and
// File > Save As without the dialogs, shared by the window and tilora-cli.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/FileMessages.h"
#include "files/Replace.h"
#include "picture/Bitmap.h"
#include "picture/DecodeLimits.h"
#include "picture/JpegBlocks.h"
#include "picture/PngCodec.h"
#include "picture/RowSource.h"
#include "picture/Warnings.h"

namespace tilora {

enum class TPictureType { Bitmap, Jpeg, Png };

// Which names are picture files: the window's (.bmp, .jpg, .jpeg, as
// IsPictureFile says), or those and .png, as tilora-cli takes them. The
// window always passes the first, so a .png name there is no picture.
enum class TPictureNames { Window, WithPng };

// The type a name says, or nothing when it is no picture file.
std::optional<TPictureType> PictureTypeOfName(const std::string& name, TPictureNames names = TPictureNames::Window);

// Checks, in this order, that a file `name` exists (a folder does not
// count), that its extension names a picture type under `names`, and
// decodes it by its extension. On success fills `picture` and returns
// nothing; otherwise returns the failure and leaves `picture` as it was.
// The failure's message is one of the three open messages
// (files/FileMessages.h); its reason says why: "no such file", "Is a
// directory", the header field at fault, the decoder's own text, the limit
// passed, the system's error text, "out of memory", or, for a failure
// nobody foresaw, "internal error: ...".
// A file that opens but was cut short or holds data the decoder had to
// guess at adds its warnings to `warnings`, when given (see Warnings.h).
std::optional<TFileFailure> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture,
                                            const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr,
                                            TPictureNames names = TPictureNames::Window);

// The decoders by themselves: throw EError when the file cannot be read or
// decoded, and std::bad_alloc when memory for it runs out.
TBitmap LoadBitmapFile(const std::string& name, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);
TBitmap LoadJpegFile(const std::string& name, int displayDepth, const TDecodeLimits& limits = {},
                     TWarnings* warnings = nullptr);
TBitmap LoadPngFile(const std::string& name, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);

// Files larger than the limits allow are refused unread.
inline constexpr int64_t kMaxPictureFileBytes = TDecodeLimits{}.MaxFileBytes();

// What opening a file would give, read from its headers alone: the same
// checks and refusals as OpenPictureFile up to the pixels, for the cost of
// a few kilobytes. Format is the picture's format, with one exception: a
// colour JPEG opened for a display of 8 bits or fewer gets a palette chosen
// from its pixels, so its Format is 8 bits with an empty palette (no file
// opens as 8 bits without a palette otherwise).
struct TPictureInfo {
    TPictureType Type = TPictureType::Bitmap;
    TSize Size;
    TPixelFormat Format;
};
std::optional<TFileFailure> ReadPictureInfo(const std::string& name, int displayDepth, TPictureInfo& info,
                                            const TDecodeLimits& limits = {},
                                            TPictureNames names = TPictureNames::Window);

// How a save goes about it; the defaults are what the window uses.
struct TSaveOptions {
    int JpegQuality = 90;             // 1..100
    int PngLevel = kPngDefaultLevel;  // 0..9
    // The system calls it makes on the files it writes (tests make them fail).
    TSaveSystemCalls Calls = {};
    // As for ReplaceFile.
    std::chrono::milliseconds LockWait = kDefaultLockWait;
    std::function<void(const std::string&)> Note = {};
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

// The same for a picture handed over row by row (see TRowSource), written
// as its rows come without the picture ever being whole in memory.
void SavePictureRows(const TRowSource& rows, const std::string& name, TPictureType type,
                     const TSaveOptions& options = {});

// A JPEG file's blocks, to be written again with its tiles moved and no
// pixel decoded (picture/JpegBlocks.h). Opening reads the header alone,
// with OpenPictureFile's checks and failures (the file must exist and be
// named as a JPEG); the file stays open while `blocks` lives. Reading the
// blocks fails as opening does, and adds what a file cut short lost to
// `warnings`.
std::optional<TFileFailure> OpenJpegBlocksFile(const std::string& name, std::optional<TJpegBlocks>& blocks,
                                               const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);
std::optional<TFileFailure> ReadJpegBlocks(TJpegBlocks& blocks);

// Writes the blocks moved as `moves` say to `name`, in its place only once
// complete, as SavePictureRows writes (the same failures).
void SaveJpegBlocksFile(const TJpegBlocks& blocks, const std::vector<TBlockMove>& moves, const std::string& name,
                        const TSaveOptions& options = {});

}  // namespace tilora
