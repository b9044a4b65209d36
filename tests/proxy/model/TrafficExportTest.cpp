#include "proxy/model/TrafficExport.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelto::proxy;
using modeltest::MakeUser;

namespace {

// What Python's csv module reads from the file, row by row.
QJsonArray readWithPythonCsv(const QString &path)
{
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n",
                             path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

TEST(TrafficExport, PythonsCsvModuleReadsEveryUserAndDayBack)
{
    ProxyLists lists;
    const struct
    {
        const char *Name;
        const char *Shown; // as a spreadsheet shows it
    } names[] = {
        {"Smith, Ann", "Smith, Ann"}, {"Bob \"the builder\"", "Bob \"the builder\""},
        {"Caf\xE9", "Caf\u00E9"},     // Latin-1 from an old settings file
        {"Caf\xC3\xA9", "Caf\u00E9"}, // UTF-8 as typed
        {" padded ", " padded "},     {"plain", "plain"},
    };
    for (const auto &n : names) {
        UserPtr user = MakeUser("10.0.0.1", 0, 0, true);
        user->Name = n.Name;
        user->Days = {{QDate(2024, 2, 29), 1, 9223372036854775807},
                      {QDate(2024, 3, 1), 0, 0},
                      {QDate(2024, 3, 2), 30, 40}};
        lists.AddUser(user);
    }
    lists.AddUser(MakeUser("10.0.0.9", 0, 0, true)); // no traffic: no rows

    QTemporaryDir dir;
    const QString path = dir.filePath("traffic.csv");
    ASSERT_TRUE(ExportTraffic(lists, testsupport::LocalPath(path)).Ok);

    const QJsonArray rows = readWithPythonCsv(path);
    ASSERT_EQ(rows.size(), 1 + 2 * qsizetype(std::size(names)));
    EXPECT_EQ(rows[0].toArray(),
              QJsonArray({"User", "IP", "Date", "Upload bytes", "Download bytes"}));
    int at = 1;
    for (const auto &n : names) {
        SCOPED_TRACE(n.Name);
        EXPECT_EQ(rows[at++].toArray(), QJsonArray({QString::fromUtf8(n.Shown), "10.0.0.1",
                                                    "2024-02-29", "1", "9223372036854775807"}));
        EXPECT_EQ(rows[at++].toArray(),
                  QJsonArray({QString::fromUtf8(n.Shown), "10.0.0.1", "2024-03-02", "30", "40"}));
    }
    // Lines end in CR LF, as RFC 4180 has them; no byte order mark.
    const std::string bytes = testsupport::ReadFileBytes(path);
    EXPECT_EQ(bytes.rfind("User,IP,Date,Upload bytes,Download bytes\r\n", 0), 0u);
}

// Names a spreadsheet would run as formulas go out as text, with a single
// quote before them; the numbers of the same lines stay plain numbers.
TEST(TrafficExport, FormulaTextsGoOutAsTextAndNumbersAsNumbers)
{
    const struct
    {
        const char *Name;
        const char *Read; // what Python's csv module reads back
    } names[] = {
        {"=HYPERLINK(\"http://evil.test/\",\"x\")", "'=HYPERLINK(\"http://evil.test/\",\"x\")"},
        {"+SUM(1+1)", "'+SUM(1+1)"},
        {"-2+3", "'-2+3"},
        {"@cmd", "'@cmd"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"=a,b", "'=a,b"},
        // Anywhere but at the start the characters are plain text.
        {"ann=bob", "ann=bob"},
        {"mary-jane", "mary-jane"},
        {" =1", " =1"},
    };
    ProxyLists lists;
    for (const auto &n : names) {
        UserPtr user = MakeUser("10.0.0.1", 0, 0, true);
        user->Name = n.Name;
        user->Days = {{QDate(2024, 3, 2), 30, 40}};
        lists.AddUser(user);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("traffic.csv");
    ASSERT_TRUE(ExportTraffic(lists, testsupport::LocalPath(path)).Ok);
    const QJsonArray rows = readWithPythonCsv(path);
    ASSERT_EQ(rows.size(), 1 + qsizetype(std::size(names)));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].Name);
        EXPECT_EQ(
            rows[qsizetype(i) + 1].toArray(),
            QJsonArray({QString::fromUtf8(names[i].Read), "10.0.0.1", "2024-03-02", "30", "40"}));
    }
    // The byte counts are bare digits, never quoted or prefixed.
    EXPECT_NE(testsupport::ReadFileBytes(path).find("'-2+3,10.0.0.1,2024-03-02,30,40\r\n"),
              std::string::npos);
}

TEST(TrafficExport, QuotesOnlyWhereAFieldNeedsIt)
{
    EXPECT_EQ(CsvField("ann"), "ann");
    EXPECT_EQ(CsvField(""), "");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField(" a"), "\" a\"");
    EXPECT_EQ(CsvField("Caf\xE9"), "Caf\xC3\xA9");
}
