/*
 * Tests the dialogs that show or edit a project's recorded attempts: the sources list, the
 * attempts chart and the log retention rule. Each test opens its dialog by triggering a main form
 * action inside testsupport::WhileModal, runs its checks while the dialog is shown, then closes it
 * with OK or Cancel. The fixture adds two ports and clears the modified flag first, so each test
 * can also check whether the project counts as changed afterwards. The German locale is why the
 * expected dates read day.month.year.
 */
#include "monitor/gui/AttemptsChart.h"
#include "monitor/gui/ChartView.h"
#include "monitor/gui/RetentionDialog.h"
#include "monitor/gui/SourcesView.h"

#include "tests/monitor/core/MonitorTestSupport.h"
#include "tests/monitor/gui/GuiTestSupport.h"
#include "tests/support/LocaleTestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>

using namespace zelto::monitor;
using namespace monitortest;

namespace {

// Reads the display text of one column row by row in the order the view's model gives them, which
// is what the sorting checks compare after a heading is clicked.
QStringList Column(const QTreeView &view, int column)
{
    QStringList texts;
    const QAbstractItemModel *model = view.model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// Seconds are left at zero; the chart test only needs minute precision.
WallClockTime At(int year, int month, int day, int hour, int minute)
{
    return WallClockAt(QDate(year, month, day), QTime(hour, minute));
}

} // namespace

class AttemptViewsTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        AddPort("80", "Any address");
        AddPort("25", "127.0.0.1");
        ASSERT_EQ(Ports().size(), 2u);
        // Saved, as it were: looking at the attempts must not change that.
        form->Service().SetModified(false);
    }

    // Set for the whole fixture, so every expected date and time text below is in the German short
    // form unless a test sets another locale inside.
    testsupport::LocaleScope locale{"de_DE"};
};

// A scan across both ports reads as one source; headings sort by what the
// columns show, the same heading again reverses.
TEST_F(AttemptViewsTest, SourcesCommandGroupsTheProjectsAttemptsByAddress)
{
    using monitortest::LogOf;
    const auto at = [](int day, int hour, int minute, int second) {
        return WallClockAt(QDate(2006, 3, day), QTime(hour, minute, second));
    };
    Ports()[0].Log = LogOf({{at(12, 14, 5, 7), "10.0.0.10", 40001},
                            {at(12, 14, 5, 8), "10.0.0.9", 40002},
                            {at(12, 9, 0, 0), "10.0.0.9", 40003}});
    Ports()[1].Log =
        LogOf({{at(12, 14, 5, 9), "10.0.0.10", 40004}, {at(13, 8, 0, 0), "10.0.0.10", 40005}});
    auto *view = testsupport::Child<SourcesView>(*form, QStringLiteral("SourcesForm"));
    const bool shown = testsupport::WhileModal(
        *view, [this] { Actions().acViewSources->trigger(); },
        [&] {
            EXPECT_EQ(view->windowTitle(), "Sources");
            const QTreeView &list = *view->SourcesListView;
            QStringList headings;
            for (int i = 0; i < list.model()->columnCount(); ++i)
                headings << list.model()->headerData(i, Qt::Horizontal).toString();
            EXPECT_EQ(headings, (QStringList{"From IP", "Attempts", "Ports", "Ports tried",
                                             "First seen", "Last seen"}));
            // Most attempts first.
            EXPECT_EQ(Column(list, SourceColumnFromIP), (QStringList{"10.0.0.10", "10.0.0.9"}));
            EXPECT_EQ(Column(list, SourceColumnAttempts), (QStringList{"3", "2"}));
            EXPECT_EQ(Column(list, SourceColumnPortsTried), (QStringList{"25, 80", "80"}));
            EXPECT_EQ(Column(list, SourceColumnFirstSeen),
                      (QStringList{"12.03.06   14:05:07", "12.03.06   09:00:00"}));
            EXPECT_EQ(Column(list, SourceColumnLastSeen),
                      (QStringList{"13.03.06   08:00:00", "12.03.06   14:05:08"}));
            EXPECT_EQ(view->lbSummary->text(), "5 attempts from 2 sources");
            testsupport::ExpectColumnsFit(list, {0, 0, 0, 0, 0, 0});

            emit list.header()->sectionClicked(SourceColumnFromIP);
            EXPECT_EQ(Column(list, SourceColumnFromIP), (QStringList{"10.0.0.9", "10.0.0.10"}));
            EXPECT_EQ(list.header()->sortIndicatorSection(), SourceColumnFromIP);
            emit list.header()->sectionClicked(SourceColumnFromIP);
            EXPECT_EQ(Column(list, SourceColumnFromIP), (QStringList{"10.0.0.10", "10.0.0.9"}));
            emit list.header()->sectionClicked(SourceColumnFirstSeen);
            EXPECT_EQ(Column(list, SourceColumnFromIP), (QStringList{"10.0.0.9", "10.0.0.10"}));
            EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
            view->bnOK->click();
        });
    EXPECT_TRUE(shown) << "the sources view was not shown";
    // Looking changes nothing.
    EXPECT_FALSE(form->IsModified());
    EXPECT_EQ(Ports()[0].Log.size(), 3u);
}

// The chart opens on the selected row's port; the choices recount, and the
// bars stand where the attempts are.
TEST_F(AttemptViewsTest, ChartCommandShowsTheSelectedPortOrAllPortsOverTheChosenTime)
{
    // The chart clock is pinned to 14:30 so the hour and day bars are fixed: in the 24 hour span
    // bar 23 is 14:00 to 15:00 and bar 0 starts at 15:00 the day before.
    const WallClockTime now = At(2026, 3, 1, 14, 30);
    for (int i = 0; i < 4; ++i)
        Ports()[0].Log.Append(At(2026, 3, 1, 14, i), monitortest::Ip("10.0.0.1"), 40000);
    // Outside the last 24 hours, so it is the "1 outside it" in the total line, but inside the 30
    // day span.
    Ports()[0].Log.Append(At(2026, 2, 20, 9, 0), monitortest::Ip("10.0.0.1"), 40000);
    Ports()[1].Log.Append(At(2026, 3, 1, 3, 0), monitortest::Ip("10.0.0.2"), 40000);
    auto *view = testsupport::Child<ChartView>(*form, QStringLiteral("ChartForm"));
    view->SetClock([now] { return now; });
    // Selecting row 1 makes the chart open on port 25, whose single 03:00 attempt gives a total of
    // 1.
    SelectRow(1);
    const bool shown = testsupport::WhileModal(
        *view, [this] { Actions().acViewChart->trigger(); },
        [&] {
            EXPECT_EQ(view->windowTitle(), "Attempts over time");
            EXPECT_EQ(view->cbPort->currentText(), "25 (127.0.0.1)");
            AttemptsChart &chart = *view->Chart;
            EXPECT_EQ(chart.Timeline().Span, TimelineSpan::Last24Hours);
            EXPECT_EQ(chart.Timeline().Total, 1);
            EXPECT_EQ(chart.Timeline().Counts[12], 1); // 03:00 of 24 hours from 15:00

            view->cbPort->setCurrentIndex(0);
            EXPECT_EQ(view->cbPort->currentText(), "All ports");
            EXPECT_EQ(chart.Timeline().Total, 5);
            EXPECT_EQ(chart.Timeline().Counts[23], 4);
            EXPECT_EQ(view->lbTotal->text(), "5 attempts in this time, 1 outside it");
            EXPECT_EQ(chart.BarLabel(23), "14:00");
            {
                // Hours and minutes alone, also where the locale's short
                // pattern has seconds.
                testsupport::LocaleScope c{"C"};
                EXPECT_EQ(chart.BarLabel(23), "14:00");
                EXPECT_TRUE(chart.BarTip(23).endsWith("14:00 - 15:00: 4 attempts"))
                    << chart.BarTip(23).toStdString();
            }
            EXPECT_EQ(chart.Axis().Top, 4);

            // The bars are drawn: the present hour's full height, an empty
            // hour nothing above the axis.
            const QImage picture = chart.grab().toImage();
            const QRgb background = chart.palette().color(QPalette::Base).rgb();
            const QRectF full = chart.BarRect(23);
            EXPECT_NE(picture.pixel(full.center().toPoint()), background);
            // Bar 23 holds 4 attempts and bar 12 holds 1 with an axis top of 4, so their heights
            // should be in a 4 to 1 ratio, allowing 2 pixels for rounding.
            EXPECT_NEAR(full.height(), chart.BarRect(12).height() * 4, 2.0);
            const QRectF empty = chart.BarRect(5);
            // The sampled height lies within the full bar's extent, so a drawn bar at hour 5 would
            // cover it; an empty hour must leave it the background colour.
            EXPECT_EQ(picture.pixel(
                          QPoint(int(empty.center().x()), int(full.top() + full.height() * 0.375))),
                      background);

            // Over 30 days every attempt counts, 6 in all: bar 29 is 1 March with the four 14:00
            // attempts and the 03:00 one, bar 20 is 20 February.
            view->cbSpan->setCurrentIndex(1);
            EXPECT_EQ(chart.Timeline().Span, TimelineSpan::Last30Days);
            EXPECT_EQ(chart.Timeline().Total, 6);
            EXPECT_EQ(chart.Timeline().Counts[29], 5);
            EXPECT_EQ(chart.Timeline().Counts[20], 1); // 20 February
            EXPECT_EQ(chart.BarLabel(20), "20.02");
            view->bnOK->click();
        });
    EXPECT_TRUE(shown) << "the chart was not shown";
    EXPECT_FALSE(form->IsModified());
}

// Port > Log retention edits the project's rule: OK with a change marks the
// project modified, Cancel changes nothing.
TEST_F(AttemptViewsTest, RetentionCommandEditsTheProjectsRule)
{
    auto *dialog = testsupport::Child<RetentionDialog>(*form, QStringLiteral("RetentionForm"));
    // Opens the dialog through its action, runs the given checks and edits, then closes with OK
    // when accept is true or Cancel otherwise.
    const auto run = [&](const std::function<void()> &inDialog, bool accept) {
        const bool shown = testsupport::WhileModal(
            *dialog, [this] { Actions().acLogRetention->trigger(); },
            [&] {
                inDialog();
                accept ? dialog->bnOK->click() : dialog->bnCancel->click();
            });
        EXPECT_TRUE(shown) << "the retention dialog was not shown";
    };
    // Changes made and then cancelled must leave the default rule and the project unmodified.
    run(
        [&] {
            EXPECT_EQ(dialog->windowTitle(), "Log retention");
            EXPECT_TRUE(dialog->rbKeepAll->isChecked());
            EXPECT_FALSE(dialog->seDays->isEnabled());
            dialog->rbKeepDays->setChecked(true);
            EXPECT_TRUE(dialog->seDays->isEnabled());
            dialog->seDays->setValue(7);
        },
        false);
    EXPECT_EQ(form->Monitor().Retention(), LogRetention());
    EXPECT_FALSE(form->IsModified());

    run(
        [&] {
            dialog->rbKeepLines->setChecked(true);
            dialog->seLines->setValue(5000);
        },
        true);
    EXPECT_EQ(form->Monitor().Retention(), (LogRetention{LogRetention::Rule::Lines, 5000}));
    EXPECT_TRUE(form->IsModified());
    // Cleared so the next run can show that OK with nothing changed does not set the flag again.
    form->Service().SetModified(false);
    // Shown again as it is; OK without a change is no change.
    run([&] { EXPECT_EQ(dialog->seLines->value(), 5000); }, true);
    EXPECT_FALSE(form->IsModified());
}
