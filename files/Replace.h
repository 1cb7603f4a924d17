#pragma once
// Putting a new file in the place of an old one so that a failure, a full
// disk or an interrupted program never costs the old file, and a completed
// save keeps what made the old file its owner's. How it goes about it (the
// rename and in-place paths, the safety copy, signals, leftovers, links) is
// told in docs/saving.md; the contract of each call is below.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "files/FileWriter.h"

namespace tilora {

// How long a save that has to write in place waits for another program's
// lock on the file before it gives up.
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

// How one save goes about it; the defaults are the window's.
struct TReplaceOptions {
    TSaveSystemCalls Calls = {};
    std::chrono::milliseconds LockWait = kDefaultLockWait;
    // Where the save's notes for the user go, a line each (a safety copy an
    // interrupted save left); empty: standard error.
    std::function<void(const std::string&)> Note = {};
};

// Puts the bytes `produce` hands to its writer in the place of the file
// `name` (created if missing; a symbolic link, dangling or not, is written
// through, but not one the kernel's protection of shared sticky folders
// would refuse). Throws EError "Cannot create file <name>" before anything
// is written when the target cannot be written (read-only by its permission
// bits, whoever saves; a folder; a name too long for its file system; a
// folder that does not exist; locked by another program for longer than
// `LockWait` when it has to be written in place), and "Stream write error"
// when writing stops short (a full disk, a file-size limit); either way the
// old file keeps its content, and the reason gives the path of the file
// that failed and the system's error text. Only if even putting the old
// content back fails does the reason name the file that holds the old
// content.
//
// The temporaries a save makes are removed on every way out, also when
// SIGINT, SIGTERM or SIGHUP ends the program during the save (where those
// signals have their default action; during an overwrite in place they wait
// for it to end, whichever thread they reach). Those left by a program that
// was killed outright are removed by the next save into the same folder,
// except a safety copy of the old content: that is left, and the next save
// of the same file tells of it (see InterruptedSaveNotes).
void ReplaceFile(const std::string& name, const std::function<void(TFileWriter&)>& produce,
                 const TReplaceOptions& options = {});

// A line for each safety copy that a save of `name` killed during its
// overwrite in place left behind (beside the file, or in $TMPDIR or /tmp)
// and that no live save holds: where it is and what it holds. Empty when
// there are none, or none this user may look into.
std::vector<std::string> InterruptedSaveNotes(const std::string& name);

}  // namespace tilora
