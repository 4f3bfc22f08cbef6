#include "desktop/modules/stats/stats_rank_table.h"

#include "desktop/kit/theme/theme.h"
#include "desktop/modules/stats/stats_rankings.h"

#include <QPainter>
#include <QPainterPath>

TVKStatsRankTable::TVKStatsRankTable(QWidget* parent) : QWidget(parent) { setFixedHeight(0); }

void TVKStatsRankTable::setRows(const QList<Row>& rows) {
    m_rows = rows.mid(0, TVKStatsRankings::kMaximumRows);
    setFixedHeight(int(TVKStatsRankings::tableHeight(int(m_rows.size()))));
    updateGeometry();
    update();
}

QSize TVKStatsRankTable::sizeHint() const {
    return {400, int(TVKStatsRankings::tableHeight(int(m_rows.size())))};
}

QRectF TVKStatsRankTable::rowRect(int row) const {
    const int rows = int(m_rows.size());
    double y = 1;
    for (int i = 0; i < row; ++i) y += TVKStatsRankings::heightOfRow(i, rows);
    // The last row's two extra points overlap the bottom border.
    return {0, y, double(width()), TVKStatsRankings::heightOfRow(row, rows)};
}

void TVKStatsRankTable::paintEvent(QPaintEvent*) {
    if (m_rows.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath border;
    border.addRoundedRect(frame, 5, 5);
    painter.fillPath(border, QColor(250, 250, 249));
    painter.setPen(QPen(QColor(214, 212, 206), 1));
    painter.drawPath(border);

    const QFont nameFont = tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), 13);
    const QFont figureFont = tvk_fontWithFace(QStringLiteral("Helvetica Neue Bold"), 13);
    const QFont countryFont = tvk_fontWithFace(QStringLiteral("Helvetica Neue Light"), 12);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        const QRectF r = rowRect(i).adjusted(0, 0, 0, i == m_rows.size() - 1 ? -2 : 0);
        if (i > 0) {
            painter.setPen(QPen(QColor(228, 226, 221), 1));
            painter.drawLine(QPointF(8, r.top() + 0.5), QPointF(width() - 8, r.top() + 0.5));
        }
        double x = 10;
        if (!row.flag.isNull()) {
            const QRectF flagRect(x, r.center().y() - 8, 16, 16);
            painter.drawImage(flagRect, row.flag);
        }
        x += 24;
        // Rank and change at the right, the name and country between.
        const double changeWidth = 52, rankWidth = 48;
        const QRectF changeRect(width() - 10 - changeWidth, r.top(), changeWidth, r.height());
        const QRectF rankRect(changeRect.left() - rankWidth, r.top(), rankWidth, r.height());
        painter.setFont(figureFont);
        painter.setPen(QColor(84, 84, 84));
        painter.drawText(rankRect, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("#%1").arg(row.rank));
        const bool up = row.change > 0;
        painter.setPen(up ? QColor(54, 140, 48) : QColor(196, 50, 40));
        painter.drawText(changeRect, Qt::AlignRight | Qt::AlignVCenter,
                         (up ? QStringLiteral("▲ %1") : QStringLiteral("▼ %1")).arg(std::abs(row.change)));
        const double textWidth = rankRect.left() - 8 - x;
        const QFontMetricsF countryMetrics(countryFont);
        const double countryWidth = std::min(countryMetrics.horizontalAdvance(row.flagName) + 2, textWidth * 0.4);
        painter.setFont(nameFont);
        painter.setPen(QColor(64, 64, 64));
        const QFontMetricsF nameMetrics(nameFont);
        const double nameWidth = textWidth - countryWidth - 8;
        painter.drawText(QRectF(x, r.top(), nameWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(row.name, Qt::ElideRight, nameWidth));
        painter.setFont(countryFont);
        painter.setPen(QColor(120, 118, 112));
        painter.drawText(QRectF(x + nameWidth + 8, r.top(), countryWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                         countryMetrics.elidedText(row.flagName, Qt::ElideRight, countryWidth));
    }
}
