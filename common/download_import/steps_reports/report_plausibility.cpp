/*
 * Decides whether a parsed report can be believed before its figures are used, by two independent
 * checks: the needed columns are there, and the dates are in order and within a range of years.
 * Each check answers with a sentence giving the reason, or with a null string when it finds
 * nothing wrong. The range comes from the user defaults, with built-in fallbacks, and its upper
 * end moves with the current year.
 */
#include "common/download_import/steps_reports/report_plausibility.h"

#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/framework/utilities/dates/calendar_extensions.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/user_defaults.h"

namespace {

struct NeededColumn {
    const char* key;
    const char* what;
    const char* names;  // as the vendor's layouts write them
};

// Units and proceeds make the figures, the product type the sale type, identifier
// and title the product, the country the records; without one every line would
// count nothing, or the same wrong thing.
constexpr NeededColumn kNeededColumns[] = {
    {"unitsString", "units", "\"Units\" or \"Quantity\""},
    {"royaltyPriceString", "proceeds", "\"Developer Proceeds\", \"Royalty Price\", \"Partner Share\" or \"Publisher Proceeds\""},
    {"royaltyCurrencyCodeString", "proceeds currency",
     "\"Currency of Proceeds\", \"Royalty Currency\" or \"Partner Share Currency\""},
    {"appleProductTypeIdentifier", "product type", "\"Product Type Identifier\""},
    {"appleIdentifier", "product identifier", "\"Apple Identifier\""},
    {"productName", "title", "\"Title\", \"Title/Application\" or \"Title / Episode / Season\""},
    {"countryCodeString", "country", "\"Country Code\" or \"Country of Sale\""},
    {"startDate", "begin date", "\"Begin Date\" or \"Start Date\""},
    {"endDate", "end date", "\"End Date\""},
};

// The stored number, or the fallback when the key is unset or its value does not convert to an
// int: a stored text "3" gives 3, "abc" the fallback.
int intDefault(const platform::UserDefaults& defaults, const QString& key, int fallback) {
    const QVariant value = defaults.value(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : fallback;
}

}  // namespace

QString ReportPlausibility::missingColumnReason(const ReportDataWrapper& data) {
    const bool datesFromName = data.isMonthlyFreeReport();
    // Stops at the first missing column, so the table's order decides which one is named when
    // several are absent.
    for (const NeededColumn& column : kNeededColumns) {
        const QString key = QString::fromLatin1(column.key);
        // For a monthly free report the two date columns are not required; the test goes by the
        // key's ending, so a new key ending in "Date" would be skipped too.
        if (datesFromName && key.endsWith(QLatin1String("Date"))) continue;
        if (!data.keys().contains(key))
            return QStringLiteral("It has no %1 column (%2).").arg(QLatin1String(column.what), QLatin1String(column.names));
    }
    return QString();
}

int ReportPlausibility::earliestYear(const platform::UserDefaults& defaults) {
    return intDefault(defaults, kEarliestReportYearKey, kDefaultEarliestReportYear);
}

int ReportPlausibility::latestYear(const platform::UserDefaults& defaults, const platform::Date& now) {
    // The year is taken in the Pacific calendar, as are the bounds below, so around New Year it
    // can differ from the local one.
    const int currentYear = tvk_pacificUSCalendar().component(platform::CalendarUnit::Year, now);
    return currentYear + intDefault(defaults, kReportYearsAheadKey, kDefaultReportYearsAhead);
}

QString ReportPlausibility::implausibleDatesReason(const ReportDataWrapper& data, const platform::UserDefaults& defaults,
                                                   const platform::Date& now) {
    const platform::Date& start = data.startDate();
    const platform::Date& end = data.endDate();
    // Equal dates pass, as a report of one day may have. Once this order holds, testing the start
    // against the lower bound and the end against the upper one covers both dates.
    if (end < start)
        return QStringLiteral("Its begin date \"%1\" is after its end date \"%2\".")
            .arg(data.quotedStartDateString(), data.quotedEndDateString());
    const int first = earliestYear(defaults);
    const int last = latestYear(defaults, now);
    const platform::Calendar calendar = tvk_pacificUSCalendar();
    const platform::Date from = calendar.dateFromComponents({.year = first, .month = 1, .day = 1});
    // The upper bound is exclusive, so the whole last year counts: in 2024 with one year ahead,
    // last is 2025 and the end must lie before 1 January 2026.
    const platform::Date until = calendar.dateFromComponents({.year = last + 1, .month = 1, .day = 1});
    if (start < from || !(end < until))
        return QStringLiteral("Its dates \"%1\" to \"%2\" lie outside the years %3 to %4.")
            .arg(data.quotedStartDateString(), data.quotedEndDateString())
            .arg(first)
            .arg(last);
    return QString();
}
