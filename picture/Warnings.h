#pragma once
// What a decoder noticed and got past, for callers that want to say so: a
// file cut short, data the decoder had to guess at. The picture is given
// all the same. Decoders take a list to append to, or none (the window
// passes none: it opens such files as they are, without a word).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tilora {

using TWarnings = std::vector<std::string>;

// A list holds each text once, and this many at most: a damaged file may
// make a decoder warn at every block.
inline constexpr size_t kMaxWarnings = 8;

inline void AddWarning(TWarnings* warnings, std::string text) {
    if (!warnings || warnings->size() >= kMaxWarnings) return;
    for (const std::string& w : *warnings)
        if (w == text) return;
    warnings->push_back(std::move(text));
}

// step(list) with a list of its own (none when `warnings` is none), whose
// warnings go to `warnings` once it has returned: a step that throws, a
// file that fails to open, adds none.
template <class TStep>
auto WarningsOnSuccess(TWarnings* warnings, TStep&& step) {
    TWarnings noticed;
    auto result = step(warnings ? &noticed : nullptr);
    for (std::string& w : noticed) AddWarning(warnings, std::move(w));
    return result;
}

}  // namespace tilora
