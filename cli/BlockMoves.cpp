#include "cli/BlockMoves.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <unistd.h>

#include "cli/Output.h"
#include "files/PictureFiles.h"
#include "files/PictureStreams.h"
#include "files/TiloraUnit.h"

namespace tilora::cli {

namespace {

std::string Size(int32_t width, int32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// "--rows 7 or 8" for the counts nearest to `count` that give whole grains;
// empty when none does.
std::string Suggestion(const char* option, int32_t length, int32_t count, int32_t grain) {
    const TNearCounts near = NearestCountsOfWholeGrain(length, count, grain);
    if (!near.Below && !near.Above) return {};
    std::string text = std::string(option) + " ";
    if (near.Below) text += std::to_string(near.Below);
    if (near.Below && near.Above) text += " or ";
    if (near.Above) text += std::to_string(near.Above);
    return text;
}

}  // namespace

std::string GridRefusal(const TJpegFrame& frame, const TTileGrid& grid) {
    const TSize grain = frame.Grain;
    if (grain.Width <= 0 || grain.Height <= 0)
        return "--lossless cannot move this file's blocks: its sampling gives no grid of whole blocks";
    const int32_t width = grid.Control.Width, height = grid.Control.Height;
    const bool rowsWhole = TilesOfWholeGrain(height, grid.Rows, grain.Height);
    const bool colsWhole = TilesOfWholeGrain(width, grid.Cols, grain.Width);
    if (rowsWhole && colsWhole) return {};
    const std::string rows = rowsWhole ? "" : Suggestion("--rows", height, grid.Rows, grain.Height);
    const std::string cols = colsWhole ? "" : Suggestion("--cols", width, grid.Cols, grain.Width);
    std::string text = "--lossless needs tiles of whole " + Size(grain.Width, grain.Height) + " blocks";
    // A side no count can cut so is said instead of counts to try.
    const bool noRows = !rowsWhole && rows.empty(), noCols = !colsWhole && cols.empty();
    const std::string range = " from " + std::to_string(kMinCount) + " to " + std::to_string(kMaxCount);
    if (noRows && noCols)
        return text + ", and no count of rows or columns" + range + " gives them on a picture of " +
               Size(width, height) + " pixels";
    if (noRows)
        return text + ", and no count of rows" + range + " gives them on a picture " + std::to_string(height) +
               " pixels high";
    if (noCols)
        return text + ", and no count of columns" + range + " gives them on a picture " + std::to_string(width) +
               " pixels wide";
    text += " (these are " + Size(grid.TileWidth(), grid.TileHeight()) + " pixels): try " + rows;
    if (!rows.empty() && !cols.empty()) text += ", ";
    return text + cols;
}

bool TryMovingBlocks(const TInvocation& call, const std::function<void(TTileMoves&, const TTileGrid&)>& arrange) {
    if (call.Path == TJpegPath::Reencode || call.OutType != TPictureType::Jpeg) return false;
    const bool insist = call.Path == TJpegPath::Lossless;
    const std::string& in = call.Inputs[0];
    std::optional<TJpegBlocks> blocks;
    TWarnings warnings;
    std::optional<TFileFailure> failure;
    if (in == kStandardStream) {
        const std::vector<uint8_t>& bytes = StandardInput();
        if (PictureTypeOfContent(bytes) != TPictureType::Jpeg) {
            if (insist) throw TUsageError{"--lossless is only for a JPEG IN and a JPEG OUT; standard input is none"};
            return false;
        }
        failure = OpenJpegBlocksBytes(bytes, blocks, {}, &warnings);
    } else {
        if (!IsPictureFile(in) || IsBitmapFile(in)) return false;
        failure = OpenJpegBlocksFile(in, blocks, {}, &warnings);
    }
    // The pixel path would fail the same way; under --lossless it is not taken.
    if (failure && !insist) return false;
    if (failure) throw TFailure{failure->Message, DisplayName(in), failure->Reason};

    const TJpegFrame& frame = blocks->Frame();
    const TTileGrid grid{frame.Size, call.Rows, call.Cols};
    const auto refuse = [&](const std::string& why) {
        if (insist) throw TUsageError{why};
        return false;
    };
    if (const std::string why = GridRefusal(frame, grid); !why.empty()) return refuse(why);
    TTileMoves tiles(grid);
    arrange(tiles, grid);
    if (!tiles.Refusal().empty()) return refuse("--lossless cannot move the blocks: " + tiles.Refusal());
    const std::vector<TBlockMove> moves = tiles.Moves();
    for (const TBlockMove& m : moves)
        if (m.Orientation.Transpose && !frame.SquareBlocks)
            return refuse("--lossless cannot turn a tile of this JPEG: its colour blocks cover " +
                          Size(frame.Grain.Width, frame.Grain.Height) + " pixels, not a square");
    if (const std::string why = BlockMoveRefusal(frame, moves); !why.empty())
        return refuse("--lossless cannot move the blocks: " + why);

    if (auto readFailure = ReadJpegBlocks(*blocks))
        throw TFailure{readFailure->Message, DisplayName(in), readFailure->Reason};
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "warning: %s: %s\n", DisplayName(in).c_str(), warning.c_str());
    SaveWith(call, [&] {
        if (call.Out == kStandardStream) SaveJpegBlocksStream(*blocks, moves, STDOUT_FILENO);
        else SaveJpegBlocksFile(*blocks, moves, call.Out);
    });
    if (!insist) std::fprintf(stderr, "lossless: blocks moved\n");
    return true;
}

}  // namespace tilora::cli
