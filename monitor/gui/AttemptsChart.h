#pragma once
// A bar chart of attempts over time: one bar per hour or day of a timeline
// (AttemptTimeline.h), a count axis at the left and the hours or dates under
// the bars. Drawn with QPainter.

#include "monitor/core/AttemptTimeline.h"

#include <QWidget>

namespace zelto::monitor {

class AttemptsChart : public QWidget
{
    Q_OBJECT

public:
    explicit AttemptsChart(QWidget *parent = nullptr);

    void SetTimeline(AttemptTimeline timeline);
    const AttemptTimeline &Timeline() const { return timeline_; }
    const CountAxis &Axis() const { return axis_; }

    // The text under bar `index` (an hour, or a date) and its tooltip.
    QString BarLabel(std::size_t index) const;
    QString BarTip(std::size_t index) const;
    // Where bar `index` stands at the present size.
    QRectF BarRect(std::size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF plotRect() const;
    double yFor(int64_t count, const QRectF &plot) const;

    AttemptTimeline timeline_;
    CountAxis axis_;
};

} // namespace zelto::monitor
