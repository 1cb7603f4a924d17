#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <unistd.h>

#include "files/ErrorText.h"
#include "files/PictureStreams.h"
#include "picture/Error.h"
#include "picture/Warnings.h"

namespace tilora::cli {

namespace {

// Why a write to standard output first failed (an errno), or 0. Standard
// output is one for the process, and so is what became of it.
int standardOutputError = 0;

}  // namespace

void PrintFailure(const TFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.Message.c_str());
    if (failure.Reason.empty()) return;
    if (failure.Where.empty()) std::fprintf(stderr, "  %s\n", failure.Reason.c_str());
    else std::fprintf(stderr, "  %s: %s\n", failure.Where.c_str(), failure.Reason.c_str());
}

std::string DisplayName(const std::string& name, bool output) {
    if (name != kStandardStream) return name;
    return output ? "standard output" : "standard input";
}

const std::vector<uint8_t>& StandardInput() {
    static std::optional<std::vector<uint8_t>> bytes;
    if (!bytes) {
        std::vector<uint8_t> read;
        if (auto failure = ReadPictureStream(STDIN_FILENO, read))
            throw TFailure{failure->Message, DisplayName(std::string(kStandardStream)), failure->Reason};
        bytes = std::move(read);
    }
    return *bytes;
}

TBitmap Open(const std::string& name, const TInvocation& call, TPictureType* type) {
    TBitmap picture;
    TWarnings warnings;
    const std::optional<TFileFailure> failure =
        name == kStandardStream
            ? OpenPictureBytes(StandardInput(), call.DisplayDepth, picture, {}, &warnings, type)
            : OpenPictureFile(name, call.DisplayDepth, picture, {}, &warnings, TPictureNames::WithPng);
    // The open command's box shows its message as it stands.
    if (failure) throw TFailure{failure->Message, DisplayName(name), failure->Reason};
    // A file cut short opens as the window opens it, but is not taken
    // without a word.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "warning: %s: %s\n", DisplayName(name).c_str(), warning.c_str());
    return picture;
}

void Save(const TRowSource& rows, const TInvocation& call) {
    SaveWith(call, [&] {
        if (call.Out == kStandardStream)
            SavePictureStream(rows, STDOUT_FILENO, call.OutType, call.Quality, call.PngLevel);
        else SavePictureRows(rows, call.Out, call.OutType, {.JpegQuality = call.Quality, .PngLevel = call.PngLevel});
    });
}

void SaveWith(const TInvocation& call, const std::function<void()>& save) {
    try {
        save();
    } catch (const EError& e) {
        // A named file's save says itself which path failed (the target, or
        // the new file beside it); standard output has no path to say.
        const bool named = call.Out != kStandardStream;
        throw TFailure{ErrorBoxText(e.what()), named ? std::string() : DisplayName(call.Out, true), e.Reason()};
    }
}

TTileGrid GridFor(const TBitmap& picture, const TInvocation& call) {
    TTileGrid grid;
    grid.Control = picture.Empty() ? kEmptyControlSize : picture.Size();
    grid.Rows = call.Rows;
    grid.Cols = call.Cols;
    return grid;
}

void FlushStandardOutput() {
    if (std::fflush(stdout) != 0 && standardOutputError == 0) standardOutputError = errno;
}

void WriteStandardOutput(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && standardOutputError == 0)
        standardOutputError = errno;
}

int Flushed(int status) {
    FlushStandardOutput();
    if (!std::ferror(stdout)) return status;
    // A write stdio made on its own, its buffer full, keeps no reason.
    const std::string reason =
        standardOutputError ? std::strerror(standardOutputError) : "not all of the output could be written";
    PrintFailure({ErrorBoxText(kStreamWriteError), DisplayName(std::string(kStandardStream), true), reason});
    return 1;
}

}  // namespace tilora::cli
