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
        {"", 2},
        {"1.5", 2},
        {"0", 2},
        {"-5", 2},
        {"100", 99},
        {"99", 99},
        {"2", 2},
        {"+7", 7},
        {"007", 7},
        {"$1F", 31},
        {"$1f", 31},
        {"$a", 10},
        {"   12", 12},
        {"12 ", 2},
        {" +", 2},
        {"+", 2},
        {"$", 2},
        {"$G", 2},
        {"-$5", 2},
        {"+$5", 2},
        {"1e1", 2},
        {"abc", 2},
        {"\t5", 2},
        {"5x", 2},
        {"2147483647", 99},
        {"2147483648", 2},
        {"-2147483648", 2},
        {"99999999999999999999", 2},
        {"0000000000000000000042", 42},
        {"$0000000000000000000A", 10},
        {"$100000000", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadCount(c.text), c.count) << '"' << c.text << '"';
}

TEST(TryReadInt32, TellsWholeNumbersFromOtherTextAndGivesTheirValue) {
    struct Case {
        const char* text;
        bool whole;
        int32_t value;
    };
    const Case cases[] = {
        {" -2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-0", true, 0},
        {"$7fffffff", true, INT32_MAX},
        // Hex text is a 32-bit pattern, as the run-time library reads it.
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"", false, 0},
        {"12 ", false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(TryReadInt32(c.text, value), c.whole) << c.text;
        EXPECT_EQ(value, c.whole ? c.value : 12345) << c.text;
    }
}

}  // namespace
}  // namespace tilora
