/*
 * Turns entry texts into address ranges and back through the shared address-range code, and asks
 * before very wide entries. It also holds the list that attempts are matched against. Matching by
 * text parses the address first, so spellings do not matter. Entries the parser refused are only
 * kept in unread_ to be written back.
 */
#include "monitor/core/IgnoreList.h"

#include "common/core/Text.h"

#include <algorithm>

namespace zelto::monitor {

IgnoreEntryParse ParseIgnoreEntry(std::string_view text)
{
    const std::string_view entry = TrimBlanks(text);
    if (entry.empty())
        return {std::nullopt, "Type an IPv4 address such as 192.168.1.20, an IPv6 address such "
                              "as 2001:db8::20, or a range such as 192.168.1.0/24 or "
                              "2001:db8::/32."};
    // The parser's refusal is passed on as it is.
    AddressRangeParse parse = ParseAddressRange(entry);
    return {parse.Range, std::move(parse.Refusal)};
}

std::string IgnoreEntryText(const IgnoreRange &range)
{
    return AddressRangeText(range);
}

std::optional<std::string> WideIgnoreEntryQuestion(const IgnoreRange &range)
{
    const bool v4 = range.Base.Family == IpFamily::V4;
    const int widest = v4 ? WidestQuietIPv4Prefix : WidestQuietIPv6Prefix;
    if (range.PrefixLength >= widest)
        return std::nullopt;
    const std::string family = v4 ? "IPv4" : "IPv6";
    const std::string covers = range.PrefixLength == 0 ? "every " + family + " address"
                                                       : "more than a /" + std::to_string(widest) +
                                                             " of " + family + " addresses";
    return IgnoreEntryText(range) + " covers " + covers +
           ": connection attempts from all of them would be neither logged nor reported, and "
           "the monitor would not see them. Add it anyway?";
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
    // Duplicates are found by equal ranges, not equal texts.
    if (std::find(ranges_.begin(), ranges_.end(), range) != ranges_.end())
        return false;
    ranges_.push_back(range);
    return true;
}

bool IgnoreList::Matches(std::string_view address) const
{
    // An empty list answers without parsing; a text that does not parse matches nothing.
    if (ranges_.empty())
        return false;
    const std::optional<IpAddress> parsed = ParseIpAddress(address);
    return parsed && Matches(*parsed);
}

bool IgnoreList::Matches(const IpAddress &address) const
{
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const IgnoreRange &range) { return range.Contains(address); });
}

} // namespace zelto::monitor
