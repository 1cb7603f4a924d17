// tilora-cli convert, mix, unmix and edit. The result of mix, unmix and
// edit is written straight from the loaded picture through a map of its
// tiles, so no second picture is made; only tiles that an edit flips or
// turns are copied.
#include <cinttypes>
#include <cstdio>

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

int RunMix(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    uint64_t seed = 0;
    if (call.Seed) {
        seed = *call.Seed;
    } else {
        seed = TRandom::TimeOfDaySeed();
        std::fprintf(stderr, "seed %" PRIu64 "\n", seed);
    }
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(seed);
    map.Mix(DrawMixPlan(grid.Rows, grid.Cols, random));
    Save(map.Rows(), call);
    return 0;
}

int RunUnmix(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(*call.Seed);
    map.Unmix(DrawMixPlan(grid.Rows, grid.Cols, random));
    Save(map.Rows(), call);
    return 0;
}

int RunEdit(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    TRecordedTile tile;
    for (const TEditOp& op : call.Operations) {
        RecordTile(tile, grid, op.X, op.Y);
        if (op.Mode == TLeftClickMode::Drags) map.DropTile(tile, op.X2, op.Y2);
        else map.ApplyPressMode(tile, op.Mode);
    }
    Save(map.Rows(), call);
    return 0;
}

}  // namespace tilora::cli
