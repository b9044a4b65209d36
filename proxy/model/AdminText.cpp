#include "proxy/model/AdminText.h"

#include "common/core/Text.h"

#include <limits>

namespace zelto::proxy {

std::string MaxTrafficToDialogText(int64_t bytes)
{
    const bool negative = bytes < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / BytesPerMegabyte);
    uint64_t fraction = magnitude % BytesPerMegabyte;
    if (fraction != 0) {
        // A binary fraction of 2^-20 ends after at most twenty decimal digits.
        text += '.';
        while (fraction != 0) {
            fraction *= 10;
            text += char('0' + fraction / BytesPerMegabyte);
            fraction %= BytesPerMegabyte;
        }
    }
    return text;
}

namespace {

bool allDigits(std::string_view text)
{
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// round(0.fraction * 2^20), half away from zero: the fraction's digits are
// multiplied by 2^20 exactly, from the last digit up, and the first digit of
// what stays behind the point decides the rounding. 0 to 2^20.
uint64_t fractionBytes(std::string_view digits)
{
    std::string product(digits);
    uint64_t carry = 0;
    for (auto i = product.size(); i-- > 0;) {
        const uint64_t v = uint64_t(product[i] - '0') * BytesPerMegabyte + carry;
        product[i] = char('0' + v % 10);
        carry = v / 10;
    }
    return carry + (!product.empty() && product[0] >= '5' ? 1 : 0);
}

} // namespace

MaxTrafficReading MaxTrafficFromDialog(std::string_view text, int64_t previousBytes,
                                       std::string_view decimalPoint)
{
    const auto invalid = [&text] {
        return MaxTrafficReading{std::nullopt,
                                 "'" + std::string(text) + "' is not a valid number of megabytes."};
    };
    std::string_view number = TrimBlanks(text);
    if (number.empty())
        return {0, {}};
    if (text == MaxTrafficToDialogText(previousBytes))
        return {previousBytes, {}};

    const bool negative = number.front() == '-';
    if (number.front() == '-' || number.front() == '+')
        number.remove_prefix(1);
    std::string_view whole = number;
    std::string_view fraction;
    for (std::string_view point : {std::string_view("."), decimalPoint}) {
        const auto at = point.empty() ? std::string_view::npos : number.find(point);
        if (at != std::string_view::npos) {
            whole = number.substr(0, at);
            fraction = number.substr(at + point.size());
            break;
        }
    }
    if (whole.empty() && fraction.empty())
        return invalid();
    if (!allDigits(whole) || !allDigits(fraction))
        return invalid();

    // The magnitude may reach 2^63 for a negative limit, one more than for a
    // positive one.
    const uint64_t largest = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t megabytes = 0;
    for (char c : whole) {
        megabytes = megabytes * 10 + uint64_t(c - '0');
        if (megabytes > largest / BytesPerMegabyte)
            break;
    }
    const uint64_t bytes = megabytes > largest / BytesPerMegabyte
                               ? largest + 1
                               : megabytes * BytesPerMegabyte + fractionBytes(fraction);
    if (bytes > largest)
        return {std::nullopt,
                "'" + std::string(text) + "' is too large: the largest limit is " +
                    std::to_string(std::numeric_limits<int64_t>::max() / BytesPerMegabyte) +
                    " MB."};
    return {negative ? int64_t(uint64_t(0) - bytes) : int64_t(bytes), {}};
}

std::string AdmissionHint(const std::vector<std::string> &userIPs)
{
    if (userIPs.empty())
        return "The users list is empty: only clients from local networks (loopback and private "
               "addresses) are admitted";
    // One line in the status bar: a long list is cut after a few.
    constexpr size_t Named = 3;
    std::string out = "Only clients from the users' addresses and ranges are admitted: ";
    // A user without an address admits nobody and is not named.
    std::vector<std::string> named;
    for (const std::string &ip : userIPs)
        if (!ip.empty())
            named.push_back(ip);
    if (named.empty())
        return out + "none";
    for (size_t i = 0; i < named.size() && i < Named; ++i)
        out += (i ? ", " : "") + named[i];
    if (named.size() > Named)
        out += " and " + std::to_string(named.size() - Named) + " more";
    return out;
}

} // namespace zelto::proxy
