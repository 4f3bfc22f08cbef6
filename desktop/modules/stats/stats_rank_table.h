#pragma once
// One of the Rankings widget's two tables (risers or fallers): at most three rows,
// each drawn by the ranking mover cell (the product's name on its grey column, the
// rank on a tinted column, the up or down arrow with the size of the change and the
// country's flag, whose tool tip names the country); rows 29 high and the last one
// 31, so the table is rows × 29 + 2 high, 0 without rows. Main thread only.

#include <QImage>
#include <QList>
#include <QWidget>

class QLabel;
class TVKRankingTableCellView;

class TVKStatsRankTable : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString name;
        qint64 rank = 0;
        qint64 change = 0;
        QImage flag;
        QString flagName;
    };

    explicit TVKStatsRankTable(QWidget* parent = nullptr);

    const QList<Row>& rows() const { return m_rows; }
    // Keeps the first three, makes their cells and fixes the height.
    void setRows(const QList<Row>& rows);
    int numberOfRows() const { return int(m_rows.size()); }
    // The row's rectangle, from the top.
    QRectF rowRect(int row) const;
    // The row's cell, in row order.
    const QList<TVKRankingTableCellView*>& cells() const { return m_cells; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();

    QList<Row> m_rows;
    QList<TVKRankingTableCellView*> m_cells;
    QList<QLabel*> m_names;
};
