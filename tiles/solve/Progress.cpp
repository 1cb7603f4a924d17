#include "tiles/solve/Progress.h"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace tilora::solve {

namespace {

// Smaller steps than this are not worth a call.
constexpr double kLeastStep = 1e-4;

}  // namespace

TProgressReport::TProgressReport(std::function<void(double)> report) : report_(std::move(report)) {}

void TProgressReport::Set(size_t /*slot*/, double fraction) {
    if (!report_ || std::this_thread::get_id() != owner_) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction < last_ + kLeastStep && !(fraction == 1.0 && last_ < 1.0)) return;
    last_ = fraction;
    report_(fraction);
}

TParallelProgress::TParallelProgress(const TProgressSpan& span, size_t slots)
    : span_(span), count_(slots), slots_(std::make_unique<std::atomic<double>[]>(slots)) {
    for (size_t i = 0; i < count_; ++i) slots_[i].store(0.0, std::memory_order_relaxed);
}

void TParallelProgress::Set(size_t slot, double fraction) {
    if (slot >= count_) return;
    // A slot only rises, whatever order its reports arrive in.
    double seen = slots_[slot].load(std::memory_order_relaxed);
    while (fraction > seen && !slots_[slot].compare_exchange_weak(seen, fraction, std::memory_order_relaxed)) {}
    if (std::this_thread::get_id() == owner_) Show();
}

void TParallelProgress::Done(size_t slot) {
    Set(slot, 1.0);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
    }
    changed_.notify_all();
}

void TParallelProgress::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (done_ < count_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        Show();
        lock.lock();
    }
    // The last slots may have ended before this was called, or since the
    // last look: the span ends where they do.
    lock.unlock();
    Show();
}

void TParallelProgress::Show() {
    if (count_ == 0) return;
    double sum = 0;
    for (size_t i = 0; i < count_; ++i) sum += slots_[i].load(std::memory_order_relaxed);
    span_.At(sum / double(count_));
}

void RunShared(const TProgressSpan& span, size_t jobs, unsigned threads,
               const std::function<void(size_t, const TProgressSpan&)>& job) {
    std::atomic<size_t> next{0};
    TParallelProgress shown(span, jobs);
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs;) {
            job(i, shown.Slot(i));
            shown.Done(i);
        }
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < std::min<unsigned>(threads, unsigned(jobs)); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest runs here
        }
    }
    work();
    // The bar goes on moving while the others finish.
    shown.Wait();
}

}  // namespace tilora::solve
