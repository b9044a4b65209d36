/*
 * Tests AdmitClient, ApplyWebPolicy and CountTraffic against a ProxyLists whose Users and Policy
 * vectors the tests fill directly. Admission is checked for the decision, the deciding user and
 * the refusal lines. Here, addresses match by exact text, and an empty list admits any client. The
 * web policy is checked for which entry decides a request line. Traffic counting is checked for
 * which directions a user's traffic type counts, and for when the limit is crossed.
 */
#include "proxy/engine/AdmissionUnit.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelto::proxy;

namespace {

// Name is built from ip before ip is moved into the user; the other order would leave Name without
// the address.
UserPtr MakeUser(std::string ip, int64_t max, int64_t cur, bool enabled,
                 int32_t type = UploadDownload)
{
    auto user = std::make_shared<ProxyUser>();
    user->Name = "user " + ip;
    user->IP = std::move(ip);
    user->MaxTraffic = max;
    user->CurrentTraffic = cur;
    user->Enabled = enabled;
    user->TrafficType = type;
    return user;
}

struct AdmissionCase
{
    int64_t max;
    int64_t cur;
    bool enabled;
    bool admitted;
    std::vector<std::string> lines;
};

class AdmissionTable : public ::testing::TestWithParam<AdmissionCase>
{
};

TEST_P(AdmissionTable, DecidesAndListsDueLines)
{
    const AdmissionCase &c = GetParam();
    ProxyLists lists;
    lists.Users.push_back(MakeUser("10.0.0.1", 0, 0, true));
    lists.Users.push_back(MakeUser("127.0.0.1", c.max, c.cur, c.enabled));
    const Admission admission = AdmitClient(lists, "127.0.0.1");
    EXPECT_EQ(admission.Admitted, c.admitted);
    EXPECT_EQ(admission.Lines, c.lines);
    EXPECT_EQ(admission.User, lists.Users[1]);
}

const std::string Deny = "Access deny";
const std::string Disabled = "Account disabled. ";
const std::string Limit = "You exceed traffic limit. ";

// The row at the limit (100 used of 100) is refused with only the deny line. The limit line
// appears only once the counter is above the limit, as in 100, 101. Limits of 0 and -1 read as in
// the other admission table.
INSTANTIATE_TEST_SUITE_P(Rows, AdmissionTable,
                         ::testing::Values(AdmissionCase{0, 123456789, true, true, {}},
                                           AdmissionCase{0, 5, false, false, {Disabled, Deny}},
                                           AdmissionCase{100, 99, true, true, {}},
                                           AdmissionCase{100, 99, false, false, {Disabled, Deny}},
                                           AdmissionCase{100, 100, true, false, {Deny}},
                                           AdmissionCase{100, 100, false, false, {Disabled, Deny}},
                                           AdmissionCase{100, 101, true, false, {Limit, Deny}},
                                           AdmissionCase{
                                               100, 101, false, false, {Limit, Disabled, Deny}},
                                           AdmissionCase{-1, 0, true, false, {Deny}},
                                           AdmissionCase{-1, 7, false, false, {Disabled, Deny}}));

// With no rows, any client is admitted, a private address included, and there is no user to charge
// and no line to send.
TEST(Admission, EmptyListLetsEveryClientThroughWithoutUser)
{
    ProxyLists lists;
    const Admission admission = AdmitClient(lists, "192.168.1.5");
    EXPECT_TRUE(admission.Admitted);
    EXPECT_EQ(admission.User, nullptr);
    EXPECT_TRUE(admission.Lines.empty());
}

TEST(Admission, AddressTextMustMatchExactly)
{
    ProxyLists lists;
    lists.Users.push_back(MakeUser("127.000.0.1", 0, 0, true));
    lists.Users.push_back(MakeUser("127.0.0.1 ", 0, 0, true));
    lists.Users.push_back(MakeUser(" 127.0.0.1", 0, 0, true));
    const Admission admission = AdmitClient(lists, "127.0.0.1");
    EXPECT_FALSE(admission.Admitted);
    EXPECT_EQ(admission.User, nullptr);
    EXPECT_EQ(admission.Lines, std::vector<std::string>{Deny});
}

// A disabled first row with the same address refuses the client, even though an enabled row
// follows it.
TEST(Admission, FirstOfTwoUsersWithOneAddressDecides)
{
    ProxyLists lists;
    lists.Users.push_back(MakeUser("127.0.0.1", 0, 0, false));
    lists.Users.push_back(MakeUser("127.0.0.1", 0, 0, true));
    const Admission admission = AdmitClient(lists, "127.0.0.1");
    EXPECT_FALSE(admission.Admitted);
    EXPECT_EQ(admission.User, lists.Users[0]);
}

struct PolicyCase
{
    const char *name;
    std::vector<std::pair<std::string, int32_t>> entries;
    std::string url;
    PolicyDecision decision;
};

class PolicyTable : public ::testing::TestWithParam<PolicyCase>
{
};

// Entries are added in table order because the first match decides. The Action caption is filled
// with unrelated text to show that only ActionIndex chooses the outcome.
TEST_P(PolicyTable, FirstKnownMatchDecides)
{
    ProxyLists lists;
    for (const auto &[fragment, action] : GetParam().entries) {
        auto entry = std::make_shared<PolicyEntry>();
        entry->URL = fragment;
        entry->Action = "caption is never read";
        entry->ActionIndex = action;
        lists.Policy.push_back(entry);
    }
    EXPECT_EQ(ApplyWebPolicy(lists, GetParam().url), GetParam().decision);
}

// A fragment matches as a case-sensitive substring of the whole request text, protocol version
// included, and an empty fragment never matches. Entries are tried in order. Indexes 7, -1 and 2
// are passed over, and with no match the request passes. Example: in UnknownActionPassedOver, 7 is
// skipped and the DropRequest entry decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyTable,
    ::testing::Values(
        PolicyCase{"NoEntries", {}, "http://a/ HTTP/1.1", PolicyDecision::Pass},
        PolicyCase{
            "Drop", {{"bad", DropRequest}}, "http://bad.org/ HTTP/1.1", PolicyDecision::Drop},
        PolicyCase{
            "NotFound", {{"bad", Error404}}, "http://bad.org/ HTTP/1.1", PolicyDecision::NotFound},
        PolicyCase{
            "CaseSensitive", {{"BAD", Error404}}, "http://bad.org/ HTTP/1.1", PolicyDecision::Pass},
        PolicyCase{"EmptyFragmentNeverMatches",
                   {{"", Error404}},
                   "http://a/ HTTP/1.1",
                   PolicyDecision::Pass},
        PolicyCase{"ProtocolVersionMatchesAll",
                   {{"HTTP/1.0", DropRequest}},
                   "http://a/ HTTP/1.0",
                   PolicyDecision::Drop},
        PolicyCase{"FirstInOrderDecides",
                   {{"a", Error404}, {"a", DropRequest}},
                   "http://a/",
                   PolicyDecision::NotFound},
        PolicyCase{"UnknownActionPassedOver",
                   {{"a", 7}, {"a", DropRequest}},
                   "http://a/",
                   PolicyDecision::Drop},
        PolicyCase{"OnlyUnknownActions", {{"a", -1}, {"a", 2}}, "http://a/", PolicyDecision::Pass},
        PolicyCase{"RawTextMatches",
                   {{"a\x01"
                     "b",
                     Error404}},
                   "/a\x01"
                   "b HTTP/1.1",
                   PolicyDecision::NotFound}),
    [](const ::testing::TestParamInfo<PolicyCase> &info) { return std::string(info.param.name); });

struct CountCase
{
    int32_t type;
    TrafficDirection direction;
    bool counted;
};

class CountTable : public ::testing::TestWithParam<CountCase>
{
};

// The counter starts at 10, so a counted chunk of 1025 gives 1035. The limit of 0 means
// LimitExceeded stays false.
TEST_P(CountTable, CountsDirectionsTheTypeNames)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, 10, true, GetParam().type);
    const CountResult result = CountTraffic(lists, user, GetParam().direction, 1025);
    EXPECT_EQ(result.Counted, GetParam().counted);
    EXPECT_EQ(user->CurrentTraffic, GetParam().counted ? 1035 : 10);
    EXPECT_FALSE(result.LimitExceeded);
}

// Types 0 and 4 count no direction at all.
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
    // With 100 used of a 100 limit, the user is at the limit but not over it. Only download chunks
    // count for this type.
    UserPtr user = MakeUser("127.0.0.1", 100, 100, true, Download);
    // At the limit: not over it yet.
    EXPECT_FALSE(CountTraffic(lists, user, TrafficDirection::Upload, 50).LimitExceeded);
    // The download chunk takes the counter to 101, above 100, so it is counted and reports the
    // limit crossed.
    const CountResult crossing = CountTraffic(lists, user, TrafficDirection::Download, 1);
    EXPECT_TRUE(crossing.Counted);
    EXPECT_TRUE(crossing.LimitExceeded);
    // An upload chunk of a Download user is not counted but still ends the relay.
    const CountResult upload = CountTraffic(lists, user, TrafficDirection::Upload, 10);
    EXPECT_FALSE(upload.Counted);
    EXPECT_TRUE(upload.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, 101);
}

TEST(CountTraffic, ZeroLimitNeverCutsAndNoUserCountsNothing)
{
    ProxyLists lists;
    // Adding 1025 to max minus 5 stops at the int64 maximum instead of wrapping, and the 0 limit
    // never reports exceeded.
    UserPtr user = MakeUser("127.0.0.1", 0, std::numeric_limits<int64_t>::max() - 5, true);
    const CountResult result = CountTraffic(lists, user, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(result.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, std::numeric_limits<int64_t>::max());
    // With no user, nothing is counted and no limit can be exceeded.
    const CountResult none = CountTraffic(lists, nullptr, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(none.Counted);
    EXPECT_FALSE(none.LimitExceeded);
}

} // namespace
