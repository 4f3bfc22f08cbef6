/*
 * Turns the records' values into slices of a circle and paints them with their labels. slices() is
 * the shared source: drawing, label placement and label boxes start from its angles, which count
 * counter-clockwise while the painter's y grows downward. It is worked out anew on each request,
 * so the slice pass and the label pass of draw() agree as long as the data source answers alike
 * both times. A label can be tested against its own slice with sliceContains() before it is
 * painted.
 */
#include "platform/plot/pie_chart.h"

#include "platform/foundation/guarded_call.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace platform {

namespace {

constexpr double kFullCircle = 2 * std::numbers::pi;

// Zero stands in for an unusable value, so the record keeps its place and one NaN cannot spoil the
// total.
double usableValue(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

// The point at an angle (counter-clockwise on screen) and a distance from the centre.
QPointF pointAt(QPointF centre, double radius, double angle) {
    // Screen y grows downward, hence the minus: radius 10 at angle pi/2 around (0, 0) gives (0,
    // -10), straight up.
    return centre + QPointF(radius * std::cos(angle), -radius * std::sin(angle));
}

// A label's box: its text's advance and line height in whole points, centred on the point.
QRectF textBox(QPointF centre, const QString& text, const QFontMetricsF& metrics) {
    const QSizeF size(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF circle(QPointF centre, double radius) { return QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)); }

QLinearGradient gradientAcross(const QRectF& box, const PieChart::Fill& fill) {
    const double a = fill.angle * std::numbers::pi / 180;
    const QPointF direction(std::cos(a), -std::sin(a));
    // Half the box's extent along the direction, so the end colours fall on its outermost points.
    // A box 100 by 40 gives 50 at 0 degrees, and 20 at 90 degrees, where the gradient runs from
    // bottom to top.
    const double half = std::abs(box.width() / 2 * direction.x()) + std::abs(box.height() / 2 * direction.y());
    QLinearGradient gradient(box.center() - direction * half, box.center() + direction * half);
    gradient.setColorAt(0, fill.start);
    gradient.setColorAt(1, fill.end);
    return gradient;
}

// One box-blur pass of the given radius over every channel of a premultiplied image.
void boxBlur(QImage& image, int radius, bool horizontal) {
    if (radius <= 0) return;
    // Reads come from a copy; in place, pixels already averaged would feed into their neighbours'
    // sums.
    const QImage source = image.copy();
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0}, count = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int sx = horizontal ? x + d : x, sy = horizontal ? y : y + d;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
                    ++count;  // transparent beyond the edge
                    continue;
                }
                const QRgb p = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
                sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
                ++count;
            }
            // The divisor is the full window, 2 * radius + 1, even at the edge, so the picture
            // fades there. With radius 1, a lone inner pixel of alpha 255 leaves 85 on itself and
            // on its two neighbours.
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(sum[1] / count, sum[2] / count, sum[3] / count, sum[0] / count);
        }
    }
}

void drawShadowedText(QPainter& painter, const QRectF& box, const QString& text, const PieChart::TextStyle& style,
                      const std::optional<PieChart::Shadow>& shadow) {
    painter.setFont(style.font);
    if (shadow) {
        // The shadow is made in device pixels, so the blur radius is scaled too: a blur of 2.5 at
        // ratio 2 spreads 5 pixels, which fits the margin of 4 points, or 8 pixels.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int radius = int(std::ceil(shadow->blurRadius * ratio));
        const double margin = std::ceil(shadow->blurRadius) + 1;
        const QRectF area = box.adjusted(-margin, -margin, margin, margin);
        QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur reads and rewrites the image's
            // pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(style.font);
            p.setPen(shadow->color);
            p.drawText(QRectF(QPointF(margin, margin), box.size()), Qt::AlignCenter, text);
        }
        boxBlur(image, radius, true);
        boxBlur(image, radius, false);
        // The offset's y points up and the painter's points down, so it is negated here.
        painter.drawImage(area.topLeft() + QPointF(shadow->offset.x(), -shadow->offset.y()), image);
    }
    painter.setPen(style.color);
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

QList<PieChart::Slice> PieChart::slices() const {
    QList<Slice> result;
    if (!m_dataSource.recordCount || !m_dataSource.sliceValue) return result;
    // A data source that throws gives no slices, or an empty slice.
    const qsizetype count = guarded("PieChart recordCount", [&] { return m_dataSource.recordCount(); });
    QList<double> values;
    double total = 0;
    for (qsizetype i = 0; i < count; ++i) {
        values << usableValue(guarded("PieChart sliceValue", [&] { return m_dataSource.sliceValue(i); }));
        total += values.last();
    }
    // Also keeps the division below from running with a total of zero.
    if (!(total > 0)) return result;
    const double sign = m_direction == Direction::CounterClockwise ? 1.0 : -1.0;
    double done = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Both ends come from the running sum, so a slice ends on the very number the next one
        // starts with. Values 1, 1 and 2 from angle 0 counter-clockwise give 0 to pi/2, pi/2 to
        // pi, and pi to 2 pi.
        const double from = m_startAngle + sign * kFullCircle * done / total;
        done += values.at(i);
        result << Slice{i, from, m_startAngle + sign * kFullCircle * done / total};
    }
    return result;
}

std::optional<QPointF> PieChart::labelCentre(qsizetype record) const {
    const QList<Slice> all = slices();
    // A slice's index in the list equals its record, even for zero-width slices.
    if (record < 0 || record >= all.size()) return std::nullopt;
    const Slice& s = all.at(record);
    return pointAt(m_centre, m_outerRadius + m_labelOffset, (s.startAngle + s.endAngle) / 2);
}

std::optional<QRectF> PieChart::labelRect(qsizetype record) const {
    if (!m_dataSource.labelText) return std::nullopt;
    const std::optional<QPointF> at = labelCentre(record);
    if (!at) return std::nullopt;
    const std::optional<QString> text = m_dataSource.labelText(record);
    if (!text || text->isEmpty()) return std::nullopt;
    return textBox(*at, *text, QFontMetricsF(m_labelStyle.font));
}

bool PieChart::sliceContains(const Slice& slice, const QRectF& box) const {
    const double sweep = slice.endAngle - slice.startAngle;
    if (sweep == 0 || box.isEmpty()) return false;
    // A full turn has no sides to cross, so only the radii are tested; the tolerance absorbs
    // rounding in the angles.
    const bool whole = std::abs(sweep) >= kFullCircle - 1e-9;
    const double sign = sweep > 0 ? 1.0 : -1.0;
    // Points along every edge of the box: a wedge wider than a half turn, or the
    // ring's empty middle, can reach into a box between its corners.
    constexpr int kSteps = 8;
    const QPointF corners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    for (int edge = 0; edge < 4; ++edge) {
        const QPointF from = corners[edge], to = corners[(edge + 1) % 4];
        for (int step = 0; step < kSteps; ++step) {
            // Stops short of the next corner, which the following edge starts with, so 32
            // different points are tested.
            const QPointF p = from + (to - from) * (double(step) / kSteps);
            const QPointF d = p - m_centre;
            const double radius = std::hypot(d.x(), d.y());
            if (radius > m_outerRadius || radius < m_innerRadius) return false;
            if (whole) continue;
            if (radius == 0) return false;  // the tip of a wedge holds nothing
            const double angle = std::atan2(-d.y(), d.x());
            // How far the point lies past the slice's start, going the slice's way, brought into 0
            // to 2 pi. For a clockwise slice from 0 to -pi/2, a point at -pi/4 gives pi/4, inside;
            // one at pi/4 gives 7 pi/4, outside.
            const double along = std::fmod(std::fmod(sign * (angle - slice.startAngle), kFullCircle) + kFullCircle, kFullCircle);
            if (along > std::abs(sweep)) return false;
        }
    }
    return true;
}

void PieChart::draw(QPainter& painter) const {
    drawSlices(painter);
    drawLabels(painter);
}

void PieChart::drawSlices(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF outer = circle(m_centre, m_outerRadius);
    const QRectF inner = circle(m_centre, m_innerRadius);
    for (const Slice& s : slices()) {
        const double sweep = s.endAngle - s.startAngle;
        if (sweep == 0) continue;
        QPainterPath path;
        // A full turn is built from ellipses, because the wedge path would add a seam from rim to
        // middle.
        if (std::abs(sweep) >= kFullCircle - 1e-9) {
            path.addEllipse(outer);
            if (m_innerRadius > 0) path.addEllipse(inner);  // odd-even fill leaves the middle empty
        } else {
            const double from = s.startAngle * 180 / std::numbers::pi;
            const double degrees = sweep * 180 / std::numbers::pi;
            path.arcMoveTo(outer, from);
            path.arcTo(outer, from, degrees);
            // Runs back along the inner rim in the opposite sense. arcTo() joins the two arcs with
            // one straight side, and closing the path adds the other.
            if (m_innerRadius > 0) path.arcTo(inner, from + degrees, -degrees);
            else path.lineTo(m_centre);
            path.closeSubpath();
        }
        const Fill fallback{Qt::black, Qt::black, 0};
        const Fill fill = m_dataSource.sliceFill
                              ? guarded(
                                    "PieChart sliceFill", [&] { return m_dataSource.sliceFill(s.record); }, fallback)
                              : fallback;
        painter.fillPath(path, gradientAcross(path.boundingRect(), fill));
    }
    painter.restore();
}

void PieChart::drawLabels(QPainter& painter) const {
    if (!m_dataSource.labelText) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF metrics(m_labelStyle.font);
    for (const Slice& s : slices()) {
        const std::optional<QString> text = guarded("PieChart labelText", [&] { return m_dataSource.labelText(s.record); });
        if (!text || text->isEmpty()) continue;
        const QPointF at = pointAt(m_centre, m_outerRadius + m_labelOffset, (s.startAngle + s.endAngle) / 2);
        const QRectF box = textBox(at, *text, metrics);
        if (m_keepsLabelsInsideSlices && !sliceContains(s, box)) continue;
        drawShadowedText(painter, box, *text, m_labelStyle, m_labelShadow);
    }
    painter.restore();
}

}  // namespace platform
