#pragma once
// What a report must show before its rows are kept: the columns the import counts
// with, and dates inside the years reports can be of. A report that fails is
// refused with the reason, never imported with a figure made up for it.
//
// The years are a preference: from kEarliestReportYearKey (the first sales were
// reported in 2008) to kReportYearsAheadKey years after the current one (a report
// dated next year may come from a clock or a zone ahead of ours).

#include "platform/foundation/date.h"

#include <QString>

class ReportDataWrapper;
namespace platform {
class UserDefaults;
}

class ReportPlausibility {
public:
    static inline const QString kEarliestReportYearKey = QStringLiteral("TVKEarliestReportYear");
    static inline const QString kReportYearsAheadKey = QStringLiteral("TVKReportYearsAhead");
    static constexpr int kDefaultEarliestReportYear = 2008;
    static constexpr int kDefaultReportYearsAhead = 1;

    // The first column the import needs and the header lacks, as the person reads
    // it ("It has no units column ("Units" or "Quantity")."); empty when none is
    // missing. A monthly free report needs no date columns (its name holds them).
    static QString missingColumnReason(const ReportDataWrapper& data);

    // The years reports can be of, from the defaults (the registered values when
    // they hold none), counted in US Pacific time from `now`.
    static int earliestYear(const platform::UserDefaults& defaults);
    static int latestYear(const platform::UserDefaults& defaults, const platform::Date& now = platform::Date::now());

    // Why the report's dates are not those of a report (outside the years, or a
    // begin after the end), naming their texts; empty when they are plausible.
    static QString implausibleDatesReason(const ReportDataWrapper& data, const platform::UserDefaults& defaults,
                                          const platform::Date& now = platform::Date::now());
};
