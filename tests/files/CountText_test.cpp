#include "files/CountText.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

struct CountCase {
    const char* text;
    int32_t count;
};

TEST(ReadCount, FollowsTheWholeNumberRuleThenClamps) {
    const CountCase cases[] = {
        {"", 2},           {"1.5", 2},        {"0", 2},          {"-5", 2},
        {"100", 99},       {"99", 99},        {"2", 2},          {"+7", 7},
        {"007", 7},        {"$1F", 31},       {"$1f", 31},       {"$a", 10},
        {"   12", 12},     {"12 ", 2},        {" +", 2},         {"+", 2},
        {"$", 2},          {"$G", 2},         {"-$5", 2},        {"+$5", 2},
        {"1e1", 2},        {"abc", 2},        {"\t5", 2},        {"5x", 2},
        {"2147483647", 99}, {"2147483648", 2}, {"-2147483648", 2}, {"99999999999999999999", 2},
        {"0000000000000000000042", 42},       {"$0000000000000000000A", 10},
        {"$100000000", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadCount(c.text), c.count) << '"' << c.text << '"';
}

} // namespace
} // namespace tilora
