#include "proxy/model/ProxyLists.h"

#include "tests/proxy/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelto::proxy;
using modeltest::MakeUser;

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

struct CountCase
{
    int32_t type;
    TrafficDirection direction;
    bool counted;
};

class CountTable : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(CountTable, CountsDirectionsTheTypeNames)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, 10, true, GetParam().type);
    const CountResult result = lists.CountTraffic(user, GetParam().direction, 1025);
    EXPECT_EQ(result.Counted, GetParam().counted);
    EXPECT_EQ(user->CurrentTraffic, GetParam().counted ? 1035 : 10);
    EXPECT_FALSE(result.LimitExceeded);
}

INSTANTIATE_TEST_SUITE_P(
    Types, CountTable,
    ::testing::Values(CountCase{Download, TrafficDirection::Download, true},
                      CountCase{Download, TrafficDirection::Upload, false},
                      CountCase{Upload, TrafficDirection::Upload, true},
                      CountCase{Upload, TrafficDirection::Download, false},
                      CountCase{UploadDownload, TrafficDirection::Upload, true},
                      CountCase{UploadDownload, TrafficDirection::Download, true},
                      CountCase{0, TrafficDirection::Download, false},
                      CountCase{4, TrafficDirection::Upload, false}));

TEST(CountTraffic, LimitIsTestedWhetherOrNotTheChunkCounts)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 100, 100, true, Download);
    // At the limit: not over it yet.
    EXPECT_FALSE(lists.CountTraffic(user, TrafficDirection::Upload, 50).LimitExceeded);
    const CountResult crossing = lists.CountTraffic(user, TrafficDirection::Download, 1);
    EXPECT_TRUE(crossing.Counted);
    EXPECT_TRUE(crossing.LimitExceeded);
    // An upload chunk of a Download user is not counted but still ends the relay.
    const CountResult upload = lists.CountTraffic(user, TrafficDirection::Upload, 10);
    EXPECT_FALSE(upload.Counted);
    EXPECT_TRUE(upload.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, 101);
}

TEST(CountTraffic, ZeroLimitNeverCutsAndNoUserCountsNothing)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, std::numeric_limits<int64_t>::max() - 5, true);
    const CountResult result = lists.CountTraffic(user, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(result.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, std::numeric_limits<int64_t>::max());
    const CountResult none = lists.CountTraffic(nullptr, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(none.Counted);
    EXPECT_FALSE(none.LimitExceeded);
}
