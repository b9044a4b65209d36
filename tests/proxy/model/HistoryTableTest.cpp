/*
 * Tests the HistoryTable model over a UrlHistory. SetHistory loads the lines, and rows come back
 * newest first, split into date, time, host and URL columns. SetFilter narrows the rows by a text
 * matched in any letter case against host or URL, and optionally by a date range, while FirstDate
 * and LastDate give the span of the lines' dates. Each test builds a history with Append for dated
 * lines or AppendText for lines kept as text, loads it, then reads cells through data() and
 * index() as a view would.
 */
#include "proxy/model/HistoryTable.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelto::proxy;
using zelto::LocalSecondsAt;

namespace {

// Reads the host cell of every row now shown, top to bottom, so a filter's result compares as one
// list; the expected lists therefore run newest first.
std::vector<std::string> shownHosts(const HistoryTable &table)
{
    std::vector<std::string> hosts;
    for (int row = 0; row < table.rowCount(); ++row)
        hosts.push_back(
            table.data(table.index(row, HistoryTable::HostColumn)).toString().toStdString());
    return hosts;
}

using Hosts = std::vector<std::string>;

// The hour defaults to 10:00 so a test that names only a date gets a time well inside that day,
// away from midnight.
zelto::LocalSeconds At(int y, int mo, int d, int h = 10, int mi = 0, int s = 0)
{
    return LocalSecondsAt(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// Newest line first; date and time in the locale's forms, host and URL as
// they are. A line of the settings file kept as text shows its texts up to
// each of its first three backslashes, the rest under URL.
TEST(HistoryTable, NewestLineFirstSplitIntoItsColumns)
{
    UrlHistory history;
    history.Append(At(2024, 3, 1), "first.example", "GET http://first.example/ HTTP/1.1");
    history.Append(At(2024, 3, 2, 14, 5, 7), "last.example",
                   "GET http://last.example/a\\b HTTP/1.1");
    // Each locale comes with the short date and time forms the table must show for 2024-03-02
    // 14:05:07, e.g. "3/2/24" and "2:05:07 PM" for en_US.
    for (const auto &[name, date, time] :
         {std::tuple{"de_DE", "02.03.24", "14:05:07"}, std::tuple{"en_US", "3/2/24", "2:05:07 PM"},
          std::tuple{"C", "2024-03-02", "14:05:07"}}) {
        SCOPED_TRACE(name);
        // The table is built inside the scope so it formats under this iteration's locale.
        const testsupport::LocaleScope locale(name);
        HistoryTable table;
        table.SetHistory(history);
        ASSERT_EQ(table.rowCount(), 2);
        ASSERT_EQ(table.columnCount(), 4);
        const auto cell = [&](int row, int column) {
            return table.data(table.index(row, column)).toString();
        };
        EXPECT_EQ(cell(0, 0), date);
        EXPECT_EQ(cell(0, 1), time);
        EXPECT_EQ(cell(0, 2), "last.example");
        // A backslash in a URL given to Append stays as it is; only lines kept as text are split
        // at backslashes.
        EXPECT_EQ(cell(0, 3), "GET http://last.example/a\\b HTTP/1.1");
        EXPECT_EQ(cell(1, 2), "first.example");
        // The whole URL is at hand however narrow its column is.
        EXPECT_EQ(table.data(table.index(0, 3), Qt::ToolTipRole).toString(), cell(0, 3));
        EXPECT_EQ(table.headerData(3, Qt::Horizontal).toString(), "URL");
    }

    struct Kept
    {
        const char *line, *date, *time, *host, *url;
    };
    // Each entry is the line as kept, then its four expected cells. "d\\t" gives date "d" and URL
    // "t", with time and host left empty, and a line with no backslash goes wholly under URL.
    const Kept kept[] = {
        {"13.12.2026\\10:00\\host\\http://host/ HTTP/1.1", "13.12.2026", "10:00", "host",
         "http://host/ HTTP/1.1"},
        {"d\\t\\h\\u\\with\\slashes", "d", "t", "h", "u\\with\\slashes"},
        {"no slash at all", "", "", "", "no slash at all"},
        {"d\\t", "d", "", "", "t"},
        {"", "", "", "", ""},
    };
    for (const Kept &k : kept) {
        SCOPED_TRACE(k.line);
        HistoryTable table;
        // TextHistory stores each line through AppendText, so no line here is read as a date.
        table.SetHistory(modeltest::TextHistory({k.line}));
        const auto cell = [&](int column) {
            return table.data(table.index(0, column)).toString().toStdString();
        };
        EXPECT_EQ(cell(0), k.date);
        EXPECT_EQ(cell(1), k.time);
        EXPECT_EQ(cell(2), k.host);
        EXPECT_EQ(cell(3), k.url);
    }
}

TEST(HistoryTable, TextFilterFindsHostOrUrlInAnyLetterCase)
{
    UrlHistory history;
    history.Append(At(2024, 3, 1), "news.example", "GET http://news.example/Sport HTTP/1.1");
    history.Append(At(2024, 3, 1), "mail.example", "GET http://mail.example/inbox HTTP/1.1");
    history.Append(At(2024, 3, 1), "cdn.test", "GET http://cdn.test/news.js HTTP/1.1");
    // This text line's date cell is "news.example" and its time cell "10:00:03", yet the cases
    // below never find it by them: the filter looks only at host and URL.
    history.AppendText("news.example\\10:00:03\\other.test\\GET http://other.test/ HTTP/1.1");
    history.AppendText("only a url mentioning NEWS");
    HistoryTable table;
    table.SetHistory(history);
    struct Case
    {
        const char *Text;
        Hosts Shown;
    };
    // "news" finds news.example by host, cdn.test by its path "news.js", and the slashless text
    // line by "NEWS" in its URL. An empty filter shows all five.
    const Case cases[] = {
        {"news", {"", "cdn.test", "news.example"}},
        {"NEWS.example", {"news.example"}},
        {"sport", {"news.example"}},
        {"10:00", {}}, // the time is no host or URL
        {"", {"", "other.test", "cdn.test", "mail.example", "news.example"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        table.SetFilter(QString::fromLatin1(c.Text));
        EXPECT_EQ(shownHosts(table), c.Shown);
    }
    // Typing on narrows the rows found before; deleting looks again.
    table.SetFilter("n");
    table.SetFilter("ne");
    table.SetFilter("new");
    EXPECT_EQ(shownHosts(table), (Hosts{"", "cdn.test", "news.example"}));
    table.SetFilter("ma");
    EXPECT_EQ(shownHosts(table), (Hosts{"mail.example"}));
}

// Lines in any date order (merged from several machines): the range is by
// each line's date, first and last dates are the earliest and the latest,
// and a line kept as text passes only while both ends are open.
TEST(HistoryTable, DateRangeGoesByEachLinesDate)
{
    // Lines are appended out of date order, with a text line between them.
    UrlHistory history;
    history.Append(At(2024, 3, 1), "d.test", "GET http://d.test/ HTTP/1.1");
    history.Append(At(2024, 2, 28, 23, 59, 59), "a.test", "GET http://a.test/ HTTP/1.1");
    history.AppendText("garbled\\10:00:00\\c.test\\GET http://c.test/ HTTP/1.1");
    history.Append(At(2024, 3, 2, 0, 0, 0), "a.test", "GET http://a.test/x HTTP/1.1");
    history.Append(At(2024, 2, 29), "b.test", "GET http://b.test/ HTTP/1.1");
    HistoryTable table;
    table.SetHistory(history);
    // FirstDate is the earliest date in any line (the second appended) and LastDate the latest
    // (the fourth), not the first and last lines.
    EXPECT_EQ(table.FirstDate(), QDate(2024, 2, 28));
    EXPECT_EQ(table.LastDate(), QDate(2024, 3, 2));
    struct Case
    {
        QDate From, To;
        const char *Text;
        Hosts Shown;
    };
    // Both end dates are included, so 2024-02-29 to 2024-03-01 keeps b.test and d.test. An empty
    // QDate leaves that end open. a.test at 23:59:59 on 28 February still belongs to that day. The
    // text line c.test shows only in the last case. Rows keep reverse appended order, not date
    // order.
    const Case cases[] = {
        {QDate(2024, 2, 29), QDate(2024, 3, 1), "", {"b.test", "d.test"}},
        {QDate(2024, 3, 1), {}, "", {"a.test", "d.test"}},
        {{}, QDate(2024, 2, 28), "", {"a.test"}},
        {{}, QDate(2024, 3, 2), "a.test", {"a.test", "a.test"}},
        {QDate(2024, 3, 1), QDate(2024, 3, 2), "a.test", {"a.test"}},
        {{}, {}, "", {"b.test", "a.test", "c.test", "a.test", "d.test"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.From.toString(Qt::ISODate).toStdString() + " " +
                     c.To.toString(Qt::ISODate).toStdString() + " " + c.Text);
        table.SetFilter(QString::fromLatin1(c.Text), c.From, c.To);
        EXPECT_EQ(shownHosts(table), c.Shown);
    }
}

// Two hundred thousand lines, only one of them (i = 123456) with the host needle.example; the
// filter must find that single row among them.
TEST(HistoryTable, FilterFindsOneHostAmongManyLines)
{
    UrlHistory history;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        const std::string host =
            i == 123456 ? "needle.example" : "host" + std::to_string(i % 97) + ".test";
        // Each line is one second after the one before, so the lines span about two and a third
        // days.
        history.Append(At(2024, 3, 1) + std::chrono::seconds(i), host,
                       "GET http://" + host + "/page" + std::to_string(i) + " HTTP/1.1");
    }
    HistoryTable table;
    table.SetHistory(history);
    EXPECT_EQ(table.rowCount(), count);
    // The upper-case text still matches the lower-case host.
    table.SetFilter("NEEDLE");
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.data(table.index(0, HistoryTable::UrlColumn)).toString(),
              "GET http://needle.example/page123456 HTTP/1.1");
    table.SetFilter({});
    EXPECT_EQ(table.rowCount(), count);
    // Row 0 is the last line appended, i = 199999, and 199999 % 97 = 82, so its host is
    // host82.test.
    EXPECT_EQ(table.data(table.index(0, HistoryTable::HostColumn)).toString(),
              QString::fromStdString("host" + std::to_string((count - 1) % 97) + ".test"));
}
