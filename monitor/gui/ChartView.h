#pragma once
// The attempts chart: attempts per hour over the last 24 hours or per day
// over the last 30 days, for every port or the one chosen. The counting is
// the core's (AttemptTimeline.h); the dialog chooses and shows.

#include "monitor/core/AttemptTimeline.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace zelto::monitor {

class AttemptsChart;

class ChartView : public QDialog
{
    Q_OBJECT

public:
    using Clock = std::function<WallClockTime()>;

    explicit ChartView(QWidget *parent = nullptr);

    // Tests set the present.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Shows the chart modally for every port, or for `row` chosen.
    void acViewChartExecute(const PortWatchList &ports, std::optional<std::size_t> row);
    // The same filling without showing.
    void Load(const PortWatchList &ports, std::optional<std::size_t> row);
    // Counts anew for the port and span chosen.
    void Refresh();

    QComboBox *cbPort = nullptr; // "All ports", then one entry per row
    QComboBox *cbSpan = nullptr; // per hour (24 hours), per day (30 days)
    AttemptsChart *Chart = nullptr;
    QLabel *lbTotal = nullptr;
    QPushButton *bnOK = nullptr;

private:
    const PortWatchList *ports_ = nullptr;
    Clock clock_ = WallClockNow;
};

} // namespace zelto::monitor
