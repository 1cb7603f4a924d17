// The help text and the manual page tell of the same commands and options:
// both are checked against the tables the command line is read with.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace tilora::cli {
namespace {

// roff writes a minus sign as "\-".
std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string ManualPage() {
    std::ifstream file(TILORA_SOURCE_DIR "/data/man/tilora-cli.1");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Help, TellsOfEveryCommandAndOption) {
    const std::string help = HelpText();
    for (const TCommand& command : Commands()) {
        const std::string usage =
            "tilora-cli " + std::string(command.Name) + " " + std::string(command.Synopsis) + "\n";
        EXPECT_NE(help.find(usage), std::string::npos) << usage;
    }
    for (const TOption& option : Options()) {
        EXPECT_NE(help.find("  " + std::string(option.Short.empty() ? option.Name : option.Short)), std::string::npos)
            << option.Name;
        EXPECT_FALSE(option.Help.empty()) << option.Name;
    }
    // Wrapped for a terminal of 80 columns.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(Help, TheManualPageTellsOfTheSameCommandsAndOptions) {
    const std::string page = ManualPage();
    ASSERT_FALSE(page.empty()) << "data/man/tilora-cli.1 could not be read";
    for (const TCommand& command : Commands())
        EXPECT_NE(page.find(".B tilora\\-cli " + std::string(command.Name) + "\n"), std::string::npos)
            << "no synopsis line for " << command.Name;

    std::set<std::string> known;
    for (const TOption& option : Options()) {
        known.insert(std::string(option.Name));
        EXPECT_NE(page.find(Roff(option.Name)), std::string::npos) << option.Name << " is not in the manual page";
        if (!option.Short.empty()) {
            EXPECT_NE(page.find(Roff(option.Short)), std::string::npos) << option.Short << " is not in the manual page";
        }
    }
    // And no option the program does not know.
    const std::regex named(R"(\\-\\-([a-z][a-z]*(\\-[a-z]+)*))");
    for (std::sregex_iterator it(page.begin(), page.end(), named), end; it != end; ++it) {
        std::string name = "--" + (*it)[1].str();
        for (size_t at; (at = name.find("\\-")) != std::string::npos;) name.replace(at, 2, "-");
        EXPECT_TRUE(known.contains(name)) << name << " is in the manual page but not an option";
    }
}

// The manual once said convert wrote the picture "unchanged"; a JPEG is
// encoded anew, at 90 unless told (CliTest.ConvertOfAJpegToAJpegEncodesItAgain
// checks that the program does so).
TEST(Help, TheManualPageSaysWhatConvertDoesToAJpeg) {
    const std::string page = ManualPage();
    const size_t start = page.find(".TP\n.B convert\n");
    ASSERT_NE(start, std::string::npos);
    const std::string entry = page.substr(start, page.find(".TP", start + 3) - start);
    EXPECT_EQ(entry.find("unchanged"), std::string::npos) << entry;
    EXPECT_NE(entry.find("encoded anew"), std::string::npos) << entry;
    EXPECT_NE(entry.find("(90 when not given)"), std::string::npos) << entry;
    EXPECT_NE(HelpText().find("a JPEG is encoded anew at --quality (90)"), std::string::npos);
}

}  // namespace
}  // namespace tilora::cli
