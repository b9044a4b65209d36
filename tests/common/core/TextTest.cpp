/*
 * Tests the text helpers: integer parsing with decimal, '$' and '0x' hexadecimal forms and 32- and
 * 64-bit range edges, UTF-8-aware byte cutting, control-character replacement, conversion to and
 * from QString, port text checks and two trimming rules. Each table-driven test streams the
 * failing input in quotes, so a failure names its own case.
 */
#include "common/core/Text.h"

#include <QString>

#include <gtest/gtest.h>

using namespace zelto;

TEST(TextUnit, ParsesIntegersLikeThePlatformConversion)
{
    // One table row: the input and the expected result, where nullopt means the text must be
    // rejected.
    struct Case
    {
        const char *text;
        std::optional<int32_t> value;
    };
    // Hexadecimal wraps into the signed range: $FFFFFFFF, 4294967295 unsigned, reads as -1.
    // Decimal 2147483648, one past INT32_MAX, is rejected. Leading blanks are accepted and
    // trailing ones are not, so '  42' parses and '12 ' does not.
    const Case cases[] = {
        {"8080", 8080},
        {"  42", 42},
        {"-17", -17},
        {"+5", 5},
        {"$1F", 31},
        {"0x10", 16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"80a", std::nullopt},
        {"12 ", std::nullopt},
        {"abc", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
    // The 64-bit parser keeps the same edges one width up: INT64_MAX and INT64_MIN parse, and one
    // more than INT64_MAX does not.
    EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ParseInt64("9223372036854775808"), std::nullopt);
    // StrToIntDef returns the given default when the text does not parse.
    EXPECT_EQ(StrToIntDef("x", 8088), 8088);
}

TEST(TextUnit, CutNeverSplitsAUtf8Character)
{
    // The second argument is a byte limit, and text no longer than it comes back unchanged.
    EXPECT_EQ(CutText("abcdef", 4), "abcd");
    EXPECT_EQ(CutText("abc", 4), "abc");
    // "é" is two bytes: a cut in its middle drops it whole.
    EXPECT_EQ(CutText("ab\xC3\xA9", 3), "ab");
    // With a limit of 4 the two-byte character ends exactly at byte 4, so it is kept and only 'z'
    // is dropped.
    EXPECT_EQ(CutText("ab\xC3\xA9z", 4), "ab\xC3\xA9");
    // Single-byte text that is not UTF-8 is cut exactly.
    EXPECT_EQ(CutText("ab\xE9\xE9", 3), "ab\xE9");
}

TEST(TextUnit, ControlCharactersAndLineBreaks)
{
    // The explicit length 9 keeps the embedded NUL in the string, and it becomes a space like the
    // newline, carriage return and tab.
    EXPECT_EQ(ReplaceControlChars(std::string("a\nb\rc\td\0e", 9)), "a b c d e");
    // Line breaks are removed rather than replaced, so CR LF joins 'a' and 'b' with nothing
    // between them.
    EXPECT_EQ(StripLineBreaks("a\r\nb\nc"), "abc");
}

TEST(TextUnit, WidgetBoundaryKeepsUtf8AndLatin1)
{
    // Valid UTF-8 is read as UTF-8. The lone byte 0xE9 is not valid UTF-8 and is read as Latin-1,
    // so both inputs give the same QString.
    EXPECT_EQ(ToQString("caf\xC3\xA9"), QString::fromUtf8("café"));
    EXPECT_EQ(ToQString("caf\xE9"), QString::fromUtf8("café"));
    // The reverse conversion produces the UTF-8 bytes.
    EXPECT_EQ(FromQString(QString::fromUtf8("café")), "caf\xC3\xA9");
}

TEST(TextUnit, PortTextIsAWholeNumberFrom1To65535)
{
    // nullopt marks text that must be refused as a port.
    struct Case
    {
        const char *text;
        std::optional<uint16_t> port;
    };
    // Values above 65535 are refused rather than wrapped: 65616 minus 65536 would be 80. Leading
    // zeros are accepted, but signs and hexadecimal are not. Blanks may surround the number but
    // may not split it.
    const Case cases[] = {
        {"8080", 8080},
        {"1", 1},
        {"65535", 65535},
        {" 8080 ", 8080}, // blanks around it
        {"\t21", 21},
        {"00080", 80},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"65616", std::nullopt}, // would listen on 80
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"-8080", std::nullopt},
        {"+80", std::nullopt},
        {"$50", std::nullopt}, // hexadecimal is not offered for a port
        {"0x50", std::nullopt},
        {"8o80", std::nullopt},
        {"http", std::nullopt},
        {"80 80", std::nullopt},
        {"80.0", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParsePortText(c.text), c.port) << '"' << c.text << '"';
    // The message quotes the text as typed and states the accepted range.
    EXPECT_EQ(InvalidPortMessage("8o80"),
              "'8o80' is not a valid port number. Enter a whole number from 1 to 65535.");
}

// Two rules of padding: blanks a user types (and HTTP's optional white
// space), and every byte up to the space that a stored line may carry.
TEST(Text, TrimRules)
{
    using namespace std::string_literals;
    // The expected result of each of the two trims for one input.
    struct Case
    {
        std::string text;
        std::string blanks;
        std::string controlsAndSpaces;
    };
    // TrimBlanks removes spaces and tabs but stops at CR, LF, NUL and 0x1F, while
    // TrimControlsAndSpaces removes every byte up to the space. The 's' suffix keeps the NUL bytes
    // that a C string would end at. 0xA0 lies above the space, so neither trim removes it.
    const Case cases[] = {
        {" \tvalue\t ", "value", "value"},
        {"\r\n value \x1f\r", "\r\n value \x1f\r", "value"},
        {"\0 a b \0"s, "\0 a b \0"s, "a b"},
        {"  ", "", ""},
        {"", "", ""},
        {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(TrimControlsAndSpaces(c.text), c.controlsAndSpaces) << c.text;
    }
}
