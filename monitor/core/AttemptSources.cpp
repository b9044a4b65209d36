#include "monitor/core/AttemptSources.h"

#include "common/core/IpAddress.h"
#include "common/core/Sockets.h"

#include <algorithm>
#include <unordered_map>

namespace zelto::monitor {

namespace {

SeenAt seenAt(const LogLineFields &fields, LogTimeReader &times)
{
    SeenAt seen;
    seen.Text = std::string(fields.Date) + "   " + std::string(fields.Time);
    seen.Key = std::string(fields.Date) + std::string(fields.Time);
    seen.When = times.Read(fields.Date, fields.Time);
    return seen;
}

// Times first, then texts: the log viewer's order.
int compareSeen(const SeenAt &a, const SeenAt &b)
{
    return CompareMeaning(a.When, b.When, a.Key, b.Key);
}

// Whether `candidate` is earlier (`direction` -1) or later (1) than
// `current`, where a time that reads always beats one that does not.
bool beats(const SeenAt &candidate, const SeenAt &current, int direction)
{
    if (candidate.When.has_value() != current.When.has_value())
        return candidate.When.has_value();
    return compareSeen(candidate, current) == direction;
}

template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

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
    std::unordered_map<std::string, std::size_t> byAddress;
    LogTimeReader times;
    for (std::size_t row = 0; row < ports.size(); ++row) {
        const int64_t port = TcpPortOf(ports[row].LocalPort);
        for (const auto &line : ports[row].Log) {
            const LogLineFields fields = SplitLogLine(line);
            const std::optional<IpAddress> parsed = ParseIpAddress(fields.FromIP);
            std::string address = parsed ? IpAddressText(*parsed) : std::string(fields.FromIP);
            auto [found, added] = byAddress.try_emplace(address, sources.size());
            SeenAt seen = seenAt(fields, times);
            if (added) {
                AttemptSource source;
                source.FromIP = std::move(address);
                source.FromAddress = AddressValue(source.FromIP);
                source.First = seen;
                source.Last = std::move(seen);
                source.Ports.push_back(port);
                source.Attempts = 1;
                sources.push_back(std::move(source));
                continue;
            }
            AttemptSource &source = sources[found->second];
            ++source.Attempts;
            const auto at = std::lower_bound(source.Ports.begin(), source.Ports.end(), port);
            if (at == source.Ports.end() || *at != port)
                source.Ports.insert(at, port);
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
        return source.FromIP;
    case SourceColumnAttempts:
        return std::to_string(source.Attempts);
    case SourceColumnPorts:
        return std::to_string(source.Ports.size());
    case SourceColumnPortsTried: {
        std::string text;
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
        return source.First.Text;
    case SourceColumnLastSeen:
        return source.Last.Text;
    default:
        return {};
    }
}

int CompareSources(const AttemptSource &a, const AttemptSource &b, int column, bool descending)
{
    int result = 0;
    switch (column) {
    case SourceColumnFromIP:
        result = CompareMeaning(a.FromAddress, b.FromAddress, a.FromIP, b.FromIP);
        break;
    case SourceColumnAttempts:
        result = compareValues(a.Attempts, b.Attempts);
        break;
    case SourceColumnPorts:
        result = compareValues(a.Ports.size(), b.Ports.size());
        break;
    case SourceColumnPortsTried:
        result = compareValues(a.Ports, b.Ports);
        break;
    case SourceColumnFirstSeen:
        result = compareSeen(a.First, b.First);
        break;
    case SourceColumnLastSeen:
        result = compareSeen(a.Last, b.Last);
        break;
    default:
        break;
    }
    return descending ? -result : result;
}

void SortSources(std::vector<AttemptSource> &sources, int column, bool descending)
{
    std::stable_sort(sources.begin(), sources.end(),
                     [&](const AttemptSource &a, const AttemptSource &b) {
                         return CompareSources(a, b, column, descending) < 0;
                     });
}

} // namespace zelto::monitor
