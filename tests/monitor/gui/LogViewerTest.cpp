/*
 * Tests the log viewer on its own, with logs held in a local PortWatchList instead of a running
 * monitor. LoadPortLog fills the list from one port's log. acViewPortLogExecute and
 * acViewFullLogExecute load the logs and then show the viewer modally, so those tests work on it
 * through WhileModal. Clear empties the logs of the ports last shown and closes the viewer; once
 * closed, the viewer no longer refers to them. LocaleScope fixes the locale, because the Time
 * column is written the way that locale formats dates and times.
 */
#include "monitor/gui/LogViewer.h"

#include "common/gui/ReportDelegate.h"
#include "tests/monitor/core/ProjectTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/WidgetTestSupport.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace projecttest;
using testsupport::WhileModal;

namespace {

// Texts of one column for every row, from top to bottom.
QStringList Column(const LogViewer &form, int column)
{
    QStringList texts;
    for (int i = 0; i < form.LogListView->model()->rowCount(); ++i)
        texts << testsupport::CellText(*form.LogListView, i, column);
    return texts;
}

// Two ports whose logs interleave in time (the first one's set back by a
// clock).
void FillTwoPorts(PortWatchList &ports)
{
    // Port 80's log holds 14:05:07 before 09:00:00 of the same day, so its recorded order differs
    // from time order.
    PortWatch &web = ports.Add(80, "Any address");
    web.Log = LogOf({{At(2006, 3, 12, 14, 5, 7), "192.168.0.7", 1032},
                     {At(2006, 3, 12, 9, 0, 0), "10.0.0.2", 25}});
    PortWatch &mail = ports.Add(25, "Any address");
    // Port 25's single line is from the evening before, so the time order is 11.03 23:00 (port
    // 25), 12.03 09:00 (port 80), 12.03 14:05 (port 80).
    mail.Log = LogOf({{At(2006, 3, 11, 23, 0, 0), "10.0.0.10", 100}});
}

} // namespace

class ViewLogFormTest : public ::testing::Test
{
protected:
    LogViewer form;
    PortWatchList ports;
};

TEST_F(ViewLogFormTest, LayoutAndColumns)
{
    EXPECT_EQ(form.windowTitle(), "View Log");
    testsupport::ExpectFixedSizeAndTextsFit(form);
    QStringList headers;
    for (int i = 0; i < form.LogListView->model()->columnCount(); ++i)
        headers << form.LogListView->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Time", "From IP", "From Port", "Port"}));
    // Every heading shows whole.
    form.show();
    // Checked while the viewer is shown, because column widths settle only once the view is laid
    // out.
    testsupport::ExpectColumnsFit(*form.LogListView, {0, 0, 0, 0});
    form.hide();
    EXPECT_EQ(form.bnClear->text(), "Clear");
    EXPECT_EQ(form.Button2->text(), "OK");
    // OK is the default button, so Enter in the viewer presses it.
    EXPECT_TRUE(form.Button2->isDefault());
}

// "Time" shows the whole date and time, not only the width the other columns
// leave; rows are hot-tracked and the list has grid lines.
TEST_F(ViewLogFormTest, ColumnsShowTheirWholeTexts)
{
    // The "C" locale writes the date as year, month, day, as the expected Time cell shows.
    LocaleScope locale("C");
    // Measured before loading, to compare with the size after the long texts.
    const QSize ownSize = form.size();
    // The gap from OK's right edge to the viewer's edge, which must stay the same when the viewer
    // grows.
    const int okMargin = form.width() - form.Button2->geometry().right();
    PortWatch &web = ports.Add(65535, "Any address");
    // The widest values the columns can hold: a five-digit port and a fifteen-character address.
    web.Log = LogOf({{At(2026, 12, 13, 12, 39, 17), "192.168.100.200", 65535},
                     {At(2026, 12, 13, 12, 39, 18), "10.0.0.1", 80}});
    form.LoadPortLog(web);
    form.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.LogListView->model()->rowCount(), 2);
    // Date and time are joined by three spaces.
    EXPECT_EQ(testsupport::CellText(*form.LogListView, 0, LogColumnTime), "2026-12-13   12:39:17");
    testsupport::ExpectColumnsFit(*form.LogListView,
                                  {0, 120, 120, form.LogListView->header()->defaultSectionSize()});
    // The columns need more than the list's own width: the viewer grows so
    // that the last one is not cut at the list's edge.
    EXPECT_LE(form.LogListView->header()->length(), form.LogListView->viewport()->width());
    EXPECT_GT(form.width(), ownSize.width());
    // Only the width grows.
    EXPECT_EQ(form.height(), ownSize.height());
    EXPECT_EQ(form.width() - form.Button2->geometry().right(), okMargin); // OK stays at the right
    testsupport::ExpectFixedSizeAndTextsFit(form);
    auto *look = dynamic_cast<zelto::ReportDelegate *>(form.LogListView->itemDelegate());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->Look(), unsigned(zelto::ReportHotTrack | zelto::ReportGridLines));
    form.hide();

    // Short texts keep the viewer's own size.
    PortWatch &quiet = ports.Add(7, "Any address");
    // A raw line with short fields; loading it must bring the viewer back to its own size after
    // the wider load above.
    quiet.Log = TextLog({"1;2;3;4;"});
    form.LoadPortLog(quiet);
    form.show();
    EXPECT_EQ(form.size(), ownSize);
    form.hide();
}

TEST_F(ViewLogFormTest, PortLogShowsOneRowPerLine)
{
    PortWatch &web = ports.Add(80, "Any address");
    // A raw line of date, time, source address and source port, each followed by a semicolon.
    web.Log = TextLog({"12.03.2006;14:05:07;192.168.0.7;1032;"});
    // A line of another port, which must not show in port 80's log.
    ports.Add(25, "Any address").Log = TextLog({"x;y;z;1;"});
    form.LoadPortLog(web);
    ASSERT_EQ(form.LogListView->model()->rowCount(), 1);
    const auto item = [&](int column) {
        return testsupport::CellText(*form.LogListView, 0, column);
    };
    EXPECT_EQ(item(LogColumnTime), "12.03.2006   14:05:07");
    EXPECT_EQ(item(LogColumnFromIP), "192.168.0.7");
    EXPECT_EQ(item(LogColumnFromPort), "1032");
    // The Port column comes from the watch being shown, not from the line.
    EXPECT_EQ(item(LogColumnPort), "80");

    // An empty log shows an empty list.
    ports.Add(7, "Any address");
    // The third port was added without log lines and shows no rows.
    form.LoadPortLog(ports[2]);
    EXPECT_EQ(form.LogListView->model()->rowCount(), 0);
}

TEST_F(ViewLogFormTest, LogLinesFromTheLocaleScopesBecomeRows)
{
    // de_DE writes a short day.month.year date and a 24-hour time; en_US writes month/day/year and
    // a 12-hour time with AM or PM.
    for (const auto &[name, time] :
         {std::pair{"de_DE", "12.03.06   14:05:07"}, std::pair{"en_US", "3/12/06   2:05:07 PM"}}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        PortWatchList list;
        PortWatch &watch = list.Add(80, "Any address");
        // The attempt is recorded under the same locale that then formats the Time column.
        RecordAttempt(watch, At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), 3345);
        form.LoadPortLog(watch);
        EXPECT_EQ(Column(form, LogColumnTime), QStringList{time});
        EXPECT_EQ(Column(form, LogColumnFromIP), QStringList{"10.0.0.7"});
        EXPECT_EQ(Column(form, LogColumnFromPort), QStringList{"3345"});
    }
}

TEST_F(ViewLogFormTest, FullLogSortsByTimeThenByClickedHeadings)
{
    LocaleScope locale("de_DE");
    FillTwoPorts(ports);
    const bool shown = WhileModal(
        form, [&] { form.acViewFullLogExecute(ports); },
        [&] {
            // Every showing starts by "Time", ascending.
            EXPECT_EQ(
                Column(form, LogColumnTime),
                (QStringList{"11.03.06   23:00:00", "12.03.06   09:00:00", "12.03.06   14:05:07"}));
            EXPECT_EQ(Column(form, LogColumnPort), (QStringList{"25", "80", "80"}));
            auto clickHeading = [&](int column) {
                emit form.LogListView->header()->sectionClicked(column);
            };
            // From Port sorts as numbers: 25, 100, 1032. As text, "100" and "1032" would come
            // before "25".
            clickHeading(LogColumnFromPort);
            EXPECT_EQ(Column(form, LogColumnFromPort), (QStringList{"25", "100", "1032"}));
            // A second click on the same heading reverses the order.
            clickHeading(LogColumnFromPort);
            EXPECT_EQ(Column(form, LogColumnFromPort), (QStringList{"1032", "100", "25"}));
            EXPECT_TRUE(form.SortOrder().Descending);
            // A different heading starts ascending again; in time order the source ports are 100,
            // 25, 1032.
            clickHeading(LogColumnTime);
            EXPECT_EQ(Column(form, LogColumnFromPort), (QStringList{"100", "25", "1032"}));
            clickHeading(LogColumnFromIP);
            EXPECT_EQ(Column(form, LogColumnFromIP),
                      (QStringList{"10.0.0.2", "10.0.0.10", "192.168.0.7"}));
            clickHeading(LogColumnPort);
            EXPECT_EQ(Column(form, LogColumnPort), (QStringList{"25", "80", "80"}));
        });
    EXPECT_TRUE(shown);
    // The next showing starts by time again.
    EXPECT_TRUE(WhileModal(
        form, [&] { form.acViewFullLogExecute(ports); },
        [&] {
            EXPECT_EQ(form.SortOrder().Column, LogColumnTime);
            EXPECT_FALSE(form.SortOrder().Descending);
            EXPECT_EQ(Column(form, LogColumnFromPort), (QStringList{"100", "25", "1032"}));
        }));
}

// Clear after a single port's log empties only that port's log and closes the viewer.
TEST_F(ViewLogFormTest, ClearAfterPortLogEmptiesThatLogOnly)
{
    FillTwoPorts(ports);
    const bool shown = WhileModal(
        form, [&] { form.acViewPortLogExecute(ports[0]); },
        [&] {
            EXPECT_EQ(form.LogListView->model()->rowCount(), 2);
            form.bnClear->click();
            EXPECT_FALSE(form.isVisible());
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ports[0].Log.empty());
    // Port 25's one line is untouched.
    EXPECT_EQ(ports[1].Log.size(), 1u);
    // Shown again, the list is empty.
    EXPECT_TRUE(WhileModal(
        form, [&] { form.acViewPortLogExecute(ports[0]); },
        [&] { EXPECT_EQ(form.LogListView->model()->rowCount(), 0); }));
}

TEST_F(ViewLogFormTest, ClearAfterFullLogEmptiesEveryLogShown)
{
    FillTwoPorts(ports);
    const bool shown = WhileModal(
        form, [&] { form.acViewFullLogExecute(ports); },
        [&] {
            EXPECT_EQ(form.LogListView->model()->rowCount(), 3);
            // A line recorded while the viewer is open goes too.
            ports[1].Log.Append(At(2006, 3, 13, 0, 0, 1), Ip("10.0.0.3"), 7);
            form.bnClear->click();
            EXPECT_FALSE(form.isVisible());
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ports[0].Log.empty());
    EXPECT_TRUE(ports[1].Log.empty());
    // The ports themselves stay.
    EXPECT_EQ(ports.size(), 2u);
    // Clear removes only log lines; the ports and their numbers stay.
    EXPECT_EQ(ports[0].LocalPort, 80);
}

// With no ports there is nothing to clear, and the viewer stays open.
TEST_F(ViewLogFormTest, ClearWithNoPortDoesNothing)
{
    const bool shown = WhileModal(
        form, [&] { form.acViewFullLogExecute(ports); },
        [&] {
            EXPECT_EQ(form.LogListView->model()->rowCount(), 0);
            form.bnClear->click();
            EXPECT_TRUE(form.isVisible());
        });
    EXPECT_TRUE(shown);
}

// After the viewer closed it no longer holds the logs it showed.
TEST_F(ViewLogFormTest, ClosedViewerForgetsItsLogs)
{
    FillTwoPorts(ports);
    ASSERT_TRUE(WhileModal(
        form, [&] { form.acViewPortLogExecute(ports[0]); }, [] {}));
    // Called after the viewer has closed, Clear leaves port 80's two lines in place.
    form.bnClearClick();
    EXPECT_EQ(ports[0].Log.size(), 2u);
}
