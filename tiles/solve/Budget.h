#pragma once
// How much work the solver may do: the limits of its searches, one place
// to read and to change them, handed to it with every call.
#include <cstddef>
#include <cstdint>

namespace tilora {

struct TSolveBudget {
    // Grids of more tiles are only grown, once, and mended: the searches
    // over groups, shakes and block exchanges take too long on them.
    int32_t MostTilesSearched = 2000;
    // Up to this many tiles left, a cell whose neighbours' partners are all
    // placed tries every one of them; with more, the best of the rest are
    // listed afresh, once for each side in a growth.
    int32_t ScanAll = 1000;
    // Regrowths from the largest group of sure pairs, at most.
    int RegrowRounds = 3;
    // Places in the frame tried for the largest group (on grids past
    // MostTilesSearched the nearest few only).
    size_t Shifts = 12, ShiftsLarge = 2;
    // Groups tried beside the largest.
    int32_t Groups = 4;
    // Groups, largest first, that the picture is rebuilt around in turn, and
    // rounds of rebuilding while they help.
    int32_t Anchors = 3;
    int ReassembleRounds = 3;
    // Regrowths allowed for moving groups as wholes, in all, and the places
    // tried for each group.
    int MoveTries = 200;
    int32_t MovePlaces = 8;
    // Rectangles taken out and grown in again in a round of shaking; a
    // picture whose round still found something gets another, up to
    // ShakesMost in all.
    int Shakes = 300;
    int ShakesMost = 1500;
    // Rounds of shaking after the picture was mended, at most.
    int ShakeAgain = 3;
    // Passes of exchanging two tiles (on grids past MostTilesSearched,
    // LargePasses passes of the first LargePartners partners).
    int MendPasses = 16;
    int MendLargePasses = 4, MendLargePartners = 4;
    // Exchanges of neighbouring blocks, at most.
    int Rolls = 100;
    // Where tiles may turn or mirror: rectangles turned as wholes in their
    // place, at most, each time a picture is finished.
    int BlockTurns = 3;
    // And moved elsewhere and turned, at most, trying the MovedPieces
    // largest rectangles that hold together and are not held in place.
    int PieceMoves = 3;
    int32_t MovedPieces = 32;
    // Draws a picture that shaking changed is settled from, on grids of up
    // to DrawsUpTo tiles (each draw takes seconds on larger ones).
    size_t Draws = 4;
    int32_t DrawsUpTo = 1200;
    // Moves of the whole picture in its frame, on grids of up to
    // ReframeUpTo tiles (each move grows and mends the whole picture), by
    // up to ReframeReach cells across and down together (12 moves for 2),
    // in up to ReframeRounds rounds while a move helps; each move mended in
    // ReframeMendPasses passes, and the ReframeFinished cheapest then
    // finished.
    int32_t ReframeUpTo = 1200;
    int32_t ReframeReach = 2;
    int ReframeRounds = 3;
    int ReframeMendPasses = 4;
    size_t ReframeFinished = 3;
    // A solve that expects fewer than RestartBelow of its tiles right
    // (Confidence.h) on a grid of up to RestartsUpTo tiles is solved again
    // from Restarts other first tiles, each of another group of best
    // buddies, and the cheapest answer stays (each restart is a whole
    // solve: on 1085 tiles three took 14 s more).
    int Restarts = 3;
    int32_t RestartsUpTo = 800;
    double RestartBelow = 0.9;
    // And once more from the pieces that best buddies join, set down as
    // wholes (Groups.h, AssemblePieces) instead of grown from one tile.
    bool AssembledRestart = true;
    // Then the parts of the cheapest answer that at least AgreedBy of the
    // others hold too (the largest, and each of AgreedPart tiles or more)
    // stay in place and the rest is solved again round them; 0 for none.
    // Again from the answers with it, up to AgreedRounds times in all,
    // while the last one is the cheapest.
    int32_t AgreedBy = 3;
    int32_t AgreedPart = 4;
    int AgreedRounds = 3;
    // A mix saved as JPEG read tile by tile (JpegTiles.h): rounds of
    // smoothing and projection (8 take about 25 ms on 672 x 504 pixels),
    // on pictures of up to JpegPixelsRead pixels (the reading takes about 16
    // bytes a pixel; larger pictures are scored as decoded).
    int JpegPasses = 8;
    int64_t JpegPixelsRead = int64_t(16) << 20;
    // Where tiles turn or mirror, a finished solve that expects fewer than
    // RebuildBelow of its tiles right has pieces of any shape moved and
    // turned, up to ShapeMoves times (Pieces.h); and one that expects at
    // least RegrowAbove right (below that it lies in shreds, with no piece
    // to grow round), on a grid of up to RebuildUpTo tiles, is grown again
    // round its largest piece and settled (each round as long as a
    // settling), in up to RebuildRounds rounds while that helps.
    double RebuildBelow = 0.9;
    int ShapeMoves = 3;
    double RegrowAbove = 0.25;
    int32_t RebuildUpTo = 800;
    int RebuildRounds = 2;
};

}  // namespace tilora
