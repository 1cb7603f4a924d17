#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "files/ErrorText.h"

namespace tilora {
namespace {

TEST(ErrorBoxText, AddsAFullStopAfterACharacterAboveTheDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"Division by zero", "Division by zero."},
        {"Cannot create file /tmp/x/dog.bmp", "Cannot create file /tmp/x/dog.bmp."},
        {"Stream write error", "Stream write error."},
        {"ends with a dot.", "ends with a dot."},
        {"ends with a dash-", "ends with a dash-"},  // '-' is below '.'
        {"wow!", "wow!"},
        {"dir/", "dir/."},  // '/' is above '.'
        {"7", "7."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},  // a byte above 0x7F
        {"", ""},
    };
    for (const auto& [message, text] : cases) EXPECT_EQ(ErrorBoxText(message), text) << message;
}

}  // namespace
}  // namespace tilora
