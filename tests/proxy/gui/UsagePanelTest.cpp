/*
 * Checks the usage charts and the panel that holds them. DailyChart and MonthlyChart turn a user's
 * per-day counts into bars, labels, tips, a limit line and, for a month period, a running counter,
 * and TrafficBarChart picks its axes from that data. The panel test builds a ProxyLists on a
 * manual clock and counts traffic on chosen days. It then connects a ChangePacer's Refresh to
 * UsagePanel::Follow and watches the panel follow new counts, the top-users range and the chart
 * span. Redraws come through the pacer, so the checks wait with WaitUntil instead of reading at
 * once.
 */
#include "proxy/gui/UsagePanel.h"

#include "proxy/gui/TopUsersChart.h"
#include "proxy/gui/TrafficBarChart.h"
#include "proxy/views/ChangePacer.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>

#include <gtest/gtest.h>

using namespace zelto::proxy;

namespace {

// GB is computed in int64_t (1024 × 1024 × 1024), so 20 * GB stays exact.
constexpr int64_t MB = 1024 * 1024, GB = 1024 * MB;

// A download-counted user with a monthly 20 GB limit whose period starts on the first of the
// month. Each day row is date, upload, download, as the tip check below reads it. The first row
// lies before the period. CurrentTraffic is 700 MB, the 300 + 400 MB downloaded in the period's
// two days.
UserUsage monthUser()
{
    UserUsage user;
    user.Name = "ann";
    user.IP = "10.0.0.2";
    user.MaxTraffic = 20 * GB;
    user.TrafficType = Download;
    user.CurrentTraffic = 700 * MB;
    user.Period = {PeriodKind::Month, 1};
    user.PeriodStart = QDate(2024, 3, 1);
    user.Days = {{QDate(2024, 2, 29), 5 * MB, 400 * MB},
                 {QDate(2024, 3, 1), 10 * MB, 300 * MB},
                 {QDate(2024, 3, 2), 20 * MB, 400 * MB}};
    return user;
}

// Paints the widget at its present size, as the screen would.
QImage painted(QWidget &widget)
{
    // Resizing to the size hint first means the grab covers the size the widget asks for, not
    // whatever size it had.
    widget.resize(widget.sizeHint());
    return widget.grab().toImage();
}

} // namespace

TEST(UsageCharts, DayChartOfAMonthPeriodHasItsLimitAndCounterOnAScaleOfTheirOwn)
{
    // Labels and tips are formatted by locale, so a fixed locale pins month names and the
    // day-month-year order the expectations use.
    const testsupport::LocaleScope locale("en_GB");
    const QDate today(2024, 3, 2);
    const BarChartData data = DailyChart(monthUser(), today);
    ASSERT_EQ(data.Bars.size(), std::size_t(ChartDays));
    EXPECT_EQ(data.Bars.back().Start, today);
    EXPECT_EQ(data.Labels.back(), "2");
    // Where a month begins, the label is the month's name instead of the day's number; the bar
    // before it keeps its day number.
    EXPECT_EQ(data.Labels[ChartDays - 2], "Mar"); // where the month begins
    EXPECT_EQ(data.Labels[ChartDays - 3], "29");
    EXPECT_EQ(data.Tips.back(), "Saturday, 2 March 2024\nDownload: 400 MB\nUpload: 20.0 MB");
    EXPECT_EQ(data.Limit, 20 * GB);
    EXPECT_EQ(data.LimitText, "Limit per month");
    // A month period puts the limit and counter lines on a right-hand scale of their own.
    EXPECT_TRUE(data.LinesOnRightScale);
    ASSERT_EQ(data.Counter.size(), std::size_t(ChartDays));
    // The counter is the running period total: 300 MB after the period's first day, 700 MB after
    // the second. The day before the period has no value, so no line is drawn there.
    EXPECT_EQ(data.Counter.back(), 700 * MB);
    EXPECT_EQ(data.Counter[ChartDays - 2], 300 * MB);
    EXPECT_EQ(data.Counter[ChartDays - 3], std::nullopt);

    // The bars keep their own scale; the lines reach the limit.
    TrafficBarChart chart;
    // SetData derives two axes: one for the bars, and one for the lines when LinesOnRightScale is
    // set.
    chart.SetData(data);
    EXPECT_EQ(chart.Axis().Top, 600 * MB); // 420 MB in steps of 200 MB
    EXPECT_EQ(chart.LineAxis().Top, 20 * GB);
    EXPECT_FALSE(painted(chart).isNull());
}

TEST(UsageCharts, DayLimitSharesTheBarsScaleAndNoPeriodDrawsNoLimit)
{
    UserUsage user = monthUser();
    // A one-day period: the limit is per day, shares the bars' scale, and there is no running
    // counter.
    user.Period = {PeriodKind::Day, 1};
    user.PeriodStart = QDate(2024, 3, 2);
    user.MaxTraffic = 2 * GB;
    BarChartData data = DailyChart(user, QDate(2024, 3, 2));
    EXPECT_EQ(data.LimitText, "Limit per day");
    EXPECT_FALSE(data.LinesOnRightScale);
    EXPECT_TRUE(data.Counter.empty());
    TrafficBarChart chart;
    chart.SetData(data);
    // The shared axis reaches the 2 GB limit, far above the largest bar, so the limit line stays
    // in view.
    EXPECT_EQ(chart.Axis().Top, 2 * GB);

    // With no period there is no limit, and Limit is zero.
    user.Period = {};
    data = DailyChart(user, QDate(2024, 3, 2));
    EXPECT_EQ(data.Limit, 0);
}

TEST(UsageCharts, MonthChartNamesItsMonthsAndTheYears)
{
    const testsupport::LocaleScope locale("en_GB");
    // Twelve months ending with the current one. The year is written on the first label and at
    // January only.
    const BarChartData data = MonthlyChart(monthUser(), QDate(2024, 3, 2));
    ASSERT_EQ(data.Bars.size(), std::size_t(ChartMonths));
    EXPECT_EQ(data.Labels.front(), "Apr 2023");
    EXPECT_EQ(data.Labels[9], "Jan 2024");
    EXPECT_EQ(data.Labels[10], "Feb");
    // The month before holds the 400 MB of its last day; the current month holds 300 + 400 = 700
    // MB.
    EXPECT_EQ(data.Bars[10].Download, 400 * MB);
    EXPECT_EQ(data.Bars[11].Download, 700 * MB);
    EXPECT_EQ(data.Limit, 20 * GB);
    // A month limit on a month chart shares the bars' scale.
    EXPECT_FALSE(data.LinesOnRightScale);
}

// The charts ride on the views' pacer: a count wakes it, and the charts are
// drawn anew at most once a ChartPace, the last change always drawn.
TEST(UsageCharts, TodaysBarGrowsAsTheUserCountsAndTopUsersFollowTheRange)
{
    // ProxyLists takes its calendar from the manual clock, so each count lands on the day the
    // clock shows when it is made.
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-06 10:00:00"); // a Wednesday
    auto lists = std::make_shared<ProxyLists>();
    lists->SetCalendar(clock.Calendar());
    const UserPtr ann = lists->AddUser(UserFields{"ann", "10.0.0.2", 0, Download, true, {}});
    const UserPtr bob = lists->AddUser(UserFields{"bob", "10.0.0.3", 0, Download, true, {}});
    clock.SetLocal("2024-03-04 10:00:00"); // Monday: this week, not today
    lists->CountTraffic(bob, TrafficDirection::Download, 150 * MB);
    lists->CountTraffic(ann, TrafficDirection::Download, 90 * MB);
    clock.SetLocal("2024-03-06 10:00:00");
    lists->CountTraffic(ann, TrafficDirection::Download, 10 * MB);

    // The panel starts with no user: a general title and no bars.
    UsagePanel panel(lists);
    ChangePacer pacer(lists);
    // Follow runs only when the pacer fires after a change in lists, never straight from
    // CountTraffic.
    QObject::connect(&pacer, &ChangePacer::Refresh, &panel, &UsagePanel::Follow);
    panel.resize(900, 300);
    panel.show();
    EXPECT_EQ(panel.gbUserTraffic->title(), "Traffic by day");
    EXPECT_TRUE(panel.chUserTraffic->Data().Bars.empty());
    panel.SetUser(ann);
    EXPECT_EQ(panel.gbUserTraffic->title(), "Traffic of ann (10.0.0.2)");
    // Monday's 90 MB sets the scale; today's bar is the ninth of it.
    const double before = panel.chUserTraffic->BarRect(ChartDays - 1).height();
    EXPECT_GT(before, 0);
    // The 9-pixel slack allows for rounding, since any error in today's height is multiplied by
    // nine.
    EXPECT_NEAR(before * 9, panel.chUserTraffic->BarRect(ChartDays - 3).height(), 9);
    const auto todaysUpload = [&] { return panel.chUserTraffic->Data().Bars.back().Upload; };
    lists->CountTraffic(ann, TrafficDirection::Upload, 30 * MB);
    // The upload reaches the chart only after the pacer fires, hence the wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return todaysUpload() == 30 * MB; }));
    EXPECT_GT(panel.chUserTraffic->BarRect(ChartDays - 1).height(), before);
    // Drawn just now: the next count waits for the pace, then shows.
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    lists->CountTraffic(ann, TrafficDirection::Upload, 1 * MB);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The unchanged bar is checked only when the test got here well inside the pace; on a slow run
    // the pace may already have passed and the new count been drawn.
    if (sinceDrawn.elapsed() < UsagePanel::ChartPace.count() / 2) {
        EXPECT_EQ(todaysUpload(), 30 * MB);
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return todaysUpload() == 31 * MB; }));
    // The redraw came no sooner than half a pace after the last one, so the count was held back,
    // not drawn at once.
    EXPECT_GE(sinceDrawn.elapsed(), UsagePanel::ChartPace.count() / 2);

    const auto top = [&] {
        std::vector<std::string> names;
        for (const UserTotal &user : panel.chTopUsers->Users())
            names.push_back(user.Name);
        return names;
    };
    // The default range counts only today, when bob counted nothing.
    EXPECT_EQ(top(), std::vector<std::string>{"ann"});
    panel.cbTopRange->setCurrentText("This week");
    // The week includes the earlier day's counts: bob's 150 MB passes ann's 90 + 10 + 30 + 1 MB.
    EXPECT_EQ(top(), (std::vector<std::string>{"bob", "ann"})); // 150 MB, 130 MB
    panel.cbChartSpan->setCurrentText("Last 12 months");
    // The span change redraws at once with one bar per month.
    EXPECT_EQ(panel.chUserTraffic->Data().Bars.size(), std::size_t(ChartMonths));
    EXPECT_FALSE(painted(*panel.chTopUsers).isNull());
}
