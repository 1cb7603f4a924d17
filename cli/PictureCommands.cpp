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

// mix and unmix: the tiles moved as the plan `seed` draws, or moved back.
int MoveByPlan(const TInvocation& call, uint64_t seed, bool back, bool sayTheSeed) {
    const auto arrange = [&](auto& tiles, const TTileGrid& grid) {
        // Said once the tiles are about to move, so that a command line
        // refused on reading the file says nothing else.
        if (sayTheSeed) std::fprintf(stderr, "seed %" PRIu64 "\n", seed);
        sayTheSeed = false;
        TRandom random(seed);
        if (back) tiles.Unmix(DrawMixPlan(grid.Rows, grid.Cols, random));
        else tiles.Mix(DrawMixPlan(grid.Rows, grid.Cols, random));
    };
    if (TryMovingBlocks(call, arrange)) return 0;
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    arrange(map, grid);
    Save(map.Rows(), call);
    return 0;
}

int RunMix(const TInvocation& call) {
    return call.Seed ? MoveByPlan(call, *call.Seed, false, false)
                     : MoveByPlan(call, TRandom::TimeOfDaySeed(), false, true);
}

int RunUnmix(const TInvocation& call) { return MoveByPlan(call, *call.Seed, true, false); }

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
