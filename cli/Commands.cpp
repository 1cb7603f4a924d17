#include "cli/Commands.h"

#include <cstdio>

namespace tilora::cli {

namespace {

constexpr TCommand kCommands[] = {
    {"info", "[--json] FILE...", kManyInputs | kJson, RunInfo},
    {"convert", "IN OUT [--quality Q | --png-level L]", kOutput, RunConvert},
    {"mix", "IN OUT --rows R --cols C [--seed N] [--lossless]", kOutput | kGrid | kSeed | kBlocks, RunMix},
    {"unmix", "IN OUT --rows R --cols C --seed N [--lossless]", kOutput | kGrid | kSeed | kSeedNeeded | kBlocks,
     RunUnmix},
    {"edit", "IN OUT --rows R --cols C [--lossless] OP...", kOutput | kGrid | kOperations | kBlocks, RunEdit},
    // Its options would not fit one line: --turns, --flips, --report and
    // --marked say "solve:" in their help.
    {"solve", "IN OUT [--rows R] [--cols C] [SOLVE-OPTION...]", kOutput | kGrid | kGridFound | kOrientations | kReports,
     RunSolve},
};

}  // namespace

std::span<const TCommand> Commands() { return kCommands; }

const TCommand* FindCommand(std::string_view name) {
    for (const TCommand& command : kCommands)
        if (command.Name == name) return &command;
    return nullptr;
}

int Run(const TArguments& args) {
    if (args.Command.empty()) throw TUsageError{"no command given"};
    const TCommand* command = FindCommand(args.Command);
    if (!command) throw TUsageError{"unknown command " + args.Command};
    const TInvocation call = Check(command->Name, command->Takes, args);
    for (const std::string& note : call.Notes) std::fprintf(stderr, "%s\n", note.c_str());
    return command->Run(call);
}

}  // namespace tilora::cli
