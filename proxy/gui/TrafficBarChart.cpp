/*
 * Draws one user's traffic as stacked bars, with an optional period limit line and counter course,
 * and answers tooltips for the bar under the cursor. SetData stores the data and derives two byte
 * axes: one for the bars and one for the lines. Every geometry query (legend places, plot rect,
 * bar rects, hit testing) is recomputed from the current size and font rather than cached, so
 * BarRect and barAt always agree with what paintEvent draws. paintEvent draws the legend, the grid
 * and its labels, the bars with their labels, then the counter and limit lines, in that order.
 */
#include "proxy/gui/TrafficBarChart.h"

#include "common/core/Text.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace zelto::proxy {

namespace {

// Spacing in pixels used throughout: around the legend, between axis labels and the plot, and as
// the least clearance between bar labels.
constexpr int Gap = 6;

QColor limitColour()
{
    return QColor(0xc6, 0x28, 0x28);
}

QColor counterColour()
{
    return QColor(0x2e, 0x7d, 0x32);
}

} // namespace

QColor DownloadColour()
{
    return QColor(0x3b, 0x7d, 0xd8);
}

QColor UploadColour()
{
    return QColor(0xf0, 0x9a, 0x2c);
}

TrafficBarChart::TrafficBarChart(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // This flag means the widget must cover every pixel itself, which paintEvent does by filling
    // the whole rect with the Base colour first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives painting and the geometry queries an axis before the first SetData.
    axis_ = NiceByteAxis(0);
}

void TrafficBarChart::SetData(BarChartData data)
{
    data_ = std::move(data);
    // The tallest stacked bar, upload plus download of the same bar.
    int64_t bars = 0;
    for (const UsageBar &bar : data_.Bars)
        bars = std::max(bars, bar.Upload + bar.Download);
    // The highest of the limit and every present counter point; absent points are skipped.
    int64_t lines = data_.Limit;
    for (const auto &point : data_.Counter)
        if (point)
            lines = std::max(lines, *point);
    // With a right scale the left axis fits the bars alone; otherwise it must reach the lines too.
    // Example: bars up to 300 MB and a 10 GB limit give a left axis near 300 MB on a right scale,
    // but one reaching 10 GB otherwise, where the bars would be a few pixels tall.
    axis_ = NiceByteAxis(data_.LinesOnRightScale ? bars : std::max(bars, lines));
    // Always computed, though LineAxis returns it only when LinesOnRightScale is set.
    lineAxis_ = NiceByteAxis(lines);
    update();
}

QSize TrafficBarChart::sizeHint() const
{
    return QSize(420, 220);
}

QSize TrafficBarChart::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance("0000 MB") * 3, metrics.height() * 5);
}

int TrafficBarChart::labelWidth(const ByteAxis &axis) const
{
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    // Takes the widest label among ticks 0 through Ticks, so the margin fits every label the axis
    // draws.
    for (int i = 0; i <= axis.Ticks; ++i)
        width =
            std::max(width, metrics.horizontalAdvance(ToQString(AxisLabel(axis, axis.Step * i))));
    return width;
}

std::vector<TrafficBarChart::LegendPlace> TrafficBarChart::legendPlaces() const
{
    std::vector<LegendPlace> places = {{LegendMark::Download, "Download", {}},
                                       {LegendMark::Upload, "Upload", {}}};
    const QString rightScale = data_.LinesOnRightScale ? " (right scale)" : "";
    if (data_.Limit > 0)
        places.push_back({LegendMark::Limit, data_.LimitText + rightScale, {}});
    // The counter entry appears only if at least one counter point is present.
    if (std::any_of(data_.Counter.begin(), data_.Counter.end(), [](auto &p) { return bool(p); }))
        places.push_back({LegendMark::Counter, "Counter" + rightScale, {}});
    // Left to right, on as many lines as the width needs.
    const QFontMetrics metrics = fontMetrics();
    const double box = metrics.ascent() * 0.8;
    double x = Gap, y = Gap;
    for (LegendPlace &place : places) {
        const double entry = box + Gap / 2.0 + metrics.horizontalAdvance(place.Label);
        // Wraps when the entry would pass the right margin, but never before the first entry of a
        // line, so an entry wider than the widget is still placed at the left rather than leaving
        // a blank line.
        if (x > Gap && x + entry > width() - Gap) {
            x = Gap;
            y += metrics.height() + Gap / 2.0;
        }
        place.At = QPointF(x, y);
        x += entry + 2 * Gap;
    }
    return places;
}

QRectF TrafficBarChart::plotRect() const
{
    const QFontMetrics metrics = fontMetrics();
    const std::vector<LegendPlace> legend = legendPlaces();
    const double left = labelWidth(axis_) + 2 * Gap;
    const double right = data_.LinesOnRightScale ? labelWidth(lineAxis_) + 2 * Gap : Gap;
    // The last entry has the largest y because y only grows while placing; the list always holds
    // Download and Upload, so back() is valid.
    const double top = legend.back().At.y() + metrics.height() + Gap; // below the legend
    const double bottom = metrics.height() + Gap;                     // the bar labels
    // At least one pixel each way keeps the slot and share arithmetic positive when the widget is
    // smaller than its margins.
    return QRectF(left, top, std::max(1.0, width() - left - right),
                  std::max(1.0, height() - top - bottom));
}

double TrafficBarChart::yFor(int64_t bytes, const QRectF &plot, const ByteAxis &axis) const
{
    // Clamped so values above Top draw at the plot's top edge; a zero Top puts everything on the
    // bottom. Example: Top 400 MB, 100 MB and a plot 200 px high give a y 50 px above the bottom.
    const double share = axis.Top > 0 ? double(bytes) / double(axis.Top) : 0;
    return plot.bottom() - std::clamp(share, 0.0, 1.0) * plot.height();
}

QRectF TrafficBarChart::BarRect(int index) const
{
    // An index outside the bars gives an empty rect.
    if (index < 0 || std::size_t(index) >= data_.Bars.size())
        return {};
    const QRectF plot = plotRect();
    // Each bar owns an equal slot and fills 72% of it, centred. Example: a 310 px plot with 31
    // bars has 10 px slots, 7.2 px bars and 1.4 px on each side.
    const double slot = plot.width() / double(data_.Bars.size());
    const double barWidth = std::max(1.0, slot * 0.72);
    const UsageBar &bar = data_.Bars[std::size_t(index)];
    const double x = plot.left() + slot * index + (slot - barWidth) / 2;
    const double top = yFor(bar.Upload + bar.Download, plot, axis_);
    return QRectF(x, top, barWidth, plot.bottom() - top);
}

int TrafficBarChart::barAt(const QPoint &position) const
{
    const QRectF plot = plotRect();
    if (data_.Bars.empty() || !plot.contains(position))
        return -1;
    const double slot = plot.width() / double(data_.Bars.size());
    // The clamp covers a point on the right edge, where the division gives the bar count itself.
    return std::clamp(int((position.x() - plot.left()) / slot), 0, int(data_.Bars.size()) - 1);
}

bool TrafficBarChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int index = barAt(help->pos());
        // Tips may be shorter than Bars; a bar without a tip hides the tooltip, and the event is
        // consumed either way.
        if (index >= 0 && std::size_t(index) < data_.Tips.size())
            QToolTip::showText(help->globalPos(), data_.Tips[std::size_t(index)], this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TrafficBarChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Off for rectangles and grid so their edges stay sharp; turned on below only for the counter
    // and limit lines.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics metrics = fontMetrics();
    const QColor text = palette().color(QPalette::Text);
    const QRectF plot = plotRect();

    // Legend along the top.
    const double box = metrics.ascent() * 0.8;
    for (const LegendPlace &place : legendPlaces()) {
        const QRectF mark(place.At.x(), place.At.y() + (metrics.height() - box) / 2, box, box);
        const QPointF middleLeft(mark.left(), mark.center().y());
        const QPointF middleRight(mark.right(), mark.center().y());
        switch (place.Mark) {
        case LegendMark::Download:
            painter.fillRect(mark, DownloadColour());
            break;
        case LegendMark::Upload:
            painter.fillRect(mark, UploadColour());
            break;
        case LegendMark::Limit:
            painter.setPen(QPen(limitColour(), 2, Qt::DashLine));
            painter.drawLine(middleLeft, middleRight);
            break;
        case LegendMark::Counter:
            painter.setPen(QPen(counterColour(), 2));
            painter.drawLine(middleLeft, middleRight);
            break;
        }
        painter.setPen(text);
        painter.drawText(QPointF(mark.right() + Gap / 2.0, place.At.y() + metrics.ascent()),
                         place.Label);
    }

    // Value axis: grid lines and their labels in one unit.
    const QColor grid = palette().color(QPalette::Mid);
    for (int i = 0; i <= axis_.Ticks; ++i) {
        const int64_t value = axis_.Step * i;
        const double y = yFor(value, plot, axis_);
        // The zero line is solid, the others dotted; width 0 makes a one-pixel cosmetic pen.
        painter.setPen(QPen(grid, 0, i == 0 ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        const QString label = ToQString(AxisLabel(axis_, value));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - Gap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // The lines' own scale, in the counter's colour.
    if (data_.LinesOnRightScale) {
        // Only labels are drawn for the right scale; the grid lines belong to the left axis.
        painter.setPen(counterColour());
        for (int i = 0; i <= lineAxis_.Ticks; ++i) {
            const int64_t value = lineAxis_.Step * i;
            const double y = yFor(value, plot, lineAxis_);
            painter.drawText(QRectF(plot.right() + Gap, y - metrics.height() / 2.0,
                                    width() - plot.right() - Gap, metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             ToQString(AxisLabel(lineAxis_, value)));
        }
    }

    // Legend and axes are still drawn; only the bars give way to the text.
    if (data_.Bars.empty()) {
        painter.setPen(text);
        painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, data_.EmptyText);
        return;
    }

    // Bars, download below upload, and the labels that fit under them.
    const double slot = plot.width() / double(data_.Bars.size());
    // Right end of the last label drawn; starting far to the left lets the first label always be
    // drawn.
    double labelsEnd = -1e9;
    for (std::size_t i = 0; i < data_.Bars.size(); ++i) {
        const UsageBar &bar = data_.Bars[i];
        const QRectF whole = BarRect(int(i));
        // Download fills from the bottom up to its own height, upload from there to the top of the
        // whole bar.
        const double split = yFor(bar.Download, plot, axis_);
        painter.fillRect(QRectF(whole.left(), split, whole.width(), plot.bottom() - split),
                         DownloadColour());
        painter.fillRect(QRectF(whole.left(), whole.top(), whole.width(), split - whole.top()),
                         UploadColour());
        const QString label = i < data_.Labels.size() ? data_.Labels[i] : QString();
        if (label.isEmpty())
            continue;
        // Labels centre on the slot and are skipped when they would come within half a gap of the
        // last one drawn. Example: with 10 px slots and 14 px labels, label 0 spans -2 to 12 from
        // the plot's left, label 1 would start at 8 and is skipped, label 2 starts at 18 and is
        // drawn.
        const double centre = plot.left() + slot * (double(i) + 0.5);
        const double labelWidth = metrics.horizontalAdvance(label);
        // Labels never overlap: one that would is left out.
        if (centre - labelWidth / 2 < labelsEnd + Gap / 2)
            continue;
        painter.setPen(text);
        painter.drawText(QPointF(centre - labelWidth / 2, plot.bottom() + metrics.ascent() + 2),
                         label);
        labelsEnd = centre + labelWidth / 2;
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    // The counter's course through the running period, at the end of each day.
    QPainterPath course;
    bool started = false;
    // Stops at the shorter of Counter and Bars; absent days are skipped, so the path joins the
    // nearest present points across them.
    for (std::size_t i = 0; i < data_.Counter.size() && i < data_.Bars.size(); ++i) {
        if (!data_.Counter[i])
            continue;
        // LineAxis is the right scale when set and the bars' axis otherwise, matching the limit
        // line below.
        const QPointF point(plot.left() + slot * (double(i) + 0.5),
                            yFor(*data_.Counter[i], plot, LineAxis()));
        started ? course.lineTo(point) : course.moveTo(point);
        started = true;
    }
    if (started) {
        painter.setPen(QPen(counterColour(), 2));
        painter.drawPath(course);
    }
    // Drawn last so the dashed limit lies over the bars and the counter.
    if (data_.Limit > 0) {
        const double y = yFor(data_.Limit, plot, LineAxis());
        painter.setPen(QPen(limitColour(), 2, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
}

} // namespace zelto::proxy
