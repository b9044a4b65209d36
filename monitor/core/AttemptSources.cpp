/*
 * Groups the logged attempts of every watched port by remote address, then renders and sorts the
 * groups as table columns. GroupSources walks each row's log once. Parsed addresses are keyed by
 * their address key and unparsable text by the text itself, so each source is created at its first
 * line and updated at later ones. SourceText and CompareSources read the finished groups column by
 * column, and SortSources orders them with a stable sort over CompareSources.
 */
#include "monitor/core/AttemptSources.h"

#include "common/core/IpAddress.h"
#include "common/core/Sockets.h"

#include <algorithm>
#include <unordered_map>

namespace zelto::monitor {

namespace {

// Times first, then texts: the log viewer's order.
int compareSeen(const SeenAt &a, const SeenAt &b)
{
    return CompareMeaning(a.When, b.When, a.Text, b.Text);
}

// Whether `candidate` is earlier (`direction` -1) or later (1) than
// `current`, where an attempt's time always beats a line's text.
bool beats(const SeenAt &candidate, const SeenAt &current, int direction)
{
    // A timed SeenAt beats a text-only one in either direction, so a text line becomes First or
    // Last only while the source has no timed attempt.
    if (candidate.When.has_value() != current.When.has_value())
        return candidate.When.has_value();
    // Otherwise the candidate wins only when strictly earlier (-1) or strictly later (1); a tie
    // keeps the current value.
    return compareSeen(candidate, current) == direction;
}

template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

struct KeyHash
{
    std::size_t operator()(const AddressKey &key) const
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char *>(key.data()), key.size()));
    }
};

} // namespace

const std::array<const char *, SourceColumnCount> &SourceColumnCaptions()
{
    static const std::array<const char *, SourceColumnCount> captions = {
        "From IP", "Attempts", "Ports", "Ports tried", "First seen", "Last seen"};
    return captions;
}

std::vector<AttemptSource> GroupSources(const PortWatchList &ports)
{
    std::vector<AttemptSource> sources;
    std::unordered_map<AddressKey, std::size_t, KeyHash> byAddress;
    std::unordered_map<std::string, std::size_t> byText;
    for (std::size_t row = 0; row < ports.size(); ++row) {
        // The port is taken per row, so when one source appears in several rows' logs, each row's
        // port is added.
        const int64_t port = TcpPortOf(ports[row].LocalPort);
        const ConnectionLog &log = ports[row].Log;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const LogEntry &entry = log[i];
            SeenAt seen;
            std::optional<IpAddress> address;
            std::string_view text;
            // A line kept as text contributes its date and time fields as the seen text, and its
            // FromIP field, parsed when it is an address and kept as raw text when it is not.
            if (entry.IsText()) {
                const LogLineFields fields = SplitLogLine(log.TextOf(entry));
                seen.Text = std::string(fields.Date) + "   " + std::string(fields.Time);
                address = ParseIpAddress(fields.FromIP);
                text = fields.FromIP;
            } else {
                seen.When = entry.When();
                address = entry.From();
            }
            // try_emplace stores next only for an unseen key, so at equals next exactly when this
            // line starts a new source; otherwise at is the existing source's index.
            const std::size_t next = sources.size();
            std::size_t at = next;
            // An address parsed from a text line uses the same map as timed entries, so both land
            // in one source.
            if (address)
                at = byAddress.try_emplace(AddressKeyOf(*address), next).first->second;
            else
                at = byText.try_emplace(std::string(text), next).first->second;
            if (at == next) {
                AttemptSource source;
                source.Address = address;
                if (!address)
                    source.Text = std::string(text);
                source.First = seen;
                source.Last = std::move(seen);
                source.Ports.push_back(port);
                source.Attempts = 1;
                sources.push_back(std::move(source));
                continue;
            }
            AttemptSource &source = sources[at];
            ++source.Attempts;
            // Binary-search insertion keeps the ports ascending and unique: {22, 443} plus 80
            // gives {22, 80, 443}, and a second 22 changes nothing.
            const auto place = std::lower_bound(source.Ports.begin(), source.Ports.end(), port);
            if (place == source.Ports.end() || *place != port)
                source.Ports.insert(place, port);
            // seen is copied here because Last may still need it; it is moved only at its final
            // use.
            if (beats(seen, source.First, -1))
                source.First = seen;
            if (beats(seen, source.Last, 1))
                source.Last = std::move(seen);
        }
    }
    return sources;
}

std::string SourceText(const AttemptSource &source, int column)
{
    switch (column) {
    case SourceColumnFromIP:
        return source.Address ? IpAddressText(*source.Address) : source.Text;
    case SourceColumnAttempts:
        return std::to_string(source.Attempts);
    case SourceColumnPorts:
        return std::to_string(source.Ports.size());
    case SourceColumnPortsTried: {
        std::string text;
        // Runs of consecutive ports fold into ranges: {22, 80, 81, 82, 443} gives "22, 80-82,
        // 443".
        for (std::size_t i = 0; i < source.Ports.size();) {
            std::size_t j = i;
            while (j + 1 < source.Ports.size() && source.Ports[j + 1] == source.Ports[j] + 1)
                ++j;
            if (!text.empty())
                text += ", ";
            text += std::to_string(source.Ports[i]);
            if (j > i) {
                text += '-';
                text += std::to_string(source.Ports[j]);
            }
            i = j + 1;
        }
        return text;
    }
    case SourceColumnFirstSeen:
        return source.First.When ? ShownTime(*source.First.When) : source.First.Text;
    case SourceColumnLastSeen:
        return source.Last.When ? ShownTime(*source.Last.When) : source.Last.Text;
    // An unknown column gives empty text.
    default:
        return {};
    }
}

int CompareSources(const AttemptSource &a, const AttemptSource &b, int column, bool descending)
{
    int result = 0;
    switch (column) {
    case SourceColumnFromIP: {
        // Sources with an address compare by their address key and text-only ones by their text;
        // how keyed and unkeyed sources order against each other is left to CompareMeaning.
        const auto key = [](const AttemptSource &source) {
            return source.Address ? std::optional(AddressKeyOf(*source.Address)) : std::nullopt;
        };
        result = CompareMeaning(key(a), key(b), a.Text, b.Text);
        break;
    }
    case SourceColumnAttempts:
        result = compareValues(a.Attempts, b.Attempts);
        break;
    case SourceColumnPorts:
        result = compareValues(a.Ports.size(), b.Ports.size());
        break;
    case SourceColumnPortsTried:
        // Vectors compare lexicographically, so the lowest port decides first, then the next, and
        // a prefix comes first: {22} sorts before {22, 80}.
        result = compareValues(a.Ports, b.Ports);
        break;
    case SourceColumnFirstSeen:
        result = compareSeen(a.First, b.First);
        break;
    case SourceColumnLastSeen:
        result = compareSeen(a.Last, b.Last);
        break;
    // An unknown column compares all sources as equal, so sorting by it keeps their order.
    default:
        break;
    }
    return descending ? -result : result;
}

void SortSources(std::vector<AttemptSource> &sources, int column, bool descending)
{
    // Stable, so sources the column ties keep the order they already had, which after GroupSources
    // is their first appearance.
    std::stable_sort(sources.begin(), sources.end(),
                     [&](const AttemptSource &a, const AttemptSource &b) {
                         return CompareSources(a, b, column, descending) < 0;
                     });
}

} // namespace zelto::monitor
