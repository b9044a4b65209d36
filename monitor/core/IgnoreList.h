#pragma once
// A project's ignore list: remote addresses and ranges (CIDR, "10.0.0.0/8")
// whose attempts are accepted and closed at once but leave no trace: no log
// line, no system log line, no notice. For the administrator's own scanners
// and monitoring hosts. Entries are held as address bytes with a family, so
// IPv6 ranges can join when the monitor listens on IPv6.

#include "common/core/IpAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::monitor {

// An entry: an address or a range of either family (IPv4 only for now, as
// the monitor listens on IPv4 only).
using IgnoreRange = AddressRange;

struct IgnoreEntryParse
{
    std::optional<IgnoreRange> Range;
    std::string Refusal; // why the text was refused; empty when Range is set
};

// A dotted IPv4 address ("192.168.1.20", a range of one) or a range of them
// ("192.168.1.0/24"), blanks around it allowed. Refused: anything else, parts
// with leading zeros (some tools read them as octal), prefixes above 32 and
// ranges whose address has bits set beyond the prefix (the message names
// the range that address lies in).
IgnoreEntryParse ParseIgnoreEntry(std::string_view text);

// The entry as it is shown and stored: the address, and "/n" unless it is a
// single address.
std::string IgnoreEntryText(const IgnoreRange &range);

class IgnoreList
{
public:
    const std::vector<IgnoreRange> &Ranges() const { return ranges_; }
    std::vector<std::string> Texts() const;
    bool empty() const { return ranges_.empty(); }

    // Adds a valid entry; false when it is already there.
    bool Add(const IgnoreRange &range);
    void Assign(std::vector<IgnoreRange> ranges) { ranges_ = std::move(ranges); }
    void Clear() { ranges_.clear(); }

    // Whether a remote address, as the engine gives it (dotted IPv4 text),
    // lies in an entry. Text that is no address lies in none.
    bool Matches(std::string_view address) const;

private:
    std::vector<IgnoreRange> ranges_;
};

} // namespace zelto::monitor
