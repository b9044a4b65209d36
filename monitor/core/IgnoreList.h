#pragma once
// A project's ignore list: remote addresses and ranges (CIDR, "10.0.0.0/8")
// whose attempts are accepted and closed at once but leave no trace: no log
// line, no system log line, no notice. For the administrator's own scanners
// and monitoring hosts. Entries of either family are held as addresses, so
// any spelling of an address matches.

#include "common/core/IpAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::monitor {

// An entry: an address or a range of either family.
using IgnoreRange = AddressRange;

struct IgnoreEntryParse
{
    std::optional<IgnoreRange> Range;
    std::string Refusal; // why the text was refused; empty when Range is set
};

// An IPv4 or IPv6 address ("192.168.1.20", "2001:db8::20", a range of one)
// or a range in CIDR form ("192.168.1.0/24", "2001:db8::/32"), blanks around
// it allowed. Refused: anything else, IPv4 parts with leading zeros (some
// tools read them as octal), lengths beyond the family's bits and ranges
// whose address has bits set beyond the length (the message names the range
// that address lies in).
IgnoreEntryParse ParseIgnoreEntry(std::string_view text);

// The entry as it is shown and stored: the address, and "/n" unless it is a
// single address.
std::string IgnoreEntryText(const IgnoreRange &range);

// The widest entries taken without a question: a /8 of IPv4 addresses, a
// /32 of IPv6 ones. A wider entry, and above all one that covers every
// address of its family (0.0.0.0/0, ::/0), would leave the monitor blind.
inline constexpr int WidestQuietIPv4Prefix = 8;
inline constexpr int WidestQuietIPv6Prefix = 32;

// The question to ask before an entry wider than those is taken; none for
// any other entry.
std::optional<std::string> WideIgnoreEntryQuestion(const IgnoreRange &range);

class IgnoreList
{
public:
    const std::vector<IgnoreRange> &Ranges() const { return ranges_; }
    std::vector<std::string> Texts() const;
    bool empty() const { return ranges_.empty(); }

    // Adds a valid entry; false when it is already there.
    bool Add(const IgnoreRange &range);
    void Assign(std::vector<IgnoreRange> ranges) { ranges_ = std::move(ranges); }
    void Clear()
    {
        ranges_.clear();
        unread_.clear();
    }

    // Whether a remote address, in any spelling, lies in an entry of its
    // family (a v4-mapped address is the IPv4 one). Text that is no address
    // lies in none.
    bool Matches(std::string_view address) const;
    bool Matches(const IpAddress &address) const;

    // Entries of a project file that the rule refuses, as they were written:
    // they match nothing, and go back into the file as they were until the
    // administrator removes them. Clear() forgets them too.
    const std::vector<std::string> &Unread() const { return unread_; }
    void AssignUnread(std::vector<std::string> texts) { unread_ = std::move(texts); }

private:
    std::vector<IgnoreRange> ranges_;
    std::vector<std::string> unread_;
};

} // namespace zelto::monitor
