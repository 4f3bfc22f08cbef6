/*
 * Runs the report import helper against a real store and real folders made for each test. A
 * report's text, given directly or read from a file, is imported under a file name: on success its
 * rows are saved and a copy is kept under "Reports", on failure the rows are rolled back and a
 * copy goes under "Bad Reports" with an entry giving the reason. Later tests cover files read
 * ahead on other threads, whose hidden copies take their place only with the rows, and a batch
 * that keeps what it has read across reports. Managed objects are reached through import_test::on,
 * which runs the work for the context they belong to.
 */
#include "common/download_import/steps_reports/report_import_helper.h"

#include "common/download_import/failed_report_step.h"
#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/download_import/steps_reports/report_file_reader.h"
#include "common/download_import/steps_reports/report_plausibility.h"
#include "common/model/context_defaults.h"
#include "common/model/report_types.h"
#include "common/services/remote/outside_text.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"
#include "platform/foundation/user_defaults.h"

#include "report_test_support.h"
#include "support/import_test_support.h"
#include "support/test_helpers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace {

// Names the account's folder under both "Reports" and "Bad Reports", so the paths the tests expect
// are built from it.
const QString kUUID = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");

// The order matters to the tests, not just the names. Units is field 7 counted from 0, which one
// test replaces by position, and the two date columns stand side by side, as do Country Code and
// Currency of Proceeds, which others replace as pairs.
const QStringList kSalesColumns = {
    "Provider",
    "Provider Country",
    "SKU",
    "Developer",
    "Title",
    "Version",
    "Product Type Identifier",
    "Units",
    "Developer Proceeds",
    "Begin Date",
    "End Date",
    "Customer Currency",
    "Country Code",
    "Currency of Proceeds",
    "Apple Identifier",
    "Customer Price",
    "Promo Code",
    "Parent Identifier",
    "Subscription",
    "Period",
};

// A sales report of one US sale of "My App"; without the date columns when asked
// (the monthly free reports have none).
QString salesReport(const QString& units = "2", bool withDates = true) {
    std::map<QString, QString> values = {
        {"Provider", "APPLE"},
        {"Provider Country", "US"},
        {"SKU", "SKU1"},
        {"Developer", "Dev Co"},
        {"Title", "My App"},
        {"Version", "1.0"},
        {"Product Type Identifier", "1"},
        {"Units", units},
        {"Developer Proceeds", "0.70"},
        {"Begin Date", "01/15/2012"},
        {"End Date", "01/15/2012"},
        {"Customer Currency", "USD"},
        {"Country Code", "US"},
        {"Currency of Proceeds", "USD"},
        {"Apple Identifier", "400000001"},
        {"Customer Price", "0.99"},
    };
    QStringList columns, line;
    for (const QString& column : kSalesColumns) {
        // Skips exactly "Begin Date" and "End Date", in the header and the line alike, which
        // leaves 18 columns in both.
        if (!withDates && column.endsWith(" Date")) continue;
        columns.append(column);
        // Four columns, from Promo Code to Period, have no value in the map; looking them up
        // yields an empty string, so the line keeps as many fields as the header.
        line.append(values[column]);
    }
    return columns.join('\t') + "\n" + line.join('\t') + "\n";
}

// A report's text, the bytes of its file, and whether it is imported.
struct ReportFileCase {
    const char* what;
    QString text;
    QByteArray bytes;
    bool imported;
};

// The text as a UTF-16 file holds it, after its byte-order mark.
QByteArray utf16FileBytes(const QString& text) {
    // Each QChar is two bytes, hence the doubled size. The mark announces little-endian order
    // while the characters are copied in the machine's own order, so the two agree on a
    // little-endian machine.
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Gives each test a saved account in the root context, a base folder of its own and a helper bound
// to both. Tests that import in another context build a second helper from the same account id and
// base.
class ReportImportHelperTest : public import_test::ModelStore {
protected:
    void SetUp() override {
        // The base class goes first, since the folder and the root context used below come from
        // it.
        import_test::ModelStore::SetUp();
        base = dir.filePath("data");
        import_test::on(root, [&] {
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName("Main");
            account->setUuid(kUUID);
            ASSERT_TRUE(root->save());
            // The id, not the object, is what the helper is given, so a helper working in a child
            // context can name the same account.
            accountId = account->objectId();
        });
        helper = ReportImportHelper::helperForAccountWithId(accountId, root, base);
    }
    void TearDown() override {
        // The standard defaults are shared by the whole process; a backup setting left behind
        // would make later tests write backup copies as well.
        platform::UserDefaults::standard().remove(ReportStore::kBackupReportsOnImportKey);
        platform::UserDefaults::standard().remove(ReportStore::kBackupReportsOnImportPathKey);
        helper.reset();
        // The account is a managed object of the root, so it is let go on the root's queue and
        // before the base class takes the store down.
        import_test::on(root, [&] { account.reset(); });
        import_test::ModelStore::TearDown();
    }

    QString storedPath(const QString& name) const { return base + "/Reports/" + kUUID + "/" + name; }
    QString badPath(const QString& name) const { return base + "/Bad Reports/" + kUUID + "/" + name; }
    // A file that cannot be opened reads as a null string, which equals an empty one. The result
    // therefore proves that a copy exists only when it is compared with text that is not empty.
    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Paid units of the summaries (the records, summaries themselves, left out).
    qint64 summedPaidUnits() {
        return import_test::on(root, [&] {
            qint64 sum = 0;
            // The null filter fetches every summary, and records come along because they are a
            // kind of summary. The name check in the loop drops them; otherwise their units would
            // be added on top of those of the summaries.
            const auto summaries = tvk_findInContext<TVKReportSummary>(root, QString(), {});
            for (const auto& s : *summaries)
                if (s->entity()->name() != TVKReportRecord::tvk_entityName()) sum += s->paidUnits().value_or(0);
            return sum;
        });
    }

    QString base;
    // An object of the root context: tests touch it inside import_test::on, and TearDown releases
    // it the same way.
    std::shared_ptr<TVKConnectAccount> account;
    platform::store::ObjectId accountId;
    std::unique_ptr<ReportImportHelper> helper;
};

TEST_F(ReportImportHelperTest, EachKindOfReportIsImportedStoredOrSetApart) {
    struct Case {
        const char* what;
        QString fileName;
        QString contents;
        bool imported;
        bool bad;  // kept under "Bad Reports" and listed
        qint64 reports;  // stored reports afterwards (of every case so far)
        // A null type makes the helper take the type from the file name. A type that is given is
        // used as it stands, which is how the unknown one in the last row gets through to its
        // refusal.
        QString type = QString();  // given with the file; read from the name when null
    };
    const QString pymt = "80012345_0112_PYMT.txt";
    // The rows share one store and must run in order, because the report count adds up: the daily
    // report makes 1 and the dated monthly free one makes 2. Payment advice and an empty monthly
    // free report are imported and copied without adding a report. A stub is neither imported nor
    // bad.
    const Case cases[] = {
        {"daily sales", "S_D_80012345_20120115.txt", salesReport(), true, false, 1},
        {"payment advice", pymt, "Payment advice\nsomething\n", true, false, 1, TVKReportTypeMonthlyFinancial},
        {"payment advice error page", "80012345_0212_PYMT.txt", "You backtracked too far.\n", false, true, 1,
         TVKReportTypeMonthlyFinancial},
        {"no type in the name", "weird.txt", salesReport(), false, true, 1},
        {"monthly free without dates", "monthlyFreeReportWithDateRange-01-01-2012.txt", salesReport("2", false), false, true, 1},
        {"monthly free with dates", "monthlyFreeReportWithDateRange-01-01-2012#01-31-2012.txt", salesReport("3", false), true,
         false, 2},
        {"empty monthly free", "S_M_80012345_20120201_20120229.txt", "There were no free transactions\n", true, false, 2},
        {"stub", "S_D_80012345_20120116.txt", "Stub Report File\n", false, false, 2},
        {"header only", "S_D_80012345_20120117.txt", kSalesColumns.join('\t'), false, true, 2},
        // Never filed under the summaries every unknown type would fall to.
        {"a type the service gives that the import does not know", "S_D_80012345_20120118.txt", salesReport(), false, true, 2,
         "Subscription Event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so the size checked below, 0 or 1, speaks of this report alone.
        helper->setBadReports({});
        import_test::LogCapture log;
        EXPECT_EQ(helper->importReport(c.contents, c.type, c.fileName), c.imported);
        EXPECT_EQ(QFileInfo::exists(storedPath(c.fileName)), c.imported);
        if (c.imported) {
            EXPECT_EQ(read(storedPath(c.fileName)), c.contents);
        }
        EXPECT_EQ(QFileInfo::exists(badPath(c.fileName)), c.bad);
        // A fatal check, since taking the first entry of an empty list would not be valid.
        ASSERT_EQ(helper->badReports().size(), c.bad ? 1 : 0);
        if (c.bad) {
            const BadReport bad = helper->badReports().first();
            EXPECT_EQ(bad.name(), c.fileName);
            EXPECT_EQ(bad.contents(), c.contents);
            EXPECT_EQ(bad.fullPath(), badPath(c.fileName));
            EXPECT_EQ(bad.accountId(), accountId);
            // The entry tells why; the text itself stays in the copy.
            EXPECT_FALSE(bad.reason().isEmpty());
            // Only the row with the unknown type passes this condition; its reason has to name the
            // type the helper could not place.
            if (!c.type.isNull() && c.type != TVKReportTypeMonthlyFinancial) {
                EXPECT_TRUE(bad.reason().contains(c.type));
            }
        }
        // Nothing is left pending: a success was saved, a failure rolled back.
        import_test::on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
        EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), c.reports);
    }
    EXPECT_EQ(summedPaidUnits(), 5);  // the daily and the monthly free report
}

// The person reads the line that stopped the import in the entry itself; there is
// no log a person could open.
TEST_F(ReportImportHelperTest, TheEntryOfAReportWhoseLinesCannotBeReadNamesTheLine) {
    const QString header = kSalesColumns.join('\t');
    // Both the title and the Apple Identifier go, since either one would be enough to find the
    // product.
    QString noProduct = salesReport();
    noProduct.replace("My App", "").replace("400000001", "");
    // Each line alone stays within the limit of 999999999999, but the same line twice adds up to
    // 1200000000000. Section 1 of the text is the data line, section 0 the header.
    QString twoHugeLines = salesReport("600000000000");
    twoHugeLines += twoHugeLines.section('\n', 1, 1) + "\n";
    // This title has 10,010 characters. The reason is expected to quote only its first kQuoted
    // characters and then to state the full length.
    const QString longTitle = "Sky Atlas " + QString(10'000, u'x');
    const auto dated = [](const QString& begin, const QString& end) {
        return salesReport().replace("01/15/2012\t01/15/2012", begin + "\t" + end);
    };
    // The upper bound moves with the calendar, one year past the current one, so the expected text
    // is worked out when the test runs.
    const QString years = QStringLiteral("outside the years 2008 to %1.").arg(QDate::currentDate().year() + 1);
    const struct {
        const char* what;
        QString contents;
        QStringList said;
    } cases[] = {
        {"a short line", header + "\nAPPLE\tUS\n", {"Expected 20 columns but found 2", "APPLE\tUS"}},
        {"a line without product", noProduct, {"names no product", "country \"US\""}},
        {"units beyond 64 bits",
         salesReport("99999999999999999999999999"),
         {"The value \"99999999999999999999999999\" of the column \"units\" is not a whole number", "APPLE\tUS"}},
        {"units that are no number", salesReport("abc"), {"The value \"abc\" of the column \"units\"", "APPLE\tUS"}},
        {"a price beyond the store's decimals",
         salesReport().replace("\t0.70\t", "\t1e308\t"),
         {"The value \"1e308\" of the column \"developer proceeds\" is not a plain decimal number"}},
        {"units that add up beyond a line's",
         twoHugeLines,
         {"The units of \"My App\" (400000001) in it add up to more than 999999999999."}},
        {"units that add up beyond a line's, of a title of megabytes",
         QString(twoHugeLines).replace("My App", longTitle),
         {"The units of \"" + longTitle.left(outside_text::kQuoted) + "… (" + QString::number(longTitle.size()) +
          " characters)\" (400000001) in it add up to more than 999999999999."}},
        {"a misspelt units column",
         salesReport().replace("\tUnits\t", "\tUnitz\t"),
         {"It has no units column (\"Units\" or \"Quantity\")."}},
        {"no country column",
         salesReport().replace("\tCountry Code\t", "\tCountry\t"),
         {"It has no country column (\"Country Code\" or \"Country of Sale\")."}},
        {"the first day of the calendar",
         dated("01/01/0001", "01/01/0001"),
         {"Its dates \"01/01/0001\" to \"01/01/0001\" lie " + years}},
        {"the last century", dated("01/02/1900", "01/02/1900"), {"Its dates \"01/02/1900\" to \"01/02/1900\" lie " + years}},
        {"the last day of the calendar",
         dated("12/31/9999", "12/31/9999"),
         {"Its dates \"12/31/9999\" to \"12/31/9999\" lie " + years}},
        {"a begin after the end",
         dated("01/16/2012", "01/15/2012"),
         {"Its begin date \"01/16/2012\" is after its end date \"01/15/2012\"."}},
    };
    int day = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper->setBadReports({});
        import_test::LogCapture log;
        // The counter gives each of the 13 rows a name of its own, ending in 10 to 22, so no row
        // meets a file left by an earlier one.
        EXPECT_FALSE(helper->importReport(c.contents, QString(), QStringLiteral("S_D_80012345_201201%1.txt").arg(day++)));
        ASSERT_EQ(helper->badReports().size(), 1);
        const QString reason = helper->badReports().first().reason();
        for (const QString& part : c.said) EXPECT_TRUE(reason.contains(part)) << reason.toStdString();
        // The entry has to be enough by itself, so it must not send the reader to a log.
        EXPECT_FALSE(reason.contains("log")) << reason.toStdString();
    }
    // Some rows fail only after good lines have been read, yet no report and no units may remain
    // from any of them.
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 0);
    EXPECT_EQ(summedPaidUnits(), 0);
}

// The years reports can be of are a preference of the document.
TEST_F(ReportImportHelperTest, TheYearsAReportCanBeOfAreASetting) {
    platform::UserDefaults& defaults = tvk_userDefaultsForContext(root);
    // The report is of 2012, so an earliest year of 2013 refuses it. Once the key is removed the
    // default of 2008 applies again, and the same text under the same name is imported.
    defaults.setValue(ReportPlausibility::kEarliestReportYearKey, 2013);
    import_test::LogCapture log;
    EXPECT_FALSE(helper->importReport(salesReport(), QString(), "S_D_80012345_20120115.txt"));
    ASSERT_EQ(helper->badReports().size(), 1);
    EXPECT_TRUE(helper->badReports().first().reason().contains("outside the years 2013 to"))
        << helper->badReports().first().reason().toStdString();
    defaults.remove(ReportPlausibility::kEarliestReportYearKey);
    EXPECT_TRUE(helper->importReport(salesReport(), QString(), "S_D_80012345_20120115.txt"));
    EXPECT_EQ(summedPaidUnits(), 2);
}

TEST_F(ReportImportHelperTest, AnUntypedNameLogsTheRenamingHintAndMakesAnUntypedBadReport) {
    import_test::LogCapture log;
    EXPECT_FALSE(helper->importReport(salesReport(), QString(), "sales.txt"));
    // The hint names the file, because its name is the one thing that kept the type from being
    // found.
    EXPECT_EQ(log.count("couldn't figure out the report type from the file name sales.txt"), 1);
    ASSERT_EQ(helper->badReports().size(), 1);
    EXPECT_TRUE(helper->badReports().first().type().isNull());
}

TEST_F(ReportImportHelperTest, AnEmptyFileIsABadReportAndLeavesPendingChangesAlone) {
    // An unsaved change made before the import. An empty file is refused without a rollback, which
    // would have thrown this change away together with the import's own.
    import_test::on(root, [&] { account->setName("Renamed"); });
    EXPECT_FALSE(helper->importReport(QString(""), QString(), "S_D_80012345_20120115.txt"));
    EXPECT_EQ(helper->badReports().size(), 1);
    // The text is empty, yet the entry has a type, since that comes from the "S_D_" name.
    EXPECT_EQ(helper->badReports().first().type(), TVKReportTypeDaily);
    import_test::on(root, [&] {
        EXPECT_TRUE(root->hasChanges());
        EXPECT_EQ(account->name(), "Renamed");
    });
}

TEST_F(ReportImportHelperTest, ACopyThatCannotBeWrittenFailsTheImport) {
    const QString name = "S_D_80012345_20120115.txt";
    // A folder where the copy should go: the write fails.
    ASSERT_TRUE(QDir().mkpath(storedPath(name)));
    // The rows and the copy stand or fall together: when the copy cannot take its place, the
    // report and the product made for it are both undone. The text is then kept under "Bad
    // Reports", where nothing blocks the write.
    EXPECT_FALSE(helper->importReport(salesReport(), QString(), name));
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 0);
    EXPECT_EQ(rootCount(TVKProduct::tvk_entityName()), 0);
    ASSERT_EQ(helper->badReports().size(), 1);
    EXPECT_EQ(read(badPath(name)), salesReport());

    // Once the copy can be written, the same file imports and leaves the bad list.
    ASSERT_TRUE(QDir(storedPath(name)).removeRecursively());
    EXPECT_TRUE(helper->importReport(salesReport(), QString(), name));
    EXPECT_EQ(read(storedPath(name)), salesReport());
    // A successful import clears up after the earlier failure of the same file: both the list
    // entry and the copy set apart are gone.
    EXPECT_TRUE(helper->badReports().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(badPath(name)));
    EXPECT_EQ(summedPaidUnits(), 2);
}

TEST_F(ReportImportHelperTest, ABadReportOfAnotherNameOrAccountStaysListed) {
    EXPECT_FALSE(helper->importReport("x", QString(), "S_D_80012345_20120115.txt"));
    EXPECT_FALSE(helper->importReport("x", QString(), "S_D_80012345_20120116.txt"));
    // The same name as the report imported below, but with a null account id. An entry is cleared
    // only when both the name and the account match, so this one has to stay.
    BadReport other(TVKReportTypeDaily, "x", "S_D_80012345_20120116.txt", platform::store::ObjectId());
    helper->addBadReport(other, nullptr);
    ASSERT_EQ(helper->badReports().size(), 3);
    EXPECT_TRUE(helper->importReport(salesReport(), QString(), "S_D_80012345_20120116.txt"));
    const auto left = helper->badReports();
    // Of three entries one is gone. The first stays because of its name, the second because of its
    // account, and they keep their order.
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].name(), "S_D_80012345_20120115.txt");
    EXPECT_TRUE(left[1].accountId().isNull());
    EXPECT_TRUE(QFileInfo::exists(badPath("S_D_80012345_20120115.txt")));
}

TEST_F(ReportImportHelperTest, BackupCopiesAreMadeExceptForEmptyMonthlyFreeReports) {
    // Backups go into a folder named after the account, "Main", unlike the stored copies, whose
    // folder is the account's UUID.
    const QString backups = dir.filePath("backups");
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportKey, true);
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportPathKey, backups);
    EXPECT_TRUE(helper->importReport(salesReport(), QString(), "S_D_80012345_20120115.txt"));
    EXPECT_TRUE(helper->importReport("Payment\n", TVKReportTypeMonthlyFinancial, "80012345_0112_PYMT.txt"));
    EXPECT_TRUE(helper->importReport("no free transactions\n", QString(), "S_M_80012345_20120201_20120229.txt"));
    EXPECT_TRUE(QFileInfo::exists(backups + "/Main/S_D_80012345_20120115.txt"));
    EXPECT_TRUE(QFileInfo::exists(backups + "/Main/80012345_0112_PYMT.txt"));
    // The empty monthly free report is imported and has its stored copy, so only the backup is
    // left out.
    EXPECT_FALSE(QFileInfo::exists(backups + "/Main/S_M_80012345_20120201_20120229.txt"));
    EXPECT_TRUE(QFileInfo::exists(storedPath("S_M_80012345_20120201_20120229.txt")));
}

TEST_F(ReportImportHelperTest, ImportsUnderALocalNameAndFromFiles) {
    // The helper builds the file name from type and identifier, and "01/15/2012" becomes
    // "dailyReportWithDate-01-15-2012.txt". An empty identifier gives no name, and so no import.
    EXPECT_TRUE(helper->importReportWithIdentifier(salesReport(), TVKReportTypeDaily, "01/15/2012"));
    EXPECT_TRUE(QFileInfo::exists(storedPath("dailyReportWithDate-01-15-2012.txt")));
    EXPECT_FALSE(helper->importReportWithIdentifier(salesReport(), TVKReportTypeDaily, ""));

    const QString file = dir.filePath("S_D_80012345_20120116.txt");
    {
        // The inner block closes the file before the import, so its whole content is on disk when
        // the helper opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(salesReport("5").toUtf8());
    }
    EXPECT_TRUE(helper->importReportFromFile(file));
    EXPECT_EQ(read(storedPath("S_D_80012345_20120116.txt")), salesReport("5"));
    // Both texts are of January 15, and both count, 2 + 5. The local name of the first carries no
    // vendor number that would make the second its duplicate.
    EXPECT_EQ(summedPaidUnits(), 7);

    // An unreadable file is presented on the main queue and skipped.
    std::optional<platform::Error> shown;
    helper->setErrorPresenter([&](const platform::Error& e) { shown = e; });
    const QString missing = dir.filePath("missing.txt");
    EXPECT_FALSE(helper->importReportFromFile(missing));
    // The presenter is called later, not from within the import, so the test has to wait for it.
    ASSERT_TRUE(import_test::waitFor([&] { return shown.has_value(); }));
    EXPECT_EQ(shown->userInfo().value(platform::Error::kLocalizedDescriptionKey).toString(),
              "There was a problem reading file '" + missing + "'.  Skipping this file.");
    // The presented error has a description of its own and carries the reading error along under
    // this key.
    EXPECT_TRUE(shown->userInfo().contains(ReportImportHelper::kFileErrorOriginalErrorKey));
    EXPECT_TRUE(helper->badReports().isEmpty());
}

TEST_F(ReportImportHelperTest, TheStoreReadsDoneHandlerRunsOncePerReportOnTheQueueBeforeThePush) {
    // Imports in a child of the root, as the import from disk does: a report
    // reaches the root when the helper saves the child.
    const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
    // The helper is bound to the child context but keeps the same account id and base folder.
    auto childHelper = ReportImportHelper::helperForAccountWithId(accountId, child, base);
    struct Call {
        bool onQueue = false;
        bool childHasChanges = false;
        // Minus one can never be a count, so a handler that failed to fill it in would show.
        qint64 rootReports = -1;
    };
    QList<Call> calls;
    // Runs in the middle of an import and only takes notes; the expectations follow after the call
    // returns. Whether the child has changes is asked only when the handler is on the child's
    // queue, and the root is counted on the root's own.
    childHelper->setStoreReadsDoneHandler([&] {
        Call call;
        call.onQueue = child->queue().isCurrent();
        if (call.onQueue) call.childHasChanges = child->hasChanges();
        call.rootReports =
            import_test::on(root, [&] { return qint64(tvk_countInContext(TVKReport::tvk_entityName(), root).value()); });
        calls << call;
    });
    struct Case {
        const char* what;
        QString fileName;
        QString contents;
        QString type;
        bool imported;
        qint64 reportsAfter;
        bool newReport;  // the child holds a new report when the handler runs
    };
    const QString day = "S_D_80012345_20120115.txt";
    // The count after each row is the count before the next, so the order matters. "Already
    // imported" and "same lines under another name" are answered as imported without a new report,
    // the latter even though its units are 4 instead of 2: units do not tell two reports of a day
    // apart.
    const Case cases[] = {
        {"good report", day, salesReport(), QString(), true, 1, true},
        {"already imported", day, salesReport(), QString(), true, 1, false},
        {"same lines under another name", "S_D_80012345_20120116.txt", salesReport("4"), QString(), true, 1, false},
        {"another good report", "monthlyFreeReportWithDateRange-01-01-2012#01-31-2012.txt", salesReport("3", false), QString(),
         true, 2, true},
        {"empty", "S_D_80012345_20120117.txt", QString(""), QString(), false, 2, false},
        {"header only", "S_D_80012345_20120118.txt", kSalesColumns.join('\t'), QString(), false, 2, false},
        {"unknown type", "weird.txt", salesReport(), QString(), false, 2, false},
        {"stub", "S_D_80012345_20120119.txt", "Stub Report File\n", QString(), false, 2, false},
        {"payment advice", "80012345_0112_PYMT.txt", "Payment advice\n", TVKReportTypeMonthlyFinancial, true, 2, false},
    };
    qint64 reportsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        import_test::LogCapture log;
        EXPECT_EQ(childHelper->importReport(c.contents, c.type, c.fileName), c.imported);
        // Exactly one call, whether the report is new, a duplicate, refused or without rows; a
        // caller waiting for this signal would otherwise wait in vain or be told twice.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_TRUE(calls[0].onQueue);
        // Before the helper pushed anything: the root has only the earlier reports.
        EXPECT_EQ(calls[0].rootReports, reportsBefore);
        EXPECT_EQ(calls[0].childHasChanges, c.newReport);
        EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), c.reportsAfter);
        reportsBefore = c.reportsAfter;
    }

    // Without its account, still once.
    calls.clear();
    // A null id stands for an account that is gone. The import fails, and the handler still has to
    // run.
    childHelper->setAccountId(platform::store::ObjectId());
    import_test::LogCapture log;
    EXPECT_FALSE(childHelper->importReport(salesReport(), QString(), "S_D_80012345_20120120.txt"));
    EXPECT_EQ(calls.size(), 1);
    // The handler refers to the list of calls, which is declared after the helper and so would be
    // destroyed before it. Ending the helper here leaves nothing that refers to a list already
    // gone.
    childHelper.reset();
}

TEST_F(ReportImportHelperTest, AFileReadApartIsImportedOrItsReadingProblemPresented) {
    const QString good = dir.filePath("S_D_80012345_20120116.txt");
    {
        QFile out(good);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(salesReport("5").toUtf8());
    }
    // Reading is a static function that needs neither a helper nor a context. It gives back the
    // path together with a report or an error, which the helper takes up as a second step.
    const ReportImportHelper::ReportFile goodFile = ReportImportHelper::readReportFile(good);
    EXPECT_EQ(goodFile.path, good);
    ASSERT_TRUE(goodFile.report);
    EXPECT_EQ(goodFile.report->contents(), salesReport("5"));
    EXPECT_TRUE(helper->importReportFile(goodFile));
    EXPECT_EQ(read(storedPath("S_D_80012345_20120116.txt")), salesReport("5"));
    EXPECT_EQ(summedPaidUnits(), 5);

    QList<platform::Error> shown;
    helper->setErrorPresenter([&](const platform::Error& e) { shown << e; });
    const QString missing = dir.filePath("missing.txt");
    // A folder under a report's name: it exists but cannot be read as a file, which is a different
    // failure from a file that is not there.
    const QString folder = dir.filePath("S_D_80012345_20120117.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    int calls = 0;
    helper->setStoreReadsDoneHandler([&] { ++calls; });
    for (const QString& path : {missing, folder}) {
        SCOPED_TRACE(path.toStdString());
        shown.clear();
        const ReportImportHelper::ReportFile file = ReportImportHelper::readReportFile(path);
        EXPECT_FALSE(file.report);
        EXPECT_FALSE(file.error.isNull());
        // The error travels inside the file object and is presented only here, when the helper is
        // asked to import it.
        EXPECT_FALSE(helper->importReportFile(file));
        ASSERT_TRUE(import_test::waitFor([&] { return !shown.isEmpty(); }));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].userInfo().value(platform::Error::kLocalizedDescriptionKey).toString(),
                  "There was a problem reading file '" + path + "'.  Skipping this file.");
        // The description is replaced by a sentence for the person, while the code and domain of
        // the reading error pass through unchanged.
        EXPECT_EQ(shown[0].code(), file.error.code());
        EXPECT_EQ(shown[0].domain(), file.error.domain());
    }
    // No report was taken, so nobody was told of store reads; nothing is bad or pending.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(helper->badReports().isEmpty());
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 1);
    import_test::on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
}

// A file with a field of hundreds of thousands of characters is read holding only
// its start: its line is refused, or its title cut, with the words the whole text
// gives, and the report's copies hold the whole text.
TEST_F(ReportImportHelperTest, AFieldTooLongToHoldIsReadByItsStartAndItsCopiesAreWhole) {
    // Three times the 100,000 characters that the check below allows a file's report to hold.
    const QString longDigits(300'000, u'4');
    const QString longTitle = QStringLiteral("Sky Atlas é ") + QString(300'000, u'x');
    const ReportFileCase cases[] = {
        {"an identifier, in UTF-16", salesReport().replace("400000001", longDigits),
         utf16FileBytes(salesReport().replace("400000001", longDigits)), false},
        {"units, in UTF-8", salesReport(longDigits), salesReport(longDigits).toUtf8(), false},
        {"a begin date, in UTF-8", salesReport().replace("\t01/15/2012\t", "\t" + longDigits + "\t"),
         salesReport().replace("\t01/15/2012\t", "\t" + longDigits + "\t").toUtf8(), false},
        {"a title, in Latin-1", salesReport().replace("My App", longTitle), salesReport().replace("My App", longTitle).toLatin1(),
         true},
    };
    // A refused row takes two file names, one for the import from memory and one for the file, and
    // the imported row takes one. The three refused rows use 10 to 15 and the title uses 16.
    int day = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole text, imported from memory, says what the file must say.
        helper->setBadReports({});
        import_test::LogCapture log;
        QString reason;
        // Only refused texts are first imported from memory. The title's text would be stored by
        // that, and the file would then be answered as a duplicate of the same day without showing
        // what was read.
        if (!c.imported) {
            EXPECT_FALSE(helper->importReport(c.text, QString(), QStringLiteral("S_D_80012345_201201%1.txt").arg(day++)));
            ASSERT_EQ(helper->badReports().size(), 1);
            reason = helper->badReports()[0].reason();
            helper->setBadReports({});
        }
        const QString name = QStringLiteral("S_D_80012345_201201%1.txt").arg(day++);
        {
            QFile out(dir.filePath(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(c.bytes), c.bytes.size());
        }
        const ReportImportHelper::ReportFile file = ReportImportHelper::readReportFile(dir.filePath(name));
        ASSERT_TRUE(file.report);
        // Shows that the report holds a part of its text; the copies compared below must therefore
        // come from the file itself.
        EXPECT_LT(file.report->contents().size(), 100'000);
        EXPECT_EQ(helper->importReportFile(file), c.imported);
        if (c.imported) {
            // Comparing first and checking the truth value keeps a failure from printing hundreds
            // of thousands of characters.
            EXPECT_TRUE(read(storedPath(name)) == c.text);
            EXPECT_TRUE(helper->badReports().isEmpty());
        } else {
            ASSERT_EQ(helper->badReports().size(), 1);
            // The reason made from the shortened field must equal, to the last character, the one
            // made from the whole text.
            EXPECT_EQ(helper->badReports()[0].reason().toStdString(), reason.toStdString());
            EXPECT_TRUE(read(badPath(name)) == c.text);
            // The entry's excerpt counts the whole text.
            const QString extended =
                PresentBadReportsStep::describe({std::make_shared<BadReport>(helper->badReports()[0])}, nullptr).second;
            EXPECT_TRUE(extended.contains(QStringLiteral(" of %1 characters)").arg(c.text.size()))) << extended.toStdString();
        }
    }
    const QStringList names = import_test::on(root, [&] {
        QStringList found;
        const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
        for (const auto& product : *products) found << product->name();
        return found;
    });
    // One product only, since the refused rows were rolled back. Its name is the title cut by the
    // same function the expectation calls.
    EXPECT_EQ(names, QStringList{outside_names::bounded(longTitle)});
    // The cut is not silent: the helper's line about cut names gives the full length of the title.
    EXPECT_TRUE(helper->cutNames().line().contains(QString::number(longTitle.size()))) << helper->cutNames().line().toStdString();
}

// A report read from a file lets go of its text once its lines are read: while it
// is imported nothing but the lines' own texts is left of it. Its copies are still
// the whole text, decoded again from the file.
TEST_F(ReportImportHelperTest, AFileReportIsImportedWithoutItsTextAndItsCopiesAreWhole) {
    // Products of long titles of their own, as a large catalogue's first report.
    constexpr int kProducts = 1100;
    const QString tooMany = "99999999999999999999999999";
    // Each of its own day: a report of the days of one stored is another matter.
    const auto catalogue = [&](const QString& day, bool refusedLast) {
        const QString line = salesReport().section('\n', 1, 1).replace("01/15/2012", day);
        QString text = kSalesColumns.join('\t') + "\n";
        for (int p = 0; p < kProducts; ++p) {
            // Replacing changes a string in place, so each product starts from a fresh copy of the
            // pattern line.
            QString product = line;
            text += product.replace("SKU1", QStringLiteral("SKU%1").arg(p))
                        .replace("My App", QStringLiteral("Titlé %1 ").arg(p) + QString(300, u'x'))
                        .replace("400000001", QString::number(400000001 + p)) +
                    "\n";
        }
        // Fields 0 to 6, a number too large in the place of Units, then field 8 onward. As the
        // last line, it stops the import only after 1100 good ones have been read.
        if (refusedLast) text += line.section('\t', 0, 6) + "\t" + tooMany + "\t" + line.section('\t', 8) + "\n";
        return text;
    };
    const QString first = catalogue("02/10/2012", false);
    const QString second = catalogue("02/11/2012", false);
    const QString refused = catalogue("02/12/2012", true);
    const ReportFileCase cases[] = {
        {"UTF-8", first, first.toUtf8(), true},
        {"UTF-16", second, utf16FileBytes(second), true},
        {"refused for its last line, Latin-1", refused, refused.toLatin1(), false},
    };
    int day = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper->setBadReports({});
        const QString name = QStringLiteral("S_D_80012345_201202%1.txt").arg(day++);
        {
            QFile out(dir.filePath(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(c.bytes), c.bytes.size());
        }
        ReportImportHelper::ReportFile file = ReportImportHelper::readReportFile(dir.filePath(name));
        ASSERT_TRUE(file.report);
        // One more holder of the text, here: alone at the import's store reads when
        // nothing else holds it.
        const QString held = file.report->contents();
        ASSERT_TRUE(held == c.text);
        // Optional, so that a handler which never ran is told apart from one which found another
        // holder.
        std::optional<bool> heldHereAlone;
        // A QString is detached when nobody else shares its data. With this variable as the last
        // holder, the report and the import must have let go of the text.
        helper->setStoreReadsDoneHandler([&] { heldHereAlone = held.isDetached(); });
        import_test::LogCapture log;
        // Moved, so that the local file object gives up its hold on the report; otherwise this
        // test itself could keep the text shared.
        EXPECT_EQ(helper->importReportFile(std::move(file)), c.imported);
        ASSERT_TRUE(heldHereAlone);
        EXPECT_TRUE(*heldHereAlone);
        if (c.imported) {
            EXPECT_TRUE(read(storedPath(name)) == c.text);
            EXPECT_TRUE(helper->badReports().isEmpty());
            // Still 1100 after the second catalogue: its identifiers are the same, so the products
            // are found again rather than made twice.
            EXPECT_EQ(rootCount(TVKProduct::tvk_entityName()), kProducts);
        } else {
            ASSERT_EQ(helper->badReports().size(), 1);
            EXPECT_TRUE(helper->badReports()[0].reason().contains(tooMany)) << helper->badReports()[0].reason().toStdString();
            EXPECT_TRUE(read(badPath(name)) == c.text);
            // The entry's excerpt is the text's start, and counts the whole text.
            const QString extended =
                PresentBadReportsStep::describe({std::make_shared<BadReport>(helper->badReports()[0])}, nullptr).second;
            EXPECT_TRUE(extended.contains(refused.left(200))) << extended.toStdString();
            EXPECT_TRUE(extended.contains(QStringLiteral(" of %1 characters)").arg(c.text.size()))) << extended.toStdString();
        }
    }
    // The handler refers to variables of the loop body, which are gone by now, so it must not stay
    // in place.
    helper->setStoreReadsDoneHandler({});
}

TEST_F(ReportImportHelperTest, ALongTitleIsOneCopyInTheReportReadAheadAndInTheContextsThatReadIt) {
    // A large catalogue of titles as long as a name is kept whole: the window's
    // context reading the products, the store and the next day's report read ahead
    // hold one copy of each title, not one each.
    constexpr int kProducts = 1100;
    // Padded to exactly the longest length a name may have, so the titles are as large as they can
    // be without being cut; the number keeps each one different.
    const auto title = [](int p) {
        return QStringLiteral("Catalogue title %1 ").arg(p).leftJustified(outside_names::kLongest, u't');
    };
    const auto dayReport = [&](const QString& day) {
        const QString line = salesReport().section('\n', 1, 1).replace("01/15/2012", day);
        QString text = kSalesColumns.join('\t') + "\n";
        for (int p = 0; p < kProducts; ++p) {
            QString product = line;
            text += product.replace("SKU1", QStringLiteral("SKU%1").arg(p))
                        .replace("My App", title(p))
                        .replace("400000001", QString::number(400000001 + p)) +
                    "\n";
        }
        return text;
    };
    const auto fileOf = [&](const QString& name, const QString& text) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) > 0);
        return dir.filePath(name);
    };
    // The first day is imported to put the products into the store; the window below then reads
    // their names from there.
    ASSERT_TRUE(helper->importReportFile(
        ReportImportHelper::readReportFile(fileOf("S_D_80012345_20120210.txt", dayReport("02/10/2012")))));

    const auto window = makeChild(root);
    QList<std::shared_ptr<TVKProduct>> shown;
    // Keeps the address of each name's characters beside the name. The products stay in the list
    // above, so the strings, and with them the addresses, remain valid while they are compared.
    QHash<QString, const QChar*> copyShown;
    import_test::on(window, [&] {
        const auto products = tvk_findInContext<TVKProduct>(window, QString(), {});
        ASSERT_TRUE(products);
        shown = *products;
        for (const auto& p : shown) copyShown.insert(p->name(), p->name().constData());
    });
    // As many different names as products, so no title can be mistaken for another in the lookup
    // below.
    ASSERT_EQ(copyShown.size(), kProducts);
    ASSERT_TRUE(copyShown.contains(title(kProducts - 1)));

    // The next day is only read, not imported: the sharing must already hold for lines that have
    // not reached the store.
    const ReportImportHelper::ReportFile next =
        ReportImportHelper::readReportFile(fileOf("S_D_80012345_20120211.txt", dayReport("02/11/2012")));
    ASSERT_TRUE(next.report);
    const std::shared_ptr<ReportDataWrapper>& rows = next.report->rows();
    ASSERT_TRUE(rows && rows->hasReadLinesAhead());
    report_test::ConverterFixture money;
    // The rows were read without a converter and need one before their lines are handed out.
    rows->setCurrencyConverter(money.converter());
    int lines = 0, sameCopy = 0;
    rows->parseReportLinesWithBlock([&](const std::shared_ptr<ReportLine>& line, const QString&) {
        ++lines;
        // Compares addresses, not texts. A name that is not in the table gives a null pointer and
        // so does not count.
        if (line && copyShown.value(line->productName()) == line->productName().constData()) ++sameCopy;
        return true;
    });
    EXPECT_EQ(lines, kProducts);
    EXPECT_EQ(sameCopy, kProducts);
    // The products belong to the window's context and are released on its queue, before the
    // context itself goes.
    import_test::on(window, [&] { shown.clear(); });
}

TEST_F(ReportImportHelperTest, AReimportReplacesTheRowsFromTheStoredCopy) {
    const QString name = "S_D_80012345_20120115.txt";
    ASSERT_TRUE(helper->importReport(salesReport("2"), QString(), name));
    auto report = import_test::on(root, [&] { return tvk_findInContext<TVKReport>(root, QString(), {})->first(); });
    {
        QFile stored(storedPath(name));
        // Overwrites the stored copy behind the helper's back. The 9 units can reach the store
        // only if the reimport reads that file.
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stored.write(salesReport("9").toUtf8());
    }
    EXPECT_TRUE(helper->reimportReport(report));
    // Nine, not eleven: the rows of the first import are replaced, not added to.
    EXPECT_EQ(summedPaidUnits(), 9);
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 1);

    // Without its copy nothing changes; a broken copy is rolled back and no bad report.
    ASSERT_TRUE(QFile::remove(storedPath(name)));
    EXPECT_FALSE(helper->reimportReport(report));
    {
        QFile stored(storedPath(name));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(kSalesColumns.join('\t').toUtf8());
    }
    // The copy now holds a header without lines, so the reimport fails. The rows of 9 units
    // survive, which means that taking out the old rows was undone as well.
    EXPECT_FALSE(helper->reimportReport(report));
    EXPECT_EQ(summedPaidUnits(), 9);
    // Unlike an import, a failed reimport sets nothing apart.
    EXPECT_TRUE(helper->badReports().isEmpty());

    import_test::LogCapture log;
    // Without an account the reimport stops with a log line, even though the report itself is
    // valid.
    helper->setAccountId(platform::store::ObjectId());
    EXPECT_FALSE(helper->reimportReport(report));
    EXPECT_EQ(log.count("Report or account missing during report reimport"), 1);
    import_test::on(root, [&] { report.reset(); });
}

TEST_F(ReportImportHelperTest, IAdFiguresOfAProduct) {
    platform::store::ObjectId productId;
    import_test::on(root, [&] {
        auto app = tvk_insertIntoContext<TVKProduct>(root);
        app->setConnectAccount(account);
        app->setAppleIdentifier("400000001");
        // Saved first, so that the import can find the product by the id taken on the next line.
        ASSERT_TRUE(root->save());
        productId = app->objectId();
    });
    const platform::Date downloaded = platform::Date::fromUnixMilliseconds(1.4e12);

    // Neither a web page in place of a report nor a header without a day's line counts as an
    // import.
    EXPECT_FALSE(helper->importIAdReport("<html>Access to the specified resource has been forbidden", productId, downloaded));
    EXPECT_FALSE(helper->importIAdReport("Date,Revenue\n", productId, downloaded));

    // A value that is no number leaves its attribute unset; the day is kept.
    import_test::LogCapture log;
    // The date is quoted because it holds commas of its own. "$1.25" is read as 1.25, while "n/a"
    // and "lots" are no numbers and make the two log lines counted below.
    EXPECT_TRUE(
        helper->importIAdReport("Date,Revenue,eCPM,Impressions\n"
                                "\"Tuesday, January 03, 2012\",n/a,$1.25,lots\n",
                                productId, downloaded));
    EXPECT_EQ(log.count("not a number"), 2);
    import_test::on(root, [&] {
        // The figures were saved by the import itself, so nothing waits in the context.
        EXPECT_FALSE(root->hasChanges());
        const auto days = *tvk_findInContext<TVKIAdDayData>(root, QString(), {});
        ASSERT_EQ(days.size(), 1);
        // Unset is different from zero here: the day exists, but its revenue is not known.
        EXPECT_EQ(days[0]->revenue(), std::nullopt);
        EXPECT_EQ(days[0]->impressions(), std::nullopt);
        EXPECT_EQ(days[0]->eCPM(), platform::Decimal::fromString(std::string_view("1.25")));
        auto app = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(root, productId));
        EXPECT_EQ(app->lastIAdDownloadDate(), downloaded);
    });
}

TEST_F(ReportImportHelperTest, AStubReportIsInsertedUnsaved) {
    // Unlike an import, this only inserts. The caller has to save, and a rollback would remove the
    // stub.
    EXPECT_TRUE(helper->addStubForReportType(TVKReportTypeDaily, "01/15/2012"));
    import_test::on(root, [&] {
        EXPECT_TRUE(root->hasChanges());
        const auto reports = *tvk_findInContext<TVKReport>(root, QString(), {});
        ASSERT_EQ(reports.size(), 1);
        const auto& r = reports[0];
        EXPECT_TRUE(r->isStub());
        EXPECT_EQ(r->type(), TVKReportTypeDaily);
        EXPECT_EQ(r->startDateString(), "01/15/2012");
        // A daily report begins and ends on the same day, so one date string fills both ends.
        EXPECT_EQ(r->endDate(), r->startDate());
        EXPECT_FALSE(r->startDate().isNull());
        EXPECT_EQ(r->connectAccount(), account);
    });
}

TEST_F(ReportImportHelperTest, AFailedImportLeavesTheEarlierStoredCopyAndNoHiddenFile) {
    const QString name = "S_D_80012345_20120115.txt";
    ASSERT_TRUE(helper->importReport(salesReport("2"), QString(), name));
    // The same file name again, of another day, with a line naming no product: it fails.
    QString later = salesReport("4");
    // Moved to another day on purpose. With the same day it would count as a duplicate of the
    // stored report and be answered as imported, without the bad line coming into play.
    later.replace("01/15/2012", "01/16/2012");
    const QString lastLine = later.section('\n', 1, 1);
    later += QString(lastLine).replace("My App", "").replace("400000001", "") + "\n";
    import_test::LogCapture log;
    EXPECT_FALSE(helper->importReport(later, QString(), name));
    EXPECT_EQ(log.count("couldn't find either the product name or the Apple Identifier"), 1);

    // The new text must not have replaced the good copy at any point that a failure leaves behind;
    // the copy still matches the 2 units in the store.
    EXPECT_EQ(read(storedPath(name)), salesReport("2"));
    // Hidden files are listed too, so a half-finished copy left beside the good one would show up.
    EXPECT_EQ(QDir(base + "/Reports/" + kUUID).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});
    ASSERT_EQ(helper->badReports().size(), 1);
    EXPECT_EQ(helper->badReports().first().name(), name);
    // The failed text, with 4 units and the added line, is set apart under the same name in the
    // other folder, so the two copies do not meet.
    EXPECT_EQ(read(badPath(name)), later);
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 1);
    EXPECT_EQ(summedPaidUnits(), 2);
    import_test::on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
}

// A copy started while its file is read ahead takes its place only with its
// report's rows: a report rolled back leaves no copy (nor a hidden file), a copy
// that cannot be stored leaves no rows, and a copy never imported is removed.
TEST_F(ReportImportHelperTest, ACopyStartedAheadIsKeptOnlyWithItsReportsRows) {
    // Called before a file is read ahead, so that reading also writes the copy, under a hidden
    // name in the account's folder.
    helper->startCopiesAhead();
    const QString folder = base + "/Reports/" + kUUID;
    // Lists the names that begin with a dot, which a copy has until it takes its place. A folder
    // that does not exist yet gives an empty list.
    const auto hiddenFiles = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
    };
    QString noProduct = salesReport("4");
    noProduct.replace("01/15/2012", "01/16/2012");
    noProduct += noProduct.section('\n', 1, 1).replace("My App", "").replace("400000001", "") + "\n";
    // A good report of a day of its own; only the folder standing in the place of its copy makes
    // it fail.
    QString unstorable = salesReport("5");
    unstorable.replace("01/15/2012", "01/17/2012");
    // Each kind of ending has a row: copy and rows both kept, rows failing, copy failing, no type
    // in the name, and a report dated by its name. Without a type no copy is started, since such a
    // report would not be stored.
    const struct {
        const char* what;
        QString name;
        QString contents;
        bool copyAhead;
        bool imported;
        qint64 reports;  // in the root afterwards
    } cases[] = {
        {"kept", "S_D_80012345_20120115.txt", salesReport("2"), true, true, 1},
        {"rows rolled back", "S_D_80012345_20120116.txt", noProduct, true, false, 1},
        {"copy that cannot be stored", "S_D_80012345_20120117.txt", unstorable, true, false, 1},
        {"no type", "weird.txt", salesReport("6"), false, false, 1},
        {"monthly free", "monthlyFreeReportWithDateRange-01-01-2012#01-31-2012.txt", salesReport("3", false), true, true, 2},
    };
    // A folder where the third copy should go: it cannot take its place.
    ASSERT_TRUE(QDir().mkpath(storedPath(cases[2].name)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(c.name);
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.contents.toUtf8());
        }
        import_test::LogCapture log;
        // The reading runs on another thread, as it does when files are read ahead, and get waits
        // for it before the import starts here.
        ReportImportHelper::ReportFile file =
            std::async(std::launch::async, [&] { return helper->readAheadReportFile(path); }).get();
        ASSERT_TRUE(file.report);
        EXPECT_EQ(bool(file.copy), c.copyAhead);
        // The third place is left out because the folder made above already stands there.
        if (c.name != cases[2].name) {
            EXPECT_FALSE(QFileInfo::exists(storedPath(c.name)));  // not before the import
        }
        // Moved, because the copy belongs to one holder: the import either puts it in its place or
        // removes it.
        EXPECT_EQ(helper->importReportFile(std::move(file)), c.imported);
        // Asks for a file, not for mere existence, since the folder in the third row exists
        // whether or not the import succeeds.
        EXPECT_EQ(QFileInfo(storedPath(c.name)).isFile(), c.imported);
        if (c.imported) {
            EXPECT_EQ(read(storedPath(c.name)), c.contents);
        }
        EXPECT_EQ(QFileInfo::exists(badPath(c.name)), !c.imported);
        EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
        EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), c.reports);
        import_test::on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
    }
    EXPECT_EQ(summedPaidUnits(), 5);

    // Read ahead and never imported (a cancelled run): its copy is removed.
    const QString path = dir.filePath("S_D_80012345_20120118.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(salesReport("7").toUtf8());
    // Closed before it is read, so that the text is no longer waiting in the buffer.
    out.close();
    // The file object is a temporary and ends with this statement, which takes its unimported copy
    // along.
    EXPECT_TRUE(helper->readAheadReportFile(path).copy);
    EXPECT_FALSE(QFileInfo::exists(storedPath("S_D_80012345_20120118.txt")));
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
}

// The reader hands out every file in the order given, each read on its own thread
// (a file that cannot be read comes with its error), and a reader dropped before
// the end stops and leaves no copy of what it read ahead.
TEST_F(ReportImportHelperTest, TheReaderGivesEveryFileInOrderAndStopsWhenDropped) {
    helper->startCopiesAhead();
    const QString folder = base + "/Reports/" + kUUID;
    const auto hiddenFiles = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
    };
    QStringList paths;
    // Six days, 15 to 20, with one gap: the 17th is listed among the paths but has no file, so the
    // reader meets an error in the middle of its run.
    for (int day = 15; day <= 20; ++day) {
        const QString name = QStringLiteral("S_D_80012345_201201%1.txt").arg(day);
        if (day == 17) {
            paths << dir.filePath(name);  // never written
            continue;
        }
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(salesReport("1").replace("01/15/2012", QStringLiteral("01/%1/2012").arg(day)).toUtf8());
        paths << dir.filePath(name);
    }
    {
        ReportFileReader reader(*helper, paths.mid(0, 4), 1);
        QStringList seen;
        // An empty optional marks the end of the list. A file that cannot be read is still handed
        // out, with its error, so it does not end the loop early.
        while (std::optional<ReportImportHelper::ReportFile> file = reader.next()) {
            seen << file->path;
            EXPECT_EQ(bool(file->report), file->path != paths[2]) << file->path.toStdString();
            if (file->report) EXPECT_TRUE(helper->importReportFile(std::move(*file)));
            else EXPECT_FALSE(file->error.isNull());
            // Each file is handed back, also one already imported or unreadable, which lets the
            // reader read on.
            reader.done(std::move(*file));
        }
        EXPECT_EQ(seen, paths.mid(0, 4));
        EXPECT_FALSE(reader.next());
    }
    // The 15th, 16th and 18th give one unit each, and the unreadable 17th gives none.
    EXPECT_EQ(summedPaidUnits(), 3);
    {
        // The remaining two, the 19th and 20th. Leaving the block destroys the reader while it may
        // still be reading, and that must end the reading and remove its copies.
        ReportFileReader reader(*helper, paths.mid(4), 2);
        ASSERT_TRUE(reader.next());  // taken and dropped; the next is read ahead
    }
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
    // Reading alone stores nothing, so the count is still that of the first block.
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 3);
}

// What is read ahead stays within the reader's bytes: while the caller holds a
// file, the next one that does not fit is read only once that file is handed back,
// or when the caller asks for it.
TEST_F(ReportImportHelperTest, TheReaderReadsAheadOnlyWithinItsBytes) {
    helper->startCopiesAhead();
    const QString folder = base + "/Reports/" + kUUID;
    // A file read ahead has its copy written beside its place at once (and removed
    // when it is handed back unimported): the days of the copies there.
    const auto copiesStarted = [&] {
        // Looks into the hidden copies to tell which files have been read so far. The answer is a
        // sorted list of days such as "15 16", so the order in which the folder lists them does
        // not matter.
        QStringList days;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."))) {
            QFile copy(QDir(folder).filePath(name));
            // A copy may be removed by the reader between the listing and this line; it is then
            // skipped.
            if (!copy.open(QIODevice::ReadOnly)) continue;
            const auto found = QRegularExpression("01/(\\d\\d)/2012").match(QString::fromUtf8(copy.readAll()));
            if (found.hasMatch()) days << found.captured(1);
        }
        days.sort();
        return days.join(' ');
    };
    QStringList paths;
    for (int day = 15; day <= 17; ++day) {
        const QString path = dir.filePath(QStringLiteral("S_D_80012345_201201%1.txt").arg(day));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(salesReport("1").replace("01/15/2012", QStringLiteral("01/%1/2012").arg(day)).toUtf8());
        paths << path;
    }
    const qint64 oneFile = QFileInfo(paths[0]).size();
    // Room for one file and a single byte more. The three texts differ only in the digits of the
    // day and so have the same size, which means two of them never fit together.
    ReportFileReader reader(*helper, paths, 4, {}, oneFile + 1);
    std::optional<ReportImportHelper::ReportFile> first = reader.next();
    ASSERT_TRUE(first && first->report);
    // Waits to prove that something does not happen: in this time a reader that ignored its limit
    // would have started the second copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(copiesStarted(), "15");  // the second would not fit beside the first

    reader.done(std::move(*first));
    // Handing the first file back does two things: its unimported copy goes, and its bytes are
    // free for the second.
    EXPECT_TRUE(import_test::waitFor([&] { return copiesStarted() == "16"; })) << copiesStarted().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(copiesStarted(), "16");  // nothing else beside the second
    std::optional<ReportImportHelper::ReportFile> second = reader.next();
    ASSERT_TRUE(second && second->report);
    // Asked for while the second is held: read all the same.
    std::optional<ReportImportHelper::ReportFile> third = reader.next();
    ASSERT_TRUE(third && third->report);
    EXPECT_EQ(third->path, paths[2]);
    reader.done(std::move(*second));
    reader.done(std::move(*third));
    // All three have been given out; handing files back does not bring them round again.
    EXPECT_FALSE(reader.next());
}

TEST_F(ReportImportHelperTest, FilesReadAheadOnAnotherThreadImportWithTheirDates) {
    const auto write = [&](const QString& name, const QString& text) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        return dir.filePath(name);
    };
    const struct {
        const char* what;
        QString name;
        QString contents;
        bool readAhead;
        platform::Date start, end;
    } cases[] = {
        {"daily", "S_D_80012345_20120115.txt", salesReport("2"), true, testing_support::utc(2012, 1, 15, 8),
         testing_support::utc(2012, 1, 15, 8)},
        // No date columns: its dates come from its name when it is read.
        {"monthly free", "monthlyFreeReportWithDateRange-01-01-2012#01-31-2012.txt", salesReport("3", false), true,
         testing_support::utc(2012, 1, 1, 8), testing_support::utc(2012, 1, 31, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.name, c.contents);
        // Read on another thread with the static function, so no helper or context can have
        // supplied anything to the report.
        const ReportImportHelper::ReportFile file =
            std::async(std::launch::async, [&] { return ReportImportHelper::readReportFile(path); }).get();
        ASSERT_TRUE(file.report && file.report->rows());
        EXPECT_EQ(file.report->rows()->hasReadLinesAhead(), c.readAhead);
        // The dates are known from reading alone, as the instant 08:00 UTC of the day, and the
        // stored report and its records must show the same instants below.
        EXPECT_EQ(file.report->startDate(), c.start);
        EXPECT_EQ(file.report->endDate(), c.end);
        // The reading leaves the converter out. It is the import that hands one over, which the
        // check after the import confirms.
        EXPECT_FALSE(file.report->rows()->currencyConverter());
        // Passed without moving, so the report can still be looked at afterwards.
        EXPECT_TRUE(helper->importReportFile(file));
        EXPECT_TRUE(file.report->rows()->currencyConverter());  // handed over by the import
        EXPECT_EQ(read(storedPath(c.name)), c.contents);
        import_test::on(root, [&] {
            const auto reports = tvk_findInContext<TVKReport>(root, "fileName == %@", {c.name});
            ASSERT_TRUE(reports && reports->size() == 1);
            const auto& report = reports->first();
            EXPECT_EQ(report->startDate(), c.start);
            EXPECT_EQ(report->endDate(), c.end);
            // Records carry dates of their own. For the monthly free report there is no date
            // column to take them from, so they have to follow the dates from the name.
            for (const auto& record : report->records()) {
                EXPECT_EQ(record->startDate(), c.start);
                EXPECT_EQ(record->endDate(), c.end);
            }
            // The loop above passes with no records at all, so this makes sure that it checked
            // something.
            EXPECT_FALSE(report->records().isEmpty());
        });
    }
    EXPECT_EQ(summedPaidUnits(), 5);
}

}  // namespace

namespace {

// A report whose dates cannot be read is a bad report, never stored undated: an
// undated report would count as the duplicate of the next undated one of its type
// and vendor, and both would be answered imported.
TEST_F(ReportImportHelperTest, AReportWhoseDatesCannotBeReadIsABadReport) {
    // Replaces both dates at once, so begin and end are equally unreadable and neither could stand
    // in for the other.
    const auto dated = [](const QString& date) { return salesReport("2").replace("01/15/2012", date); };
    // The first three rows fail on the form of the date: only two-digit month and day with slashes
    // is read. The last has no date columns, and its name splits into "first" and "last", which
    // are no dates.
    const struct {
        const char* what;
        QString fileName;
        QString contents;
    } cases[] = {
        {"a month and day without leading zeros", "S_D_80012345_20130105.txt", dated("1/5/2013")},
        {"an ISO date", "S_D_80012345_20130109.txt", dated("2013-01-09")},
        {"another undated daily report", "S_D_80012345_20130110.txt", dated("2013-01-10")},
        {"a monthly free report whose name holds no readable dates", "monthlyFreeReportWithDateRange-first#last.txt",
         salesReport("3", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        import_test::LogCapture log;
        EXPECT_FALSE(helper->importReport(c.contents, QString(), c.fileName));
        ASSERT_FALSE(helper->badReports().isEmpty());
        // The list is not emptied between rows, so the newest entry is the last one, and four
        // remain after the loop.
        EXPECT_EQ(helper->badReports().last().name(), c.fileName);
        EXPECT_EQ(read(badPath(c.fileName)), c.contents);
        EXPECT_FALSE(QFile::exists(storedPath(c.fileName)));
    }
    EXPECT_EQ(helper->badReports().size(), 4);
    EXPECT_EQ(rootCount(TVKReport::tvk_entityName()), 0);
    EXPECT_EQ(summedPaidUnits(), 0);
}

// A store that cannot be read is the run's error, not the report's: the report is
// not filed as bad, and the failure is kept naming it.
TEST_F(ReportImportHelperTest, AStoreThatCannotBeReadIsAnErrorNotABadReport) {
    // One good import first, so that the store is known to work before its table is taken away.
    ASSERT_TRUE(helper->importReport(salesReport("2"), QString(), "S_D_80012345_20120115.txt"));
    {
        // A damaged report table: every read of it fails.
        sqlite3* db = nullptr;
        // Opens the store file through a connection of its own, outside the context. Renaming the
        // table leaves the file valid, but queries for the old name fail.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath("Tarvek.storedata")).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE \"TVKReport\" RENAME TO \"Damaged\"", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    import_test::LogCapture log;
    const QString name = "S_D_80012345_20120116.txt";
    // A good report of a new day. Its text has no fault, so only the store can be the cause of the
    // failure.
    EXPECT_FALSE(helper->importReport(salesReport("3").replace("01/15/2012", "01/16/2012"), QString(), name));
    EXPECT_TRUE(helper->badReports().isEmpty());
    EXPECT_FALSE(QFile::exists(badPath(name)));
    // No copy is left in either folder: the report was neither imported nor found to be bad, and
    // it can be tried again from its own file.
    EXPECT_FALSE(QFile::exists(storedPath(name)));
    const QList<platform::Error> errors = helper->storeErrors();
    ASSERT_EQ(errors.size(), 1);
    // The error has to tell which report was being imported when the store failed, as there is no
    // bad report entry to say so.
    EXPECT_TRUE(errors[0].localizedDescription().contains(name)) << errors[0].debugString().toStdString();
}

}  // namespace

// Kept across the reports of a batch: the products, vendors and reports read once
// still find a duplicate made earlier in the batch (also of a vendor the batch
// made), tell another vendor's report of the same day apart, and forget what a
// failed import made (its product is gone with the rollback).
TEST_F(ReportImportHelperTest, WhatABatchKeepsAcrossReportsFollowsItsImportsAndRollbacks) {
    // From here on the helper keeps what it has read from one report to the next. A test that left
    // this off would not show whether the kept data follows a rollback.
    helper->setCachesAcrossReports(true);
    auto report = [](const QString& day, const QString& appleId, const QString& title, const QString& country) {
        QString text = salesReport("2").replace("01/15/2012", day);
        // The header is set aside and only the data line is changed. The country is replaced
        // together with the currency after it, so the provider's country, also "US", stays as it
        // is.
        const qsizetype lineStart = text.indexOf('\n') + 1;
        QString line = text.mid(lineStart);
        line.replace("400000001", appleId).replace("My App", title).replace("\tUS\tUSD\t", "\t" + country + "\tUSD\t");
        return text.left(lineStart) + line;
    };
    const auto count = [&](const QString& entity) {
        return import_test::on(root, [&] { return qint64(tvk_countInContext(entity, root).value()); });
    };
    const auto productsNamed = [&](const QString& name) {
        return import_test::on(root, [&] {
            qint64 n = 0;
            const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
            // The comparison adds 1 for a match and 0 otherwise.
            for (const auto& p : *products) n += p->name() == name;
            return n;
        });
    };
    // A new vendor and product, then the same report again: a duplicate, nothing added.
    ASSERT_TRUE(helper->importReport(report("01/15/2012", "400000001", "My App", "US"), QString(), "S_D_80012345_20120115.txt"));
    // The report was made moments ago in this same batch, so what is kept must include it,
    // together with its new vendor.
    EXPECT_TRUE(helper->importReport(report("01/15/2012", "400000001", "My App", "US"), QString(), "S_D_80012345_20120115.txt"));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 1);
    // The same day of another vendor is a report of its own.
    EXPECT_TRUE(helper->importReport(report("01/15/2012", "400000001", "My App", "US"), QString(), "S_D_80099999_20120115.txt"));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 2);
    {
        // A line without a known country fails the report after its product was made.
        import_test::LogCapture log;
        // "ZZ" is no known country. The product "Other App" has been made by then, so both the
        // store and what the batch keeps have something to forget.
        EXPECT_FALSE(
            helper->importReport(report("01/16/2012", "400000777", "Other App", "ZZ"), QString(), "S_D_80012345_20120116.txt"));
    }
    // The rollback took the product out of the store.
    EXPECT_EQ(productsNamed("Other App"), 0);
    // The product is made anew by the next report that names it, and the day is not
    // taken for a duplicate of the failed one.
    ASSERT_TRUE(
        helper->importReport(report("01/16/2012", "400000777", "Other App", "US"), QString(), "S_D_80012345_20120116.txt"));
    // Exactly one: a product remembered from the failed import would leave this report pointing at
    // an object that is gone, and one made twice would count 2.
    EXPECT_EQ(productsNamed("Other App"), 1);
    // Two reports of January 15, one for each vendor, and one of January 16. The failed attempt
    // counts for nothing.
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 3);
    // The two vendors' reports name the same identifier and share "My App"; "Other App" is the
    // second product.
    EXPECT_EQ(count(TVKProduct::tvk_entityName()), 2);
}

TEST_F(ReportImportHelperTest, ABatchsProductTakesTheNamesOfEachNewerReportAlsoAfterARollback) {
    helper->setCachesAcrossReports(true);
    auto report = [](const QString& day, const QString& title, const QString& country) {
        QString text = salesReport("2").replace("01/15/2012", day);
        const qsizetype lineStart = text.indexOf('\n') + 1;
        QString line = text.mid(lineStart);
        line.replace("My App", title).replace("\tUS\tUSD\t", "\t" + country + "\tUSD\t");
        return text.left(lineStart) + line;
    };
    // With any number of products other than one, the answer is a text giving that number, so a
    // failed comparison says at once what went wrong.
    const auto name = [&] {
        return import_test::on(root, [&] {
            const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
            return products->size() == 1 ? products->first()->name() : QStringLiteral("(%1 products)").arg(products->size());
        });
    };
    // One report of the sequence, in order of date, with the name the product must have after it.
    // The name depends on the steps before, so the steps cannot be reordered.
    struct Step {
        const char* day;
        const char* title;
        const char* country;
        bool imported;
        const char* nameAfter;
    };
    // The failed report set its name before it failed: rolled back, the product has
    // the earlier name again, and the next report of that name must set it anew.
    const Step steps[] = {
        {"01/15/2012", "My App", "US", true, "My App"},           {"01/16/2012", "Renamed App", "ZZ", false, "My App"},
        {"01/17/2012", "Renamed App", "US", true, "Renamed App"}, {"01/18/2012", "Renamed App", "US", true, "Renamed App"},
        {"01/19/2012", "My App", "US", true, "My App"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.day);
        const QString day = step.day;
        // Takes month and day out of the date, so "01/16/2012" gives "S_D_80012345_20120116.txt"
        // and the name agrees with the dates inside.
        const QString fileName = "S_D_80012345_2012" + day.left(2) + day.mid(3, 2) + ".txt";
        import_test::LogCapture log;
        EXPECT_EQ(helper->importReport(report(day, step.title, step.country), QString(), fileName), step.imported);
        // The third step is the telling one. If the batch still believed that the name was
        // "Renamed App" from the failed second step, it would see nothing to change, and the
        // product would stay "My App". The last step then checks that a newer report can also
        // bring the first name back.
        EXPECT_EQ(name(), QString::fromLatin1(step.nameAfter));
    }
}
