/*
 * Holds the pane's rules as functions without state: the choice between hourly and daily rankings,
 * the order of the tables, and the unticked rows kept between loads. Each works only on its
 * arguments and returns a new value.
 */
#include "desktop/modules/analysis/ranking_detail_rows.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "desktop/modules/analysis/app_ranking_summary_sort_descriptor.h"
#include "desktop/modules/analysis/ranking_detail_controller.h"
#include "platform/foundation/key_value_coding.h"

#include <QCollator>

#include <algorithm>

namespace ranking_detail {

bool usesHourlyRankings(const platform::Date& start, const platform::Date& end) {
    // Days are counted in the Pacific calendar: 3 gives hourly rankings, 4 gives daily ones.
    return kxf_daysTo(start, end, tvk_pacificUSCalendar()) <= 3;
}

namespace {
QVariantMap lowestRow(const QList<QVariantMap>& rows) {
    if (rows.isEmpty()) return {};
    const AppRankingSummarySortDescriptor byRank(QStringLiteral("sortableRank"));
    // Of several equally low rows the first is taken.
    return *std::min_element(rows.begin(), rows.end(),
                             [&](const QVariantMap& a, const QVariantMap& b) { return byRank.compareObject(a, b) < 0; });
}
}  // namespace

QList<QList<QVariantMap>> orderedGroups(const QList<QList<QVariantMap>>& groups) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<QList<QVariantMap>> ordered = groups;
    std::stable_sort(ordered.begin(), ordered.end(), [&](const QList<QVariantMap>& x, const QList<QVariantMap>& y) {
        const QVariantMap a = lowestRow(x), b = lowestRow(y);
        const QString nameA = a.value("productName").toString(), nameB = b.value("productName").toString();
        if (nameA != nameB) {
            // Names differing only in case compare equal here, so the plain comparison below
            // separates them. "chess" and "Chess" therefore never fall through to rank, which is
            // kept for identical names.
            const int byName = collator.compare(nameA, nameB);
            if (byName != 0) return byName < 0;
            return nameA < nameB;
        }
        const int byRank = platform::compareValues(a.value("rank"), b.value("rank"));
        if (byRank != 0) return byRank < 0;
        return a.value("storeFrontName").toString() < b.value("storeFrontName").toString();
    });
    return ordered;
}

QSet<QString> carriedUncheckedIds(const QSet<QString>& previous, const QList<const TVKRankingDetailController*>& tables) {
    if (tables.isEmpty()) return previous;
    QSet<QString> carried = previous;
    // All listed ids are removed before any untick is added back. With A and B unticked before,
    // and tables listing B ticked and C unticked, the result is A and C. In a single pass, a later
    // table listing the same id could drop an untick an earlier one had just added.
    for (const auto* table : tables) {
        for (const auto& row : table->summaries()) carried.remove(row.value("rankingId").toString());
    }
    for (const auto* table : tables) carried.unite(table->uncheckedSummaryIds());
    return carried;
}

}  // namespace ranking_detail
