/*
 * Builds the chart data for one user and keeps the Users tab's two charts in step with the lists.
 * DailyChart and MonthlyChart turn a user's recorded days into bars, labels, tooltips and, where a
 * period limit applies, the limit and counter. Refresh reads the lists and feeds both charts;
 * Follow and PaceEnded throttle it with the single-shot pace_ timer, so usage changes redraw at
 * most once per ChartPace and a change noted meanwhile is drawn when the timer ends.
 */
#include "proxy/gui/UsagePanel.h"

#include "common/core/Text.h"
#include "proxy/gui/TopUsersChart.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace zelto::proxy {

namespace {

// The date on the first line, then download and upload totals on lines of their own.
QString tip(const QString &when, const UsageBar &bar)
{
    return when + QStringLiteral("\nDownload: ") + ToQString(ByteText(bar.Download)) +
           QStringLiteral("\nUpload: ") + ToQString(ByteText(bar.Upload));
}

QString limitText(PeriodKind kind)
{
    switch (kind) {
    case PeriodKind::Day:
        return QStringLiteral("Limit per day");
    case PeriodKind::Week:
        return QStringLiteral("Limit per week");
    case PeriodKind::Month:
        return QStringLiteral("Limit per month");
    // None has no limit line, so it yields an empty legend text.
    case PeriodKind::None:
        break;
    }
    return {};
}

QString userTitle(const UserUsage &user)
{
    return QStringLiteral("Traffic of ") + ToQString(user.Name) + QStringLiteral(" (") +
           ToQString(user.IP) + QStringLiteral(")");
}

} // namespace

BarChartData DailyChart(const UserUsage &user, QDate today, const QLocale &locale)
{
    BarChartData data;
    data.Bars = DailyBars(user.Days, today, ChartDays);
    // The first of a month shows the short month name instead of 1, marking where months begin
    // along the axis.
    for (const UsageBar &bar : data.Bars) {
        // Day numbers, with the month's name where a month begins.
        data.Labels.push_back(bar.Start.day() == 1
                                  ? locale.monthName(bar.Start.month(), QLocale::ShortFormat)
                                  : QString::number(bar.Start.day()));
        data.Tips.push_back(tip(locale.toString(bar.Start, QLocale::LongFormat), bar));
    }
    // A limit belongs to a period. A day's limit compares with a day's bar;
    // a week's or a month's gets a scale of its own, with the counter's
    // course through the period up to it.
    if (user.Period.Kind != PeriodKind::None && user.MaxTraffic > 0) {
        // Reached only with a period other than None and a positive MaxTraffic; a Day period keeps
        // the limit on the bars' scale with no counter, since a day's limit compares directly with
        // a day's bar.
        data.Limit = user.MaxTraffic;
        data.LimitText = limitText(user.Period.Kind);
        if (user.Period.Kind != PeriodKind::Day) {
            // One optional counter value per bar, from PeriodCounter, drawn on the right-hand
            // scale.
            data.Counter = PeriodCounter(user, data.Bars, today);
            data.LinesOnRightScale = true;
        }
    }
    return data;
}

BarChartData MonthlyChart(const UserUsage &user, QDate today, const QLocale &locale)
{
    BarChartData data;
    data.Bars = MonthlyBars(user.Days, today, ChartMonths);
    for (std::size_t i = 0; i < data.Bars.size(); ++i) {
        const QDate month = data.Bars[i].Start;
        QString label = locale.monthName(month.month(), QLocale::ShortFormat);
        // The year goes on the first bar and on each January, so a span crossing a year end shows
        // both years.
        if (i == 0 || month.month() == 1)
            label += QStringLiteral(" ") + QString::number(month.year());
        data.Labels.push_back(label);
        data.Tips.push_back(tip(locale.standaloneMonthName(month.month()) + QStringLiteral(" ") +
                                    QString::number(month.year()),
                                data.Bars[i]));
    }
    // Only a Month period gets a line here, since each bar is a month; no counter is drawn on this
    // chart.
    if (user.Period.Kind == PeriodKind::Month && user.MaxTraffic > 0) {
        data.Limit = user.MaxTraffic;
        data.LimitText = limitText(PeriodKind::Month);
    }
    return data;
}

UsagePanel::UsagePanel(std::shared_ptr<ProxyLists> lists, QWidget *parent)
    : QWidget(parent), lists_(std::move(lists))
{
    setObjectName(QStringLiteral("UsagePanel"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    gbUserTraffic = new QGroupBox(this);
    gbUserTraffic->setObjectName(QStringLiteral("gbUserTraffic"));
    auto *userLayout = new QVBoxLayout(gbUserTraffic);
    cbChartSpan = new QComboBox(gbUserTraffic);
    cbChartSpan->setObjectName(QStringLiteral("cbChartSpan"));
    cbChartSpan->addItems({QStringLiteral("Last 31 days"), QStringLiteral("Last 12 months")});
    userLayout->addWidget(cbChartSpan, 0, Qt::AlignLeft);
    chUserTraffic = new TrafficBarChart(gbUserTraffic);
    chUserTraffic->setObjectName(QStringLiteral("chUserTraffic"));
    userLayout->addWidget(chUserTraffic, 1);
    // Stretch factors 3 and 2 give the user chart three fifths of the width.
    layout->addWidget(gbUserTraffic, 3);

    gbTopUsers = new QGroupBox(QStringLiteral("Top users"), this);
    gbTopUsers->setObjectName(QStringLiteral("gbTopUsers"));
    auto *topLayout = new QVBoxLayout(gbTopUsers);
    cbTopRange = new QComboBox(gbTopUsers);
    cbTopRange->setObjectName(QStringLiteral("cbTopRange"));
    cbTopRange->addItems(
        {QStringLiteral("Today"), QStringLiteral("This week"), QStringLiteral("This month")});
    topLayout->addWidget(cbTopRange, 0, Qt::AlignLeft);
    // What each field does, in one line.
    cbChartSpan->setToolTip(QStringLiteral(
        "The selected user's traffic by day over 31 days, or by month over 12 months"));
    cbTopRange->setToolTip(QStringLiteral("The time over which the top users' traffic is counted"));

    chTopUsers = new TopUsersChart(gbTopUsers);
    chTopUsers->setObjectName(QStringLiteral("chTopUsers"));
    topLayout->addWidget(chTopUsers, 1);
    layout->addWidget(gbTopUsers, 2);

    // A combo change redraws at once and restarts the pace.
    connect(cbChartSpan, &QComboBox::currentIndexChanged, this, &UsagePanel::Refresh);
    connect(cbTopRange, &QComboBox::currentIndexChanged, this, &UsagePanel::Refresh);
    pace_.setSingleShot(true);
    pace_.setInterval(ChartPace);
    connect(&pace_, &QTimer::timeout, this, &UsagePanel::PaceEnded);
    // Fills both charts before the first Follow; with no user yet the day chart shows its hint.
    Refresh();
}

void UsagePanel::Follow()
{
    // Nothing changed since the last drawing.
    if (lists_->UsageRevision() == drawn_)
        return;
    // Within a ChartPace of the last drawing the change is only noted for PaceEnded. Example:
    // changes 200 ms and 600 ms after a drawing give one more drawing at 1000 ms.
    if (pace_.isActive())
        behind_ = true;
    else
        Refresh();
}

void UsagePanel::PaceEnded()
{
    // Clears behind_ before Follow, which checks the revision again and draws only if it still
    // differs.
    if (std::exchange(behind_, false))
        Follow();
}

void UsagePanel::SetUser(UserPtr user)
{
    user_ = std::move(user);
    Refresh();
}

void UsagePanel::Refresh()
{
    // Read first: a change while the charts read is drawn the next time.
    drawn_ = lists_->UsageRevision();
    // This drawing covers any noted change, and the timer restarts so the next Follow waits a full
    // ChartPace.
    behind_ = false;
    pace_.start();
    const QDate today = lists_->Today();
    const QLocale locale;
    if (user_) {
        const UserUsage usage = lists_->Usage(user_);
        gbUserTraffic->setTitle(userTitle(usage));
        // Index 0 of cbChartSpan is the 31-day view.
        chUserTraffic->SetData(cbChartSpan->currentIndex() == 0
                                   ? DailyChart(usage, today, locale)
                                   : MonthlyChart(usage, today, locale));
    } else {
        gbUserTraffic->setTitle(QStringLiteral("Traffic by day"));
        BarChartData none;
        none.EmptyText = QStringLiteral("Select a user to see the traffic by day.");
        chUserTraffic->SetData(std::move(none));
    }
    const auto range = TopRange(cbTopRange->currentIndex());
    // Same order as cbTopRange's items and indexed by its current index.
    static const char *const emptyTexts[] = {"No traffic today.", "No traffic this week.",
                                             "No traffic this month."};
    chTopUsers->SetUsers(TopUsers(lists_->AllUsage(),
                                  TopRangeDates(range, today, lists_->Calendar().FirstDayOfWeek),
                                  TopUserCount),
                         QString::fromLatin1(emptyTexts[cbTopRange->currentIndex()]));
}

} // namespace zelto::proxy
