#pragma once
// The Rankings widget's two contents: the ranked contents (the three summary lines
// over the risers and fallers tables, the gap between the tables 10 when both show)
// and the not-ranked contents ("Sorry! None of your apps are ranked at the
// moment."). They show what a TVKStatsRankings holds; product names are looked up
// in the window's context when the tables are filled. Main thread only.

#include "desktop/modules/stats/stats_rankings.h"
#include "desktop/modules/stats/stats_rank_table.h"

#include "common/model/managed_object_extensions.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// "<b>bold</b>light…" centred, in the given size and colour.
QString tvk_statsSummaryHtml(const QStringList& parts, double size, const QColor& color);

class TVKStatsRankingsContents : public QWidget {
    Q_OBJECT
public:
    explicit TVKStatsRankingsContents(QWidget* parent = nullptr);

    // Fills the lines and the tables from the selected category.
    void showRankings(const TVKStatsRankings& rankings, const ManagedObjectContextPtr& windowContext);

    QLabel* appsLabel() const { return m_apps; }
    QLabel* addedLabel() const { return m_added; }
    QLabel* droppedLabel() const { return m_dropped; }
    TVKStatsRankTable* positiveRanksTable() const { return m_positive; }
    TVKStatsRankTable* negativeRanksTable() const { return m_negative; }
    // The space between the tables now (0 or 10).
    double tableSpacing() const;

private:
    QLabel *m_apps, *m_added, *m_dropped;
    TVKStatsRankTable *m_positive, *m_negative;
    QWidget* m_gap;
};

class TVKStatsNotRankedContents : public QWidget {
    Q_OBJECT
public:
    explicit TVKStatsNotRankedContents(QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};
