/*
 * Tests the admission decision that AdmitClient makes from a ProxyLists and a client address. Each
 * case fills a fresh list with users made by MakeUser, calls AdmitClient, and checks three
 * results: whether the client is admitted, which user row decided, and the lines sent with a
 * refusal. The tables cover limits and the enabled flag, and which local ranges pass while the
 * list is empty. Other tests cover addresses that match as addresses, so that the most specific
 * range wins, and fields loaded from a settings file that hold no number.
 */
#include "proxy/engine/Admission.h"

#include "proxy/model/SettingsFile.h"
#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

using namespace zelto::proxy;
using modeltest::MakeUser;

namespace {

// The first three fields set the second user's limit, its counter and its enabled flag. The last
// two give the expected decision and refusal lines.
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

// A decoy user comes first: enabled, unlimited and at another address. A match must therefore come
// from the address alone, and the reported User must be the second row, not the first matching
// condition.
TEST_P(AdmissionTable, DecidesAndListsDueLines)
{
    const AdmissionCase &c = GetParam();
    ProxyLists lists;
    lists.AddUser(MakeUser("10.0.0.1", 0, 0, true));
    lists.AddUser(MakeUser("127.0.0.1", c.max, c.cur, c.enabled));
    const Admission admission = AdmitClient(lists, "127.0.0.1");
    EXPECT_EQ(admission.Admitted, c.admitted);
    EXPECT_EQ(admission.Lines, c.lines);
    EXPECT_EQ(admission.User, lists.Users()[1]);
}

// The refusal lines as the client receives them. The two reasons end with a blank so that they
// read as sentences when joined.
const std::string Deny = "Access deny";
const std::string Disabled = "Account disabled. ";
const std::string Limit = "You exceed traffic limit. ";

// Reading the rows: a limit of 0 never refuses, even with 123456789 used, and a limit of -1
// refuses with only the deny line. A reason line is added when the counter reaches the limit and
// when the account is disabled, in that order, and the deny line always comes last. Example: 100,
// 100, disabled gives Limit, Disabled, Deny.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdmissionTable,
    ::testing::Values(AdmissionCase{0, 123456789, true, true, {}},
                      AdmissionCase{0, 5, false, false, {Disabled, Deny}},
                      AdmissionCase{100, 99, true, true, {}},
                      AdmissionCase{100, 99, false, false, {Disabled, Deny}},
                      // At the limit the limit is the reason.
                      AdmissionCase{100, 100, true, false, {Limit, Deny}},
                      AdmissionCase{100, 100, false, false, {Limit, Disabled, Deny}},
                      AdmissionCase{100, 101, true, false, {Limit, Deny}},
                      AdmissionCase{100, 101, false, false, {Limit, Disabled, Deny}},
                      AdmissionCase{-1, 0, true, false, {Deny}},
                      AdmissionCase{-1, 7, false, false, {Disabled, Deny}}));

struct EmptyListCase
{
    const char *ip;
    bool admitted;
};

class EmptyListTable : public ::testing::TestWithParam<EmptyListCase>
{
};

// While the list is empty the proxy relays for the local networks only.
TEST_P(EmptyListTable, AdmitsLocalNetworksOnly)
{
    // An empty list has no rows, so admission can only come from the address range, and User stays
    // null in every case.
    ProxyLists lists;
    const Admission admission = AdmitClient(lists, GetParam().ip);
    EXPECT_EQ(admission.Admitted, GetParam().admitted);
    // Checking IsLocalNetworkAddress against the same expectation keeps the admission rule and the
    // range test from drifting apart.
    EXPECT_EQ(IsLocalNetworkAddress(GetParam().ip), GetParam().admitted);
    EXPECT_EQ(admission.User, nullptr);
    EXPECT_EQ(admission.Lines,
              GetParam().admitted ? std::vector<std::string>{} : std::vector<std::string>{Deny});
}

// The IPv4 ranges tested are 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16 and 100.64/10. On the
// IPv6 side, ::1 passes, and so does everything from fe80:: through febf:, which is fe80::/10, and
// fc00::/7. A v4-mapped address is judged by the IPv4 address inside it.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EmptyListTable,
    ::testing::Values(
        // Each range from its first to its last address, and its neighbours.
        EmptyListCase{"127.0.0.0", true}, EmptyListCase{"127.255.255.255", true},
        EmptyListCase{"126.255.255.255", false}, EmptyListCase{"128.0.0.0", false},
        EmptyListCase{"10.0.0.0", true}, EmptyListCase{"10.255.255.255", true},
        EmptyListCase{"9.255.255.255", false}, EmptyListCase{"11.0.0.0", false},
        EmptyListCase{"172.16.0.0", true}, EmptyListCase{"172.31.255.255", true},
        EmptyListCase{"172.15.255.255", false}, EmptyListCase{"172.32.0.0", false},
        EmptyListCase{"192.168.0.0", true}, EmptyListCase{"192.168.255.255", true},
        EmptyListCase{"192.167.255.255", false}, EmptyListCase{"192.169.0.0", false},
        EmptyListCase{"169.254.0.0", true}, EmptyListCase{"169.254.255.255", true},
        EmptyListCase{"169.253.255.255", false}, EmptyListCase{"169.255.0.0", false},
        EmptyListCase{"100.64.0.0", true}, EmptyListCase{"100.127.255.255", true},
        EmptyListCase{"100.63.255.255", false}, EmptyListCase{"100.128.0.0", false},
        // Public and special addresses, and texts that are no address.
        EmptyListCase{"8.8.8.8", false}, EmptyListCase{"203.0.113.7", false},
        EmptyListCase{"0.0.0.0", false}, EmptyListCase{"255.255.255.255", false},
        EmptyListCase{"", false}, EmptyListCase{"localhost", false}, EmptyListCase{"::1", true},
        EmptyListCase{"::2", false}, EmptyListCase{"fe80::1", true},
        EmptyListCase{"febf:ffff::1", true}, EmptyListCase{"fec0::1", false},
        EmptyListCase{"fc00::1", true}, EmptyListCase{"fdff:1:2::3", true},
        EmptyListCase{"fbff::1", false}, EmptyListCase{"2001:db8::1", false},
        EmptyListCase{"::ffff:192.168.1.1", true}, EmptyListCase{"::ffff:8.8.8.8", false}),
    [](const ::testing::TestParamInfo<EmptyListCase> &info) {
        std::string name = info.param.ip[0] ? info.param.ip : "empty";
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Listing a user admits that user even from a public address that would be refused while the list
// is empty.
TEST(Admission, ListedUserIsAdmittedFromAnyAddress)
{
    ProxyLists lists;
    lists.AddUser(MakeUser("8.8.8.8", 0, 0, true));
    const Admission admission = AdmitClient(lists, "8.8.8.8");
    EXPECT_TRUE(admission.Admitted);
    EXPECT_EQ(admission.User, lists.Users()[0]);
    // Once the list has users, a local address needs its own row too.
    EXPECT_FALSE(AdmitClient(lists, "127.0.0.1").Admitted);
}

// A user's address or range holds the client when they are the same
// addresses, however either is spelled; text that is no address (leading
// zeros, which some tools read as octal, or a name) holds no one.
TEST(Admission, AddressesCompareAsAddressesAndTheMostSpecificRangeWins)
{
    // One row per scenario. The users go in list order because order breaks ties between equal
    // ranges.
    struct Case
    {
        std::vector<const char *> users; // in list order
        const char *client;
        int user; // index of the user admitted, -1: refused
    } cases[] = {
        {{"127.000.0.1", "localhost", "127.0.0.1/33"}, "127.0.0.1", -1},
        {{" 127.0.0.1", "127.0.0.1 "}, "127.0.0.1", -1}, // blanks: not an address
        {{"2001:0db8:0:0::1"}, "2001:db8::1", 0},
        {{"2001:DB8::1"}, "2001:db8::1", 0},
        {{"2001:db8::1"}, "2001:db8::2", -1},
        {{"::ffff:10.0.0.7"}, "10.0.0.7", 0}, // v4-mapped is IPv4
        {{"10.0.0.7"}, "::ffff:10.0.0.7", 0}, // from either side
        {{"10.0.0.0/8"}, "::ffff:10.1.2.3", 0},
        {{"192.168.1.0/24"}, "192.168.1.77", 0}, // a whole department
        {{"192.168.1.0/24"}, "192.168.2.1", -1},
        {{"192.168.1.5/24"}, "192.168.1.5", -1}, // not a range's start: no match
        {{"10.0.0.0/8", "10.1.0.0/16", "10.1.2.3"}, "10.1.2.3", 2},
        {{"10.1.2.3", "10.1.0.0/16", "10.0.0.0/8"}, "10.1.9.9", 1},
        {{"10.0.0.0/8", "10.0.0.0/8"}, "10.9.9.9", 0}, // equals: the first
        {{"2001:db8::/32", "2001:db8:1::/48"}, "2001:db8:1::5", 1},
        {{"0.0.0.0/0"}, "203.0.113.9", 0},
        {{"::/0"}, "203.0.113.9", -1}, // families never mix
    };
    // Each case starts from a new list, so no user from an earlier case can match.
    for (const Case &c : cases) {
        ProxyLists lists;
        for (const char *ip : c.users)
            lists.AddUser(MakeUser(ip, 0, 0, true));
        const Admission admission = AdmitClient(lists, c.client);
        // On failure the client and the first user's text identify the case, since the rows have
        // no names.
        EXPECT_EQ(admission.Admitted, c.user >= 0) << c.client << " " << c.users.front();
        EXPECT_EQ(admission.User, c.user >= 0 ? lists.Users()[std::size_t(c.user)] : nullptr)
            << c.client << " " << c.users.front();
    }
}

// The first row whose address matches decides, even though it is disabled. The enabled row behind
// it with the same address is never reached.
TEST(Admission, FirstOfTwoUsersWithOneAddressDecides)
{
    ProxyLists lists;
    lists.AddUser(MakeUser("127.0.0.1", 0, 0, false));
    lists.AddUser(MakeUser("127.0.0.1", 0, 0, true));
    const Admission admission = AdmitClient(lists, "127.0.0.1");
    EXPECT_FALSE(admission.Admitted);
    EXPECT_EQ(admission.User, lists.Users()[0]);
}

// A limit, traffic type or counter that the settings file holds as no number
// keeps the user refused, never unlimited, until the administrator sets it.
TEST(Admission, ALimitThatIsNoNumberKeepsTheUserRefused)
{
    struct Case
    {
        const char *Line;
        std::function<void(ProxyLists &, const UserPtr &)> Set;
    };
    // Writing a user's own fields back through SetFields stands for the administrator setting
    // them, and this is what ends the refusal.
    const auto setFields = [](ProxyLists &lists, const UserPtr &user) {
        lists.SetFields(user, lists.Fields(user));
    };
    // Each line follows a valid MAX_TRAFFIC and TRAFICTYPE and gives one field text that is no
    // number. In "1O", the second character is a letter.
    const Case cases[] = {
        {"<MAX_TRAFFIC>abc</MAX_TRAFFIC>", setFields},
        {"<TRAFICTYPE>both</TRAFICTYPE>", setFields},
        {"<CURRTRAFF>1O</CURRTRAFF>",
         [](ProxyLists &lists, const UserPtr &user) { lists.ResetTraffic(user); }},
    };
    // The directory and the file inside it are removed when the test ends. Each case overwrites
    // the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.xml");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        // The user record is written with CRLF line ends. It is enabled with -1, and the final
        // check that the user is admitted shows that -1 reads as enabled.
        ASSERT_TRUE(testsupport::WriteFileBytes(
            path, std::string("<USER>\r\n<NAME>ann</NAME>\r\n<IP>127.0.0.1</IP>\r\n") +
                      "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n<TRAFICTYPE>3</TRAFICTYPE>\r\n" + c.Line +
                      "\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n"));
        ProxyLists lists;
        const zelto::FileResult loaded = LoadSettings(lists, testsupport::LocalPath(path));
        // The load succeeds but raises a notice whose text says the user is refused until the
        // field is set.
        EXPECT_TRUE(loaded.Notice) << loaded.Text;
        EXPECT_NE(loaded.Text.find("the user is refused until it is set"), std::string::npos)
            << loaded.Text;
        const Admission refused = AdmitClient(lists, "127.0.0.1");
        EXPECT_FALSE(refused.Admitted);
        EXPECT_EQ(refused.User, lists.Users()[0]);
        // The refusal carries the deny line alone: neither the limit line nor the disabled line
        // applies to a field that is unset.
        EXPECT_EQ(refused.Lines, std::vector<std::string>{std::string(AccessDenyLine)});
        // The case's own setter repairs the field, after which the same client is admitted by the
        // same row.
        c.Set(lists, lists.Users()[0]);
        EXPECT_TRUE(AdmitClient(lists, "127.0.0.1").Admitted);
    }
}

} // namespace
