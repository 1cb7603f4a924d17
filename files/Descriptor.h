#pragma once
// Small pieces the file steps share: a descriptor that closes itself, and
// the one way a failed open step becomes the failure the caller returns.
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <unistd.h>

#include "files/PictureFiles.h"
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
