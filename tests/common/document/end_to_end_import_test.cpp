// One import from disk through the whole application stack, as the user meets it:
// a fresh data folder in the application's data location, the document over it, the
// import manager running the file import and the steps that follow it, the windows'
// progress handler, the activity log, the rebuilt product totals, the quit save, and
// a second document on the same folder that finds everything again.
#include "common/document/tvk_document.h"

#include "common/download_import/import_file_step.h"
#include "common/download_import/import_manager.h"
#include "common/document/message_log.h"
#include "common/download_import/progress_handler.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/files/zip_archive.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/model/tvk_daily_summary.h"

#include "platform/foundation/decimal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/store/context_test_support.h"

namespace {

// The remote services as the application has them, every address on a loopback port
// nothing listens on: these runs are not signed in and ask no service.
RemoteServicesPtr loopbackRemotes() {
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = config.rankingUrl = config.publicStoreUrl = config.pressIconUrl = QUrl("http://127.0.0.1:9/");
    return std::make_shared<const RemoteServices>(config);
}

}  // namespace

namespace {

const QString kAccountUUID = QStringLiteral("5D0E7A41-2B9C-4F3E-8A61-7C2D9E0B4F18");
const QString kBadFileName = QStringLiteral("S_D_80012345_20120131.txt");
// A daily report whose dates cannot be read: a bad report, never stored undated.
const QString kUndatedFileName = QStringLiteral("S_D_80012345_20120130.txt");

using context_test::on;

// A daily sales report of one paid app sold in the US: `units` units at 0.99 USD,
// 0.70 USD proceeds each (or in another store, in its currency).
QByteArray dayReport(const QDate& day, int units, const QString& country = QStringLiteral("US"),
                     const QString& currency = QStringLiteral("USD")) {
    const QString date = day.toString(QStringLiteral("MM/dd/yyyy"));
    const QStringList header = {"Provider",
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
                                "Period"};
    const QStringList line = {"APPLE",      "US",     "SKU1",      "Example Co",
                              "Sample App", "1.0",    "1",         QString::number(units),
                              "0.70",       date,     date,        currency,
                              country,      currency, "400000001", "0.99",
                              "",           "",       "",          ""};
    return (header.join(u'\t') + u'\n' + line.join(u'\t') + u'\n').toUtf8();
}

QString dayFileName(const QDate& day) {
    return QStringLiteral("S_D_80012345_%1.txt").arg(day.toString(QStringLiteral("yyyyMMdd")));
}

void write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void zipFolder(const QString& folder, const QString& archive) {
    platform::Error error;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()));
    ASSERT_TRUE(zip_archive_path(folder, archive, true, false, &error)) << error.debugString().toStdString();
    ASSERT_TRUE(QDir(folder).removeRecursively());
}

// One line per progress the windows' handler received: the account kind's state,
// the bar, the counters and the text; "dismissed" for the dismissal.
QString describe(const TVKDownloadProgressPtr& progress) {
    if (!progress) return QStringLiteral("dismissed");
    const QString kind = progress->accountDownloadRunning()     ? QStringLiteral("running")
                         : progress->accountDownloadCompleted() ? QStringLiteral("completed")
                                                                : QStringLiteral("idle");
    return QStringLiteral("%1 %2 %3/%4 %5")
        .arg(kind, progress->isIndeterminate() ? QStringLiteral("indeterminate") : QStringLiteral("determinate"))
        .arg(progress->currentProgressValue())
        .arg(progress->maxProgressValue())
        .arg(progress->message());
}

struct LogLine {
    QString severity, title, details;
    bool read = false;
    bool operator==(const LogLine&) const = default;
};
void PrintTo(const LogLine& l, std::ostream* os) {
    *os << "{" << l.severity.toStdString() << " | " << l.title.toStdString() << " | " << l.details.toStdString() << " | read "
        << l.read << "}";
}

QList<LogLine> logLines(const std::shared_ptr<MessageLog>& log) {
    QList<LogLine> lines;
    for (const auto& entry : log->entries()) lines.append({entry->severity(), entry->title(), entry->details(), entry->read()});
    return lines;
}

// What the store holds after the import, read in the root.
struct StoreFigures {
    QStringList reportFiles;
    QList<qint64> dailyPaidUnits;  // by day
    qint64 totalPaidUnits = -1, totalUnits = -1, lastDayPaidUnits = -1, last7DaysTotalUnits = -1, last14DaysTotalUnits = -1,
           lastMonthTotalUnits = -1;
    std::optional<platform::Decimal> totalRevenue, lastDayTotalRevenue;
    bool operator==(const StoreFigures&) const = default;
};

StoreFigures readFigures(const ManagedObjectContextPtr& root) {
    return on(root, [&] {
        StoreFigures f;
        for (const auto& report : tvk_findInContext<TVKReport>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKReport>>()))
            f.reportFiles << report->fileName();
        f.reportFiles.sort();
        auto days = tvk_findInContext<TVKDailySummary>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKDailySummary>>());
        std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a->startDate() < b->startDate(); });
        for (const auto& day : days) f.dailyPaidUnits << day->paidUnits().value_or(-1);
        const auto product = tvk_findFirstInContext<TVKProduct>(root, QStringLiteral("name == %@"), {"Sample App"});
        if (const auto totals = product ? product->totals() : nullptr) {
            f.totalPaidUnits = totals->totalPaidUnits().value_or(-1);
            f.totalUnits = totals->totalUnits().value_or(-1);
            f.lastDayPaidUnits = totals->lastDayPaidUnits().value_or(-1);
            f.last7DaysTotalUnits = totals->last7DaysTotalUnits().value_or(-1);
            f.last14DaysTotalUnits = totals->last14DaysTotalUnits().value_or(-1);
            f.lastMonthTotalUnits = totals->lastMonthTotalUnits().value_or(-1);
            f.totalRevenue = totals->totalRevenue();
            f.lastDayTotalRevenue = totals->lastDayTotalRevenue();
        }
        return f;
    });
}
std::string text(const std::optional<platform::Decimal>& d) { return d ? d->toString().toStdString() : "(none)"; }
void PrintTo(const StoreFigures& f, std::ostream* os) {
    *os << "{reports " << f.reportFiles.join(',').toStdString() << "; daily paid";
    for (qint64 u : f.dailyPaidUnits) *os << ' ' << u;
    *os << "; totals paid " << f.totalPaidUnits << " units " << f.totalUnits << " last day paid " << f.lastDayPaidUnits
        << " last 7 " << f.last7DaysTotalUnits << " last 14 " << f.last14DaysTotalUnits << " last month " << f.lastMonthTotalUnits
        << " revenue " << text(f.totalRevenue) << " last day revenue " << text(f.lastDayTotalRevenue) << "}";
}

class EndToEndImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sources.isValid());
        dataFolder =
            QDir(KXFileUtils::applicationSupportDirectory()).filePath(QStringLiteral("Tarvek/") + QStringLiteral("Data.tarvek"));
        ASSERT_TRUE(QDir(dataFolder).removeRecursively());
        ASSERT_FALSE(QFileInfo::exists(dataFolder));
    }
    void TearDown() override {
        handler.reset();
        manager.reset();
        document.reset();
        QTest::qWait(20);
        QDir(dataFolder).removeRecursively();
    }

    QString source(const QString& relative) const { return sources.filePath(relative); }

    // One active service account with one connect account, "Main"; saved.
    static platform::store::ObjectId addAccount(const ManagedObjectContextPtr& root) {
        return on(root, [&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Main"));
            account->setUuid(kAccountUUID);
            account->setTarvekAccount(owner);
            platform::Error error;
            EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
            return account->objectId();
        });
    }

    // Four good reports and two bad files: a plain report, a gzip one, a zip one, a zip
    // holding a zip, a report whose dates cannot be read and a file named like a report
    // that is none. The days and units
    // are chosen so that each period of the totals counts a different set of days.
    QStringList writeSources() {
        QStringList paths;
        paths << source(dayFileName(day1));
        write(paths.last(), dayReport(day1, 1));

        paths << source(dayFileName(day2) + ".gz");
        write(paths.last(), gzipDeflate(dayReport(day2, 2)));

        write(source("z/" + dayFileName(day3)), dayReport(day3, 3));
        paths << source("three.zip");
        zipFolder(source("z"), paths.last());

        write(source("inner/" + dayFileName(day4)), dayReport(day4, 4));
        zipFolder(source("inner"), source("outer/inner.zip"));
        paths << source("nested.zip");
        zipFolder(source("outer"), paths.last());

        paths << source(kUndatedFileName);
        write(paths.last(), dayReport(QDate(2012, 1, 30), 5).replace("01/30/2012", "2012-01-30"));

        paths << source(kBadFileName);
        write(paths.last(), "This is not a report\n");
        return paths;
    }

    QStringList filesIn(const QString& folder) const {
        return QDir(dataFolder + "/" + folder + "/" + kAccountUUID).entryList(QDir::Files, QDir::Name);
    }

    const QDate day1{2012, 1, 1}, day2{2012, 1, 20}, day3{2012, 1, 25}, day4{2012, 1, 28};
    QTemporaryDir sources;
    QString dataFolder;
    std::shared_ptr<TVKDocument> document;
    std::shared_ptr<ImportManager> manager;
    std::unique_ptr<ProgressHandler> handler;
};

TEST_F(EndToEndImportTest, ImportFromDiskReachesStoreFilesLogTotalsAndSurvivesAReopen) {
    // --- A fresh data folder and the document over it ---
    QList<platform::Error> startupErrors;
    document = std::make_shared<TVKDocument>(dataFolder);
    document->setStartupErrorHandler([&](const platform::Error& error) { startupErrors << error; });
    ManagedObjectContextPtr root = document->managedObjectContext();
    ASSERT_TRUE(root) << document->startupError().debugString().toStdString();
    EXPECT_TRUE(startupErrors.isEmpty());
    EXPECT_TRUE(QFileInfo(document->storePath()).isFile());

    // --- One active service account with one connect account ---
    const platform::store::ObjectId accountId = addAccount(root);

    // --- The windows' side: a progress handler, the panels replaced by hooks ---
    QStringList progress;

    const QStringList paths = writeSources();
    QStringList offeredExtensions;
    QString panelTitle;
    int accountChoices = 0;
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList& extensions, const QString& title, auto answer) {
        offeredExtensions = extensions;
        panelTitle = title;
        answer(paths);
    };
    windows.chooseAccount = [&](const std::shared_ptr<ImportFileStep>& step, const platform::store::ObjectId&,
                                const ManagedObjectContextPtr& context) {
        ++accountChoices;
        step->accountSelected(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId)));
    };

    // --- The import, as the "Import from File(s)" command runs it ---
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows, loopbackRemotes()));
    handler = std::make_unique<ProgressHandler>(ImportRunEvents(manager.get()));
    handler->setProgressCallback([&](const TVKDownloadProgressPtr& p) { progress << describe(p); });
    manager->importFromFilesWithSelectedAccount(accountId, /*showAccountList=*/false);
    ASSERT_TRUE(manager->downloadInProgress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 20000));
    // The last progress is posted after the run's end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().startsWith("completed"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->messageLog()->entries().size() >= 2; }, 5000));

    EXPECT_EQ(offeredExtensions, QStringList({"txt", "text", "tsv", "csv", "gz", "zip"}));
    EXPECT_EQ(panelTitle, QStringLiteral("Tarvek: Import from File(s)"));
    EXPECT_EQ(accountChoices, 0);  // one account: no dialog

    // The reports in the store, the totals rebuilt by the cache step.
    const QStringList goodFiles = {dayFileName(day1), dayFileName(day2), dayFileName(day3), dayFileName(day4)};
    StoreFigures expected;
    expected.reportFiles = goodFiles;
    expected.dailyPaidUnits = {1, 2, 3, 4};
    expected.totalPaidUnits = 10;
    expected.totalUnits = 10;
    expected.lastDayPaidUnits = 4;  // Jan 28
    expected.last7DaysTotalUnits = 7;  // Jan 25 and 28
    expected.last14DaysTotalUnits = 9;  // Jan 20, 25 and 28
    expected.lastMonthTotalUnits = 10;  // all four
    expected.totalRevenue = platform::Decimal::fromString(std::string_view("7.00"));  // 10 × 0.70 USD
    expected.lastDayTotalRevenue = platform::Decimal::fromString(std::string_view("2.80"));  // 4 × 0.70 USD
    const StoreFigures figures = readFigures(root);
    EXPECT_EQ(figures, expected);

    // The stored copies and the bad one.
    EXPECT_EQ(filesIn(QStringLiteral("Reports")), goodFiles);
    EXPECT_EQ(filesIn(QStringLiteral("Bad Reports")), (QStringList{kUndatedFileName, kBadFileName}));

    // The activity log: the file step's success entry, then the bad reports' error.
    const std::shared_ptr<MessageLog> log = document->messageLog();
    EXPECT_EQ(manager->messageLog(), log);
    const LogLine success{kLogEntrySeveritySuccess, QStringLiteral("Import from file(s) for Main"),
                          QStringLiteral("Everything downloaded successfully."), false};
    const LogLine failure{kLogEntrySeverityError, QStringLiteral("Some reports failed to import"),
                          QStringLiteral("The following reports failed to import: \n\nMain\n\tDaily\n\t\t") + kUndatedFileName +
                              QStringLiteral(": Its start or end date cannot be read (\"2012-01-30\", \"2012-01-30\").\n\t\t") +
                              kBadFileName + QStringLiteral(": It has no units column (\"Units\" or \"Quantity\").\n"),
                          false};
    // The exchange-rate step runs first: the seed's rates are old, but without a
    // signed-in service account nothing can be asked, and it says so.
    const LogLine rates{kLogEntrySeverityWarning, QStringLiteral("Currency download"), kImportStepNotSignedIn, false};
    EXPECT_EQ(logLines(log), (QList<LogLine>{rates, success, failure}));
    EXPECT_TRUE(log->entries().last()->extendedDetails().contains(QStringLiteral("This is not a report")));
    EXPECT_TRUE(log->entries().last()->extendedDetails().contains(QStringLiteral("2012-01-30")));
    EXPECT_TRUE(log->hasUnreadErrors());

    // The progress the windows saw, in order.
    QStringList expectedProgress = {QStringLiteral("running determinate 0/0 ")};
    for (int i = 0; i < 2; ++i)
        expectedProgress << QStringLiteral("running indeterminate 0/0 Updating currency exchange rates...");
    for (int i = 0; i < 3; ++i) expectedProgress << QStringLiteral("running indeterminate 0/0 Expanding archive(s)...");
    expectedProgress << QStringLiteral("running indeterminate 0/0 Importing report 1 of 6 for Main...");
    for (int n = 1; n <= 6; ++n) {
        expectedProgress << QStringLiteral("running determinate %1/6 Importing report %1 of 6 for Main...").arg(n);
        if (n < 6)
            expectedProgress << QStringLiteral("running determinate %1/6 Importing report %2 of 6 for Main...").arg(n).arg(n + 1);
    }
    expectedProgress << QStringLiteral("running determinate 6/6 Importing report 6 of 6 for Main...")  // backups
                     << QStringLiteral("running determinate 6/6 Importing report 6 of 6 for Main...")  // caches
                     << QStringLiteral("running indeterminate 0/0 Updating caches...")
                     << QStringLiteral("running indeterminate 0/0 Updating caches...")  // bad reports
                     << QStringLiteral("running indeterminate 0/0 Downloading product icons...");  // reload, then icons
    // The icon step asks the store of a placeholder address for the product found, its
    // bar counting the products, and ends.
    for (int i = 0; i < 4; ++i)
        expectedProgress << QStringLiteral("running determinate 0/1 Updating icons & categories for Sample App...");
    expectedProgress << QStringLiteral("dismissed")
                     << QStringLiteral("completed determinate 0/1 Updating icons & categories for Sample App...");
    EXPECT_EQ(progress, expectedProgress) << progress.join('\n').toStdString();

    // --- The user reads the log, then quits ---
    log->markAllRead();
    EXPECT_TRUE(document->canTerminate());
    EXPECT_FALSE(on(root, [&] { return root->hasChanges(); }));
    EXPECT_FALSE(on(log->context(), [&] { return log->context()->hasChanges(); }));
    QList<LogLine> expectedLines = {rates, success, failure};
    for (LogLine& line : expectedLines) line.read = true;
    EXPECT_EQ(logLines(log), expectedLines);

    // --- The next start: a new document on the same folder ---
    handler.reset();
    manager.reset();
    root.reset();
    document.reset();
    QTest::qWait(20);

    document = std::make_shared<TVKDocument>(dataFolder);
    document->setStartupErrorHandler([&](const platform::Error& error) { startupErrors << error; });
    root = document->managedObjectContext();
    ASSERT_TRUE(root) << document->startupError().debugString().toStdString();
    EXPECT_TRUE(startupErrors.isEmpty());
    EXPECT_EQ(readFigures(root), expected);
    // Loaded newest first.
    EXPECT_EQ(logLines(document->messageLog()), (QList<LogLine>{expectedLines[2], expectedLines[1], expectedLines[0]}));
    EXPECT_FALSE(document->messageLog()->hasUnreadErrors());
    EXPECT_TRUE(document->canTerminate());
}

// A fresh data folder has the seed's exchange rates before its first import: a
// report in euros gets its revenue in US dollars, with no warning of a missing rate.
TEST_F(EndToEndImportTest, AReportInEurosOnAFreshDataFolderGetsItsRevenue) {
    document = std::make_shared<TVKDocument>(dataFolder);
    ManagedObjectContextPtr root = document->managedObjectContext();
    ASSERT_TRUE(root) << document->startupError().debugString().toStdString();
    const platform::store::ObjectId accountId = addAccount(root);
    const QString path = source(dayFileName(day1));
    write(path, dayReport(day1, 4, QStringLiteral("DE"), QStringLiteral("EUR")));
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(QStringList{path}); };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows, loopbackRemotes()));
    manager->importFromFilesWithSelectedAccount(accountId, /*showAccountList=*/false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 20000));

    // The newest stored euro rate (the seed's) converts the line's proceeds.
    const auto revenue = on(root, [&] {
        std::optional<platform::Decimal> rate;
        platform::Date newest;
        for (const auto& row : tvk_findInContext<TVKCurrencyExchangeRate>(root, QStringLiteral("currencyCode == 'EUR'"), {})
                                   .value_or(QList<std::shared_ptr<TVKCurrencyExchangeRate>>()))
            if (!rate || row->date() > newest) rate = row->rateToUSD(), newest = row->date();
        const auto days = tvk_findInContext<TVKDailySummary>(root, QString(), {});
        EXPECT_TRUE(rate && days && days->size() == 1);
        std::pair<QString, QString> shown;
        if (rate) shown.first = platform::Decimal::fromString(std::string_view("2.80")).times(*rate).toString();
        if (days && days->size() == 1 && days->first()->totalRevenueInUSD())
            shown.second = days->first()->totalRevenueInUSD()->toString();
        return shown;
    });
    EXPECT_FALSE(revenue.first.isEmpty());
    EXPECT_EQ(revenue.second, revenue.first);  // 4 × 0.70 EUR in US dollars
    for (const auto& entry : document->messageLog()->entries())
        EXPECT_FALSE(entry->title().startsWith(QStringLiteral("No exchange rate"))) << entry->title().toStdString();
}

}  // namespace
