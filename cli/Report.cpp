#include "cli/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tilora::cli {

namespace {

const char* Boolean(bool value) { return value ? "true" : "false"; }

// A fraction 0..1 with three decimals, as JSON (never NaN or infinite).
std::string Fraction(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0);
    return text;
}

}  // namespace

int ConfidencePercent(double confidence) {
    if (!std::isfinite(confidence)) return 0;
    return int(std::floor(std::clamp(confidence, 0.0, 1.0) * 100));
}

std::string SolutionReport(const TSolution& solution, const TTileGrid& grid) {
    size_t doubted = 0;
    for (const TPlacement& cell : solution.Cells) doubted += cell.Confidence < kDoubtedBelow;
    std::string out = "{\n";
    char line[256];
    std::snprintf(line, sizeof line,
                  "  \"gridFound\": true,\n  \"rows\": %d,\n  \"cols\": %d,\n  \"tileWidth\": %d,\n"
                  "  \"tileHeight\": %d,\n",
                  int(solution.Rows), int(solution.Cols), int(grid.TileWidth()), int(grid.TileHeight()));
    out += line;
    std::snprintf(line, sizeof line,
                  "  \"confidence\": %s,\n  \"doubtful\": %s,\n  \"rowsFit\": %s,\n  \"colsFit\": %s,\n"
                  "  \"doubtedTiles\": %zu,\n  \"cells\": [",
                  Fraction(solution.Confidence).c_str(), Boolean(solution.Doubtful()), Boolean(solution.RowsFit),
                  Boolean(solution.ColsFit), doubted);
    out += line;
    for (size_t i = 0; i < solution.Cells.size(); ++i) {
        const TPlacement& cell = solution.Cells[i];
        const int cols = std::max(1, int(solution.Cols));
        std::snprintf(line, sizeof line,
                      "%s\n    {\"row\": %d, \"col\": %d, \"sourceRow\": %d, \"sourceCol\": %d, \"turns\": %d, "
                      "\"mirror\": %s, \"confidence\": %s, \"doubted\": %s}",
                      i ? "," : "", int(i) / cols, int(i) % cols, int(cell.Source.Row), int(cell.Source.Col),
                      int(cell.Turns), Boolean(cell.Mirror), Fraction(cell.Confidence).c_str(),
                      Boolean(cell.Confidence < kDoubtedBelow));
        out += line;
    }
    out += solution.Cells.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string NoGridReport() {
    return "{\n  \"gridFound\": false,\n  \"rows\": null,\n  \"cols\": null,\n  \"tileWidth\": null,\n"
           "  \"tileHeight\": null,\n  \"confidence\": null,\n  \"doubtful\": false,\n  \"rowsFit\": null,\n"
           "  \"colsFit\": null,\n  \"doubtedTiles\": 0,\n  \"cells\": []\n}\n";
}

}  // namespace tilora::cli
