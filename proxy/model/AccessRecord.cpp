/*
 * Builds one access log line from a record. Numeric fields go through snprintf into head, the
 * texts go through AppendEscaped, and the action and hierarchy constants are copied unchanged.
 */
#include "proxy/model/AccessRecord.h"

#include <cinttypes>
#include <cstdio>

namespace zelto::proxy {

namespace {

// Bytes that would split a field or confuse a reader of the line.
bool Unsafe(unsigned char c)
{
    // A space is 0x20 and falls under the default test, so no field can contain a blank.
    switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return c <= 0x20 || c >= 0x7F;
    }
}

void AppendEscaped(std::string &out, std::string_view text, bool escapePercent)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    // An empty field becomes "-" so that the column count stays fixed.
    if (text.empty()) {
        out += '-';
        return;
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A space becomes "%20". The URL keeps its "%" signs, so escapes it already holds stay as
        // they were.
        if (Unsafe(c) || (escapePercent && c == '%')) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += ch;
        }
    }
}

} // namespace

std::string LoggedUrl(std::string_view url)
{
    std::string out;
    AppendEscaped(out, url, false);
    return out;
}

std::string AccessLogLine(const AccessRecord &record)
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(record.End.time_since_epoch()).count();
    char head[96];
    // An End of 1765677600123 ms gives "1765677600.123". An Elapsed of 215 is padded to width 6.
    std::snprintf(head, sizeof head, "%" PRId64 ".%03d %6" PRId64 " ", ms / 1000, int(ms % 1000),
                  int64_t(record.Elapsed.count()));
    std::string line = head;
    line.reserve(line.size() + record.Url.size() + 128);
    AppendEscaped(line, record.Client, true);
    line += ' ';
    line += record.Action;
    // A Status of 0 is printed as "000".
    std::snprintf(head, sizeof head, "/%03d %" PRId64 " ", record.Status, record.Bytes);
    line += head;
    AppendEscaped(line, record.Method, true);
    line += ' ';
    AppendEscaped(line, record.Url, false);
    line += ' ';
    AppendEscaped(line, record.User, true);
    line += ' ';
    line += record.Hierarchy;
    line += '/';
    AppendEscaped(line, record.Peer, true);
    line += ' ';
    AppendEscaped(line, record.ContentType, true);
    return line;
}

} // namespace zelto::proxy
