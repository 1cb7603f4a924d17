#pragma once
// Writers that fail as a full disk does, for a save's Write system call.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>

#include <unistd.h>

namespace tilora::test {

using TWriteCall = std::function<long(int, const void*, size_t)>;

// Writes normally until `budget` bytes have gone out, then fails with
// ENOSPC for good.
inline TWriteCall WriteFailingAfter(size_t budget) {
    auto left = std::make_shared<size_t>(budget);
    return [left](int fd, const void* data, size_t size) -> long {
        if (*left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t done = ::write(fd, data, std::min(size, *left));
        if (done > 0) *left -= size_t(done);
        return long(done);
    };
}

// Fails once with ENOSPC when `budget` bytes have gone out, then writes
// normally again: space that ran out and came back (another program freed
// it), so that putting an old file back can succeed.
inline TWriteCall WriteFailingOnceAt(size_t budget) {
    auto left = std::make_shared<size_t>(budget);
    auto failed = std::make_shared<bool>(false);
    return [left, failed](int fd, const void* data, size_t size) -> long {
        if (!*failed && *left == 0) {
            *failed = true;
            errno = ENOSPC;
            return -1;
        }
        const size_t piece = *failed ? size : std::min(size, *left);
        const ssize_t done = ::write(fd, data, piece);
        if (done > 0 && !*failed) *left -= size_t(done);
        return long(done);
    };
}

}  // namespace tilora::test

#include <csignal>

#include <sys/resource.h>

namespace tilora::test {

// For as long as it lives, no file this process writes may grow past
// `bytes`: writes beyond fail with EFBIG, as they would on a full disk. For
// faults in code that takes no system calls of ours (the window's save).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &previousSignal_);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::sigaction(SIGXFSZ, &previousSignal_, nullptr);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
    struct sigaction previousSignal_ {};
};

}  // namespace tilora::test
