/*
 * Checks how report files are named and how such names are read back. One direction turns a report
 * type and an identifier, often a date, into a local file name; the other takes a local name apart
 * into its prefix and dates, or rewrites it in the vendor's form. The tests are mostly tables run
 * through one shared strategy object, each row giving an input and the exact name expected. Rows
 * that expect a null name, untouched out parameters or an unchanged path fix what happens to input
 * that cannot be read.
 */
#include "common/download_import/steps_reports/report_file_naming_strategy.h"

#include "common/model/report_types.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

namespace {

const ReportFileNamingStrategy& strategy() { return ReportFileNamingStrategy::sharedStrategy(); }

TEST(ReportFileNamingStrategy, SharedStrategyIsOneObject) {
    // Comparing addresses rather than values shows that two calls hand out the same object, not
    // two equal ones.
    EXPECT_EQ(&ReportFileNamingStrategy::sharedStrategy(), &ReportFileNamingStrategy::sharedStrategy());
}

TEST(ReportFileNamingStrategy, LocalFileNames) {
    struct Case {
        // A reference member bound to a temporary inside the array's braces keeps that temporary
        // alive as long as the array, so the row that passes a literal type can still be read in
        // the loop.
        const QString& type;
        const char* identifier;
        const char* expected;
    };
    const QString unknown = QStringLiteral("Something Else");
    const Case cases[] = {
        {TVKReportTypeDaily, "01/15/2013", "dailyReportWithDate-01-15-2013.txt"},
        {TVKReportTypeWeekly, "01/20/2013", "weeklyReportWithEndDate-01-20-2013.txt"},
        {TVKReportTypeMonthlyFree, "01/01/2013#01/31/2013", "monthlyFreeReportWithDateRange-01-01-2013#01-31-2013.txt"},
        {TVKReportTypeMonthly, "01/31/2013", "monthlyReportWithEndDate-01-31-2013.txt"},
        {TVKReportTypeYearly, "2013", "yearlyReportWithDate-2013.txt"},
        {TVKReportTypeMonthlyFinancial, "85000000_0113_US.txt", "85000000_0113_US.txt"},
        {TVKReportTypeMonthlyFinancial, "85000000_0113_US", "85000000_0113_US.txt"},
        {unknown, "abc", "abc.txt"},
        // only a trailing ".gz" goes, and ".txt" anywhere stops the extension
        {TVKReportTypeMonthlyFinancial, "85000000_0113_US.txt.gz", "85000000_0113_US.txt"},
        {TVKReportTypeDaily, "S_D_85000000_20130115.txt.gz", "dailyReportWithDate-S_D_85000000_20130115.txt"},
        {TVKReportTypeDaily, "20130115.gz", "dailyReportWithDate-20130115.txt"},
        {TVKReportTypeDaily, "a.gz.gz", "dailyReportWithDate-a.gz.txt"},
        {TVKReportTypeWeekly, "a.txt.zip", "weeklyReportWithEndDate-a.txt.zip"},
        {TVKReportTypeDaily, "A.TXT", "dailyReportWithDate-A.TXT.txt"},
        // the type is matched exactly
        {QStringLiteral("daily"), "01/15/2013", "01-15-2013.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        SCOPED_TRACE(c.type.toStdString());
        // The daily row traced: "01/15/2013" has its slashes turned to dashes, gets
        // "dailyReportWithDate-" in front and ".txt" behind. "a.gz.gz" loses one ".gz" and,
        // holding no ".txt", becomes "a.gz.txt". The financial type and unknown types add no
        // prefix.
        EXPECT_EQ(strategy().fileNameForReportType(c.type, QString::fromLatin1(c.identifier)), c.expected);
    }
}

TEST(ReportFileNamingStrategy, IdentifiersFromOutsideStayInTheirFolder) {
    struct Case {
        const QString& type;
        // A QString rather than a char pointer, because one row holds a zero character, at which a
        // C string would end.
        QString identifier;
        const char* expected;
    };
    // Slashes, line breaks, tabs and zero characters each become a dash. Dots at the very start
    // become dashes too, and only after the extension is added: ".." becomes "...txt" and then
    // "---txt". Behind a prefix the dots no longer lead, so the daily "../.." keeps them as
    // "..-..".
    const Case cases[] = {
        {TVKReportTypeMonthlyFinancial, "../../.ssh/authorized_keys", "---..-.ssh-authorized_keys.txt"},
        {TVKReportTypeMonthlyFinancial, "/etc/passwd.txt", "-etc-passwd.txt"},
        {TVKReportTypeMonthlyFinancial, "..", "---txt"},
        {TVKReportTypeMonthlyFinancial, ".", "--txt"},
        {TVKReportTypeMonthlyFinancial, "/", "-.txt"},
        {TVKReportTypeMonthlyFinancial, "../.txt", "---.txt"},
        {TVKReportTypeDaily, "../..", "dailyReportWithDate-..-...txt"},
        {TVKReportTypeDaily, QStringLiteral("01\n15\t2013"), "dailyReportWithDate-01-15-2013.txt"},
        {TVKReportTypeDaily, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "dailyReportWithDate-a-b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        const QString name = strategy().fileNameForReportType(c.type, c.identifier);
        EXPECT_EQ(name, c.expected);
        EXPECT_FALSE(name.contains('/'));
        // a leading dot would hide the stored report from every listing
        EXPECT_FALSE(name.startsWith('.'));
    }
    // A report without an identifier gets no name, rather than one all such reports share.
    EXPECT_TRUE(strategy().fileNameForReportType(TVKReportTypeDaily, QString()).isNull());
    // An empty identifier is treated like a null one. With no prefix for this type, nothing but
    // the extension would be left to name the report.
    EXPECT_TRUE(strategy().fileNameForReportType(TVKReportTypeMonthlyFinancial, "").isNull());
}

TEST(ReportFileNamingStrategy, MonthlyFreeDateRanges) {
    struct Case {
        const char* name;
        const char* start;  // null: the out parameters stay untouched
        const char* end;
    };
    // A local name or a bare range is split at '#' and must give exactly two pieces, so "a#b#c"
    // sets nothing. A vendor name gives its last two pieces between underscores, without a
    // trailing ".txt"; followed by ".gz" the extension is no longer trailing and stays in the end
    // date.
    const Case cases[] = {
        // local names
        {"monthlyFreeReportWithDateRange-01-01-2013#01-31-2013.txt", "01-01-2013", "01-31-2013"},
        {"monthlyFreeReportWithDateRange-01-01-2013#01-31-2013", "01-01-2013", "01-31-2013"},
        {"monthlyFreeReportWithDateRange-01-01-2013.txt", nullptr, nullptr},
        {"monthlyFreeReportWithDateRange-a#b#c.txt", nullptr, nullptr},
        // the vendor's names
        {"S_M_85000000_20130101_20130131.txt", "20130101", "20130131"},
        {"S_M_85000000_20130101_20130131.txt.gz", "20130101", "20130131.txt.gz"},
        {"20130101_20130131.txt", "20130101", "20130131"},
        {"report.txt", nullptr, nullptr},
        // bare ranges
        {"01/01/2013#01/31/2013", "01/01/2013", "01/31/2013"},
        {"20130101#", "20130101", ""},
        {"01/01/2013", nullptr, nullptr},
        {"a#b#c", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker texts tell a parameter that was left alone from one set to an empty string, which
        // "20130101#" does to its end.
        QString start = QStringLiteral("untouched start");
        QString end = QStringLiteral("untouched end");
        strategy().datesFromMonthlyFreeReportIdentifier(QString::fromLatin1(c.name), &start, &end);
        EXPECT_EQ(start, c.start ? c.start : "untouched start");
        EXPECT_EQ(end, c.end ? c.end : "untouched end");
    }
    // Either out parameter may be left out.
    QString end;
    strategy().datesFromMonthlyFreeReportIdentifier("a#b", nullptr, &end);
    EXPECT_EQ(end, "b");
}

TEST(ReportFileNamingStrategy, MonthlyFinancialNames) {
    struct Case {
        const char* month;
        const char* region;
        const char* vendor;
        bool extension;
        const char* expected;  // null: no name
    };
    // The name is vendor, month with year, and region, joined by underscores, with empty parts
    // left out. "Dec 2012" gives "12" for the month and "12" for the year, so "Americas" and
    // "85000000" make "85000000_1212_US.txt". A year of two characters, as in "Oct 13", is taken
    // whole, while one of a single character gives no name.
    const Case cases[] = {
        {"Jan 2013", "", "", false, "0113"},
        {"Jan 2013", "", "", true, "0113.txt"},
        // the region's name gives its short name; a short name or an unknown name gives none
        {"Dec 2012", "Americas", "85000000", true, "85000000_1212_US.txt"},
        {"Feb 2013", "Euro-Zone", "", false, "0213_EU"},
        {"Sep 2013", "", "85000000", false, "85000000_0913"},
        {"Oct 13", "Rest of World", "85000000", true, "85000000_1013_WW.txt"},
        {"May 2020", "Japan", "1", true, "1_0520_JP.txt"},
        {"May 2020", "United Kingdom", "", false, "0520_GB"},
        {"May 2020", "EU", "", false, "0520"},
        {"May 2020", "Euro Zone", "", false, "0520"},
        {"Nov  2013", "", "", false, "1113"},  // the last piece is the year
        {"Mar 12013", "", "", false, "03013"},  // characters from the third on
        // not a month text: no name, rather than one no vendor file has
        {"January 2013", "", "", false, nullptr},
        {"jan 2013", "", "", false, nullptr},
        {"Jan", "", "", false, nullptr},
        {"Jan 2013x", "", "", false, nullptr},
        {"Jan 3", "", "", false, nullptr},
        {"2013 Jan", "", "", false, nullptr},
        {"", "Americas", "85000000", true, nullptr},
        // outside text cannot make a path
        {"Jan 2013", "Americas", "../../x", true, "---..-x_0113_US.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        const QString name = strategy().fileNameForMonthlyReportWithDateString(
            QString::fromLatin1(c.month), QString::fromLatin1(c.region), QString::fromLatin1(c.vendor), c.extension);
        if (c.expected) {
            EXPECT_EQ(name, c.expected);
        } else {
            // Null, not merely empty: a caller can tell that there is no name at all.
            EXPECT_TRUE(name.isNull()) << name.toStdString();
        }
    }
    EXPECT_EQ(strategy().fileNameForMonthlyReportWithDateString("Aug 2013", QString(), QString(), false), "0813");
    const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        // The month number is padded to two digits, so i = 0 expects "0114" and i = 11 expects
        // "1214".
        EXPECT_EQ(strategy().fileNameForMonthlyReportWithDateString(QString("%1 2014").arg(months[i]), "", "", false),
                  QString("%1").arg(i + 1, 2, 10, QChar('0')) + "14");
    }
}

TEST(ReportFileNamingStrategy, LocalNamesBackToVendorNames) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Only the last path component is looked at; the folder is kept and a trailing slash dropped.
    // Daily and weekly dates are read as month-day-year with dashes, as eight digits, or as
    // day.month.year, so "15.01.2013" works and "01.15.2013" does not. The monthly free dates are
    // copied unread, with '#' turned into an underscore.
    const Case cases[] = {
        {"/data/reports/dailyReportWithDate-01-15-2013.txt", "/data/reports/S_D_00000000_000000_20130115_000000000000000.txt"},
        {"dailyReportWithDate-01-15-2013.txt", "S_D_00000000_000000_20130115_000000000000000.txt"},
        {"reports/dailyReportWithDate-20130115.txt", "reports/S_D_00000000_000000_20130115_000000000000000.txt"},
        {"reports/dailyReportWithDate-15.01.2013.txt", "reports/S_D_00000000_000000_20130115_000000000000000.txt"},
        {"/r/weeklyReportWithEndDate-01-20-2013.txt", "/r/S_W_00000000_000000_20130120_00000000000000000.txt"},
        {"/r/weeklyReportWithEndDate-12-31-2012.txt", "/r/S_W_00000000_000000_20121231_00000000000000000.txt"},
        {"/r/monthlyFreeReportWithDateRange-01-01-2013#01-31-2013.txt", "/r/S_M_00000000_01-01-2013_01-31-2013.txt"},
        {"/r/dailyReportWithDate-01-15-2013.txt/", "/r/S_D_00000000_000000_20130115_000000000000000.txt"},
        // no recognised prefix: the path as it is
        {"/r/monthlyReportWithEndDate-01-31-2013.txt", "/r/monthlyReportWithEndDate-01-31-2013.txt"},
        {"/r/yearlyReportWithDate-2013.txt", "/r/yearlyReportWithDate-2013.txt"},
        {"/r/S_D_85000000_20130115.txt", "/r/S_D_85000000_20130115.txt"},
        {"/r/dailyReportWithDate-01-15-2013.txt/other.txt", "/r/dailyReportWithDate-01-15-2013.txt/other.txt"},
        // a date that cannot be read leaves the path, rather than writing a broken name
        {"/r/dailyReportWithDate-garbage.txt", "/r/dailyReportWithDate-garbage.txt"},
        {"/r/dailyReportWithDate-01.15.2013.txt", "/r/dailyReportWithDate-01.15.2013.txt"},
        {"/r/weeklyReportWithEndDate-.txt", "/r/weeklyReportWithEndDate-.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(strategy().reverseNamingForFilePath(QString::fromLatin1(c.path)), c.expected);
    }

    // The zero groups of the vendor's names: 15 for daily, 17 for weekly.
    const QStringList daily = strategy().reverseNamingForFilePath("dailyReportWithDate-01-15-2013.txt").split('_');
    const QStringList weekly = strategy().reverseNamingForFilePath("weeklyReportWithEndDate-01-20-2013.txt").split('_');
    // The last piece after the split still carries the extension, so the zeros are compared
    // together with ".txt".
    EXPECT_EQ(daily.last(), QString(15, '0') + ".txt");
    EXPECT_EQ(weekly.last(), QString(17, '0') + ".txt");
}

TEST(ReportFileNamingStrategy, NamingThenReverseNamingOfADay) {
    // Every day of a year survives the round trip, daylight-saving days included,
    // on any machine zone.
    const QDate first(2013, 1, 1);
    // Offsets 0 to 364 run from January 1 to December 31, 2013. Day 68, March 10, must come back
    // as "20130310"; a conversion through clock time could slip to a neighbouring day.
    for (int i = 0; i < 365; ++i) {
        const QDate day = first.addDays(i);
        const QString local = strategy().fileNameForReportType(TVKReportTypeDaily, day.toString("MM/dd/yyyy"));
        EXPECT_EQ(strategy().reverseNamingForFilePath("/r/" + local),
                  "/r/S_D_00000000_000000_" + day.toString("yyyyMMdd") + "_000000000000000.txt");
    }
}

TEST(ReportFileNamingStrategy, Prefixes) {
    struct Case {
        const char* string;
        bool daily, weekly, monthlyFree;
        const char* prefix;
        const char* withoutPrefix;
    };
    // A prefix counts only at the start, in exact case and with its closing dash.
    const Case cases[] = {
        {"dailyReportWithDate-01-15-2013.txt", true, false, false, "dailyReportWithDate-", "01-15-2013.txt"},
        {"weeklyReportWithEndDate-01-20-2013", false, true, false, "weeklyReportWithEndDate-", "01-20-2013"},
        {"monthlyFreeReportWithDateRange-a#b", false, false, true, "monthlyFreeReportWithDateRange-", "a#b"},
        {"dailyReportWithDate-", true, false, false, "dailyReportWithDate-", ""},
        // local monthly and yearly names are not recognised
        {"monthlyReportWithEndDate-01-31-2013.txt", false, false, false, "", "monthlyReportWithEndDate-01-31-2013.txt"},
        {"yearlyReportWithDate-2013.txt", false, false, false, "", "yearlyReportWithDate-2013.txt"},
        {"DailyReportWithDate-01-15-2013.txt", false, false, false, "", "DailyReportWithDate-01-15-2013.txt"},
        {"dailyReportWithDate01-15-2013.txt", false, false, false, "", "dailyReportWithDate01-15-2013.txt"},
        {"x dailyReportWithDate-1", false, false, false, "", "x dailyReportWithDate-1"},
        {"", false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        const QString s = QString::fromLatin1(c.string);
        EXPECT_EQ(strategy().stringHasDailyPrefix(s), c.daily);
        EXPECT_EQ(strategy().stringHasWeeklyPrefix(s), c.weekly);
        EXPECT_EQ(strategy().stringHasMonthlyFreePrefix(s), c.monthlyFree);
        EXPECT_EQ(strategy().stringHasPrefix(s), c.daily || c.weekly || c.monthlyFree);
        EXPECT_EQ(strategy().prefixForString(s), c.prefix);
        // Without a prefix the answer is an empty string but not a null one, which the comparison
        // above cannot tell apart.
        EXPECT_FALSE(strategy().prefixForString(s).isNull());
        EXPECT_EQ(strategy().removePrefixFromString(s), c.withoutPrefix);
        EXPECT_EQ(strategy().fileWasNamedWithStrategy("/some/folder/" + s), c.daily || c.weekly || c.monthlyFree);
    }
    // The prefix has to be on the file itself; a folder that carries it does not count.
    EXPECT_FALSE(strategy().fileWasNamedWithStrategy("/r/dailyReportWithDate-dir/S_D_1.txt"));

    // Adding knows more types than recognising does: monthly and yearly names get a prefix here,
    // though the checks above do not find it again. The two arrays are matched by index, so a type
    // and its prefix must keep the same place.
    const QString kTypes[] = {TVKReportTypeDaily,   TVKReportTypeWeekly, TVKReportTypeMonthlyFree,
                              TVKReportTypeMonthly, TVKReportTypeYearly, TVKReportTypeMonthlyFinancial};
    const char* const kPrefixes[] = {"dailyReportWithDate-",      "weeklyReportWithEndDate-", "monthlyFreeReportWithDateRange-",
                                     "monthlyReportWithEndDate-", "yearlyReportWithDate-",    ""};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kTypes[i].toStdString());
        EXPECT_EQ(strategy().addPrefixToString("x", kTypes[i]), QString(kPrefixes[i]) + "x");
    }
}

}  // namespace
