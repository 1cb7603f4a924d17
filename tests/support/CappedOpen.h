#pragma once
// Opens a file in a forked child whose address space and processor time are
// capped, so that a reader asking for too much fails the test instead of the
// machine, and reports what the open gave and what it cost. The child may
// instead only read the picture's description (ReadPictureInfo).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/Error.h"

#if defined(__SANITIZE_ADDRESS__)
#define TILORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILORA_TEST_ASAN 1
#endif
#endif

namespace tilora::test {

// The address space a child may use: room for the costliest picture a file
// may rightly hold, a progressive JPEG at the pixel budget with every
// component at full resolution (2.3 GiB of coefficients and picture), and no
// more. AddressSanitizer reserves terabytes of shadow memory up front, so
// under it the cap cannot be set; the peak resident size is checked instead.
inline constexpr long kAddressSpaceCap = long(3) << 30;
inline constexpr int kCpuSecondsCap = 60;

#ifdef TILORA_TEST_ASAN
inline constexpr bool kAddressSpaceCapped = false;
#else
inline constexpr bool kAddressSpaceCapped = true;
#endif

struct TCappedOpen {
    bool Finished = false;  // the child wrote its report and exited with 0
    std::string Death;      // otherwise: how it ended
    std::string Message;    // the open's message; empty when it opened
    int32_t Width = 0, Height = 0, Bits = 0;
    bool OutOfMemory = false;  // some allocation was refused
    std::string Detail;        // the failure's reason
    long PeakRssMiB = 0;
    double CpuSeconds = 0;
};

inline std::ostream& operator<<(std::ostream& out, const TCappedOpen& o) {
    out << (o.Finished ? "finished" : "died: " + o.Death);
    if (o.Message.empty()) out << ", opened " << o.Width << "x" << o.Height << "x" << o.Bits;
    else out << ", \"" << o.Message << "\" (" << o.Detail << ")";
    return out << (o.OutOfMemory ? ", out of memory" : "") << ", peak " << o.PeakRssMiB << " MiB, " << o.CpuSeconds
               << " s";
}

namespace detail {

// Set by the child's new-handler: operator new met the cap.
inline volatile bool newFailed = false;

inline void ChildOpen(const std::string& name, int depth, bool infoOnly, int fd) {
    // A .png opens as tilora-cli opens it; every other name as the window does.
    const TPictureNames names = PictureTypeOfName(name, TPictureNames::WithPng) == TPictureType::Png
                                    ? TPictureNames::WithPng
                                    : TPictureNames::Window;
    std::set_new_handler([] {
        newFailed = true;
        std::set_new_handler(nullptr);
        throw std::bad_alloc();
    });
    std::ostringstream report;
    std::optional<TFileFailure> failure;
    if (infoOnly) {
        TPictureInfo info;
        failure = ReadPictureInfo(name, depth, info, {}, names);
        if (!failure)
            report << "opened " << info.Size.Width << " " << info.Size.Height << " " << info.Format.BitsPerPixel
                   << "\n";
    } else {
        TBitmap picture;
        failure = OpenPictureFile(name, depth, picture, {}, nullptr, names);
        if (!failure)
            report << "opened " << picture.Width() << " " << picture.Height() << " " << picture.BitsPerPixel() << "\n";
    }
    if (failure) report << "message " << failure->Message << "\ndetail " << failure->Reason << "\n";
    if (newFailed) report << "new-failed\n";
    const std::string text = report.str();
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) ::_exit(3);
}

}  // namespace detail

inline TCappedOpen OpenCapped(const std::string& name, int depth = 32, bool infoOnly = false,
                              long addressSpaceCap = kAddressSpaceCap) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(fds[0]);
        if (kAddressSpaceCapped) {
            const rlimit as{rlim_t(addressSpaceCap), rlim_t(addressSpaceCap)};
            if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(4);
        }
        const rlimit cpu{rlim_t(kCpuSecondsCap), rlim_t(kCpuSecondsCap + 5)};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::alarm(3 * kCpuSecondsCap);  // a child that sleeps instead of working
        detail::ChildOpen(name, depth, infoOnly, fds[1]);
        ::_exit(0);  // no exit handlers, no leak check of a half-torn process
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}

    TCappedOpen o;
    o.PeakRssMiB = usage.ru_maxrss / 1024;
    o.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) o.Finished = true;
    else if (WIFSIGNALED(status)) o.Death = std::string("signal ") + ::strsignal(WTERMSIG(status));
    else o.Death = "exit status " + std::to_string(WEXITSTATUS(status));

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("opened ", 0) == 0) {
            std::istringstream(line.substr(7)) >> o.Width >> o.Height >> o.Bits;
        } else if (line.rfind("message ", 0) == 0) {
            o.Message = line.substr(8);
        } else if (line.rfind("detail ", 0) == 0) {
            o.Detail = line.substr(7);
        } else if (line == "new-failed") {
            o.OutOfMemory = true;
        }
    }
    // The decoders' words for an allocation they could not make.
    // The reasons given for an allocation that could not be made: ours, and
    // libjpeg's ("Insufficient memory").
    if (o.Detail.find("memory") != std::string::npos) o.OutOfMemory = true;
    return o;
}

// The outcome a hostile file must have: the child ran to its end, met
// neither cap, and either opened or gave the one message for a bad file.
inline void ExpectCleanOutcome(const TCappedOpen& o, const std::string& what) {
    EXPECT_TRUE(o.Finished) << what << ": " << o;
    EXPECT_FALSE(o.OutOfMemory) << what << ": " << o;
    EXPECT_TRUE(o.Message.empty() || o.Message == kCannotOpenFile) << what << ": " << o;
    EXPECT_LT(o.PeakRssMiB, kAddressSpaceCap >> 20) << what << ": " << o;
}

}  // namespace tilora::test
