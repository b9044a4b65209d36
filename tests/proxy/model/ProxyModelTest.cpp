/*
 * Checks that FormatTraffic lays a value's digits into a fixed pattern of blank-separated groups,
 * padding unused leading places with blanks, for zero, very large and negative values.
 */
#include "proxy/model/ProxyModel.h"

#include <gtest/gtest.h>

using zelto::proxy::FormatTraffic;

TEST(FormatTraffic, LaysDigitsIntoThePattern)
{
    struct Case
    {
        int64_t value;
        const char *text;
    };
    const Case cases[] = {
        {0, "    "},
        {999, "    999"},
        {1000, "   1 000"},
        {1234567, "  1 234 567"},
        {999999999999999, "999 999 999 999 999"},
        {12345678901234567, "12345 678 901 234 567"},
        {-1234, "-   1 234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTraffic(c.value), c.text) << c.value;
}
