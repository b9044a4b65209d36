/*
 * Draws a horizontal bar chart of users' traffic: one row per UserTotal, with a right-aligned name
 * at the left, a download bar followed by an upload bar, and the total as byte text after them.
 * SetUsers replaces the users and the empty-list text and schedules a repaint. paintEvent lays out
 * the rows from the current width, height and font on each paint. The first user's total sets the
 * length of a full bar.
 */
#include "proxy/gui/TopUsersChart.h"

#include "common/core/Text.h"
#include "proxy/gui/TrafficBarChart.h"

#include <QPainter>

#include <algorithm>

namespace zelto::proxy {

namespace {

constexpr int Gap = 6;

QString userLabel(const UserTotal &user)
{
    // A user with an empty name is labelled by IP address instead.
    return user.Name.empty() ? ToQString(user.IP) : ToQString(user.Name);
}

} // namespace

TopUsersChart::TopUsersChart(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle with the Base colour first, so Qt need not clear the
    // background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TopUsersChart::SetUsers(std::vector<UserTotal> users, const QString &emptyText)
{
    users_ = std::move(users);
    emptyText_ = emptyText;
    update();
}

QSize TopUsersChart::sizeHint() const
{
    return QSize(320, 220);
}

QSize TopUsersChart::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // About sixteen "M" widths by five text lines.
    return QSize(metrics.horizontalAdvance("M") * 16, metrics.height() * 5);
}

void TopUsersChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics = fontMetrics();
    const QColor text = palette().color(QPalette::Text);
    painter.setPen(text);
    if (users_.empty()) {
        painter.drawText(rect().adjusted(Gap, Gap, -Gap, -Gap), Qt::AlignCenter | Qt::TextWordWrap,
                         emptyText_);
        return;
    }
    // Names take up to a third of the width; totals stand right of the bars.
    int nameWidth = 0, totalWidth = 0;
    for (const UserTotal &user : users_) {
        nameWidth = std::max(nameWidth, metrics.horizontalAdvance(userLabel(user)));
        totalWidth =
            std::max(totalWidth, metrics.horizontalAdvance(ToQString(ByteText(user.Total()))));
    }
    // For example, at a width of 300 the name column is at most 100 px.
    nameWidth = std::min(nameWidth, width() / 3);
    const double left = Gap + nameWidth + Gap;
    // Continuing the example with totals 50 px wide: left = 6+100+6 = 112, and barSpace =
    // 300-112-6-50-6 = 126. It never drops below 1.
    const double barSpace = std::max(1.0, width() - left - Gap - totalWidth - Gap);
    // Each row is at most two text lines tall; otherwise the height less Gap is shared among the
    // rows. For example, ten users in a height of 206 give min(32, 20) = 20 px with 16 px text.
    const double rowHeight =
        std::min(double(metrics.height()) * 2.0, double(height() - Gap) / double(users_.size()));
    const int64_t largest = users_.front().Total();
    for (std::size_t i = 0; i < users_.size(); ++i) {
        const UserTotal &user = users_[i];
        const double top = Gap + rowHeight * double(i);
        const QRectF nameRect(Gap, top, nameWidth, rowHeight);
        painter.setPen(text);
        // Shortened only when it does not fit: elidedText measures glyphs to
        // the fraction of a pixel and would cut the widest name by a hair.
        const QString label = userLabel(user);
        painter.drawText(nameRect, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.horizontalAdvance(label) <= nameWidth
                             ? label
                             : metrics.elidedText(label, Qt::ElideRight, nameWidth));
        // The bar takes 60% of the row, at least 2 px, and is centred vertically in it.
        const double barHeight = std::max(2.0, rowHeight * 0.6);
        const double barTop = top + (rowHeight - barHeight) / 2;
        // A largest total of zero gives zero-width bars instead of a division by zero.
        const double scale = largest > 0 ? barSpace / double(largest) : 0;
        const double download = double(user.Download) * scale;
        const double upload = double(user.Upload) * scale;
        painter.fillRect(QRectF(left, barTop, download, barHeight), DownloadColour());
        // The upload bar is stacked directly after the download bar.
        painter.fillRect(QRectF(left + download, barTop, upload, barHeight), UploadColour());
        painter.setPen(text);
        // The total text starts one Gap after the end of the stacked bars.
        painter.drawText(QRectF(left + download + upload + Gap, top, totalWidth + Gap, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, ToQString(ByteText(user.Total())));
    }
}

} // namespace zelto::proxy
