// Progress through a solve: figures that only rise, reported only on the
// thread that started it, also while other threads do the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tiles/solve/Progress.h"

using namespace tilora::solve;

namespace {

// What a callback saw, and whether every call came on the thread that made
// the recorder.
struct TRecorder {
    std::vector<double> Seen;
    std::thread::id Owner = std::this_thread::get_id();
    std::atomic<bool> Elsewhere{false};
    std::function<void(double)> Callback() {
        return [this](double f) {
            if (std::this_thread::get_id() != Owner) Elsewhere = true;
            Seen.push_back(f);
        };
    }
};

TEST(Progress, ReportsOnlyRisingFiguresAndOnlyOnItsOwnThread) {
    TRecorder recorder;
    TProgressReport report(recorder.Callback());
    const TProgressSpan whole = report.Whole();
    const TProgressSpan half = whole.Part(0.5, 1.0);
    whole.At(0.2);
    whole.At(0.1);                               // a step back is not shown
    half.At(0.5);                                // 0.75 of the whole
    half.Step(1, 4).At(0.5);                     // 0.5 + 0.5 * (0.25 + 0.125) = 0.6875: behind, dropped
    std::thread([&] { whole.At(0.9); }).join();  // another thread: dropped
    whole.At(2.0);                               // past the end: the end
    EXPECT_FALSE(recorder.Elsewhere);
    EXPECT_EQ(recorder.Seen, (std::vector<double>{0.2, 0.75, 1.0}));

    // A span with no sink says nothing, and costs nothing.
    TProgressSpan{}.At(0.5);
}

TEST(Progress, WorkOnOtherThreadsIsShownAsItsMeanOnTheStartingThread) {
    TRecorder recorder;
    TProgressReport report(recorder.Callback());
    constexpr size_t kSlots = 4;
    TParallelProgress shown(report.Whole().Part(0.2, 0.6), kSlots);
    std::vector<std::thread> helpers;
    for (size_t slot = 1; slot < kSlots; ++slot)
        helpers.emplace_back([&, slot] {
            for (int step = 1; step <= 50; ++step) shown.Slot(slot).At(step / 50.0);
            shown.Done(slot);
        });
    for (int step = 1; step <= 10; ++step) shown.Slot(0).At(step / 20.0);
    shown.Done(0);
    shown.Wait();
    for (std::thread& helper : helpers) helper.join();

    EXPECT_FALSE(recorder.Elsewhere);
    ASSERT_FALSE(recorder.Seen.empty());
    EXPECT_TRUE(std::is_sorted(recorder.Seen.begin(), recorder.Seen.end()));
    EXPECT_GE(recorder.Seen.front(), 0.2);
    EXPECT_DOUBLE_EQ(recorder.Seen.back(), 0.6);  // every slot done: the span's end
}

}  // namespace
