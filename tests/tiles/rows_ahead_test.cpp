// Rows gathered ahead of the writer on a second thread.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tiles/RowsAhead.h"
#include "tiles/TileMap.h"
#include "tiles_support.h"

using namespace tilora;
using namespace tilora::test;

namespace {

std::vector<uint8_t> RowBytes(const TRowSource& source, int32_t y, size_t* pieceCount = nullptr) {
    TRowPieces pieces;
    source.Row(y, pieces);
    if (pieceCount) *pieceCount = pieces.size();
    std::vector<uint8_t> bytes;
    for (const auto& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

} // namespace

TEST(RowsAhead, GivesEveryRowOfAMixedPictureWhole) {
    const TBitmap loaded = PatternBitmap(61, 45, TPixelFormat::Direct(24));
    const TTileGrid grid{loaded.Size(), 4, 5};
    TTileMap map(loaded, grid);
    TRandom random(3);
    map.Mix(DrawMixPlan(4, 5, random));
    const TRowSource direct = map.Rows();
    // A ring of one row, of a few, and of more rows than the picture has.
    for (const int32_t ahead : {1, 3, 64}) {
        SCOPED_TRACE(ahead);
        const TRowSource early = RowsAhead(direct, ahead);
        for (int32_t y = 0; y < loaded.Height(); ++y) {
            size_t pieces = 0;
            const std::vector<uint8_t> got = RowBytes(early, y, &pieces);
            ASSERT_EQ(got, RowBytes(direct, y)) << "row " << y;
            EXPECT_EQ(pieces, 1u);
        }
    }
}

TEST(RowsAhead, AsksTheSourceForEachRowOnceInOrderAndPassesOnItsFailure) {
    const TBitmap picture = PatternBitmap(8, 50, TPixelFormat::Direct(32));
    std::vector<int32_t> asked;
    const TRowSource source{picture.Size(), picture.Format(), [&](int32_t y, TRowPieces& pieces) {
                                asked.push_back(y);
                                if (y == 30) throw std::runtime_error("row 30 cannot be read");
                                pieces.emplace_back(picture.ScanLine(y), 32);
                            }};
    {
        const TRowSource early = RowsAhead(source, 4);
        for (int32_t y = 0; y < 30; ++y)
            ASSERT_EQ(RowBytes(early, y), std::vector<uint8_t>(picture.ScanLine(y), picture.ScanLine(y) + 32));
        EXPECT_THROW(RowBytes(early, 30), std::runtime_error);
        EXPECT_THROW(RowBytes(early, 31), std::runtime_error);
    }
    std::vector<int32_t> expected;
    for (int32_t y = 0; y <= 30; ++y) expected.push_back(y);
    EXPECT_EQ(asked, expected);
}

TEST(RowsAhead, AWriterThatStopsEarlyOrSkipsARowStopsTheHelper) {
    const TBitmap picture = PatternBitmap(16, 5000, TPixelFormat::Direct(24));
    {
        // Dropped after three rows: the helper, blocked two rows ahead, ends.
        const TRowSource early = RowsAhead(RowsOf(picture), 2);
        for (int32_t y = 0; y < 3; ++y) RowBytes(early, y);
    }
    const TRowSource early = RowsAhead(RowsOf(picture), 8);
    RowBytes(early, 0);
    EXPECT_THROW(RowBytes(early, 2), std::logic_error);
}
