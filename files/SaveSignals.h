#pragma once
// The signals a save takes care of while it runs: SIGINT, SIGTERM and SIGHUP
// (where they would end the program anyway) first remove the temporaries
// registered here, then end the program as they would have; during an
// overwrite in place they are only noted, whichever thread they reach, and
// raised again once the file is whole. SIGXFSZ (a file-size limit) is
// ignored, so that the write fails and the save cleans up as for a full disk.
#include <cstddef>
#include <string>

namespace tilora::saving {

// The longest name (with its terminating zero) a registration can hold.
inline constexpr size_t kLeafMax = 64;

// Takes the signals over from their default action for as long as any save
// runs, and gives them back after. Signals someone else handles or ignores
// are left alone.
class TSignalGuard {
public:
    TSignalGuard();
    ~TSignalGuard();
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;
};

struct TSlot;

// A name in a folder (held open as `folder`) that the signal handler
// removes, until released. A name too long, or more names than the handler
// has room for, go unregistered: the next save into the folder removes
// them instead.
class TSignalRegistration {
public:
    TSignalRegistration() = default;
    TSignalRegistration(int folder, const std::string& leaf);
    ~TSignalRegistration() { Release(); }
    TSignalRegistration(TSignalRegistration&& other) noexcept;
    TSignalRegistration& operator=(TSignalRegistration&& other) noexcept;
    void Release();

private:
    TSlot* slot_ = nullptr;
};

// Holds SIGINT, SIGTERM and SIGHUP back, in every thread of the program,
// while the old file is being overwritten, so that they end the program
// only once it is whole again, old or new. Lives within a TSignalGuard.
class TSignalsHeld {
public:
    TSignalsHeld();
    ~TSignalsHeld();
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;
};

}  // namespace tilora::saving
