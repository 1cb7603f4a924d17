// tilora-cli: the window's open, mix, edit and save logic without a window,
// for batch work. Every step goes through the same core as the window, so a
// file written here is the file the window would write.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "files/ErrorText.h"
#include "picture/Error.h"

#ifndef TILORA_VERSION
#define TILORA_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace tilora;
    using namespace tilora::cli;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            WriteStandardOutput(HelpText());
            return Flushed(0);
        }
        if (arg == "--version") {
            std::puts("tilora-cli " TILORA_VERSION);
            return Flushed(0);
        }
    }
    try {
        return Flushed(Run(ParseArguments(argc, argv)));
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "tilora-cli: %s\nTry 'tilora-cli --help'.\n", e.What.c_str());
        return 2;
    } catch (const TFailure& failure) {
        PrintFailure(failure);
        return 1;
    } catch (const EError& e) {
        PrintFailure({ErrorBoxText(e.what()), {}, e.Reason()});
        return 1;
    } catch (const std::bad_alloc&) {
        PrintFailure({"Out of memory.", {}, {}});
        return 1;
    } catch (const std::exception& e) {
        PrintFailure({ErrorBoxText(e.what()), {}, "internal error"});
        return 1;
    }
}
