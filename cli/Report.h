#pragma once
// What tilora-cli solve tells of its answer: the confidence as the user
// reads it, the exit status of a doubtful solve, and the answer as JSON
// (--report).
#include <string>

#include "tiles/Solution.h"
#include "tiles/TileGrid.h"

namespace tilora::cli {

// The exit status of a solve that is doubtful (TSolution::Doubtful); OUT is
// still written.
inline constexpr int kDoubtfulStatus = 3;

// The confidence in whole percent, rounded down, so that a doubtful solve
// never shows the threshold's figure.
int ConfidencePercent(double confidence);

// The answer as one JSON object: the grid and tile size, the confidence,
// whether the solve is doubtful and why, and each cell once, row by row:
// where it is, the cell of the given picture its tile came from, that
// tile's mirroring (left to right, first) and quarter turns
// (counter-clockwise, after), its confidence and whether it is doubted.
std::string SolutionReport(const TSolution& solution, const TTileGrid& grid);

// The same object for a picture in which no grid was found: nothing was
// moved, the counts are null and there are no cells.
std::string NoGridReport();

}  // namespace tilora::cli
