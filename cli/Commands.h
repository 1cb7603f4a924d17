#pragma once
// tilora-cli's commands. A command is one row of the table: its name, its
// synopsis for the usage, what it takes (the checks before it runs come
// from that), and the function that runs it once its command line has
// been checked. Each command's function lives in a file of its own.
#include <span>
#include <string>
#include <string_view>

#include "cli/Arguments.h"

namespace tilora::cli {

struct TCommand {
    std::string_view Name;
    std::string_view Synopsis;  // after "tilora-cli NAME "
    unsigned Takes;             // TTakes
    int (*Run)(const TInvocation&);
};

std::span<const TCommand> Commands();
const TCommand* FindCommand(std::string_view name);

// Checks the command line against its command's row and runs it; returns
// its exit status. Throws TUsageError, and what the command throws.
int Run(const TArguments& args);

// The whole help text: the usage lines, the options and the rules.
std::string HelpText();

// The commands (InfoCommand.cpp, PictureCommands.cpp, SolveCommand.cpp).
int RunInfo(const TInvocation& call);
int RunConvert(const TInvocation& call);
int RunMix(const TInvocation& call);
int RunUnmix(const TInvocation& call);
int RunEdit(const TInvocation& call);
int RunSolve(const TInvocation& call);

}  // namespace tilora::cli
