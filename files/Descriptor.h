#pragma once
// Small pieces the file steps share: a descriptor that closes itself, the
// gathering of pieces for one writev, and the one way a failed open step
// becomes the failure the caller returns.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include <sys/uio.h>
#include <unistd.h>

#include "files/FileMessages.h"
#include "picture/Error.h"

namespace tilora {

// Closes a descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    int Close() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

// Pieces one gathered read or write may take (the system's own limit).
#ifdef IOV_MAX
inline constexpr int kMaxIov = IOV_MAX;
#else
inline constexpr int kMaxIov = 16;
#endif

// Fills `iov` (kMaxIov entries) for one gathered write of pieces[0][skip]
// on, leaving out empty pieces and stopping once `maxBytes` are taken;
// returns the entries used. A piece goes as at most 1 GiB, which keeps the
// total within what one call may ask.
inline int GatherPieces(std::span<const std::span<const uint8_t>> pieces, size_t skip, iovec* iov,
                        size_t maxBytes = std::numeric_limits<size_t>::max()) {
    int n = 0;
    size_t bytes = 0;
    for (size_t k = 0; k < pieces.size() && n < kMaxIov && bytes < maxBytes; ++k) {
        const size_t from = k == 0 ? skip : 0;
        const size_t size = std::min(pieces[k].size() - from, size_t(1) << 30);
        if (size == 0) continue;
        iov[n++] = {const_cast<uint8_t*>(pieces[k].data() + from), size};
        bytes += size;
    }
    return n;
}

// Runs an open step and turns what it throws into the failure the caller
// returns: the message "cannot open file" with the reason behind it. A step
// may also return a failure of its own.
template <class TStep>
std::optional<TFileFailure> CatchOpenFailure(TStep&& step) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<TStep&>>) step();
        else return step();
    } catch (const EError& e) {
        return TFileFailure{kCannotOpenFile, e.Reason().empty() ? e.what() : e.Reason()};
    } catch (const std::bad_alloc&) {
        return TFileFailure{kCannotOpenFile, "out of memory"};
    } catch (const std::exception& e) {
        return TFileFailure{kCannotOpenFile, std::string("internal error: ") + e.what()};
    } catch (...) {
        return TFileFailure{kCannotOpenFile, "internal error: an unknown exception"};
    }
    return std::nullopt;
}

}  // namespace tilora
