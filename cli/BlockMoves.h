#pragma once
// mix, unmix and edit of a JPEG into a JPEG by moving its blocks instead of
// its pixels (picture/JpegBlocks.h): nothing is decoded or quantised again.
#include <functional>
#include <string>

#include "cli/Arguments.h"
#include "picture/JpegBlocks.h"
#include "tiles/TileGrid.h"
#include "tiles/TileMoves.h"

namespace tilora::cli {

// Why `grid` does not cut the frame into whole blocks, as a usage error's
// text naming the nearest counts that do; empty when it does.
std::string GridRefusal(const TJpegFrame& frame, const TTileGrid& grid);

// Writes the command's result by moving the blocks of its JPEG IN as
// `arrange` moves the tiles, when the command's path allows it and its
// grid and edits can be done so; returns whether it did (and says so on
// standard error unless --lossless asked for it). Returns false having
// written nothing when the result needs pixels, for the caller to decode;
// under --lossless that is a TUsageError saying why. Throws TFailure as
// Open and Save do.
bool TryMovingBlocks(const TInvocation& call, const std::function<void(TTileMoves&, const TTileGrid&)>& arrange);

}  // namespace tilora::cli
