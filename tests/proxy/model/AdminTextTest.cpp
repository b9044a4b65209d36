#include "proxy/model/AdminText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zelto::proxy;

TEST(AdminText, LimitTextReadsAsDecimalMegabytesOrIsRefused)
{
    constexpr int64_t MB = BytesPerMegabyte;
    const std::string invalid = "' is not a valid number of megabytes.";
    const std::string tooLarge = "' is too large: the largest limit is 8796093022207 MB.";
    struct Case
    {
        const char *text;
        const char *decimalPoint;
        std::optional<int64_t> bytes; // none: refused with `message`
        std::string message;
    };
    const Case cases[] = {
        {"100", ".", 100 * MB, ""},
        {"1.5", ".", MB + MB / 2, ""},
        {"0.5", ".", MB / 2, ""},
        {".5", ".", MB / 2, ""},
        {"5.", ".", 5 * MB, ""},
        {" 7 ", ".", 7 * MB, ""},
        {"-1", ".", -MB, ""}, // accepted: no field is checked for sense
        {"-0.5", ".", -MB / 2, ""},
        // The dialog's locale, and "." in every locale; never digit grouping.
        {"1,5", ",", MB + MB / 2, ""},
        {"1.5", ",", MB + MB / 2, ""},
        {"1,5", ".", std::nullopt, "'1,5" + invalid},
        {"1 000", ".", std::nullopt, "'1 000" + invalid},
        // Empty is no limit.
        {"", ".", 0, ""},
        {"   ", ".", 0, ""},
        // Typos are refused, never turned into "no limit".
        {"2GB", ".", std::nullopt, "'2GB" + invalid},
        {"1,5x", ",", std::nullopt, "'1,5x" + invalid},
        {"abc", ".", std::nullopt, "'abc" + invalid},
        {"1.2.3", ".", std::nullopt, "'1.2.3" + invalid},
        {".", ".", std::nullopt, "'." + invalid},
        {"-", ".", std::nullopt, "'-" + invalid},
        {"$10", ".", std::nullopt, "'$10" + invalid},
        {"1e3", ".", std::nullopt, "'1e3" + invalid},
        // Rounded half away from zero to whole bytes (half a byte is 2^-21 MB).
        {"0.000000476837158203125", ".", 1, ""},
        {"0.000000476837158203124999", ".", 0, ""},
        {"-0.000000476837158203125", ".", -1, ""},
        {"0.0000004", ".", 0, ""},
        {"0.0000005", ".", 1, ""},
        // The text Edit shows for a limit that is not whole megabytes.
        {"1.430511474609375", ".", 1500000, ""},
        // The largest limit, and just beyond it.
        {"8796093022207.99999904632568359375", ".", INT64_MAX, ""},
        {"8796093022207.9999999", ".", std::nullopt, "'8796093022207.9999999" + tooLarge},
        {"8796093022208", ".", std::nullopt, "'8796093022208" + tooLarge},
        {"99999999999999999999999", ".", std::nullopt, "'99999999999999999999999" + tooLarge},
        {"-8796093022208", ".", INT64_MIN, ""},
        {"-8796093022208.000001", ".", std::nullopt, "'-8796093022208.000001" + tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.decimalPoint);
        const MaxTrafficReading reading = MaxTrafficFromDialog(c.text, 0, c.decimalPoint);
        EXPECT_EQ(reading.Bytes, c.bytes);
        EXPECT_EQ(reading.Message, c.message);
    }
}

TEST(AdminText, EditShowsTheExactLimitAndReadsItBack)
{
    EXPECT_EQ(MaxTrafficToDialogText(100 * BytesPerMegabyte), "100");
    EXPECT_EQ(MaxTrafficToDialogText(0), "0");
    EXPECT_EQ(MaxTrafficToDialogText(BytesPerMegabyte / 2), "0.5");
    EXPECT_EQ(MaxTrafficToDialogText(1), "0.00000095367431640625");
    EXPECT_EQ(MaxTrafficToDialogText(1500000), "1.430511474609375");
    EXPECT_EQ(MaxTrafficToDialogText(INT64_MAX), "8796093022207.99999904632568359375");
    // Whatever Edit showed reads back to the very bytes, the stored limit
    // kept or not.
    for (int64_t bytes : {int64_t(1), int64_t(1500000), int64_t(-7), INT64_MAX, INT64_MIN}) {
        const std::string shown = MaxTrafficToDialogText(bytes);
        EXPECT_EQ(MaxTrafficFromDialog(shown, bytes).Bytes, bytes) << shown;
        EXPECT_EQ(MaxTrafficFromDialog(shown, 0).Bytes, bytes) << shown;
    }
}

TEST(AdminText, AdmissionHintSaysWhoIsAdmittedNow)
{
    const std::string local = "The users list is empty: only clients from local networks "
                              "(loopback and private addresses) are admitted";
    const std::string listed = "Only clients from the users' addresses and ranges are admitted: ";
    struct Case
    {
        std::vector<std::string> ips;
        std::string hint;
    };
    const Case cases[] = {
        {{}, local},
        {{"192.168.1.7"}, listed + "192.168.1.7"},
        {{"192.168.1.0/24", "2001:db8:5::/48"}, listed + "192.168.1.0/24, 2001:db8:5::/48"},
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3"}, listed + "10.0.0.1, 10.0.0.2, 10.0.0.3"},
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"},
         listed + "10.0.0.1, 10.0.0.2, 10.0.0.3 and 2 more"},
        // A user whose address did not read admits nobody and is not named.
        {{"10.0.0.1", "", "10.0.0.3"}, listed + "10.0.0.1, 10.0.0.3"},
        {{""}, listed + "none"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdmissionHint(c.ips), c.hint) << c.ips.size();
}
