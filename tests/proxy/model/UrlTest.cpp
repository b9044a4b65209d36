// The one spelling of a request's target: RFC 3986 normalization, every IPv4
// spelling the system's own parser reads, and dot segments.
#include "proxy/model/Url.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using namespace zelto::proxy;

namespace {

// Turns a case's C-string name into the std::string that gtest's name generator must return; names
// must be unique within one instantiation and hold only letters, digits and underscores, or gtest
// rejects the suite.
std::string Name(const char *name)
{
    return name;
}

// --- Whole URLs ---------------------------------------------------------------

struct UrlCase
{
    // Becomes the last part of the test's name, as in
    // Rfc3986/NormalizeUrlTable.GivesTheOneSpelling/DotSegments.
    const char *name;
    std::string url;
    // Only with U::None are text and otherPaths compared, so failing cases leave both at their
    // empty defaults.
    UrlFault fault;
    std::string text = {}; // NormalizedUrl::Text()
    // Further readings of the sent path that a server could act on, such as the path with every
    // encoding decoded or with repeated slashes merged. It is compared as a whole vector, so order
    // and count matter. It stays empty when the path has only one reading.
    std::vector<std::string> otherPaths = {};
};

// Holds no state; the three URL tables instantiate it under the prefixes Rfc3986, Hosts and
// Brackets.
class NormalizeUrlTable : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(NormalizeUrlTable, GivesTheOneSpelling)
{
    const UrlCase &c = GetParam();
    const NormalizedUrl url = NormalizeUrl(c.url);
    // ASSERT rather than EXPECT: a wrong fault ends the test, so the text of a result with an
    // unexpected fault is never read.
    ASSERT_EQ(url.Fault, c.fault);
    if (!url.Ok())
        return;
    EXPECT_EQ(url.Text(), c.text);
    EXPECT_EQ(url.OtherPaths, c.otherPaths);
    // Normalizing the result again changes nothing.
    const NormalizedUrl again = NormalizeUrl(url.Text());
    // The output must be accepted as input, so a second pass cannot turn a valid result into a
    // fault.
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(again.Text(), url.Text());
    EXPECT_EQ(again.OtherPaths, url.OtherPaths);
    // Host and Port are checked apart because Text drops a default port: in DefaultPort the ":80"
    // is gone from the text, yet the reparse must still give the same port.
    EXPECT_EQ(again.Host, url.Host);
    EXPECT_EQ(again.Port, url.Port);
}

using U = UrlFault;

// Cases are grouped by the RFC 3986 sections named in their comments. In TheRfcsExample the scheme
// goes to lower case. %63 is unreserved and decodes to c, while %7b and %7d are not, so only their
// hex goes to upper case. /./b/../b/c loses its dot segments to /b/c. The other path, /b/c/{foo},
// decodes every encoding. Query text keeps its dots, and a stray '%' is written as %25.
INSTANTIATE_TEST_SUITE_P(
    Rfc3986, NormalizeUrlTable,
    ::testing::Values(
        // 6.2.2.1: scheme and host in lower case, percent-encodings in upper
        // case; the path keeps its case.
        UrlCase{"CaseOfSchemeAndHost", "HTTP://www.Example.COM/Path", U::None,
                "http://www.example.com/Path"},
        UrlCase{"HexInUpperCase",
                "http://h/a%2fb%e2%82%ac",
                U::None,
                "http://h/a%2Fb%E2%82%AC",
                {"/a/b\xE2\x82\xAC"}},
        // 6.2.2.2: unreserved characters decoded wherever they are encoded.
        UrlCase{"UnreservedDecoded", "http://h/%7Euser/%41%2D%2e%5f%30", U::None,
                "http://h/~user/A-._0"},
        UrlCase{"QueryDecodedToo", "http://h/?q=%7e%20x", U::None, "http://h/?q=~%20x"},
        // The example of 6.2.2: both spell one resource.
        UrlCase{"TheRfcsExample",
                "HTTP://a/./b/../b/%63/%7bfoo%7d",
                U::None,
                "http://a/b/c/%7Bfoo%7D",
                {"/b/c/{foo}"}},
        // 6.2.2.3: dot segments go from the path, not from the query.
        UrlCase{"DotSegments", "http://h/a/b/c/./../../g?x=/./../y", U::None,
                "http://h/a/g?x=/./../y"},
        UrlCase{"EncodedDotSegments", "http://h/x/%2e%2E/admin/", U::None, "http://h/admin/"},
        UrlCase{"AboveTheRoot", "http://h/../../admin", U::None, "http://h/admin"},
        // 6.2.3: an empty or default port and an empty path are the defaults.
        UrlCase{"NoPath", "http://example.com", U::None, "http://example.com/"},
        UrlCase{"EmptyPort", "http://example.com:/", U::None, "http://example.com/"},
        UrlCase{"DefaultPort", "http://example.com:80/", U::None, "http://example.com/"},
        UrlCase{"PortWithZeros", "http://example.com:0080/", U::None, "http://example.com/"},
        UrlCase{"OtherPort", "http://example.com:8080/", U::None, "http://example.com:8080/"},
        UrlCase{"QueryOnly", "http://h?q", U::None, "http://h/?q"},
        // A '%' that starts no encoding is a percent sign of its own.
        UrlCase{"StrayPercent", "http://h/100%", U::None, "http://h/100%25", {"/100%"}},
        UrlCase{"PercentBeforeAnEncoding", "http://h/%%61", U::None, "http://h/%25a", {"/%a"}},
        UrlCase{"PercentWithNoHex", "http://h/%zz", U::None, "http://h/%25zz", {"/%zz"}},
        // Repeated slashes stay; servers that merge them read the other path.
        UrlCase{"RepeatedSlashes", "http://h//a//b", U::None, "http://h//a//b", {"/a/b"}},
        // The other readings start from what is sent: "/x/admin/" is all a
        // server ever gets here, merging slashes or not.
        UrlCase{"SlashesAndDots", "http://h/x//../admin/", U::None, "http://h/x/admin/"},
        UrlCase{
            "DotsAfterRepeatedSlashes", "http://h/a///./../b", U::None, "http://h/a//b", {"/a/b"}},
        UrlCase{"EncodedSlash",
                "http://h/%2Fadmin/",
                U::None,
                "http://h/%2Fadmin/",
                {"//admin/", "/admin/"}},
        UrlCase{"FragmentIsNoTarget", "http://h/a#b", U::Target},
        UrlCase{"FragmentRightAfterTheHost", "http://h#b", U::Target},
        UrlCase{"OtherScheme", "https://h/", U::Target}, UrlCase{"EmptyHost", "http:///x", U::Host},
        UrlCase{"UserInfo", "http://a@b/", U::Host}, UrlCase{"PortZero", "http://h:0/", U::Port},
        UrlCase{"PortTooLarge", "http://h:65536/", U::Port}),
    [](const ::testing::TestParamInfo<UrlCase> &info) { return Name(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Hosts, NormalizeUrlTable,
    ::testing::Values(
        UrlCase{"Shortened", "http://127.1/", U::None, "http://127.0.0.1/"},
        UrlCase{"OneNumber", "http://2130706433/", U::None, "http://127.0.0.1/"},
        UrlCase{"Hex", "http://0x7f.1/", U::None, "http://127.0.0.1/"},
        UrlCase{"HexInCapitals", "http://0X7F000001:81/", U::None, "http://127.0.0.1:81/"},
        UrlCase{"Octal", "http://0177.0.0.01/", U::None, "http://127.0.0.1/"},
        UrlCase{"ThreeParts", "http://127.0.257/", U::None, "http://127.0.1.1/"},
        UrlCase{"TrailingDot", "http://127.0.0.1./", U::None, "http://127.0.0.1/"},
        UrlCase{"NameWithTrailingDot", "http://Example.ORG./a", U::None, "http://example.org/a"},
        UrlCase{"EncodedHost", "http://%31%32%37.0.0.1/", U::None, "http://127.0.0.1/"},
        UrlCase{"EncodedLetters", "http://ex%41mple.org/", U::None, "http://example.org/"},
        UrlCase{"NumberTooLarge", "http://4294967296/", U::Host},
        UrlCase{"FiveParts", "http://1.2.3.4.5/", U::Host},
        UrlCase{"PartAbove255", "http://256.0.0.1/", U::Host},
        UrlCase{"NameEndingInANumber", "http://example.123/", U::Host},
        UrlCase{"TwoTrailingDots", "http://example.org../", U::Host},
        UrlCase{"EmptyLabel", "http://a..b/", U::Host},
        UrlCase{"EncodedSlashInHost", "http://a%2Fb/", U::Host},
        UrlCase{"LoneDot", "http://./", U::Host}),
    [](const ::testing::TestParamInfo<UrlCase> &info) { return Name(info.param.name); });

// An IPv6 address in brackets: contacted and matched in its one spelling,
// shown with its brackets; anything else in brackets is no host.
INSTANTIATE_TEST_SUITE_P(
    Brackets, NormalizeUrlTable,
    ::testing::Values(UrlCase{"WithPort", "http://[2001:0DB8:0::1]:8080/Path", U::None,
                              "http://[2001:db8::1]:8080/Path"},
                      UrlCase{"WithoutPort", "http://[::1]/", U::None, "http://[::1]/"},
                      UrlCase{"WithoutPath", "http://[::1]", U::None, "http://[::1]/"},
                      UrlCase{"DefaultPort", "http://[::1]:80/a", U::None, "http://[::1]/a"},
                      UrlCase{"EmptyPort", "http://[::1]:/a", U::None, "http://[::1]/a"},
                      UrlCase{"UpperCase", "http://[FE80::ABCD]/", U::None, "http://[fe80::abcd]/"},
                      // The same address as 127.0.0.1: it meets that address's entries.
                      UrlCase{"MappedIPv4", "http://[::ffff:127.0.0.1]:81/", U::None,
                              "http://127.0.0.1:81/"},
                      UrlCase{"Unclosed", "http://[::1/", U::Host},
                      UrlCase{"UnclosedAtTheEnd", "http://[::1", U::Host},
                      UrlCase{"NoAddress", "http://[zz::1]/", U::Host},
                      UrlCase{"TextAfterTheBracket", "http://[::1]x/", U::Host},
                      UrlCase{"IPv4InBrackets", "http://[1.2.3.4]/", U::Host},
                      UrlCase{"NameInBrackets", "http://[localhost]/", U::Host},
                      UrlCase{"Empty", "http://[]/", U::Host},
                      UrlCase{"Zone", "http://[fe80::1%25eth0]/", U::Host},
                      UrlCase{"FutureFormat", "http://[v1.x]/", U::Host},
                      UrlCase{"NoBrackets", "http://::1/", U::Host},
                      UrlCase{"NoBracketsWithPort", "http://::1:8080/", U::Host},
                      UrlCase{"TwoAddresses", "http://[::1][::2]/", U::Host},
                      UrlCase{"PortTooLarge", "http://[::1]:65536/", U::Port}),
    [](const ::testing::TestParamInfo<UrlCase> &info) { return Name(info.param.name); });

// Origin-form requests give host and path apart, and CONNECT gives only an authority; both must
// reach the same spelling as a full URL, so one resource has one spelling however it was asked
// for.
TEST(NormalizeUrl, OriginFormAndConnectTargetsMeetTheSameRules)
{
    const NormalizedUrl origin = NormalizeOriginForm("0x7F.1:8080", "/a/./%62");
    ASSERT_TRUE(origin.Ok());
    EXPECT_EQ(origin.Text(), "http://127.0.0.1:8080/a/b");
    EXPECT_EQ(NormalizeOriginForm("h", "no-slash").Fault, UrlFault::Target);
    // A slash inside the host part is a host fault, not a split into host and path.
    EXPECT_EQ(NormalizeOriginForm("a/b", "/").Fault, UrlFault::Host);

    const NormalizedUrl tunnel = NormalizeAuthority("2130706433:443", true);
    ASSERT_TRUE(tunnel.Ok());
    EXPECT_EQ(tunnel.Authority(true), "127.0.0.1:443");
    EXPECT_EQ(NormalizeAuthority("Example.ORG.:80", true).Authority(true), "example.org:80");
    // Under true, an authority without a port is a port fault rather than taking a default.
    EXPECT_EQ(NormalizeAuthority("example.org", true).Fault, UrlFault::Port);
}

// --- IPv4 numbers in every spelling -------------------------------------------

struct IPv4Case
{
    const char *text;
    // It is read with inet_pton, which accepts only four decimal parts, so each expectation does
    // not rest on the shortened spellings under test.
    const char *dotted; // nullptr: no address
};

class IPv4NumberTable : public ::testing::TestWithParam<IPv4Case>
{
};

// What is contacted is what the system's parser makes of the text: the same
// answer as inet_aton, for every spelling.
TEST_P(IPv4NumberTable, ReadsWhatInetAtonReads)
{
    const IPv4Case &c = GetParam();
    // Gives the address as a host-order number, or nothing when the text is no address.
    const std::optional<uint32_t> parsed = ParseIPv4Number(c.text);
    in_addr system{};
    // inet_aton returns nonzero on success and stores the address in network byte order, hence
    // ntohl before the comparison.
    const bool systemReads = ::inet_aton(c.text, &system) != 0;
    // Acceptance must match both ways: neither parser may take a spelling the other refuses.
    EXPECT_EQ(parsed.has_value(), systemReads);
    if (parsed && systemReads) {
        EXPECT_EQ(*parsed, ntohl(system.s_addr));
    }
    // Each answer is also fixed by the table, not only taken from the system parser.
    if (c.dotted) {
        ASSERT_TRUE(parsed);
        in_addr expected{};
        // ASSERT on 1 stops a malformed dotted column before its value is compared.
        ASSERT_EQ(::inet_pton(AF_INET, c.dotted, &expected), 1);
        EXPECT_EQ(*parsed, ntohl(expected.s_addr));
    } else {
        EXPECT_FALSE(parsed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, IPv4NumberTable,
    ::testing::Values(IPv4Case{"127.0.0.1", "127.0.0.1"}, IPv4Case{"127.1", "127.0.0.1"},
                      IPv4Case{"127.0.1", "127.0.0.1"}, IPv4Case{"2130706433", "127.0.0.1"},
                      IPv4Case{"0x7f.1", "127.0.0.1"}, IPv4Case{"0x7F000001", "127.0.0.1"},
                      IPv4Case{"0177.0.0.1", "127.0.0.1"}, IPv4Case{"0177.1", "127.0.0.1"},
                      IPv4Case{"0x7f.0.0.0x1", "127.0.0.1"}, IPv4Case{"127.65535", "127.0.255.255"},
                      IPv4Case{"1.2.65535", "1.2.255.255"},
                      IPv4Case{"4294967295", "255.255.255.255"}, IPv4Case{"0", "0.0.0.0"},
                      IPv4Case{"01777777777", "15.255.255.255"},
                      IPv4Case{"0x0000000000007f.1", "127.0.0.1"}, IPv4Case{"0x", nullptr},
                      IPv4Case{"1.0x", nullptr}, IPv4Case{"00000127.1", "87.0.0.1"},
                      IPv4Case{"4294967296", nullptr}, IPv4Case{"0x100000000", nullptr},
                      IPv4Case{"256.1", nullptr}, IPv4Case{"1.256.1.1", nullptr},
                      IPv4Case{"1.2.65536", nullptr}, IPv4Case{"1.16777216", nullptr},
                      IPv4Case{"1.2.3.4.5", nullptr}, IPv4Case{"08", nullptr},
                      IPv4Case{"09.1", nullptr}, IPv4Case{"1..2", nullptr}, IPv4Case{".1", nullptr},
                      IPv4Case{"1.", nullptr}, IPv4Case{"", nullptr}, IPv4Case{"0xg", nullptr},
                      IPv4Case{"1e3", nullptr}, IPv4Case{"99999999999999999999", nullptr}));

// --- Hosts ---------------------------------------------------------------------

TEST(NormalizeHost, NamesInLowerCaseWithoutTheRootDot)
{
    const auto host = [](const char *text) { return NormalizeHost(text).value_or("<none>"); };
    EXPECT_EQ(host("Example.ORG."), "example.org");
    EXPECT_EQ(host("a%2eb"), "a.b");
    EXPECT_EQ(host("localhost"), "localhost");
    EXPECT_EQ(host("under_score.example"), "under_score.example");
    EXPECT_EQ(host("127.0.0.1."), "127.0.0.1");
    EXPECT_EQ(host("a.1"), "<none>"); // ends in a number, yet no address
    // The encoded NUL decodes inside the host, and the host is then refused.
    EXPECT_EQ(host("a%00b"), "<none>");
    EXPECT_EQ(host("."), "<none>");
    EXPECT_EQ(host(""), "<none>");
    EXPECT_EQ(host("[]"), "<none>");
    EXPECT_EQ(host("[::1"), "<none>");
    // Inside brackets the address is rewritten in compressed lower-case form, so 0:0::1 becomes
    // ::1.
    EXPECT_EQ(host("[0:0::1]"), "::1");
    EXPECT_EQ(host("::1"), "<none>"); // an IPv6 address only in brackets
}

// --- Dot segments (RFC 3986 5.2.4, and the merged paths of 5.4) --------------

struct DotCase
{
    const char *path;
    const char *result;
};

class RemoveDotSegmentsTable : public ::testing::TestWithParam<DotCase>
{
};

// RemoveDotSegments sees only a path, with no base, so relative inputs such as mid/content=5/../6
// follow the same algorithm.
TEST_P(RemoveDotSegmentsTable, IsTheRfcsAlgorithm)
{
    EXPECT_EQ(RemoveDotSegments(GetParam().path), GetParam().result);
}

// In /a//../b, "/a" moves to the output and the empty segment of "//" makes it "/a/". The "/.."
// then removes that empty last segment, leaving "/a", and "/b" follows. So ".." after a repeated
// slash removes only the empty segment, "//" alone stays, and a leading ".." in a relative path is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Rfc3986, RemoveDotSegmentsTable,
    ::testing::Values(
        // 5.2.4's own examples.
        DotCase{"/a/b/c/./../../g", "/a/g"}, DotCase{"mid/content=5/../6", "mid/6"},
        // 5.4.1: "g", "./g", "g/", ".", "./", "..", "../", "../g", "../..",
        // "../../", "../../g" merged onto the base path /b/c/d;p.
        DotCase{"/b/c/g", "/b/c/g"}, DotCase{"/b/c/./g", "/b/c/g"}, DotCase{"/b/c/g/", "/b/c/g/"},
        DotCase{"/b/c/.", "/b/c/"}, DotCase{"/b/c/./", "/b/c/"}, DotCase{"/b/c/..", "/b/"},
        DotCase{"/b/c/../", "/b/"}, DotCase{"/b/c/../g", "/b/g"}, DotCase{"/b/c/../..", "/"},
        DotCase{"/b/c/../../", "/"}, DotCase{"/b/c/../../g", "/g"},
        // 5.4.2: above the root, dots inside names, and odd combinations.
        DotCase{"/b/c/../../../g", "/g"}, DotCase{"/b/c/../../../../g", "/g"},
        DotCase{"/./g", "/g"}, DotCase{"/../g", "/g"}, DotCase{"/b/c/g.", "/b/c/g."},
        DotCase{"/b/c/.g", "/b/c/.g"}, DotCase{"/b/c/g..", "/b/c/g.."},
        DotCase{"/b/c/..g", "/b/c/..g"}, DotCase{"/b/c/./../g", "/b/g"},
        DotCase{"/b/c/./g/.", "/b/c/g/"}, DotCase{"/b/c/g/./h", "/b/c/g/h"},
        DotCase{"/b/c/g/../h", "/b/c/h"}, DotCase{"/b/c/g;x=1/./y", "/b/c/g;x=1/y"},
        DotCase{"/b/c/g;x=1/../y", "/b/c/y"},
        // Relative leftovers and empty segments.
        DotCase{".", ""}, DotCase{"..", ""}, DotCase{"../a", "a"}, DotCase{"./a", "a"},
        DotCase{"/a//../b", "/a/b"}, DotCase{"//", "//"}, DotCase{"", ""}));

} // namespace
