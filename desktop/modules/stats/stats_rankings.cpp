/*
 * Splits a load of ranking summaries into risers, fallers and ranked entries, then works out the
 * figures and texts for one category. setSummaries comes first and clears the selection, so
 * setSelectedCategoryName has to follow before the counts mean anything. The summary texts read
 * the selected name and the stored counts without counting again.
 */
#include "desktop/modules/stats/stats_rankings.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace {

// Texts are looked up under the context TVKStatsViewController, so their translations have to be
// filed under that name.
QString statsText(const char* text) { return QCoreApplication::translate("TVKStatsViewController", text); }

// Only 1 takes the singular; 0 reads as "0 apps". Both forms need a %1 for the number.
QString countText(int count, const char* singular, const char* plural) {
    return statsText(count == 1 ? singular : plural).arg(count);
}

}  // namespace

// Changes of +5, −2, 0 and +9 give 9, 5 for the risers and −2 for the fallers; the 0 is in neither
// list. The stable sort leaves equal changes in the order of the load.
QList<TVKAppRankingSummary> TVKStatsRankings::filterSummaries(const QList<TVKAppRankingSummary>& summaries, bool positive) {
    QList<TVKAppRankingSummary> out;
    for (const auto& s : summaries)
        if (positive ? s.numericChange() > 0 : s.numericChange() < 0) out << s;
    std::stable_sort(out.begin(), out.end(), [positive](const auto& a, const auto& b) {
        return positive ? a.numericChange() > b.numericChange() : a.numericChange() < b.numericChange();
    });
    return out;
}

// The lists can overlap: a summary with rank 12 and change +3 is both a riser and ranked.
void TVKStatsRankings::setSummaries(const QList<TVKAppRankingSummary>& summaries) {
    m_positive = filterSummaries(summaries, true);
    m_negative = filterSummaries(summaries, false);
    m_ranked.clear();
    for (const auto& s : summaries)
        if (s.rank() > 0) m_ranked << s;
    // The old category may not occur in the new load, so the selection and its figures go
    // together.
    m_selectedCategory.clear();
    m_counts = {};
}

bool TVKStatsRankings::hasRankedApps() const { return !m_ranked.isEmpty(); }

QStringList TVKStatsRankings::userCategories() const {
    QList<TVKAppRankingSummary> all = m_positive + m_negative + m_ranked;
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.heuristicSaleTypeCompare(b) < 0; });
    // A list rather than a set, because the sorted order must survive: a title takes the place of
    // its first summary. Repeats are expected, since a ranked mover is in the joined list twice.
    QStringList names;
    for (const auto& s : all) {
        const QString name = s.categoryDisplayName();
        if (!names.contains(name)) names << name;
    }
    return names;
}

// Matches the display name exactly and keeps the order, so filtered movers are still sorted by
// size of change.
QList<TVKAppRankingSummary> TVKStatsRankings::inCategory(const QList<TVKAppRankingSummary>& list) const {
    QList<TVKAppRankingSummary> out;
    for (const auto& s : list)
        if (s.categoryDisplayName() == m_selectedCategory) out << s;
    return out;
}

QList<TVKAppRankingSummary> TVKStatsRankings::filteredPositiveRankSummaries() const { return inCategory(m_positive); }
QList<TVKAppRankingSummary> TVKStatsRankings::filteredNegativeRankSummaries() const { return inCategory(m_negative); }

// The name is not checked against userCategories; one that no summary carries gives four zeros.
void TVKStatsRankings::setSelectedCategoryName(const QString& name) {
    m_selectedCategory = name;
    m_counts = {};
    QSet<platform::store::ObjectId> apps, added, dropped;
    QSet<qint64> countries;  // a list without a country counts as one

    // The sets count distinct ids: one app ranked in three countries is 1 app and 3 countries.
    for (const auto& s : inCategory(m_ranked)) {
        apps.insert(s.productId());
        countries.insert(s.countryIdentifier().value_or(-1));
    }
    for (const auto& s : filteredPositiveRankSummaries() + filteredNegativeRankSummaries()) {
        if (s.addedToChart()) added.insert(s.productId());
        // A summary flagged both ways counts as added only. That holds per summary: an app added
        // in one country and dropped in another is in both figures.
        if (s.removedFromChart() && !s.addedToChart()) dropped.insert(s.productId());
    }
    m_counts.appsOnChart = int(apps.size());
    m_counts.countriesOnChart = int(countries.size());
    m_counts.newAppsOnChart = int(added.size());
    m_counts.appsDroppedFromChart = int(dropped.size());
}

QString TVKStatsRankings::selectedRankCategoryTitle() const { return statsText("Rankings: %1").arg(m_selectedCategory); }

// The parts are joined without a separator, so the middle one carries the spaces: "3 apps", " in
// Games in ", "2 countries".
QStringList TVKStatsRankings::topPaidAppsSummaryParts() const {
    return {countText(m_counts.appsOnChart, "%1 app", "%1 apps"), statsText(" in %1 in ").arg(m_selectedCategory),
            countText(m_counts.countriesOnChart, "%1 country", "%1 countries")};
}

QStringList TVKStatsRankings::newAppsOnChartSummaryParts() const {
    return {countText(m_counts.newAppsOnChart, "%1 app added", "%1 apps added"), statsText(" to %1").arg(m_selectedCategory)};
}

QStringList TVKStatsRankings::appsRemovedFromChartSummaryParts() const {
    return {countText(m_counts.appsDroppedFromChart, "%1 app dropped", "%1 apps dropped"),
            statsText(" from %1").arg(m_selectedCategory)};
}

QStringList TVKStatsRankings::noAppsRankedParts() {
    return {statsText("Sorry!"), statsText(" None of your apps are ranked at the moment.")};
}
