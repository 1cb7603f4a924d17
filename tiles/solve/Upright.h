#pragma once
// Orientation.
//
// Takes the puzzle and a finished arrangement; gives it in the turn or
// mirror of the whole picture that fits the strips best or, failing
// those (or where none could tell), leaves the most tiles as they were.
// Where tiles may turn or mirror, a picture grown right may still lie on
// its side or mirrored as a whole: its borders inside cannot tell.
#include "tiles/solve/Arrangement.h"

namespace tilora::solve {

TArrangement Upright(const TPuzzle& puzzle, const TArrangement& a);

}  // namespace tilora::solve
