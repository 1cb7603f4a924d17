// What solve tells of its answer, in-process: the confidence as the user
// reads it, and the report as JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "cli/Report.h"
#include "tests/support/Json.h"

namespace tilora::cli {
namespace {

TEST(Report, ConfidenceIsShownInWholePercentRoundedDown) {
    const std::pair<double, int> cases[] = {
        {1.0, 100},
        {0.999, 99},
        {0.7, 70},
        {0.6999, 69},
        {0.005, 0},
        {0.0, 0},
        // Out of range or not a number: never a figure outside 0..100.
        {1.5, 100},
        {-0.2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [confidence, percent] : cases) EXPECT_EQ(ConfidencePercent(confidence), percent) << confidence;
}

TEST(Report, NamesEveryCellOnceWithWhatWentThere) {
    // 2 x 3 cells; cell (2, 1) mirrored and turned, one cell doubted.
    TSolution solution{2, 3, {}, 0.75, true, false};
    const TCell sources[] = {{2, 1}, {0, 0}, {1, 1}, {1, 0}, {0, 1}, {2, 0}};
    for (int i = 0; i < 6; ++i) solution.Cells.push_back({sources[i], false, 0, 0.9f});
    solution.Cells[5].Mirror = true;
    solution.Cells[5].Turns = 3;
    solution.Cells[1].Confidence = 0.25f;
    const TTileGrid grid{{95, 40}, 2, 3};

    const test::TJson report = test::TJsonReader::Parse(SolutionReport(solution, grid));
    EXPECT_TRUE(report["gridFound"].Bool());
    EXPECT_EQ(report["rows"].Number(), 2);
    EXPECT_EQ(report["cols"].Number(), 3);
    EXPECT_EQ(report["tileWidth"].Number(), 31);
    EXPECT_EQ(report["tileHeight"].Number(), 20);
    EXPECT_EQ(report["confidence"].Number(), 0.75);
    EXPECT_TRUE(report["doubtful"].Bool());  // the columns do not fit
    EXPECT_TRUE(report["rowsFit"].Bool());
    EXPECT_FALSE(report["colsFit"].Bool());
    EXPECT_EQ(report["doubtedTiles"].Number(), 1);
    const test::TJsonArray& cells = report["cells"].Array();
    ASSERT_EQ(cells.size(), 6u);
    std::set<std::pair<int, int>> seen;
    for (size_t i = 0; i < cells.size(); ++i) {
        const test::TJson& cell = cells[i];
        const int row = int(cell["row"].Number()), col = int(cell["col"].Number());
        EXPECT_TRUE(seen.insert({row, col}).second);
        const TPlacement& p = solution.Cells[size_t(row * 3 + col)];
        EXPECT_EQ(cell["sourceCol"].Number(), p.Source.Col);
        EXPECT_EQ(cell["sourceRow"].Number(), p.Source.Row);
        EXPECT_EQ(cell["turns"].Number(), p.Turns);
        EXPECT_EQ(cell["mirror"].Bool(), p.Mirror);
        EXPECT_NEAR(cell["confidence"].Number(), p.Confidence, 5e-4);
        EXPECT_EQ(cell["doubted"].Bool(), p.Confidence < kDoubtedBelow);
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(Report, SaysWhenNoGridWasFound) {
    const test::TJson report = test::TJsonReader::Parse(NoGridReport());
    EXPECT_FALSE(report["gridFound"].Bool());
    EXPECT_FALSE(report["doubtful"].Bool());
    for (const char* key : {"rows", "cols", "tileWidth", "tileHeight", "confidence", "rowsFit", "colsFit"})
        EXPECT_TRUE(report[key].IsNull()) << key;
    EXPECT_TRUE(report["cells"].Array().empty());
}

}  // namespace
}  // namespace tilora::cli
