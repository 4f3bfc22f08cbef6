#pragma once
// What the Rankings widget of the Stats module shows, without widgets: the risers
// and fallers of a load (movers only, largest change first), the chart categories,
// the selected category's figures, the summary texts and the two tables' rows and
// heights.
//
// "On the charts" counts every summary of the category whose rank at the end is
// above 0, so apps that held their place count and dropped apps do not; the
// "added" and "dropped" figures and the tables are about movers only. The widget
// says that nothing is ranked only when no app has a rank above 0.

#include "common/analytics/plots/ranking_summary.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TVKStatsRankingCounts {
    int appsOnChart = 0, newAppsOnChart = 0, appsDroppedFromChart = 0, countriesOnChart = 0;
    friend bool operator==(const TVKStatsRankingCounts&, const TVKStatsRankingCounts&) = default;
};

class TVKStatsRankings {
public:
    static constexpr int kMaximumRows = 3;
    static constexpr double kRowHeight = 29, kLastRowHeight = 31, kTableGap = 10;

    // Change > 0 (positive), largest first; or change < 0, most negative first.
    static QList<TVKAppRankingSummary> filterSummaries(const QList<TVKAppRankingSummary>& summaries, bool positive);

    // A load's summaries (all of them: movers and those that held their place).
    void setSummaries(const QList<TVKAppRankingSummary>& summaries);
    const QList<TVKAppRankingSummary>& positiveRankSummaries() const { return m_positive; }
    const QList<TVKAppRankingSummary>& negativeRankSummaries() const { return m_negative; }

    // Some app has a rank above 0.
    bool hasRankedApps() const;
    bool hasRanks() const { return !m_positive.isEmpty() || !m_negative.isEmpty(); }
    // Category titles of the movers and ranked apps, "Top Overall" first, then by
    // sale type and title, each once.
    QStringList userCategories() const;

    const QString& selectedCategoryName() const { return m_selectedCategory; }
    // Selects the category and counts its figures again.
    void setSelectedCategoryName(const QString& name);
    const TVKStatsRankingCounts& counts() const { return m_counts; }
    QList<TVKAppRankingSummary> filteredPositiveRankSummaries() const;
    QList<TVKAppRankingSummary> filteredNegativeRankSummaries() const;

    // The texts; the summaries as (bold, light, bold) parts joined.
    QString selectedRankCategoryTitle() const;
    QStringList topPaidAppsSummaryParts() const;
    QStringList newAppsOnChartSummaryParts() const;
    QStringList appsRemovedFromChartSummaryParts() const;
    static QStringList noAppsRankedParts();

    // The tables: rows (at most 3), a row's height, the table's height, the gap.
    static int numberOfRows(qsizetype listCount) { return int(std::min<qsizetype>(listCount, kMaximumRows)); }
    static double heightOfRow(int row, int rows) { return row == rows - 1 ? kLastRowHeight : kRowHeight; }
    static double tableHeight(int rows) { return rows > 0 ? rows * kRowHeight + 2 : 0; }
    static double tableSpacing(double risersHeight) { return risersHeight > 0 ? kTableGap : 0; }

private:
    QList<TVKAppRankingSummary> inCategory(const QList<TVKAppRankingSummary>& list) const;

    QList<TVKAppRankingSummary> m_positive, m_negative, m_ranked;
    QString m_selectedCategory;
    TVKStatsRankingCounts m_counts;
};
