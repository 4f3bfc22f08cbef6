#include "desktop/graphs/legend_view.h"

#include "desktop/kit/theme/theme.h"

#include "platform/foundation/guarded_call.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The layout is worked out with y growing upward from the bottom edge, as the
// legend's measures are given; rectangles are turned to widget coordinates last.
struct UpRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Widened to whole points: the origin rounded down, the far edges rounded up.
UpRect integral(const UpRect& r) {
    if (r.width <= 0 || r.height <= 0) return {};
    const double minX = std::floor(r.x), minY = std::floor(r.y);
    return {minX, minY, std::ceil(r.x + r.width) - minX, std::ceil(r.y + r.height) - minY};
}

QRect toWidget(const UpRect& r, double height) {
    return QRect(int(r.x), int(height - (r.y + r.height)), int(r.width), int(r.height));
}

}  // namespace

TVKLegendView::TVKLegendView(QWidget* parent) : QWidget(parent) { setAccessibleName(tr("Legend")); }

QFont TVKLegendView::textFont() { return tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), 12); }

QColor TVKLegendView::textColor() { return QColor::fromRgbF(0.47f, 0.46f, 0.42f, 1.0f); }

void TVKLegendView::setDrawCircles(bool circles) {
    m_drawCircles = circles;
    update();
}

void TVKLegendView::build() {
    m_rows = 0;
    m_columns = 0;
    m_texts.clear();
    // A reader hears the names the legend draws, in its order.
    QStringList names;
    if (m_delegate) {
        for (const TVKPlotPtr& plot : m_delegate->plotsForLegend(this))
            if (plot) {
                m_texts.insert(plot->identifier(), plot->displayName());
                names << plot->displayName();
            }
    }
    setAccessibleDescription(names.join(QStringLiteral(", ")));
    update();
}

QList<double> TVKLegendView::textWidths(const QList<TVKPlotPtr>& plots) const {
    const QFontMetricsF metrics(textFont());
    QList<double> widths;
    widths.reserve(plots.size());
    // A series that came after the last build has no name, so no width.
    for (const TVKPlotPtr& plot : plots) widths << (plot ? metrics.horizontalAdvance(m_texts.value(plot->identifier())) : 0.0);
    return widths;
}

TVKLegendLayout TVKLegendView::currentLayout() const {
    const QList<TVKPlotPtr> plots =
        m_delegate ? m_delegate->plotsForLegend(const_cast<TVKLegendView*>(this)) : QList<TVKPlotPtr>();
    return layoutItems(textWidths(plots), size(), m_isVertical);
}

double TVKLegendView::columnPaddingForRow(unsigned row) const {
    const TVKLegendLayout layout = currentLayout();
    return row < unsigned(layout.columnPaddings.size()) ? layout.columnPaddings.at(row) : 0.0;
}

TVKLegendLayout TVKLegendView::layoutItems(const QList<double>& textWidths, QSize size, bool vertical) {
    TVKLegendLayout layout;
    const unsigned n = unsigned(textWidths.size());
    const double W = size.width();
    const double H = size.height();

    if (vertical) {
        layout.columns = 1;
        layout.rows = n;
    } else {
        const double widest = textWidths.isEmpty() ? 0.0 : *std::max_element(textWidths.begin(), textWidths.end());
        const double estimate = widest > kMinimumTextWidth ? kWideColumnEstimate : widest + kItemPadding;
        const unsigned fitting = unsigned(std::max(0.0, std::floor(W / estimate)));
        layout.columns = fitting;
        if (layout.columns == 0) return layout;  // not even one column fits
        // Single precision on purpose: the row and column counts follow float rounding.
        layout.rows = unsigned(std::ceil(float(n) / float(layout.columns)));
        // Without series there are no rows to share the items among.
        if (layout.rows == 0) return layout;
        layout.columns = unsigned(std::floor(float(n) / float(layout.rows)));
        // The last row takes the rest only while that fits the width (one column of
        // five names would put three side by side); else the rest gets rows of its own.
        if (n - (layout.rows - 1) * layout.columns > fitting) layout.rows = (n + layout.columns - 1) / layout.columns;
    }
    if (layout.rows == 0) return layout;

    const double verticalSpare = (H - layout.rows * kRowHeight) * 0.3;
    const double top = H / 2 + (layout.rows * kRowHeight + verticalSpare) / 2;

    for (unsigned r = 0; r < layout.rows; ++r) {
        const unsigned first = r * layout.columns;
        // The last row takes whatever is left, which may be more than a full row.
        const unsigned k = r + 1 == layout.rows ? n - first : layout.columns;

        const double share = std::max(kMinimumTextWidth, std::floor((W - kItemPadding * k) / k));
        double extra = 0;
        if (!vertical && k >= 2) {
            // Short names lend the room they leave to the names that need more.
            double slack = 0;
            unsigned wide = 0;
            for (unsigned c = 0; c < k; ++c) {
                const double t = std::ceil(textWidths.at(first + c));
                if (t < share) slack += share - t;
                else ++wide;
            }
            if (wide > 0) extra = std::floor(slack / wide);
        }
        QList<double> widths;
        double minimumWidth = 0;
        for (unsigned c = 0; c < k; ++c) {
            widths << std::min(share + extra, std::ceil(textWidths.at(first + c))) + kItemPadding;
            minimumWidth += widths.last();
        }

        const double gap = (W - minimumWidth) * 0.3 / layout.columns;
        UpRect row;
        row.width = minimumWidth + (layout.columns >= 2 ? k * gap : 0.0);
        row.x = vertical ? 0.0 : W / 2 - row.width / 2;
        row.y = top - (r + 1) * kRowHeight - r * verticalSpare / layout.rows;
        row.height = kRowHeight;
        row = integral(row);
        layout.rowRects << toWidget(row, H);
        layout.columnPaddings << gap;

        QList<QRect> items;
        double x = row.x;
        // One column has no gaps in its row's width, so its items take none either.
        const double spacing = layout.columns >= 2 ? gap : 0.0;
        for (unsigned c = 0; c < k; ++c) {
            items << toWidget(integral({x, row.y, widths.at(c), kRowHeight}), H);
            x += widths.at(c) + spacing;
        }
        layout.items << items;
    }
    return layout;
}

void TVKLegendView::paintEvent(QPaintEvent*) {
    platform::guarded("TVKLegendView::paintEvent", [&] {
        const QList<TVKPlotPtr> plots = m_delegate ? m_delegate->plotsForLegend(this) : QList<TVKPlotPtr>();
        if (!m_alwaysShown && plots.isEmpty()) return;

        const TVKLegendLayout layout = layoutItems(textWidths(plots), size(), m_isVertical);
        m_rows = layout.rows;
        m_columns = layout.columns;

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (qsizetype r = 0; r < layout.items.size(); ++r) {
            const QList<QRect>& row = layout.items.at(r);
            for (qsizetype c = 0; c < row.size(); ++c) {
                const qsizetype index = r * layout.columns + c;
                if (index < plots.size()) drawItem(painter, row.at(c), plots.at(index));
            }
        }
    });
}

void TVKLegendView::drawItem(QPainter& painter, const QRect& item, const TVKPlotPtr& plot) {
    const double w = item.width();
    const double markX = item.x() + std::floor(w / 2 - (kMarkSize + (w - kItemPadding) + kMarkGap) / 2);
    const QColor color = m_delegate ? m_delegate->legend(this, plot) : QColor(Qt::black);

    if (m_drawCircles) {
        // 4 points above the item's bottom edge.
        const QRectF dot(std::round(markX + 13), item.y() + kRowHeight - 10, 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
    } else {
        const QRectF swatch(markX, item.y(), kMarkSize, kMarkSize);
        QColor faded = color;
        faded.setAlphaF(0.6f);
        QLinearGradient gradient(swatch.topLeft(), swatch.bottomLeft());
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, faded);
        painter.fillRect(swatch, gradient);
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // The text box reaches 3 points above the item; one line, cut with an ellipsis.
    const QString text = plot ? m_texts.value(plot->identifier()) : QString();
    if (text.isEmpty()) return;
    const QFont font = textFont();
    const double textWidth = w - kItemPadding;
    const QRectF box(markX + kMarkSize + kMarkGap, item.y() + kRowHeight - (kRowHeight + 3), textWidth, kRowHeight + 3);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, textWidth);
    painter.setFont(font);
    painter.setPen(textColor());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}
