#pragma once
// The Users tab's pictures: the selected user's traffic by day (or by month)
// and the top users of today, this week or this month. Fed by the lists; the
// window calls Refresh when their usage changed.

#include "proxy/gui/TrafficBarChart.h"
#include "proxy/model/ProxyLists.h"

#include <QLocale>
#include <QWidget>

#include <memory>

class QComboBox;
class QGroupBox;

namespace zelto::proxy {

class TopUsersChart;

// What the day chart shows of a user: the 31 days up to today, with the
// limit and the counter's course when the user has a period and a limit.
BarChartData DailyChart(const UserUsage &user, QDate today, const QLocale &locale = QLocale());
// The 12 calendar months up to today's, with the limit of a month period.
BarChartData MonthlyChart(const UserUsage &user, QDate today, const QLocale &locale = QLocale());

inline constexpr int ChartDays = 31;
inline constexpr int ChartMonths = 12;
inline constexpr int TopUserCount = 10;

class UsagePanel : public QWidget
{
    Q_OBJECT
public:
    explicit UsagePanel(std::shared_ptr<ProxyLists> lists, QWidget *parent = nullptr);

    // The user whose traffic the day chart shows; none: a hint instead.
    void SetUser(UserPtr user);
    // Draws both charts anew from the lists.
    void Refresh();

    QGroupBox *gbUserTraffic;
    QComboBox *cbChartSpan; // "Last 31 days", "Last 12 months"
    TrafficBarChart *chUserTraffic;
    QGroupBox *gbTopUsers;
    QComboBox *cbTopRange; // "Today", "This week", "This month"
    TopUsersChart *chTopUsers;

private:
    std::shared_ptr<ProxyLists> lists_;
    UserPtr user_;
};

} // namespace zelto::proxy
