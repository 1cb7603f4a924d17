#include "tiles/TileCells.h"

#include <stdexcept>

namespace tilora {

namespace {

void CheckPlan(const std::vector<TCell>& plan, int32_t cols, int32_t rows) {
    if (cols < 1 || rows < 1 || plan.size() != size_t(cols) * size_t(rows))
        throw std::invalid_argument("a mix plan of another grid");
}

}  // namespace

std::vector<TCell> MixSources(const std::vector<TCell>& plan, int32_t cols, int32_t rows) {
    CheckPlan(plan, cols, rows);
    // Cells no tile is sent to keep {-1, -1}, which an arrangement refuses.
    std::vector<TCell> sources(plan.size(), TCell{-1, -1});
    for (int32_t i = 0; i < cols; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            const TCell target = plan[size_t(i) * size_t(rows) + size_t(j)];
            if (target.Col >= 0 && target.Row >= 0 && target.Col < cols && target.Row < rows)
                sources[size_t(target.Row) * size_t(cols) + size_t(target.Col)] = {i, j};
        }
    return sources;
}

std::vector<TCell> UnmixSources(const std::vector<TCell>& plan, int32_t cols, int32_t rows) {
    CheckPlan(plan, cols, rows);
    std::vector<TCell> sources(plan.size());
    for (int32_t i = 0; i < cols; ++i)
        for (int32_t j = 0; j < rows; ++j)
            sources[size_t(j) * size_t(cols) + size_t(i)] = plan[size_t(i) * size_t(rows) + size_t(j)];
    return sources;
}

void CheckArrangement(const std::vector<TCell>& sources, int32_t cols, int32_t rows) {
    if (cols < 1 || rows < 1 || sources.size() != size_t(cols) * size_t(rows))
        throw std::invalid_argument("an arrangement of another grid");
    std::vector<uint8_t> named(sources.size(), 0);
    for (const TCell& s : sources)
        if (s.Col < 0 || s.Row < 0 || s.Col >= cols || s.Row >= rows ||
            named[size_t(s.Row) * size_t(cols) + size_t(s.Col)]++)
            throw std::invalid_argument("an arrangement must name every tile once");
}

}  // namespace tilora
