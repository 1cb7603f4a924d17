#pragma once
// What every command shares: opening its input, saving its output, and
// telling the user what failed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Arguments.h"
#include "picture/Bitmap.h"
#include "picture/RowSource.h"
#include "tiles/TileGrid.h"

namespace tilora::cli {

// A step that failed: the window's message, exactly, and on the line after
// it the file it concerns and why, when that is known.
struct TFailure {
    std::string Message;
    std::string Where;
    std::string Reason;
};

void PrintFailure(const TFailure& failure);

// A file's name as the user reads it: "standard input" or "standard output"
// for "-".
std::string DisplayName(const std::string& name, bool output = false);

// Opens `name` ("-": standard input) as the window opens a file, and a
// .png file too; throws TFailure when it cannot, and prints what a file
// cut short lost. The type standard input turned out to be goes to `type`.
TBitmap Open(const std::string& name, const TInvocation& call, TPictureType* type = nullptr);

// Standard input's bytes, read on first use and kept, so that a JPEG the
// block path turns down can still be decoded; throws TFailure as Open.
const std::vector<uint8_t>& StandardInput();

// Runs `save` (a save to the command's OUT) and turns what it throws into
// the TFailure a save gives.
void SaveWith(const TInvocation& call, const std::function<void()>& save);

// Writes `rows` to the command's OUT, row by row, so that no result need
// exist whole in memory beside the picture it came from; throws TFailure.
void Save(const TRowSource& rows, const TInvocation& call);

// The command's grid on `picture`.
TTileGrid GridFor(const TBitmap& picture, const TInvocation& call);

// Flushes standard output, keeping the reason of a write that fails.
void FlushStandardOutput();
// Writes `text` to standard output, keeping the reason of a write that
// fails, as the flush does (text longer than stdio's buffer is written
// before any flush).
void WriteStandardOutput(std::string_view text);

// Writes `text` to standard output, keeping the reason of a write that
// fails: text longer than stdio's buffer goes out at once, and the error of
// that write would otherwise be lost by the time Flushed looks.
void WriteStandardOutput(std::string_view text);

// What went to standard output must have arrived: a write that failed (a
// full disk, say) turns `status` into 1, said as a save to it says it.
int Flushed(int status);

}  // namespace tilora::cli
