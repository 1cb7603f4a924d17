// tilora-cli convert, mix, unmix and edit. A JPEG into a JPEG moves the
// file's blocks where it can (BlockMoves.h); otherwise the result of mix,
// unmix and edit is written straight from the loaded picture through a map
// of its tiles, so no second picture is made; only tiles that an edit
// flips or turns are copied.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cli/BlockMoves.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/TileMap.h"

namespace tilora::cli {

int RunConvert(const TInvocation& call) {
    const TBitmap picture = Open(call.Inputs[0], call);
    Save(RowsOf(picture), call);
    return 0;
}

// The edits, in order, on a map of either kind.
template <class TMap>
void ApplyEdits(TMap& map, const TTileGrid& grid, const std::vector<TEditOp>& operations) {
    TRecordedTile tile;
    for (const TEditOp& op : operations) {
        RecordTile(tile, grid, op.X, op.Y);
        if (op.Mode == TLeftClickMode::Drags) map.DropTile(tile, op.X2, op.Y2);
        else map.ApplyPressMode(tile, op.Mode);
    }
}

int RunMix(const TInvocation& call) {
    uint64_t seed = 0;
    if (call.Seed) {
        seed = *call.Seed;
    } else {
        seed = TRandom::TimeOfDaySeed();
        std::fprintf(stderr, "seed %" PRIu64 "\n", seed);
    }
    if (TryMovingBlocks(call, [seed](TTileMoves& tiles, const TTileGrid& grid) {
            TRandom random(seed);
            tiles.Mix(DrawMixPlan(grid.Rows, grid.Cols, random));
        }))
        return 0;
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(seed);
    map.Mix(DrawMixPlan(grid.Rows, grid.Cols, random));
    Save(map.Rows(), call);
    return 0;
}

int RunUnmix(const TInvocation& call) {
    if (TryMovingBlocks(call, [seed = *call.Seed](TTileMoves& tiles, const TTileGrid& grid) {
            TRandom random(seed);
            tiles.Unmix(DrawMixPlan(grid.Rows, grid.Cols, random));
        }))
        return 0;
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(*call.Seed);
    map.Unmix(DrawMixPlan(grid.Rows, grid.Cols, random));
    Save(map.Rows(), call);
    return 0;
}

int RunEdit(const TInvocation& call) {
    if (TryMovingBlocks(call,
                        [&](TTileMoves& tiles, const TTileGrid& grid) { ApplyEdits(tiles, grid, call.Operations); }))
        return 0;
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    ApplyEdits(map, grid, call.Operations);
    Save(map.Rows(), call);
    return 0;
}

}  // namespace tilora::cli
