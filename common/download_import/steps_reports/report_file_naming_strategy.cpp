/*
 * Builds local report file names from a report type and an identifier, and turns such names back
 * into vendor-style ones. A local name is the type's prefix, the identifier and ".txt"; on the way
 * back the prefix and extension are cut off and the remaining date or date range is put into a
 * vendor template. Other methods build the vendor's monthly name and read the two dates out of a
 * monthly free name. No state is kept between calls, and input that cannot be used gives a null
 * name, the path unchanged or untouched output strings.
 */
#include "common/download_import/steps_reports/report_file_naming_strategy.h"

#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_text.h"
#include "common/framework/utilities/files/path_component.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/report_types.h"
#include "common/catalogue/region_map.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kTxt = QStringLiteral(".txt");
const QString kGz = QStringLiteral(".gz");
// In the daily and weekly templates %1 takes one day as yyyyMMdd; in the monthly free one it takes
// both dates, joined by "_".
const QString kDailyVendorName = QStringLiteral("S_D_00000000_000000_%1_000000000000000.txt");
const QString kWeeklyVendorName = QStringLiteral("S_W_00000000_000000_%1_00000000000000000.txt");
const QString kMonthlyFreeVendorName = QStringLiteral("S_M_00000000_%1.txt");

// Dates are written with "-" in file names ("01/15/2013" becomes "01-15-2013"), so
// "-" also stands in for whatever else the one safe-name rule replaces.
QString safeFileName(const QString& name) { return kxf_safePathComponent(name, QLatin1Char('-')); }

// The path without trailing slashes, split before its last component.
struct SplitPath {
    QString folder;  // up to and including the last "/", or empty
    QString lastComponent;
};

SplitPath splitPath(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    // Without a slash the index is -1, so the folder is empty and the whole text is the last
    // component; "/a/b/" gives "/a/" and "b".
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return {trimmed.left(slash + 1), trimmed.mid(slash + 1)};
}

// The name without its last extension; a leading dot does not start an extension.
QString deletingPathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString withoutSuffix(const QString& text, const QString& suffix) {
    return text.endsWith(suffix) ? text.left(text.size() - suffix.size()) : text;
}

// An unknown type gives a null prefix, so addPrefixToString then leaves the text as it is.
QString localPrefixForType(const QString& reportType) {
    if (reportType == TVKReportTypeDaily) return ReportFileNamingStrategy::kDailyPrefix;
    if (reportType == TVKReportTypeWeekly) return ReportFileNamingStrategy::kWeeklyPrefix;
    if (reportType == TVKReportTypeMonthlyFree) return ReportFileNamingStrategy::kMonthlyFreePrefix;
    if (reportType == TVKReportTypeMonthly) return ReportFileNamingStrategy::kMonthlyPrefix;
    if (reportType == TVKReportTypeYearly) return ReportFileNamingStrategy::kYearlyPrefix;
    return QString();
}

// Matches the English abbreviation exactly, case included, and pads to two digits: "Mar" gives
// "03". Anything else gives null, which the caller takes as an unreadable month.
QString monthNumber(const QString& abbreviation) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (abbreviation == QLatin1String(kMonths[i])) return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
    return QString();
}

// Accepts ASCII digits only, so digits of other scripts never reach a file name; an empty text
// does not count as digits.
bool isAllDigits(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Writes nothing unless there are exactly two pieces, so the caller's strings keep their earlier
// values on failure. Either pointer may be null.
bool setPair(const QStringList& pieces, QString* startDate, QString* endDate) {
    if (pieces.size() != 2) return false;
    if (startDate) *startDate = pieces[0];
    if (endDate) *endDate = pieces[1];
    return true;
}

}  // namespace

const ReportFileNamingStrategy& ReportFileNamingStrategy::sharedStrategy() {
    static const ReportFileNamingStrategy shared;
    return shared;
}

QString ReportFileNamingStrategy::fileNameForReportType(const QString& reportType, const QString& identifier) const {
    if (identifier.isEmpty()) return QString();
    // The ".gz" has to go before the test for ".txt": "x.txt.gz" becomes "x.txt" after the prefix
    // and gets no second extension, while "x" gets one.
    QString name = withoutSuffix(addPrefixToString(identifier, reportType), kGz);
    if (!name.contains(kTxt)) name += kTxt;
    return safeFileName(name);
}

void ReportFileNamingStrategy::datesFromMonthlyFreeReportIdentifier(const QString& identifier, QString* startDate,
                                                                    QString* endDate) const {
    if (identifier.isEmpty()) return;
    // Tested before the vendor form, because a local name can contain ".txt" too and would
    // otherwise be split at "_". Cutting after the first "-" leaves later ones, such as those
    // inside the dates, in place.
    if (identifier.contains(kMonthlyFreePrefix)) {
        const QString range = withoutSuffix(identifier.mid(identifier.indexOf(QLatin1Char('-')) + 1), kTxt);
        setPair(range.split(QLatin1Char('#')), startDate, endDate);
        return;
    }
    if (identifier.contains(kTxt)) {
        // The vendor's name: ..._<start>_<end>.txt
        const QStringList pieces = withoutSuffix(identifier, kTxt).split(QLatin1Char('_'));
        // Counting from the end makes the number of leading fields irrelevant:
        // "S_M_00000000_20130101_20130131.txt" gives 20130101 and 20130131.
        if (pieces.size() > 1) {
            if (startDate) *startDate = pieces[pieces.size() - 2];
            if (endDate) *endDate = pieces.last();
        }
        return;
    }
    setPair(identifier.split(QLatin1Char('#')), startDate, endDate);
}

// Joins vendor id, month with two-digit year, and region by "_": "Jan 2013" with vendor 123 and a
// region short name of US gives "123_0113_US", plus ".txt" if asked for. An empty vendor id or
// short name is left out along with its separator.
QString ReportFileNamingStrategy::fileNameForMonthlyReportWithDateString(const QString& dateString, const QString& region,
                                                                         const QString& vendorId, bool includeExtension) const {
    const QStringList pieces = dateString.split(QLatin1Char(' '));
    const QString month = monthNumber(pieces.first());
    QString year = pieces.last();
    // Without this check an unknown month or a missing year would still give a
    // name, one that no vendor file has.
    if (month.isEmpty() || !isAllDigits(year) || year.size() < 2) return QString();
    if (year.size() > 2) year = year.mid(2);

    QStringList parts;
    if (!vendorId.isEmpty()) parts << vendorId;
    parts << month + year;
    const QString regionShortName = RegionMap::shortNameForRegion(region);
    if (!regionShortName.isEmpty()) parts << regionShortName;
    QString name = parts.join(QLatin1Char('_'));
    if (includeExtension) name += kTxt;
    return safeFileName(name);
}

QString ReportFileNamingStrategy::reverseNamingForFilePath(const QString& path) const {
    const SplitPath split = splitPath(path);
    if (!stringHasPrefix(split.lastComponent)) return path;
    const QString rest = removePrefixFromString(deletingPathExtension(split.lastComponent));

    QString vendorName;
    if (stringHasMonthlyFreePrefix(split.lastComponent)) {
        // The copy is needed because replace changes the string in place and rest is const. The
        // "_" between the dates is what datesFromMonthlyFreeReportIdentifier splits at.
        vendorName = kMonthlyFreeVendorName.arg(QString(rest).replace(QLatin1Char('#'), QLatin1Char('_')));
    } else {
        const platform::TimeZone pacific = tvk_pacificUSTimeZone();
        const platform::Date date = tvk_dateFromReportString(rest, pacific);
        // A name whose date cannot be read has no vendor-style name.
        if (date.isNull()) return path;
        // Formatting uses the same time zone as the reading above; with another one the day could
        // shift by one.
        const QString day = kxf_toStringWithFormat(date, QStringLiteral("yyyyMMdd"), pacific, kxf_enPosixLocale());
        // The prefix is looked for in the full component, as rest has already lost it.
        vendorName = (stringHasWeeklyPrefix(split.lastComponent) ? kWeeklyVendorName : kDailyVendorName).arg(day);
    }
    vendorName = safeFileName(vendorName);
    return vendorName.isEmpty() ? path : split.folder + vendorName;
}

bool ReportFileNamingStrategy::stringHasDailyPrefix(const QString& string) const { return string.startsWith(kDailyPrefix); }

bool ReportFileNamingStrategy::stringHasWeeklyPrefix(const QString& string) const { return string.startsWith(kWeeklyPrefix); }

bool ReportFileNamingStrategy::stringHasMonthlyFreePrefix(const QString& string) const {
    return string.startsWith(kMonthlyFreePrefix);
}

bool ReportFileNamingStrategy::stringHasPrefix(const QString& string) const { return !prefixForString(string).isEmpty(); }

QString ReportFileNamingStrategy::prefixForString(const QString& string) const {
    if (stringHasDailyPrefix(string)) return kDailyPrefix;
    if (stringHasWeeklyPrefix(string)) return kWeeklyPrefix;
    if (stringHasMonthlyFreePrefix(string)) return kMonthlyFreePrefix;
    // Empty for a name without one of these three prefixes; removePrefixFromString relies on its
    // size of 0 to return such a string whole.
    return QStringLiteral("");
}

QString ReportFileNamingStrategy::addPrefixToString(const QString& string, const QString& reportType) const {
    // Null stays null, whereas an empty string would come back as the bare prefix.
    if (string.isNull()) return QString();
    return localPrefixForType(reportType) + string;
}

QString ReportFileNamingStrategy::removePrefixFromString(const QString& string) const {
    return string.mid(prefixForString(string).size());
}

// Judges by the prefix of the last path component alone; neither the date nor the extension is
// checked, and the file is not opened.
bool ReportFileNamingStrategy::fileWasNamedWithStrategy(const QString& path) const {
    return stringHasPrefix(splitPath(path).lastComponent);
}
