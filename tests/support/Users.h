#pragma once
// Running a piece of a test as another user: a forked child that takes the
// given user, group and supplementary groups (no account needed) and reports
// back through a pipe. Needs the super-user; CanActAsOthers() says why not.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tilora::test {

// Ids no account on a test machine is expected to have.
inline constexpr uid_t kOwnerUid = 61001;
inline constexpr uid_t kMemberUid = 61002;
inline constexpr uid_t kStrangerUid = 61003;
inline constexpr gid_t kSharedGid = 61000;
inline constexpr gid_t kOwnGidBase = 61100;  // + uid % 100: each user's own group

struct TUser {
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;
};

inline TUser Owner() { return {kOwnerUid, kSharedGid, {kSharedGid}}; }
inline TUser Member() { return {kMemberUid, kOwnGidBase + kMemberUid % 100, {kSharedGid}}; }
inline TUser Stranger() { return {kStrangerUid, kOwnGidBase + kStrangerUid % 100, {}}; }

// Empty when this process may become other users, else why not.
inline std::string CannotActAsOthers() {
    return ::geteuid() == 0 ? std::string() : std::string("acting as other users needs the super-user");
}

struct TChildResult {
    std::string Report;  // what the body returned
    int Status = 0;      // as waitpid gives it
    bool Exited() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
    bool KilledBy(int signal) const { return WIFSIGNALED(Status) && WTERMSIG(Status) == signal; }
};

// A forked child running `body`, as `user` when given, while the test goes
// on; Finish() waits for it and returns its report. An exception in the body
// is reported as "threw: <what>".
class TRunningChild {
public:
    TRunningChild(const TUser* user, const std::function<std::string()>& body) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string report;
            if (user && (::setgroups(user->Groups.size(), user->Groups.data()) != 0 ||
                         ::setresgid(user->Gid, user->Gid, user->Gid) != 0 ||
                         ::setresuid(user->Uid, user->Uid, user->Uid) != 0)) {
                report = std::string("cannot become the user: ") + std::strerror(errno);
            } else {
                try {
                    report = body();
                } catch (const std::exception& e) {
                    report = std::string("threw: ") + e.what();
                }
            }
            for (size_t done = 0; done < report.size();) {
                const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        report_ = fds[0];
        result_ = TChildResult{};
    }
    ~TRunningChild() { Finish(); }
    TRunningChild(const TRunningChild&) = delete;
    TRunningChild& operator=(const TRunningChild&) = delete;

    pid_t Pid() const { return pid_; }

    TChildResult Finish() {
        if (pid_ <= 0) return result_;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(report_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result_.Report.append(buffer, size_t(n));
        }
        ::close(report_);
        while (::waitpid(pid_, &result_.Status, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
        return result_;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    TChildResult result_{"fork failed", -1};
};

inline TChildResult RunInChild(const TUser* user, const std::function<std::string()>& body) {
    return TRunningChild(user, body).Finish();
}

inline TChildResult AsUser(const TUser& user, const std::function<std::string()>& body) {
    return RunInChild(&user, body);
}

}  // namespace tilora::test
