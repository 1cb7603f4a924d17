// Times whole commands side by side: one run of each in turn, round after
// round, so that a change in the machine's load during the measurement hits
// every command alike. Prints, per command, the median wall time, the median
// peak resident memory and the median processor time (user + system) of the
// runs; on a busy machine the last is the steadier of the two times.
//   alternate [--runs N] [--warmup N] NAME CMD [NAME CMD]...
// A CMD without shell syntax is started directly; any other goes through
// /bin/sh -c. Standard output goes to /dev/null, standard error is kept.
// Output, one line per command:
//   NAME median_ms min_ms max_ms median_maxrss_kib runs median_cpu_ms
// or "NAME failed STATUS" when a run did not exit with status 0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct TCommand {
    std::string Name, Text;
    std::vector<std::string> Argv;  // empty: through the shell
    std::vector<double> Ms, CpuMs;
    std::vector<long> MaxRssKib;
    int Failed = 0;  // the first failing run's wait status, or 0
};

bool NeedsShell(const std::string& text) {
    return text.find_first_of("|&;<>()$`\\\"'*?[]#~=%{}\n") != std::string::npos;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double Ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; }

// One run: wall and processor milliseconds, peak resident KiB, wait status.
bool RunOnce(const TCommand& c, double& ms, double& cpuMs, long& maxRssKib, int& status) {
    std::vector<std::string> args = c.Argv.empty() ? std::vector<std::string>{"/bin/sh", "-c", c.Text} : c.Argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = Now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "alternate: cannot start %s: %s\n", argv[0], std::strerror(error));
        return false;
    }
    rusage usage{};
    // The usage returned here covers the child and whatever it waited for,
    // so the peak of a pipeline is that of its largest member.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return false;
    }
    ms = Now() - start;
    cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    maxRssKib = usage.ru_maxrss;
    return true;
}

template <class T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Usage() {
    std::fprintf(stderr, "usage: alternate [--runs N] [--warmup N] NAME CMD [NAME CMD]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, warmup = 1;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--warmup") == 0) warmup = std::atoi(argv[i + 1]);
        else return Usage();
    }
    if (runs < 1 || warmup < 0 || i >= argc || (argc - i) % 2 != 0) return Usage();

    std::vector<TCommand> commands;
    for (; i < argc; i += 2) {
        TCommand c;
        c.Name = argv[i];
        c.Text = argv[i + 1];
        if (!NeedsShell(c.Text)) c.Argv = Words(c.Text);
        commands.push_back(std::move(c));
    }

    for (int round = 0; round < warmup + runs; ++round) {
        // Every other round in the opposite order, so that neither command
        // always follows the other.
        for (size_t k = 0; k < commands.size(); ++k) {
            TCommand& c = commands[round % 2 ? commands.size() - 1 - k : k];
            if (c.Failed) continue;
            double ms = 0, cpuMs = 0;
            long rss = 0;
            int status = 0;
            if (!RunOnce(c, ms, cpuMs, rss, status)) {
                c.Failed = -1;
                continue;
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                c.Failed = status;
                continue;
            }
            if (round < warmup) continue;
            c.Ms.push_back(ms);
            c.CpuMs.push_back(cpuMs);
            c.MaxRssKib.push_back(rss);
        }
    }

    for (const TCommand& c : commands) {
        if (c.Failed) {
            std::printf("%s failed %d\n", c.Name.c_str(), c.Failed);
            continue;
        }
        std::printf("%s %.3f %.3f %.3f %ld %zu %.3f\n", c.Name.c_str(), Median(c.Ms),
                    *std::min_element(c.Ms.begin(), c.Ms.end()), *std::max_element(c.Ms.begin(), c.Ms.end()),
                    Median(c.MaxRssKib), c.Ms.size(), Median(c.CpuMs));
    }
    return 0;
}
