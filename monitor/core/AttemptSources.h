#pragma once
// The project's attempts grouped by remote address: how often each source
// came, which watched ports it tried and when it was first and last seen, so
// that a scan across many ports reads as one source. Columns sort by what
// they show, with the log viewer's rules (LogRows.h).

#include "monitor/core/LogRows.h"
#include "monitor/core/PortWatchList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

enum SourceColumn
{
    SourceColumnFromIP,
    SourceColumnAttempts,
    SourceColumnPorts,
    SourceColumnPortsTried,
    SourceColumnFirstSeen,
    SourceColumnLastSeen
};
inline constexpr int SourceColumnCount = 6;

// "From IP", "Attempts", "Ports", "Ports tried", "First seen", "Last seen".
const std::array<const char *, SourceColumnCount> &SourceColumnCaptions();

// When a source was seen: the attempt's time, or for a line kept as text,
// its date and time fields ("date   time", as the log viewer shows them).
struct SeenAt
{
    std::optional<WallClockTime> When;
    std::string Text;
};

struct AttemptSource
{
    std::optional<IpAddress> Address; // none for a text that is no address
    std::string Text;                 // that text
    std::size_t Attempts = 0;
    std::vector<int64_t> Ports; // the watched ports it tried, ascending, each once
    SeenAt First, Last;
};

// One source per distinct remote address in the logs of `ports`, in the
// order each first appears: an address is one source (shown in canonical
// form, "2001:db8::7"), also where a line kept as text names it; a text that
// is no address is a source of its own. First and last seen go by time;
// lines kept as text count, but are first or last only when the source has
// no attempt.
std::vector<AttemptSource> GroupSources(const PortWatchList &ports);

// The text of a column; "Ports tried" lists runs of neighbouring ports as
// ranges ("22, 80-82, 443").
std::string SourceText(const AttemptSource &source, int column);

// 1, 0 or -1 by the column's meaning, negated when descending: addresses as
// addresses, counts and ports as numbers ("Ports tried" by the lowest port,
// then the next), times chronologically.
int CompareSources(const AttemptSource &a, const AttemptSource &b, int column, bool descending);

// Stable: sources the column does not tell apart keep their order.
void SortSources(std::vector<AttemptSource> &sources, int column, bool descending);

} // namespace zelto::monitor
