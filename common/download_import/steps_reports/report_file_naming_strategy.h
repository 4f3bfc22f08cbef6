#pragma once
// Names of report files kept on disk. Reports that arrive without a vendor file
// name are stored under local names (type prefix + identifier); this class makes
// those names, reads the date range back out of a monthly free report's name,
// builds the vendor-style name of a monthly financial report, and turns local
// names back into vendor-style ones when stored reports are exported.
//
// Identifiers, vendor ids and dates come from the service and from reports, so
// every file name made here is one path component: no "/", no control
// characters, never empty, "." or "..".
//
// Stateless; safe from any thread.

#include <QString>

class ReportFileNamingStrategy {
public:
    static inline const QString kDailyPrefix = QStringLiteral("dailyReportWithDate-");
    static inline const QString kWeeklyPrefix = QStringLiteral("weeklyReportWithEndDate-");
    static inline const QString kMonthlyFreePrefix = QStringLiteral("monthlyFreeReportWithDateRange-");
    static inline const QString kMonthlyPrefix = QStringLiteral("monthlyReportWithEndDate-");
    static inline const QString kYearlyPrefix = QStringLiteral("yearlyReportWithDate-");

    static const ReportFileNamingStrategy& sharedStrategy();

    // The local file name: the type's prefix (none for monthly financial and
    // unknown types) + the identifier, without a trailing ".gz", with ".txt"
    // appended unless it holds ".txt" already, every "/" made "-"
    // (daily 01/15/2013 -> dailyReportWithDate-01-15-2013.txt). A null or empty
    // identifier gives no name (a null text): such reports would all share one file.
    QString fileNameForReportType(const QString& reportType, const QString& identifier) const;

    // The start and end date texts of a monthly free report, from its local name
    // (prefix + start "#" end), from the vendor's name (..._start_end.txt) or from
    // a bare "start#end". The out parameters stay untouched when the name gives none.
    void datesFromMonthlyFreeReportIdentifier(const QString& identifier, QString* startDate, QString* endDate) const;

    // The vendor-style name of a monthly financial report: vendor id, month number
    // and two-digit year, region short name, joined by "_" (missing parts left
    // out), ".txt" when asked. The month text is an English month abbreviation and
    // a year ("Jan 2013" -> 0113). The region is given by its name ("Euro-Zone");
    // the name carries the region table's short name ("EU"), none for a region the
    // table lacks. A month text that is not of that form gives no name (a null text).
    QString fileNameForMonthlyReportWithDateString(const QString& dateString, const QString& region, const QString& vendorId,
                                                   bool includeExtension) const;

    // The path with a vendor-style last component when that component is a local
    // daily, weekly or monthly free name; otherwise (local monthly and yearly names
    // included) the path unchanged. A daily or weekly name whose date cannot be
    // read also keeps its path.
    QString reverseNamingForFilePath(const QString& path) const;

    // Prefix tests: only the daily, weekly and monthly free prefixes are recognised.
    bool stringHasDailyPrefix(const QString& string) const;
    bool stringHasWeeklyPrefix(const QString& string) const;
    bool stringHasMonthlyFreePrefix(const QString& string) const;
    bool stringHasPrefix(const QString& string) const;  // any of the three
    // The recognised prefix, or an empty text.
    QString prefixForString(const QString& string) const;
    // The type's local prefix (all five prefixed types) + the string.
    QString addPrefixToString(const QString& string, const QString& reportType) const;
    // The string without its recognised prefix.
    QString removePrefixFromString(const QString& string) const;
    // The path's last component has a recognised prefix.
    bool fileWasNamedWithStrategy(const QString& path) const;
};
