#pragma once
// Opening and saving picture files: the logic of File > Open and
// File > Save As without the dialogs, shared by the window and tilora-cli.
#include <optional>
#include <string>

#include "picture/Bitmap.h"

namespace tilora {

// The open command's messages, exactly as the user reads them.
inline constexpr const char* kCannotOpenFile = "cannot open file";
inline constexpr const char* kNotBitmapOrJpeg = "file is not bitmap or jpeg";
std::string CannotFindFileMessage(const std::string& name);  // cannot find file "<name>"

// Checks, in this order, that a file `name` exists (a folder does not
// count), that its extension names a picture type, and decodes it by its
// extension. On success fills `picture` and returns nothing; otherwise
// returns the message to show and leaves `picture` as it was.
std::optional<std::string> OpenPictureFile(const std::string& name, int displayDepth, TBitmap& picture);

// The decoders by themselves: throw EError on any failure.
TBitmap LoadBitmapFile(const std::string& name);
TBitmap LoadJpegFile(const std::string& name, int displayDepth);

enum class TPictureType { Bitmap, Jpeg };

// Writes `picture` to `name` as the given type. The file is written beside
// the target under a temporary name and put in the target's place only when
// complete, so a failed save leaves any existing file as it was and no
// temporary file behind. Throws EError "Cannot create file <name>" when the
// target cannot be created or is read-only (by its permission bits), and
// "Stream write error" when writing stops short.
void SavePictureFile(const TBitmap& picture, const std::string& name, TPictureType type);

} // namespace tilora
