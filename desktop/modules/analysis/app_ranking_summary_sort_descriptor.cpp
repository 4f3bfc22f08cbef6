/*
 * Compares two ranking rows by the values at one key path, testing for missing values, equality,
 * zeros and plain order in that sequence. Only the last two results follow the sort direction.
 */
#include "desktop/modules/analysis/app_ranking_summary_sort_descriptor.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/variant_number.h"

namespace {
bool isZero(const QVariant& value) { return platform::isNumber(value) && platform::valuesEqual(value, QVariant(0)); }
}  // namespace

int AppRankingSummarySortDescriptor::compareObject(const QVariant& first, const QVariant& second) const {
    const QVariant a = platform::valueForKeyPath(first, m_key);
    const QVariant b = platform::valueForKeyPath(second, m_key);
    // Missing values go last in both directions, so these results are never inverted.
    if (!a.isValid() && !b.isValid()) return 0;
    if (!a.isValid()) return 1;
    if (!b.isValid()) return -1;
    // Equality is tested before zero so that two zeros give 0; otherwise each would sort after the
    // other and std::sort would lose its strict ordering.
    if (platform::valuesEqual(a, b)) return 0;
    int result;
    if (isZero(a)) result = 1;
    else if (isZero(b)) result = -1;
    else result = platform::compareValues(a, b) > 0 ? 1 : -1;
    return m_ascending ? result : invertResult(result);
}
