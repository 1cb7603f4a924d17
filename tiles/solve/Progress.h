#pragma once
// Progress through a solve, as fractions of the whole that only rise.
//
// Each stage is handed a span of the whole (TProgressSpan) and says how far
// through it it is; it hands parts of its span to the steps it takes, each
// as large as that step may take at most, so a step that ends early makes
// the figure jump on and one that takes long moves it all the while. The
// caller's callback is called only on the thread that started the solve;
// work shared among threads reports through TParallelProgress, which the
// starting thread shows, and keeps showing while it waits for the others.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tilora::solve {

// Where a span's fractions go: `fraction` of the sink's whole, for the
// piece of work in `slot`.
class IProgressSink {
public:
    virtual void Set(size_t slot, double fraction) = 0;

protected:
    ~IProgressSink() = default;
};

// A part of the bar: fractions 0..1 of it map onto From..To of the sink.
// Without a sink it says nothing.
struct TProgressSpan {
    IProgressSink* Sink = nullptr;
    size_t Slot = 0;
    double From = 0, To = 0;

    void At(double fraction) const {
        if (Sink) Sink->Set(Slot, From + (To - From) * std::clamp(fraction, 0.0, 1.0));
    }
    // The part from `from` to `to` of this span (fractions of it).
    TProgressSpan Part(double from, double to) const {
        return {Sink, Slot, From + (To - From) * from, From + (To - From) * to};
    }
    // Step i of n equal steps.
    TProgressSpan Step(int i, int n) const { return Part(double(i) / n, double(i + 1) / n); }
};

// The whole bar: the caller's callback, called on the thread that made it
// with figures that only rise; reports from other threads are dropped.
class TProgressReport final : public IProgressSink {
public:
    explicit TProgressReport(std::function<void(double)> report);
    void Set(size_t slot, double fraction) override;
    TProgressSpan Whole() { return {this, 0, 0.0, 1.0}; }

private:
    std::function<void(double)> report_;
    std::thread::id owner_ = std::this_thread::get_id();
    double last_ = -1;
};

// Pieces of work done at once on several threads, one slot each: the span
// shows the mean of their fractions. Any thread may set its slot; the
// thread that made this shows the mean when it sets its own and while it
// waits.
class TParallelProgress final : public IProgressSink {
public:
    TParallelProgress(const TProgressSpan& span, size_t slots);
    void Set(size_t slot, double fraction) override;
    TProgressSpan Slot(size_t slot) { return {this, slot, 0.0, 1.0}; }
    // The slot's work is over, however far it got.
    void Done(size_t slot);
    // Returns once every slot is done, showing the mean every tenth of a
    // second meanwhile; on the thread that made this only.
    void Wait();

private:
    void Show();

    TProgressSpan span_;
    size_t count_;
    std::unique_ptr<std::atomic<double>[]> slots_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t done_ = 0;
};

// Runs job(i, span) for every i below `jobs` on up to `threads` threads,
// the calling one among them (fewer when the system gives no more), each
// job reporting into its own slot of `span`; returns when all are done.
void RunShared(const TProgressSpan& span, size_t jobs, unsigned threads,
               const std::function<void(size_t, const TProgressSpan&)>& job);

}  // namespace tilora::solve
