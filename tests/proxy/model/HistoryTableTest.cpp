#include "proxy/model/HistoryTable.h"

#include "common/core/LocaleDateTime.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelto::proxy;

namespace {

HistoryLines linesOf(const std::vector<std::string> &lines)
{
    HistoryLines out;
    for (const std::string &line : lines)
        out.Append(line);
    return out;
}

std::vector<std::string> shownHosts(const HistoryTable &table)
{
    std::vector<std::string> hosts;
    for (int row = 0; row < table.rowCount(); ++row)
        hosts.push_back(
            table.data(table.index(row, HistoryTable::HostColumn)).toString().toStdString());
    return hosts;
}

using Hosts = std::vector<std::string>;

} // namespace

TEST(HistoryTable, NewestLineFirstSplitIntoItsColumns)
{
    HistoryTable table;
    table.SetLines(
        linesOf({"01.03.24\\10:00:00\\first.example\\GET http://first.example/ HTTP/1.1",
                 "no backslash at all",
                 "02.03.24\\11:00:00\\last.example\\GET http://last.example/a\\b HTTP/1.1"}));
    ASSERT_EQ(table.rowCount(), 3);
    ASSERT_EQ(table.columnCount(), 4);
    const auto cell = [&](int row, int column) {
        return table.data(table.index(row, column)).toString();
    };
    EXPECT_EQ(cell(0, 0), "02.03.24");
    EXPECT_EQ(cell(0, 1), "11:00:00");
    EXPECT_EQ(cell(0, 2), "last.example");
    EXPECT_EQ(cell(0, 3), "GET http://last.example/a\\b HTTP/1.1");
    EXPECT_EQ(cell(1, 0), "");
    EXPECT_EQ(cell(1, 3), "no backslash at all");
    EXPECT_EQ(cell(2, 2), "first.example");
    // The whole URL is at hand however narrow its column is.
    EXPECT_EQ(table.data(table.index(0, 3), Qt::ToolTipRole).toString(), cell(0, 3));
    EXPECT_EQ(table.headerData(3, Qt::Horizontal).toString(), "URL");
    EXPECT_EQ(table.LineAt(1), "no backslash at all");
}

TEST(HistoryTable, TextFilterFindsHostOrUrlInAnyLetterCase)
{
    HistoryTable table;
    table.SetLines(linesOf({
        "01.03.24\\10:00:00\\news.example\\GET http://news.example/Sport HTTP/1.1",
        "01.03.24\\10:00:01\\mail.example\\GET http://mail.example/inbox HTTP/1.1",
        "01.03.24\\10:00:02\\cdn.test\\GET http://cdn.test/news.js HTTP/1.1",
        "news.example\\10:00:03\\other.test\\GET http://other.test/ HTTP/1.1", // date text only
        "only a url mentioning NEWS",
    }));
    struct Case
    {
        const char *Text;
        Hosts Shown;
    };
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

TEST(HistoryTable, DateRangeReadsTheLocalesShortDates)
{
    const testsupport::LocaleScope locale("de_DE"); // "dd.MM.yy"
    HistoryTable table;
    table.SetLines(linesOf({
        "28.02.24\\10:00:00\\a.test\\GET http://a.test/ HTTP/1.1",
        "29.02.24\\10:00:00\\b.test\\GET http://b.test/ HTTP/1.1",
        "garbled\\10:00:00\\c.test\\GET http://c.test/ HTTP/1.1",
        "01.03.24\\10:00:00\\d.test\\GET http://d.test/ HTTP/1.1",
        "02.03.24\\10:00:00\\a.test\\GET http://a.test/x HTTP/1.1",
    }));
    EXPECT_EQ(table.FirstDate(), QDate(2024, 2, 28));
    EXPECT_EQ(table.LastDate(), QDate(2024, 3, 2));
    struct Case
    {
        QDate From, To;
        const char *Text;
        Hosts Shown;
    };
    const Case cases[] = {
        {QDate(2024, 2, 29), QDate(2024, 3, 1), "", {"d.test", "b.test"}},
        {QDate(2024, 3, 1), {}, "", {"a.test", "d.test"}},
        {{}, QDate(2024, 2, 28), "", {"a.test"}},
        {{}, QDate(2024, 3, 2), "a.test", {"a.test", "a.test"}},
        {QDate(2024, 3, 1), QDate(2024, 3, 2), "a.test", {"a.test"}},
        // Both ends open: the line whose date does not read is there too.
        {{}, {}, "", {"a.test", "d.test", "c.test", "b.test", "a.test"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.From.toString(Qt::ISODate).toStdString() + " " +
                     c.To.toString(Qt::ISODate).toStdString() + " " + c.Text);
        table.SetFilter(QString::fromLatin1(c.Text), c.From, c.To);
        EXPECT_EQ(shownHosts(table), c.Shown);
    }
}

// Where the locale's short date names the month, history lines carry
// yyyy-MM-dd; the date range reads them in that form too.
TEST(HistoryTable, DateRangeReadsTheDatesLinesAreWrittenWith)
{
    for (const char *name : {"C", "en_GB", "de_DE"}) {
        SCOPED_TRACE(name);
        const testsupport::LocaleScope locale(name);
        const auto line = [](QDate date, const std::string &host) {
            return zelto::FormatShortDate(date) + "\\10:00:00\\" + host + "\\GET / HTTP/1.1";
        };
        HistoryTable table;
        table.SetLines(
            linesOf({line(QDate(2024, 2, 28), "a.test"), line(QDate(2024, 3, 1), "b.test")}));
        EXPECT_EQ(table.FirstDate(), QDate(2024, 2, 28));
        EXPECT_EQ(table.LastDate(), QDate(2024, 3, 1));
        table.SetFilter(QString(), QDate(2024, 3, 1), {});
        EXPECT_EQ(shownHosts(table), Hosts{"b.test"});
    }
}

TEST(HistoryTable, FilterFindsOneHostAmongManyLines)
{
    std::vector<std::string> lines;
    const int count = 200000;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string host =
            i == 123456 ? "needle.example" : "host" + std::to_string(i % 97) + ".test";
        lines.push_back("01.03.24\\10:00:00\\" + host + "\\GET http://" + host + "/page" +
                        std::to_string(i) + " HTTP/1.1");
    }
    HistoryTable table;
    table.SetLines(linesOf(lines));
    EXPECT_EQ(table.rowCount(), count);
    table.SetFilter("NEEDLE");
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.LineAt(0), lines[123456]);
    table.SetFilter({});
    EXPECT_EQ(table.rowCount(), count);
    EXPECT_EQ(table.LineAt(0), lines.back());
}
