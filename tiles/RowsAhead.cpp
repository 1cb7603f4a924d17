#include "tiles/RowsAhead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace tilora {

namespace {

// One producer (the helper) and one consumer (the writer) over a ring of
// row buffers. `made` counts rows gathered, `freed` rows the writer is done
// with; the helper may run `ahead` rows past what was freed. Both move in
// batches of a quarter of the ring, so that the two threads wake each other
// a few hundred times a picture rather than once a row.
class TRowRing {
public:
    TRowRing(const TRowSource& source, int32_t ahead)
        : source_(source), ahead_(std::clamp(ahead, 1, std::max(source.Size.Height, 1))),
          rowBytes_(UsedRowBytes(source.Size.Width, source.Format.BitsPerPixel)),
          batch_(std::max(ahead_ / 4, 1)), buffer_(size_t(ahead_) * rowBytes_) {
        try {
            helper_ = std::thread([this] { Produce(); });
        } catch (const std::system_error&) {
            // No thread: the writer gathers each row itself when it asks.
        }
    }

    ~TRowRing() {
        stop_.store(true);
        freed_.fetch_add(ahead_);  // wakes a helper waiting for room
        freed_.notify_one();
        if (helper_.joinable()) helper_.join();
    }

    TRowRing(const TRowRing&) = delete;
    TRowRing& operator=(const TRowRing&) = delete;

    void Row(int32_t y, TRowPieces& pieces) {
        if (y != next_) throw std::logic_error("rows read ahead must be asked for in order");
        ++next_;
        if (!helper_.joinable()) {
            Gather(y);
        } else {
            // The batch before this row's is done with now.
            if (y % batch_ == 0) {
                freed_.store(y, std::memory_order_release);
                freed_.notify_one();
            }
            int32_t made = made_.load(std::memory_order_acquire);
            while (made <= y) {
                made_.wait(made, std::memory_order_acquire);
                made = made_.load(std::memory_order_acquire);
            }
            if (failure_ && y >= failedRow_) std::rethrow_exception(failure_);
        }
        pieces.emplace_back(Slot(y), rowBytes_);
    }

private:
    uint8_t* Slot(int32_t y) { return buffer_.data() + size_t(y % ahead_) * rowBytes_; }

    void Gather(int32_t y) {
        scratch_.clear();
        source_.Row(y, scratch_);
        uint8_t* out = Slot(y);
        size_t at = 0;
        for (const auto& piece : scratch_) {
            const size_t n = std::min(piece.size(), rowBytes_ - at);
            std::memcpy(out + at, piece.data(), n);
            at += n;
        }
    }

    void Produce() {
        const int32_t height = source_.Size.Height;
        for (int32_t first = 0; first < height; first += batch_) {
            const int32_t last = std::min(first + batch_, height);
            // Room for the batch: the writer has freed every row up to
            // last - 1 - ahead.
            int32_t freed = freed_.load(std::memory_order_acquire);
            while (last - freed > ahead_ && !stop_.load()) {
                freed_.wait(freed, std::memory_order_acquire);
                freed = freed_.load(std::memory_order_acquire);
            }
            if (stop_.load()) return;
            for (int32_t y = first; y < last; ++y) {
                try {
                    Gather(y);
                } catch (...) {
                    failure_ = std::current_exception();
                    failedRow_ = y;
                    made_.store(height, std::memory_order_release);
                    made_.notify_one();
                    return;
                }
            }
            made_.store(last, std::memory_order_release);
            made_.notify_one();
        }
    }

    TRowSource source_;
    int32_t ahead_;
    size_t rowBytes_;
    int32_t batch_;
    std::vector<uint8_t> buffer_;
    TRowPieces scratch_;  // the helper's (or, without one, the writer's)
    std::atomic<int32_t> made_{0}, freed_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;  // written before made_ is released
    int32_t failedRow_ = -1;
    int32_t next_ = 0;            // the writer's next row
    std::thread helper_;
};

} // namespace

TRowSource RowsAhead(const TRowSource& source, int32_t ahead) {
    if (source.Empty()) return source;
    // Shared by the copies of the returned source; the last one to go stops
    // the helper.
    auto ring = std::make_shared<TRowRing>(source, ahead);
    return {source.Size, source.Format, [ring](int32_t y, TRowPieces& pieces) { ring->Row(y, pieces); }};
}

} // namespace tilora
