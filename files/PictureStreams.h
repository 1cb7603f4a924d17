#pragma once
// Pictures through an open descriptor rather than a named file: standard
// input and output for tilora-cli. The same decoders, encoders and size
// limit as the named files.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "files/PictureFiles.h"
#include "picture/Bitmap.h"
#include "picture/DecodeLimits.h"
#include "picture/JpegBlocks.h"
#include "picture/PngCodec.h"

namespace tilora {

// The type a file's first bytes announce: "BM" a bitmap, FF D8 a JPEG, the
// eight bytes of PNG's signature a PNG (standard input is tilora-cli's
// alone, so it takes PNG as every command there does).
std::optional<TPictureType> PictureTypeOfContent(std::span<const uint8_t> head);

// Reads `fd` to its end and decodes what it read as its first bytes
// announce, within `limits` (more bytes than they allow are refused before
// they are all read). Fails as OpenPictureFile does, with "cannot open file"
// or the window's "file is not bitmap or jpeg" and the reason; leaves
// `picture` as it was. Warnings of a picture that opens go to `warnings`,
// as OpenPictureFile's; the type its first bytes said goes to `type`, when
// given.
std::optional<TFileFailure> OpenPictureStream(int fd, int displayDepth, TBitmap& picture,
                                              const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr,
                                              TPictureType* type = nullptr);

// The two steps of OpenPictureStream: reading `fd` to its end within
// `limits` (its failures), and decoding bytes so read (the rest).
std::optional<TFileFailure> ReadPictureStream(int fd, std::vector<uint8_t>& bytes, const TDecodeLimits& limits = {});
std::optional<TFileFailure> OpenPictureBytes(std::span<const uint8_t> bytes, int displayDepth, TBitmap& picture,
                                             const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr,
                                             TPictureType* type = nullptr);

// A JPEG's blocks from bytes read from a stream, which must outlive
// `blocks`: OpenJpegBlocksFile's header, with OpenPictureBytes's failures.
std::optional<TFileFailure> OpenJpegBlocksBytes(std::span<const uint8_t> bytes, std::optional<TJpegBlocks>& blocks,
                                                const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);

// Writes `picture` to `fd` as the given type, a JPEG at `jpegQuality`, a
// PNG at zlib level `pngLevel`.
// Unlike a save to a named file this cannot be undone: when writing stops
// short, what went out stays out. Throws EError "Stream write error" with
// the system's error text as its reason.
void SavePictureStream(const TBitmap& picture, int fd, TPictureType type, int jpegQuality = 90,
                       int pngLevel = kPngDefaultLevel);
// The same for a picture handed over row by row.
void SavePictureStream(const TRowSource& rows, int fd, TPictureType type, int jpegQuality = 90,
                       int pngLevel = kPngDefaultLevel);
// The same for a JPEG's blocks, moved as `moves` say.
void SaveJpegBlocksStream(const TJpegBlocks& blocks, const std::vector<TBlockMove>& moves, int fd);

}  // namespace tilora
