#include "tiles/solve/Matches.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace tilora::solve {

std::vector<TPairing> Pairings(const std::vector<int>& orientations) {
    std::vector<TPairing> pairings;
    const auto add = [&](int a, int b, bool same) {
        const TPairing p{std::min(a, b), std::max(a, b), same};
        if (std::find(pairings.begin(), pairings.end(), p) == pairings.end()) pairings.push_back(p);
    };
    for (int oa : orientations)
        for (int ob : orientations) {
            const bool same = Mirrored(oa) != Mirrored(ob);
            add(StoredSide(oa, kRight), StoredSide(ob, kLeft), same);
            add(StoredSide(oa, kBottom), StoredSide(ob, kTop), same);
        }
    return pairings;
}

TBestMatches FindBestMatches(const TBorders& borders, const std::vector<TPairing>& pairings, unsigned threadsWanted,
                             const std::function<void(double)>& progress, double progressShare) {
    const int32_t tiles = borders.Tiles();
    const int32_t edges = 4 * tiles;
    constexpr int32_t kBlock = 24;  // tiles whose borders stay in cache together
    const int32_t blocks = (tiles + kBlock - 1) / kBlock;
    const int64_t jobs = int64_t(blocks) * blocks;
    std::atomic<int64_t> next{0}, done{0};

    const auto runJob = [&](int64_t job, TBestMatches& best) {
        const int32_t bi = int32_t(job / blocks), bj = int32_t(job % blocks);
        const int32_t aEnd = std::min(tiles, (bi + 1) * kBlock), bEnd = std::min(tiles, (bj + 1) * kBlock);
        for (int32_t a = bi * kBlock; a < aEnd; ++a)
            for (int32_t b = bj * kBlock; b < bEnd; ++b) {
                if (a == b) continue;
                for (const TPairing& p : pairings) {
                    if (p.A == p.B && a > b) continue;
                    const int32_t ea = 4 * a + p.A, eb = 4 * b + p.B;
                    const float cost = borders.Cost(ea, eb, p.Same);
                    best.Offer(ea, {cost, eb, p.Same});
                    best.Offer(eb, {cost, ea, p.Same});
                }
            }
        done.fetch_add(1, std::memory_order_relaxed);
    };
    const auto work = [&](TBestMatches& best) {
        for (int64_t job; (job = next.fetch_add(1)) < jobs;) runJob(job, best);
    };

    const unsigned threads = std::min<unsigned>(std::max(threadsWanted, 1u), unsigned(std::max<int64_t>(1, jobs)));
    std::vector<TBestMatches> lists;
    lists.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) lists.emplace_back(edges);
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work, std::ref(lists[i]));
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    // The calling thread works too, and reports between its jobs.
    for (int64_t job; (job = next.fetch_add(1)) < jobs;) {
        runJob(job, lists[0]);
        if (progress) progress(progressShare * double(done.load()) / double(jobs));
    }
    helpers.clear();
    for (unsigned i = 1; i < lists.size(); ++i) lists[0].Merge(lists[i]);
    return std::move(lists[0]);
}

void ConfirmBuddies(const TBorders& borders, TBestMatches& best) {
    if (!borders.HasPredictions()) return;
    const int32_t edges = 4 * borders.Tiles();
    // Whether no partner on edge e's list beats `partner` by the second score.
    const auto unbeaten = [&](int32_t e, int32_t partner, bool same) {
        const float score = borders.PredictionCost(e, partner, same);
        for (int i = 0; i < best.Count(e); ++i) {
            const TMatch& m = best.At(e, i);
            if (m.Edge != partner && borders.PredictionCost(e, m.Edge, m.Same) < score) return false;
        }
        return true;
    };
    std::vector<int32_t> buddies(size_t(edges), -1);
    for (int32_t e = 0; e < edges; ++e) {
        const int32_t partner = best.Buddy(e);
        if (partner < 0 || partner >= edges) continue;
        const bool same = best.At(e, 0).Same;
        if (unbeaten(e, partner, same) && unbeaten(partner, e, same)) buddies[size_t(e)] = partner;
    }
    best.SetBuddies(std::move(buddies));
}

}  // namespace tilora::solve
