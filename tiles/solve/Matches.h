#pragma once
// Best matches and buddies.
//
// Takes the border scores; gives every side of every tile its kKeep best
// partners among the other tiles' sides, in the ways the allowed
// orientations let them meet, best first. Two sides that are each other's
// best are best buddies: the pairs later stages trust most.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tiles/solve/Borders.h"

namespace tilora::solve {

// A partner of a side: its score, the partner side (4 * tile + stored
// side; past the tiles, a strip) and whether the two runs meet in the same
// direction.
struct TMatch {
    float Cost;
    int32_t Edge;
    bool Same;
};

// Partners kept per side.
constexpr int kKeep = 10;

class TBestMatches {
public:
    explicit TBestMatches(int32_t edges) : matches_(size_t(edges) * kKeep), counts_(size_t(edges), 0) {}

    void Offer(int32_t edge, const TMatch& m) {
        TMatch* list = &matches_[size_t(edge) * kKeep];
        uint8_t& count = counts_[size_t(edge)];
        if (count == kKeep && !Before(m, list[kKeep - 1])) return;
        int i = count < kKeep ? count++ : kKeep - 1;
        while (i > 0 && Before(m, list[i - 1])) {
            list[i] = list[i - 1];
            --i;
        }
        list[i] = m;
    }
    // A total order, so that the lists come out the same however the
    // pairs were shared among threads.
    static bool Before(const TMatch& a, const TMatch& b) {
        if (a.Cost != b.Cost) return a.Cost < b.Cost;
        if (a.Edge != b.Edge) return a.Edge < b.Edge;
        return a.Same < b.Same;
    }
    void Merge(const TBestMatches& other) {
        for (size_t e = 0; e < counts_.size(); ++e)
            for (int i = 0; i < other.counts_[e]; ++i) Offer(int32_t(e), other.matches_[e * kKeep + size_t(i)]);
    }
    int Count(int32_t edge) const { return counts_[size_t(edge)]; }
    const TMatch& At(int32_t edge, int i) const { return matches_[size_t(edge) * kKeep + size_t(i)]; }
    bool Full(int32_t edge) const { return counts_[size_t(edge)] == kKeep; }
    // A cost no partner outside the list can beat.
    float Bound(int32_t edge) const { return Count(edge) ? At(edge, Count(edge) - 1).Cost : 0.0f; }
    // The second-best cost, the yardstick of how sure the best is.
    float Second(int32_t edge) const { return Count(edge) > 1 ? At(edge, 1).Cost : Bound(edge); }

    // The edge's best buddy: its best partner when that partner's best is
    // the edge, and, once ConfirmBuddies has run, the second score agrees;
    // -1 for none.
    int32_t Buddy(int32_t edge) const {
        if (!buddies_.empty()) return buddies_[size_t(edge)];
        if (!Count(edge)) return -1;
        const int32_t partner = At(edge, 0).Edge;
        return partner < int32_t(counts_.size()) && Count(partner) && At(partner, 0).Edge == edge ? partner : -1;
    }
    void SetBuddies(std::vector<int32_t> buddies) { buddies_ = std::move(buddies); }

private:
    std::vector<TMatch> matches_;
    std::vector<uint8_t> counts_;
    std::vector<int32_t> buddies_;  // empty until confirmed
};

// Which stored sides can meet, as (side of one tile, side of another,
// same direction), with the smaller side first.
struct TPairing {
    int A, B;
    bool Same;
    friend bool operator==(const TPairing&, const TPairing&) = default;
};

// Every pairing the allowed orientations let meet.
std::vector<TPairing> Pairings(const std::vector<int>& orientations);

// Scores every allowed pair of edges in blocks of tiles, on every core, each
// thread keeping its own lists; the lists are merged at the end. Reports
// progress from the calling thread, as fractions up to `progressShare`.
TBestMatches FindBestMatches(const TBorders& borders, const std::vector<TPairing>& pairings, unsigned threads,
                             const std::function<void(double)>& progress, double progressShare);

// Keeps as best buddies only the pairs that the borders' second score
// (PredictionCost) also calls best: each side's buddy must beat by it every
// other partner on that side's list. On the tuning photographs in grey,
// 87 % of the pairs of mutual best partners by Cost were true neighbours;
// the second score kept six in seven of the pairs, and 98 % of those were.
// Leaves the buddies as they are for borders read without predictions.
void ConfirmBuddies(const TBorders& borders, TBestMatches& best);

}  // namespace tilora::solve
