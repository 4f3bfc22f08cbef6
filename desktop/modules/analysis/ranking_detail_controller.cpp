/*
 * Holds the rows of one ranking table and gives each its place, colour and tick. setSummaries
 * sorts, then colours and ticks the rows, so the colour strategy and any starting colour must be
 * set before it, and remembered unticks applied after it. Ticks changed through setChecked,
 * checkAll or checkNone call the selection callback, while setSummaries and setUncheckedSummaryIds
 * stay silent.
 */
#include "desktop/modules/analysis/ranking_detail_controller.h"

#include "desktop/graphs/color_strategy.h"
#include "desktop/modules/analysis/app_ranking_summary_sort_descriptor.h"
#include "platform/foundation/key_value_coding.h"

#include <algorithm>

namespace {
const QString kChecked = QStringLiteral("checked");
const QString kColor = QStringLiteral("color");
const QString kRankingId = QStringLiteral("rankingId");
}  // namespace

void TVKRankingDetailController::setSummaries(const QList<QVariantMap>& rows) {
    QList<QVariantMap> sorted = rows;
    const AppRankingSummarySortDescriptor byRankDescriptor(QStringLiteral("sortableRank"));
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        const int byRank = byRankDescriptor.compareObject(a, b);
        if (byRank != 0) return byRank < 0;
        return platform::compareValues(a.value("category"), b.value("category")) < 0;
    });
    // Colours are reserved after sorting, so they are handed out in display order.
    for (auto& row : sorted) {
        row.insert(kColor, nextColor());
        row.insert(kChecked, true);
    }
    m_summaries = sorted;
}

// Without a preset starting colour, the first call takes the strategy's next colour and remembers
// it; later rows, and later setSummaries calls, then ask for colours based on that one. Without a
// strategy every row is white.
QColor TVKRankingDetailController::nextColor() {
    if (!m_colorStrategy) return QColor(Qt::white);
    if (m_startingColor.isValid()) return m_colorStrategy->reserveNextColorWithStartingColor(m_startingColor);
    m_startingColor = m_colorStrategy->reserveNextColor();
    return m_startingColor;
}

QList<QVariantMap> TVKRankingDetailController::selectedSummaries() const {
    QList<QVariantMap> rows;
    for (const auto& row : m_summaries) {
        if (row.value(kChecked).toBool()) rows << row;
    }
    return rows;
}

QSet<QString> TVKRankingDetailController::uncheckedSummaryIds() const {
    QSet<QString> ids;
    for (const auto& row : m_summaries) {
        if (!row.value(kChecked).toBool()) ids.insert(row.value(kRankingId).toString());
    }
    return ids;
}

void TVKRankingDetailController::setUncheckedSummaryIds(const QSet<QString>& ids) {
    for (auto& row : m_summaries) row.insert(kChecked, !ids.contains(row.value(kRankingId).toString()));
}

void TVKRankingDetailController::setChecked(int index, bool checked) {
    // An index outside the rows is ignored and the callback is not called.
    if (index < 0 || index >= m_summaries.size()) return;
    m_summaries[index].insert(kChecked, checked);
    selectedSummaryChanged();
}

void TVKRankingDetailController::selectedSummaryChanged() {
    if (m_onSelectionChanged) m_onSelectionChanged();
}

void TVKRankingDetailController::checkAll() { setAllChecked(true); }
void TVKRankingDetailController::checkNone() { setAllChecked(false); }

void TVKRankingDetailController::setAllChecked(bool checked) {
    for (auto& row : m_summaries) row.insert(kChecked, checked);
    // One call for the whole table, not one per row.
    selectedSummaryChanged();
}
