/*
 * Draws an AttemptTimeline as bars. SetTimeline stores the timeline and derives the count axis
 * from its largest bucket. plotRect leaves room for the widest axis label at the left and a text
 * line below; yFor, BarRect, painting and the tooltip hit test all map through that same
 * rectangle, so bars, labels and tips stay aligned at any size. Painting draws a grid line per
 * axis tick, then a bar for each nonzero bucket, then bucket labels, skipping any label that would
 * crowd the one before it.
 */
#include "monitor/gui/AttemptsChart.h"

#include "common/core/LocaleDateTime.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>

namespace zelto::monitor {

namespace {

// Pixels between the axis labels, the plot, the bar labels and the widget's edges.
constexpr int Gap = 6;

QColor barColour()
{
    return QColor(0xc6, 0x4b, 0x2c);
}

// Hours and minutes alone ("12:00"), whatever the locale's short pattern.
QString hourText(WallClockTime time)
{
    return QLocale().toString(TimeOf(time), HourMinuteFormat());
}

} // namespace

AttemptsChart::AttemptsChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AttemptsChart"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An axis for a largest count of zero, so painting has ticks before any timeline is set.
    axis_ = NiceCountAxis(0);
}

void AttemptsChart::SetTimeline(AttemptTimeline timeline)
{
    timeline_ = std::move(timeline);
    int64_t largest = 0;
    for (const int64_t count : timeline_.Counts)
        largest = std::max(largest, count);
    axis_ = NiceCountAxis(largest);
    update();
}

QString AttemptsChart::BarLabel(std::size_t index) const
{
    if (index >= timeline_.Counts.size())
        return {};
    const WallClockTime start = timeline_.BucketStart(index);
    if (timeline_.Span == TimelineSpan::Last24Hours)
        return hourText(start);
    // Day and month in the locale's order, without the year.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Drops the year with the separators around it: "dd.MM.yy" becomes "dd.MM", "M/d/yy" becomes
    // "M/d" and "yyyy-MM-dd" becomes "MM-dd".
    format.remove(QRegularExpression(QStringLiteral("[^dM]*y+[^dM]*")));
    return QLocale().toString(DateOf(start), format);
}

QString AttemptsChart::BarTip(std::size_t index) const
{
    if (index >= timeline_.Counts.size())
        return {};
    const WallClockTime start = timeline_.BucketStart(index);
    // Per-hour bars show the date and the hour range the bucket covers; per-day bars show the long
    // date alone.
    const QString when = timeline_.Span == TimelineSpan::Last24Hours
                             ? QLocale().toString(DateOf(start), QLocale::ShortFormat) + ' ' +
                                   hourText(start) + QStringLiteral(" - ") +
                                   hourText(start + timeline_.Step)
                             : QLocale().toString(DateOf(start), QLocale::LongFormat);
    const int64_t count = timeline_.Counts[index];
    return QStringLiteral("%1: %2 %3")
        .arg(when, QLocale().toString(qlonglong(count)),
             count == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"));
}

QSize AttemptsChart::sizeHint() const
{
    return QSize(560, 260);
}

QSize AttemptsChart::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Room for about eight hour labels across and six lines of text down.
    return QSize(metrics.horizontalAdvance(QStringLiteral("00:00")) * 8, metrics.height() * 6);
}

QRectF AttemptsChart::plotRect() const
{
    const QFontMetrics metrics = fontMetrics();
    int labels = 0;
    // The widest tick label, from 0 up to Step times Ticks, sets the left margin.
    for (int i = 0; i <= axis_.Ticks; ++i)
        labels = std::max(labels,
                          metrics.horizontalAdvance(QLocale().toString(qlonglong(axis_.Step * i))));
    const double left = labels + 2 * Gap;
    // Half a line at the top keeps the top tick's label, which is centred on its grid line, from
    // being cut off; a full line at the bottom holds the bar labels.
    const double top = metrics.height() / 2.0 + Gap;
    const double bottom = metrics.height() + 2 * Gap;
    // At least one pixel each way, so the slot and height divisions stay positive in a tiny
    // widget.
    return QRectF(left, top, std::max(1.0, width() - left - 2 * Gap),
                  std::max(1.0, height() - top - bottom));
}

double AttemptsChart::yFor(int64_t count, const QRectF &plot) const
{
    // With Top 50, a count of 20 stands 0.4 of the plot's height above the bottom. A Top of zero
    // puts everything on the baseline, and the clamp keeps a count above Top inside the plot.
    const double share = axis_.Top > 0 ? double(count) / double(axis_.Top) : 0;
    return plot.bottom() - std::clamp(share, 0.0, 1.0) * plot.height();
}

QRectF AttemptsChart::BarRect(std::size_t index) const
{
    if (index >= timeline_.Counts.size())
        return {};
    const QRectF plot = plotRect();
    const double slot = plot.width() / double(timeline_.Counts.size());
    // A bar takes 72% of its slot, centred: 24 buckets over 480 px give a slot of 20, a bar of
    // 14.4 and an offset of 2.8.
    const double barWidth = std::max(1.0, slot * 0.72);
    const double x = plot.left() + slot * double(index) + (slot - barWidth) / 2;
    const double top = yFor(timeline_.Counts[index], plot);
    return QRectF(x, top, barWidth, plot.bottom() - top);
}

bool AttemptsChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QRectF plot = plotRect();
        if (!timeline_.Counts.empty() && plot.contains(help->pos())) {
            const double slot = plot.width() / double(timeline_.Counts.size());
            // The pointer's x gives the slot index; the clamp covers the right edge, where the
            // division reaches Counts.size().
            const auto index = std::size_t(std::clamp(int((help->pos().x() - plot.left()) / slot),
                                                      0, int(timeline_.Counts.size()) - 1));
            QToolTip::showText(help->globalPos(), BarTip(index), this);
        } else {
            QToolTip::hideText();
        }
        // The tooltip event is consumed either way; outside the plot, any tip already shown is
        // hidden.
        return true;
    }
    return QWidget::event(event);
}

void AttemptsChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent promises Qt that every pixel is drawn here, so the whole widget is
    // filled first.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics = fontMetrics();
    const QColor text = palette().color(QPalette::Text);
    const QRectF plot = plotRect();

    // Count axis: grid lines and their labels.
    const QColor grid = palette().color(QPalette::Mid);
    for (int i = 0; i <= axis_.Ticks; ++i) {
        const int64_t value = axis_.Step * i;
        const double y = yFor(value, plot);
        // Pen width 0 is a one-pixel cosmetic line; the zero line is solid and the others are
        // dotted.
        painter.setPen(QPen(grid, 0, i == 0 ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - Gap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QLocale().toString(qlonglong(value)));
    }

    // Bars, and the labels that fit under them: none overlaps another.
    const double slot = plot.width() / double(std::max<std::size_t>(1, timeline_.Counts.size()));
    // Starts far to the left, so the first label is always drawn.
    double labelsEnd = -1e9;
    for (std::size_t i = 0; i < timeline_.Counts.size(); ++i) {
        if (timeline_.Counts[i] > 0)
            painter.fillRect(BarRect(i), barColour());
        const QString label = BarLabel(i);
        const double centre = plot.left() + slot * (double(i) + 0.5);
        const double labelWidth = metrics.horizontalAdvance(label);
        // A label that would start within Gap of the last drawn label's end is skipped; its bar is
        // still drawn.
        if (centre - labelWidth / 2 < labelsEnd + Gap)
            continue;
        painter.setPen(text);
        painter.drawText(
            QPointF(centre - labelWidth / 2, plot.bottom() + metrics.ascent() + Gap / 2), label);
        labelsEnd = centre + labelWidth / 2;
    }
    // With no attempts in the span, all bars are empty, and the plot says so instead.
    if (timeline_.Total == 0) {
        painter.setPen(text);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No attempts in this time"));
    }
}

} // namespace zelto::monitor
