/*
 * Paints the pictures of the image list with QPainter into 16 by 16 transparent pixmaps, so no
 * image files are needed. Draw picks a base drawing by index and may choose a badge, which is
 * painted last, over the base, in the lower right corner. ProxyImage draws the whole list on its
 * first call and then hands out references into that one list. ProxyImageDecoration wraps the same
 * icons in a QVariant for item models. An index outside the list gives an empty icon, or an
 * invalid variant.
 */
#include "proxy/gui/ProxyImages.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <array>

namespace zelto::proxy {

namespace {

// Small marks drawn over a base picture. Each one lies in the square from 9 to 15 on both axes,
// except Bar, which is a diagonal stroke across the whole picture.
enum class Badge
{
    None,
    Plus,
    Pencil,
    Cross,
    Bar,
    Alert
};

// Head and body of a person. Only the fill colour changes between the user pictures, so the
// enabled, disabled and over-limit users differ by colour and badge.
void DrawPerson(QPainter &p, QColor color)
{
    p.setBrush(color);
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3, 3);
}

// A blue disc with one inner ellipse and an equator line. The brush is cleared first so that the
// inner ellipse is only an outline and does not cover the disc.
void DrawGlobe(QPainter &p)
{
    p.setBrush(QColor(70, 140, 220));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
}

// A sheet with a folded top right corner. With `lines`, text lines are drawn at y = 5, 7.5 and 10;
// the next step, 12.5, is past 12, so the loop stops after three lines.
void DrawPage(QPainter &p, bool lines)
{
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{3.5, 1.5}, {10, 1.5}, {12.5, 4}, {12.5, 14.5}, {3.5, 14.5}}));
    if (lines)
        for (double y = 5; y <= 12; y += 2.5)
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

// Each badge sets its own pen, because the base drawing may have left any pen and brush on the
// painter. Round caps keep the short strokes from looking square at this size.
void DrawBadge(QPainter &p, Badge badge)
{
    QPen pen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap);
    switch (badge) {
    case Badge::None:
        return;
    case Badge::Plus:
        pen.setColor(QColor(0, 150, 0));
        p.setPen(pen);
        p.drawLine(QPointF(12, 9), QPointF(12, 15));
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        return;
    case Badge::Pencil:
        pen.setColor(QColor(200, 140, 0));
        pen.setWidthF(2.6);
        p.setPen(pen);
        p.drawLine(QPointF(9, 15), QPointF(15, 9));
        return;
    case Badge::Cross:
        pen.setColor(QColor(210, 0, 0));
        p.setPen(pen);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        return;
    case Badge::Bar:
        pen.setColor(QColor(210, 0, 0));
        p.setPen(pen);
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
        return;
    // Only Alert sets a brush of its own; the line badges draw with a pen only.
    case Badge::Alert:
        // A red disc with a white "!" in the lower right corner.
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(8, 8, 7.5, 7.5));
        pen.setColor(Qt::white);
        pen.setWidthF(1.6);
        p.setPen(pen);
        p.drawLine(QPointF(11.75, 9.6), QPointF(11.75, 12.2));
        p.drawPoint(QPointF(11.75, 14));
        return;
    }
}

// Coordinates of the form n.5 put 1-pixel strokes on pixel centres, which keeps outlines sharp
// with antialiasing on. An index that no case handles returns a null icon before anything is
// finished. p.end() must run before the pixmap is wrapped, so that the painting is complete.
QIcon Draw(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    Badge badge = Badge::None;
    switch (index) {
    case imgStart:
        p.setBrush(QColor(0, 170, 0));
        p.drawPolygon(QPolygonF({{3.5, 2}, {13.5, 8}, {3.5, 14}}));
        break;
    case imgStop:
        p.setBrush(QColor(210, 0, 0));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    case imgHomePage:
        p.setBrush(QColor(200, 60, 40));
        p.drawPolygon(QPolygonF({{1, 8}, {8, 1.5}, {15, 8}}));
        p.setBrush(QColor(240, 220, 170));
        p.drawRect(QRectF(3.5, 8, 9, 6.5));
        break;
    case imgContactUs:
        p.setBrush(QColor(250, 240, 200));
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawPolyline(QPolygonF({{1.5, 3.5}, {8, 9}, {14.5, 3.5}}));
        break;
    case imgAbout:
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawPoint(QPointF(8, 4.5));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        break;
    // The two ellipses in one path leave a hole in the middle under the default odd-even fill. The
    // loop then lays four 3 by 16 bars through the centre, rotated 0, 45, 90 and 135 degrees,
    // which gives eight teeth. The white disc afterwards paints the hole back in, because the bars
    // covered it.
    case imgOptions: {
        p.setBrush(QColor(130, 130, 140));
        QPainterPath gear;
        gear.addEllipse(QRectF(2, 2, 12, 12));
        gear.addEllipse(QRectF(6, 6, 4, 4));
        p.drawPath(gear);
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(45.0 * i);
            p.drawRect(QRectF(-1.5, -8, 3, 16));
            p.restore();
        }
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    }
    case imgAddWebPolicy:
    case imgEditWebPolicy:
    case imgDeleteWebPolicy:
        DrawGlobe(p);
        // The offset from imgAddWebPolicy picks Plus, Pencil or Cross. This relies on the add,
        // edit and delete indices being consecutive in that order; the user case below uses the
        // same rule with imgUserAdd.
        badge = std::array{Badge::Plus, Badge::Pencil, Badge::Cross}[index - imgAddWebPolicy];
        break;
    case imgClientNode:
        p.setBrush(QColor(60, 60, 70));
        p.drawRect(QRectF(1.5, 2.5, 13, 9));
        p.setBrush(QColor(120, 190, 250));
        p.drawRect(QRectF(3, 4, 10, 6));
        p.setBrush(QColor(60, 60, 70));
        p.drawRect(QRectF(5.5, 12.5, 5, 2));
        break;
    case imgRequestNode:
        DrawPage(p, false);
        p.setPen(QPen(QColor(0, 120, 200), 2));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        p.drawPolyline(QPolygonF({{8.5, 5.5}, {11, 8}, {8.5, 10.5}}));
        break;
    case imgPolicyDropRequest:
        p.setBrush(QColor(210, 0, 0));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 6.5, 8, 3));
        break;
    case imgPolicyError404:
        p.setBrush(QColor(250, 200, 0));
        p.drawPolygon(QPolygonF({{8, 1.5}, {15, 14.5}, {1, 14.5}}));
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.5));
        break;
    case imgUnused:
        break; // kept empty: the index is reserved
    case imgSaveSettings:
        p.setBrush(QColor(40, 70, 160));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 2, 8, 5));
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        break;
    case imgUserAdd:
    case imgUserEdit:
    case imgUserDel:
        DrawPerson(p, QColor(230, 170, 90));
        badge = std::array{Badge::Plus, Badge::Pencil, Badge::Cross}[index - imgUserAdd];
        break;
    case imgUserEnabled:
        DrawPerson(p, QColor(60, 170, 60));
        break;
    case imgUserDisabled:
        DrawPerson(p, QColor(160, 160, 160));
        badge = Badge::Bar;
        break;
    case imgResetTraffic:
        p.setPen(QPen(QColor(0, 130, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree, counter-clockwise from 3 o'clock. A
        // 270 degree arc starting at 12 o'clock runs through 9 and 6 and ends at 3 o'clock; the
        // polyline is the arrowhead near the start.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({{5, 1}, {8, 2.5}, {6, 5.5}}));
        break;
    case imgUserHistory:
        DrawPage(p, true);
        break;
    case imgUserOverLimit:
        DrawPerson(p, QColor(230, 140, 40));
        badge = Badge::Alert;
        break;
    default:
        return QIcon();
    }
    DrawBadge(p, badge);
    p.end();
    return QIcon(pixmap);
}

} // namespace

const QIcon &ProxyImage(int index)
{
    // Kept for the whole process: pixmaps must not be freed after the
    // application object is gone.
    static const auto *images = [] {
        // The array has one slot more than the list. That last slot is never drawn, so it stays a
        // null QIcon, and every out-of-range index is sent to it.
        auto *all = new std::array<QIcon, ProxyImageCount + 1>; // last: none
        for (int i = 0; i < ProxyImageCount; ++i)
            (*all)[size_t(i)] = Draw(i);
        return all;
    }();
    const bool inList = index >= 0 && index < ProxyImageCount;
    return (*images)[size_t(inList ? index : ProxyImageCount)];
}

// An out-of-range index gives an invalid QVariant rather than a null icon, so a view shows no
// decoration for it at all.
QVariant ProxyImageDecoration(int index)
{
    return index >= 0 && index < ProxyImageCount ? QVariant(ProxyImage(index)) : QVariant();
}

} // namespace zelto::proxy
