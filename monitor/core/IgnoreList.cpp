#include "monitor/core/IgnoreList.h"

#include "common/core/Text.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace zelto::monitor {

namespace {

// A decimal number of at most `max`, without sign or leading zeros.
std::optional<int> parseDecimal(std::string_view text, int max)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<std::array<uint8_t, 4>> parseIPv4(std::string_view text)
{
    std::array<uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const auto part = parseDecimal(text.substr(0, dot), 255);
        if (!part)
            return std::nullopt;
        bytes[i] = uint8_t(*part);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return bytes;
}

// The range's address with the bits beyond the prefix cleared.
IgnoreRange masked(IgnoreRange range)
{
    for (int bit = range.PrefixLength; bit < 128; ++bit)
        range.Address[std::size_t(bit / 8)] &= uint8_t(~(0x80u >> (bit % 8)));
    return range;
}

} // namespace

bool IgnoreRange::Contains(int family, const uint8_t *address) const
{
    if (family != Family)
        return false;
    const int whole = PrefixLength / 8;
    if (!std::equal(Address.begin(), Address.begin() + whole, address))
        return false;
    const int rest = PrefixLength % 8;
    if (rest == 0)
        return true;
    const uint8_t mask = uint8_t(0xFF00u >> rest);
    return (Address[std::size_t(whole)] & mask) == (address[whole] & mask);
}

IgnoreEntryParse ParseIgnoreEntry(std::string_view text)
{
    const std::string_view entry = TrimBlanks(text);
    std::string quoted = "'";
    quoted += entry;
    quoted += '\'';
    if (entry.empty())
        return {std::nullopt, "Type an IPv4 address such as 192.168.1.20 or a range such as "
                              "192.168.1.0/24."};
    const std::size_t slash = entry.find('/');
    const auto bytes = parseIPv4(entry.substr(0, slash));
    if (!bytes) {
        if (entry.find(':') != std::string_view::npos)
            return {std::nullopt, quoted + " is an IPv6 address; the monitor listens on IPv4 "
                                           "only, so only IPv4 addresses and ranges can be "
                                           "ignored."};
        return {std::nullopt, quoted + " is not an IPv4 address such as 192.168.1.20 or a range "
                                       "such as 192.168.1.0/24."};
    }
    IgnoreRange range;
    range.Family = AF_INET;
    std::copy(bytes->begin(), bytes->end(), range.Address.begin());
    range.PrefixLength = 32;
    if (slash != std::string_view::npos) {
        const auto prefix = parseDecimal(entry.substr(slash + 1), 32);
        if (!prefix)
            return {std::nullopt, quoted + ": the length after \"/\" must be a number from 0 "
                                           "to 32."};
        range.PrefixLength = *prefix;
        const IgnoreRange start = masked(range);
        if (!(start == range))
            return {std::nullopt, quoted + " is not the start of a range: " +
                                      std::string(entry.substr(0, slash)) + " lies in " +
                                      IgnoreEntryText(start) + "."};
    }
    return {range, {}};
}

std::string IgnoreEntryText(const IgnoreRange &range)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(range.Family, range.Address.data(), text, sizeof text);
    const int whole = range.Family == AF_INET ? 32 : 128;
    std::string result = text;
    if (range.PrefixLength != whole) {
        result += '/';
        result += std::to_string(range.PrefixLength);
    }
    return result;
}

std::vector<std::string> IgnoreList::Texts() const
{
    std::vector<std::string> texts;
    for (const IgnoreRange &range : ranges_)
        texts.push_back(IgnoreEntryText(range));
    return texts;
}

bool IgnoreList::Add(const IgnoreRange &range)
{
    if (std::find(ranges_.begin(), ranges_.end(), range) != ranges_.end())
        return false;
    ranges_.push_back(range);
    return true;
}

bool IgnoreList::Matches(std::string_view address) const
{
    if (ranges_.empty())
        return false;
    const auto bytes = parseIPv4(address);
    if (!bytes)
        return false;
    return std::any_of(ranges_.begin(), ranges_.end(), [&](const IgnoreRange &range) {
        return range.Contains(AF_INET, bytes->data());
    });
}

} // namespace zelto::monitor
