#pragma once
// One titled table of ranking rows for one product in one store front: the rows in
// display order, each with a colour from the stack's shared colour strategy and a
// tick; the ticks live in the rows. The table's view binds to this and sizes itself
// by height().
//
// A row is a map with "productId", "category", "rank", "sortableRank", "rankingId",
// "storeFrontName", "productName"; setSummaries() adds "color" and "checked".

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class TVKColorStrategy;

class TVKRankingDetailController {
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // Not owned: the strategy is shared by every table of a stack and outlives them.
    void setColorStrategy(TVKColorStrategy* strategy) { m_colorStrategy = strategy; }
    void setStartingColor(const QColor& color) { m_startingColor = color; }
    QColor startingColor() const { return m_startingColor; }

    // Sorts by "sortableRank" (ranked rows from the top, then rows out of the chart,
    // then rows without a ranking), then "category"; colours and ticks every row.
    void setSummaries(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& summaries() const { return m_summaries; }

    QList<QVariantMap> selectedSummaries() const;
    QSet<QString> uncheckedSummaryIds() const;
    // Unticks the rows in the set and ticks every other row; reports nothing.
    void setUncheckedSummaryIds(const QSet<QString>& ids);

    void setOnSelectionChanged(std::function<void()> block) { m_onSelectionChanged = std::move(block); }
    // A person ticked or unticked row `index`.
    void setChecked(int index, bool checked);
    void selectedSummaryChanged();
    void checkAll();
    void checkNone();

    // 26 points a row plus the header and margins: 0 rows 38, 3 rows 116.
    double height() const { return 26.0 * m_summaries.size() + 30 + 8; }
    // The table's own row heights: the first 25 points, every other 23.
    static double rowHeight(int row) { return row == 0 ? 25 : 23; }

private:
    QColor nextColor();
    void setAllChecked(bool checked);

    QString m_title;
    TVKColorStrategy* m_colorStrategy = nullptr;
    QColor m_startingColor;
    QList<QVariantMap> m_summaries;
    std::function<void()> m_onSelectionChanged;
};
