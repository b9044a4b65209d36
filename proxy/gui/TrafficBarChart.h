#pragma once
// A bar chart of traffic over time: one stacked bar (download below, upload
// on top) per day or month, a value axis in KB/MB/GB, and optionally the
// period's limit as a dashed line with the counter's course toward it.
// Drawn with QPainter; the numbers come from UsageSeries.

#include "proxy/model/UsageSeries.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace zelto::proxy {

struct BarChartData
{
    std::vector<UsageBar> Bars;
    // One per bar: the text under it (empty: none) and its tooltip.
    std::vector<QString> Labels;
    std::vector<QString> Tips;
    // One per bar, or empty: the counter at the end of the bar's day.
    std::vector<std::optional<int64_t>> Counter;
    int64_t Limit = 0; // 0: no line
    QString LimitText; // the limit line's legend
    // The limit and the counter on a scale of their own, at the right: a
    // week's or a month's limit would flatten a day's bars.
    bool LinesOnRightScale = false;
    QString EmptyText; // shown instead of bars when there are none
};

class TrafficBarChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrafficBarChart(QWidget *parent = nullptr);

    void SetData(BarChartData data);
    const BarChartData &Data() const { return data_; }
    // The value axis of the bars (at the left); it reaches the limit line
    // too unless the lines have a scale of their own (at the right).
    const ByteAxis &Axis() const { return axis_; }
    const ByteAxis &LineAxis() const { return data_.LinesOnRightScale ? lineAxis_ : axis_; }
    // Where bar `index` stands at the present size (download and upload).
    QRectF BarRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    enum class LegendMark
    {
        Download,
        Upload,
        Limit,
        Counter
    };
    struct LegendPlace
    {
        LegendMark Mark;
        QString Label;
        QPointF At; // top left
    };
    std::vector<LegendPlace> legendPlaces() const;
    QRectF plotRect() const;
    double yFor(int64_t bytes, const QRectF &plot, const ByteAxis &axis) const;
    int labelWidth(const ByteAxis &axis) const;
    int barAt(const QPoint &position) const;

    BarChartData data_;
    ByteAxis axis_;
    ByteAxis lineAxis_;
};

// Colours both charts share.
QColor DownloadColour();
QColor UploadColour();

} // namespace zelto::proxy
