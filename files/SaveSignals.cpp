// The signal handling of a save: the handler, what it removes, and the
// holding back of signals during an overwrite in place.
#include "files/SaveSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include <unistd.h>

namespace tilora::saving {

// The handler only touches atomics and these slots and calls unlinkat,
// sigaction and raise, all safe in a signal handler.
struct TSlot {
    std::atomic<int> Folder{-1};  // -1: free
    char Leaf[kLeafMax] = {};
};

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTakenSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr size_t kSlots = 16;

TSlot gSlots[kSlots];
std::mutex gSignalMutex;  // guards the rest; never taken by the handler
int gSavesRunning = 0;
bool gInstalled[std::size(kTakenSignals)] = {};

// The overwrites in place under way (low half) and the signals that came
// meanwhile (a bit each in the high half), in one word, so that the handler
// and the end of the last overwrite never miss each other.
constexpr uint32_t kOverwritesMask = 0xFFFF;
std::atomic<uint32_t> gHeld{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

uint32_t HeldBit(int signal) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) return uint32_t(1) << (16 + i);
    return 0;
}

extern "C" void RemoveTemporariesThenEnd(int signal) {
    const int savedErrno = errno;
    if ((gHeld.fetch_or(HeldBit(signal)) & kOverwritesMask) != 0) {
        errno = savedErrno;
        return;  // raised again when the overwrite ends
    }
    for (TSlot& slot : gSlots) {
        const int folder = slot.Folder.load(std::memory_order_acquire);
        if (folder >= 0) ::unlinkat(folder, slot.Leaf, 0);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending until the handler returns, then ends the program as usual.
    ::raise(signal);
}

using THandler = void (*)(int);
THandler HandlerFor(int signal) { return signal == SIGXFSZ ? SIG_IGN : RemoveTemporariesThenEnd; }

}  // namespace

TSignalGuard::TSignalGuard() {
    std::lock_guard<std::mutex> lock(gSignalMutex);
    if (gSavesRunning++ > 0) return;
    for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(kTakenSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;  // someone else's
        struct sigaction ours {};
        ours.sa_handler = HandlerFor(kTakenSignals[i]);
        ours.sa_flags = SA_RESTART;  // the other threads' calls go on as if nothing came
        sigemptyset(&ours.sa_mask);
        for (const int s : kEndingSignals) sigaddset(&ours.sa_mask, s);
        gInstalled[i] = ::sigaction(kTakenSignals[i], &ours, nullptr) == 0;
    }
}

TSignalGuard::~TSignalGuard() {
    std::lock_guard<std::mutex> lock(gSignalMutex);
    if (--gSavesRunning > 0) return;
    for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
        if (!gInstalled[i]) continue;
        gInstalled[i] = false;
        struct sigaction current {};
        if (::sigaction(kTakenSignals[i], nullptr, &current) != 0 || current.sa_handler != HandlerFor(kTakenSignals[i]))
            continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(kTakenSignals[i], &fallback, nullptr);
    }
}

TSignalRegistration::TSignalRegistration(int folder, const std::string& leaf) {
    if (leaf.size() >= kLeafMax) return;
    std::lock_guard<std::mutex> lock(gSignalMutex);
    for (TSlot& s : gSlots) {
        if (s.Folder.load(std::memory_order_relaxed) >= 0) continue;
        std::memcpy(s.Leaf, leaf.c_str(), leaf.size() + 1);
        s.Folder.store(folder, std::memory_order_release);
        slot_ = &s;
        return;
    }
}

TSignalRegistration::TSignalRegistration(TSignalRegistration&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)) {}

TSignalRegistration& TSignalRegistration::operator=(TSignalRegistration&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

void TSignalRegistration::Release() {
    if (!slot_) return;
    std::lock_guard<std::mutex> lock(gSignalMutex);
    std::exchange(slot_, nullptr)->Folder.store(-1, std::memory_order_release);
}

TSignalsHeld::TSignalsHeld() { gHeld.fetch_add(1); }

TSignalsHeld::~TSignalsHeld() {
    const uint32_t before = gHeld.fetch_sub(1);
    if ((before & kOverwritesMask) != 1 || (before & ~kOverwritesMask) == 0) return;
    const uint32_t came = gHeld.fetch_and(kOverwritesMask);
    for (const int signal : kEndingSignals)
        if (came & HeldBit(signal)) ::raise(signal);
}

}  // namespace tilora::saving
