/*
 * Replaces its whole set of child cells on each setRows, one cell per row with a name label laid
 * over it. m_rows, m_cells and m_names run parallel, so one index means the same row in each of
 * them. Row positions and the table's height come from the height functions of TVKStatsRankings,
 * and layoutCells applies them both after a refill and on a resize.
 */
#include "desktop/modules/stats/stats_rank_table.h"

#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/ranking_table_cell_view.h"
#include "desktop/modules/stats/stats_rankings.h"

#include <QLabel>

namespace {
// The name sits in the cell's first column, clear of its outline.
constexpr int kNameInset = 10;
}  // namespace

// With no rows the height is fixed at 0, so the table takes no height in its parent's layout until
// setRows gives it some.
TVKStatsRankTable::TVKStatsRankTable(QWidget* parent) : QWidget(parent) { setFixedHeight(0); }

void TVKStatsRankTable::setRows(const QList<Row>& rows) {
    m_rows = rows.mid(0, TVKStatsRankings::kMaximumRows);
    // Each label is a child of its cell and is deleted with it, so m_names is only cleared.
    qDeleteAll(m_cells);
    m_cells.clear();
    m_names.clear();
    const QFont nameFont = tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), 13);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        auto* cell = new TVKRankingTableCellView(this);
        cell->setFirstRow(i == 0);
        cell->setLastRow(i == m_rows.size() - 1);
        cell->setObjectValue({{QStringLiteral("name"), row.name},
                              {QStringLiteral("rank"), row.rank},
                              {QStringLiteral("change"), row.change},
                              {QStringLiteral("flag"), row.flag},
                              {QStringLiteral("flagName"), row.flagName}});
        const QString direction = row.change < 0 ? tr("down %1").arg(-row.change) : tr("up %1").arg(row.change);
        cell->setAccessibleName(row.name);
        // The two-string arg fills %2 and %3 in one pass, so a percent sign in the country's name
        // is not taken for a place marker.
        cell->setAccessibleDescription(tr("Rank %1, %2, %3").arg(row.rank).arg(direction, row.flagName));
        // The label gets its text in layoutCells, because the shortening depends on the width. The
        // accessible name above keeps the full name.
        auto* name = new QLabel(cell);
        name->setTextFormat(Qt::PlainText);
        name->setFont(nameFont);
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, QColor(64, 64, 64));
        name->setPalette(palette);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Children added to a parent that is already visible stay hidden until they are shown.
        cell->show();
        name->show();
        m_cells << cell;
        m_names << name;
    }
    // Three rows give 3 × 29 + 2 = 89, the same as 29 + 29 + 31.
    setFixedHeight(int(TVKStatsRankings::tableHeight(int(m_rows.size()))));
    // A refill with the same number of rows leaves the height as it was and brings no resize
    // event, so the new cells are placed here.
    layoutCells();
    updateGeometry();
}

QSize TVKStatsRankTable::sizeHint() const { return {400, int(TVKStatsRankings::tableHeight(int(m_rows.size())))}; }

// Adds up the heights of the rows above: row 2 of 3 starts at 58 and is 31 high.
QRectF TVKStatsRankTable::rowRect(int row) const {
    const int rows = int(m_rows.size());
    double y = 0;
    for (int i = 0; i < row; ++i) y += TVKStatsRankings::heightOfRow(i, rows);
    return {0, y, double(width()), TVKStatsRankings::heightOfRow(row, rows)};
}

void TVKStatsRankTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCells();
}

void TVKStatsRankTable::layoutCells() {
    for (int i = 0; i < m_cells.size(); ++i) {
        const QRect r = rowRect(i).toRect();
        m_cells[i]->setGeometry(r);
        // The name column's width less the inset on both sides; the last row's two
        // extra points belong to its rounded bottom.
        const QRectF column = TVKRankingTableCellView::columnRectForIndex(0, r.size());
        const int nameWidth = int(column.width()) - 2 * kNameInset;
        const int nameHeight = r.height() - (i == m_cells.size() - 1 ? 2 : 0);
        QLabel* name = m_names[i];
        // Shortened from the stored name each time, so a wider table shows more of it again.
        name->setText(name->fontMetrics().elidedText(m_rows[i].name, Qt::ElideRight, nameWidth));
        name->setGeometry(kNameInset, 0, nameWidth, nameHeight);
    }
}
