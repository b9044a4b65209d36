#pragma once
// The Users tab's pictures: the selected user's traffic by day (or by month)
// and the top users of today, this week or this month. Fed by the lists: the
// window's change pacer calls Follow, and the charts are drawn anew when the
// lists' usage moved, at most once a ChartPace.

#include "proxy/gui/TrafficBarChart.h"
#include "proxy/model/ProxyLists.h"

#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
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
    // Today's bar grows at this pace while a transfer runs: the top users
    // chart reads every user's days, under the lock the sessions count in.
    static constexpr std::chrono::milliseconds ChartPace{1000};

    explicit UsagePanel(std::shared_ptr<ProxyLists> lists, QWidget *parent = nullptr);

    // The user whose traffic the day chart shows; none: a hint instead.
    void SetUser(UserPtr user);
    // Draws both charts anew from the lists.
    void Refresh();
    // Draws anew when the lists' usage moved since the last drawing: at once
    // when the last one is a ChartPace ago, else when that much has passed.
    void Follow();

    QGroupBox *gbUserTraffic;
    QComboBox *cbChartSpan; // "Last 31 days", "Last 12 months"
    TrafficBarChart *chUserTraffic;
    QGroupBox *gbTopUsers;
    QComboBox *cbTopRange; // "Today", "This week", "This month"
    TopUsersChart *chTopUsers;

private:
    void PaceEnded();

    std::shared_ptr<ProxyLists> lists_;
    UserPtr user_;
    uint64_t drawn_ = 0; // the lists' usage revision last drawn
    QTimer pace_;        // runs for a ChartPace after each drawing
    bool behind_ = false;
};

} // namespace zelto::proxy
