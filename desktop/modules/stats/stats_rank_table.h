#pragma once
// One of the Rankings widget's two tables (risers or fallers): at most three rows,
// each the product's name, the country's flag and name, the rank at the end and
// the change, rows 29 high and the last one 31, inside a 1-pixel rounded border.
// The table's height is rows × 29 + 2, 0 without rows. Main thread only.

#include <QImage>
#include <QList>
#include <QWidget>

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
    // Keeps the first three and fixes the height.
    void setRows(const QList<Row>& rows);
    int numberOfRows() const { return int(m_rows.size()); }
    // The row's rectangle: the first row starts below the top border.
    QRectF rowRect(int row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Row> m_rows;
};
