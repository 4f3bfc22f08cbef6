/*
 * Filters single values by range and keeps a tally per kind, which log reports at the end.
 */
#include "common/migration/previous_value_checks.h"

#include <QtDebug>

#include <cmath>

QVariant TVKPreviousValueChecks::checked(Kind kind, const QVariant& value, double lowest, double highest) {
    if (!value.isValid() || value.isNull()) return value;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) return value;
    // Both bounds are included: 5 stars pass, 5.5 becomes an empty value and adds one to the
    // tally. Numeric text is checked too.
    if (std::isfinite(number) && number >= lowest && number <= highest) return value;
    ++m_leftOut[kind];
    return {};
}

void TVKPreviousValueChecks::log() const {
    // Indexed by Kind, so the order must match the enum.
    static const char* const what[KindCount] = {
        "star ratings outside 0 to 5 stars",
        "counts below 0 or beyond 999999999999",
        "rankings with a rank below 1 or beyond 100000",
        "rankings at a time no calendar shows",
    };
    for (int kind = 0; kind < KindCount; ++kind)
        if (m_leftOut[kind] > 0)
            qWarning("The copy of the previous version's database left out %lld %s", qlonglong(m_leftOut[kind]), what[kind]);
}
