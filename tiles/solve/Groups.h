#pragma once
// Groups.
//
// Takes the puzzle and a grown arrangement; gives a cheaper one, or the
// same. Tiles joined by best-buddy borders form groups that are most
// likely right inside but may lie in the wrong place: the largest is tried
// at other places in the frame, the next beside it, the picture rebuilt
// from all groups at once, and groups moved one at a time. Every move is
// a regrowth (Growth.h) kept only when the whole picture costs less.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiles/solve/Arrangement.h"
#include "tiles/solve/Progress.h"

namespace tilora::solve {

// The whole stage, as far as the budget allows: regrows from the largest
// group while that helps, then tries the groups as below; reports to
// `progress` between its steps.
void ArrangeGroups(const TPuzzle& puzzle, TArrangement& arrangement, double& cost, bool strips,
                   const TProgressSpan& progress = {});

// Each cell's group of tiles joined by best buddies, the largest 0.
// With `looped`, only links that close a square of four best-buddy links
// count: a wrong pair in a flat part may be best buddies by chance, the
// four round a square seldom are. With `cheap`, a seam that costs less
// than that (in PairCost's units) links its tiles too.
std::vector<int32_t> Segments(const TPuzzle& puzzle, const TArrangement& a, bool looped = false, float cheap = 0);
// The cells of each group of `label` (as Segments gives it), group by
// group, each in cell order.
std::vector<std::vector<int32_t>> Members(const std::vector<int32_t>& label);
// The largest group of tiles joined by best-buddy borders.
TArrangement LargestSegment(const TPuzzle& puzzle, const TArrangement& a);
// The frame is known: tries the largest group at other places in it,
// the nearest first, as the rest of the picture may have pushed it
// aside; keeps what lowers the cost.
void TryOtherPlaces(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, size_t tries);
// Tries a group (1 the second largest) at the places beside the largest
// where it fits best, regrowing the rest; keeps what lowers the cost.
bool PlaceGroup(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int32_t group);
// Builds the picture afresh from its groups of tiles joined by best
// buddies (single tiles too), each moved as a whole and, where tiles may
// turn or mirror, turned or mirrored as a whole: the anchor group (0 the
// largest) stays, then again and again the group and place whose new
// borders beat their sides' second-best partners by the most; what
// finds no such place grows in. Keeps the result when the whole picture
// costs less.
bool Reassemble(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, bool looped, int32_t anchor);
// The picture built from the best buddies as the lists join them, not as
// any growth laid them: pieces followed from the surest tiles along best
// buddies (each tile in one piece, each cell once, none larger than the
// frame), the largest set down and the others round it as wholes, as
// Reassemble does. Cells no piece reached stay empty, for a growth to fill.
TArrangement AssemblePieces(const TPuzzle& puzzle);
// The parts of `a` that other answers agree on: its tiles joined by the
// pairs that at least `need` of `others` hold too (anywhere in them, either
// way round), the largest part and every one of at least `least` tiles,
// each in its place; the other cells empty.
TArrangement AgreedParts(const TPuzzle& puzzle, const TArrangement& a, const std::vector<const TArrangement*>& others,
                         int32_t need, int32_t least);
// Tries each group of some size, largest first, at the places in the
// frame (and, where tiles may turn or mirror, in the turns) where its
// borders fit the tiles that stay best, and a cell off every way; the
// tiles it then lies over grow into the cells it left. In flat parts a
// group one cell off its place costs about as much at its borders as in
// its place: only the tiles that then fit in tell. Keeps the first move
// that lowers the cost; `tries` counts down the regrowths allowed.
bool MoveGroups(const TPuzzle& puzzle, TArrangement& a, double& cost, bool strips, int& tries);

}  // namespace tilora::solve
