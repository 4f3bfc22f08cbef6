// Importing report files from disk into a real document: plain, gzip, zip and
// nested zip files, a bad report, progress, the forced re-import, and the root's
// pending changes surviving a failed file.
#include "common/download_import/import_file_step.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/document/message_log.h"
#include "common/download_import/failed_report_step.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/import_root_writer.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/files/zip_archive.h"
#include "common/framework/utilities/files/zip_test_fixtures.h"
#include "common/document/document_settings.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"
#include "common/model/tvk_tarvek_account.h"
#include "tools/report_generator/report_generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>

#include "platform/foundation/file_writer.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/context_notifications.h"
#include "platform/store/context_test_support.h"

namespace {

const QString kUUID = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000FD15C");

using context_test::on;

// Each entry of the log: "severity | title | details".
QStringList logEntries(const std::shared_ptr<MessageLog>& log) {
    QStringList out;
    for (const auto& entry : log->entries()) out << entry->severity() + " | " + entry->title() + " | " + entry->details();
    return out;
}

// Records the progress a step reports.
class RecordingHost : public ImportStepHost {
public:
    void nextStep() override { ++nextSteps; }
    void cancelImport() override { ++cancels; }
    void makeProgressIndeterminateWithMessage(const QString& m) override { notes << m + " (indeterminate)"; }
    void updateProgressMessage(const QString& m) override { notes << m; }
    void updateProgressMaxValue(quint64 v) override { max = v; }
    void updateProgressCurrentValue(quint64 v) override { notes << QStringLiteral("%1/%2").arg(v).arg(max); }
    std::shared_ptr<MessageLog> messageLog() override { return nullptr; }
    QStringList notes;
    quint64 max = 0;
    int nextSteps = 0;
    int cancels = 0;
};

class ImportFileStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sources.isValid() && data.isValid());
        openDocument();
        on(root, [&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Main"));
            account->setUuid(kUUID);
            account->setTarvekAccount(owner);
            ASSERT_TRUE(root->save());
            accountId = account->objectId();
        });
    }
    void TearDown() override {
        if (manager) (void)QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 5000);
        QTest::qWait(20);
    }
    void openDocument() {
        manager.reset();
        root.reset();
        document.reset();
        document = std::make_shared<TVKDocument>(data.filePath(QStringLiteral("Data.tarvek")));
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
    }
    QString dataPath() const { return data.filePath(QStringLiteral("Data.tarvek")); }

    // A day's report written plain into the folder (day 1 is 2012-01-01); its path.
    QString writeDay(const QString& folder, int day) {
        report_generator::Options options;
        options.firstDay = options.lastDay = QDate(2012, 1, 1).addDays(day - 1);
        options.products = 2;
        options.countries = 2;
        options.density = 1.0;
        QString error;
        const QStringList paths = report_generator::writeDailySalesReports(folder, options, &error);
        EXPECT_EQ(paths.size(), 1) << error.toStdString();
        return paths.value(0);
    }
    QString gzipped(const QString& path) {
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(path + ".gz");
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(gzipDeflate(in.readAll()));
        out.close();
        QFile::remove(path);
        return path + ".gz";
    }
    QString zipped(const QString& folder, const QString& archive) {
        platform::Error error;
        QDir().mkpath(QFileInfo(archive).path());
        EXPECT_TRUE(zip_archive_path(folder, archive, true, false, &error)) << error.debugString().toStdString();
        QDir(folder).removeRecursively();
        return archive;
    }
    // Plain day 1, gzip day 2, zip of day 3, a zip holding a zip of day 4 and a
    // gzip of day 5, and one bad report.
    QStringList writeSources() {
        const QString root = sources.path();
        QStringList paths;
        paths << writeDay(root, 1);
        paths << gzipped(writeDay(root + "/g", 2));
        writeDay(root + "/z", 3);
        paths << zipped(root + "/z", root + "/three.zip");
        writeDay(root + "/inner", 4);
        zipped(root + "/inner", root + "/outer/inner.zip");
        gzipped(writeDay(root + "/outer", 5));
        paths << zipped(root + "/outer", root + "/nested.zip");
        const QString bad = root + "/S_D_80012345_20120110.txt";
        QFile file(bad);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("This is not a report\n");
        paths << bad;
        return paths;
    }

    std::shared_ptr<ImportFileStep> makeStep(const std::shared_ptr<ImportStepHost>& host) {
        auto step = ImportFileStep::stepWithPreselectedAccountId(accountId, document);
        step->setImportManager(host);
        return step;
    }
    qint64 count(const QString& entity) {
        return on(root, [&] { return qint64(tvk_countInContext(entity, root).value()); });
    }
    QStringList reportFileNames() {
        return on(root, [&] {
            QStringList names;
            const auto found = tvk_findInContext<TVKReport>(root, QString(), {});
            for (const auto& r : *found) names << r->fileName();
            names.sort();
            return names;
        });
    }
    qint64 summedUnits() {
        return on(root, [&] {
            qint64 sum = 0;
            const auto found = tvk_findInContext<TVKReportSummary>(root, QString(), {});
            for (const auto& s : *found)
                if (s->entity()->name() != TVKReportRecord::tvk_entityName()) sum += s->paidUnits().value_or(0);
            return sum;
        });
    }
    bool hasProductNamed(const QString& name) {
        return on(root, [&] {
            const auto found = tvk_findInContext<TVKProduct>(root, QString(), {});
            for (const auto& p : *found)
                if (p->name() == name) return true;
            return false;
        });
    }
    // A report under the store's column names holding the lines; its path.
    QString writeReport(const QString& name, const QStringList& lines) {
        QFile file(sources.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\t"
            "Developer Proceeds\tBegin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\t"
            "Apple Identifier\tCustomer Price\tPromo Code\tParent Identifier\tSubscription\tPeriod\n");
        for (const QString& line : lines) file.write(line.toUtf8());
        return file.fileName();
    }
    // A line of 3 units of an iPhone app.
    struct Line {
        QString title;
        QString identifier;
        QString begin = QStringLiteral("01/01/2012");
        QString end = QStringLiteral("01/01/2012");
        QString developer = QStringLiteral("Maker");
        QString country = QStringLiteral("US");
        QString sku = QStringLiteral("SKU1");
        QString parent = QString();
        QString text() const {
            return QStringLiteral("APPLE\tUS\t%7\t%1\t%2\t1.0\t1\t3\t0.70\t%3\t%4\tUSD\t%5\tUSD\t%6\t0.99\t\t%8\t\t\n")
                .arg(developer, title, begin, end, country, identifier, sku, parent);
        }
    };
    QStringList storedFiles(const QString& folder) {
        return QDir(dataPath() + "/" + folder + "/" + kUUID).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir sources;
    QTemporaryDir data;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    platform::store::ObjectId accountId;
    std::shared_ptr<ImportManager> manager;
};

TEST_F(ImportFileStepTest, ImportsPlainAndArchivedFilesKeepsBadOnesApartAndReportsProgressInOrder) {
    const QStringList paths = writeSources();
    auto host = std::make_shared<RecordingHost>();
    auto step = makeStep(host);

    const QList<BadReport> bad = step->backgroundImportFromFiles(paths, QStringLiteral("Main"));
    on(root, [] {});  // the queued final save

    ASSERT_EQ(bad.size(), 1);
    EXPECT_EQ(bad.first().name(), QStringLiteral("S_D_80012345_20120110.txt"));
    const QStringList days = {"S_D_80012345_20120101.txt", "S_D_80012345_20120102.txt", "S_D_80012345_20120103.txt",
                              "S_D_80012345_20120104.txt", "S_D_80012345_20120105.txt"};
    EXPECT_EQ(reportFileNames(), days);
    EXPECT_EQ(storedFiles("Reports"), days);
    EXPECT_EQ(storedFiles("Bad Reports"), QStringList{"S_D_80012345_20120110.txt"});

    // Three archives expanded first, then six files in their order.
    QStringList expected;
    for (int i = 0; i < 3; ++i) expected << "Expanding archive(s)... (indeterminate)";
    for (int n = 1; n <= 6; ++n)
        expected << QStringLiteral("Importing report %1 of 6 for Main...").arg(n) << QStringLiteral("%1/6").arg(n);
    EXPECT_EQ(host->notes, expected);

    // What was written is what a reopened document reads.
    const qint64 reports = count(TVKReport::tvk_entityName());
    const qint64 units = summedUnits();
    EXPECT_GT(units, 0);
    openDocument();
    EXPECT_EQ(count(TVKReport::tvk_entityName()), reports);
    EXPECT_EQ(summedUnits(), units);
}

TEST_F(ImportFileStepTest, ChangesPushedIntoTheRootByAnotherContextSurviveABadFile) {
    // Another context's change sits in the root, not yet written.
    const auto other = tvk_backgroundThreadChildContext(root);
    on(other, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(other);
        product->setName(QStringLiteral("Pending elsewhere"));
        ASSERT_TRUE(tvk_save(other));
    });
    const QString bad = sources.filePath(QStringLiteral("S_D_80012345_20120110.txt"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("This is not a report\n");
    file.close();

    auto step = makeStep(std::make_shared<RecordingHost>());
    EXPECT_EQ(step->backgroundImportFromFiles({bad}, QStringLiteral("Main")).size(), 1);
    on(root, [] {});
    EXPECT_TRUE(hasProductNamed(QStringLiteral("Pending elsewhere")));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 0);
}

TEST_F(ImportFileStepTest, ACancelledStepStopsBeforeTheNextFileAndReturnsNothing) {
    const QString day = writeDay(sources.path(), 1);
    auto step = makeStep(std::make_shared<RecordingHost>());
    step->setStepCancelled(true);
    EXPECT_TRUE(step->backgroundImportFromFiles({day}, QStringLiteral("Main")).isEmpty());
    on(root, [] {});
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 0);
}

TEST_F(ImportFileStepTest, AFileThatCannotBeReadInTheMiddleIsSkippedAndTheOthersImported) {
    const QString missing = sources.filePath(QStringLiteral("S_D_80012345_20120102.txt"));
    const QStringList paths = {writeDay(sources.path(), 1), missing, writeDay(sources.path(), 3), writeDay(sources.path(), 4)};
    QStringList presented;
    auto host = std::make_shared<RecordingHost>();
    auto step = makeStep(host);
    ImportFileStep::Presenters windows;
    windows.presentError = [&](const platform::Error& e) {
        presented << e.userInfo().value(platform::Error::kLocalizedDescriptionKey).toString();
    };
    step->setPresenters(windows);
    const QList<BadReport> bad = step->backgroundImportFromFiles(paths, QStringLiteral("Main"));
    on(root, [] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presented.isEmpty(); }, 10000));

    EXPECT_TRUE(bad.isEmpty());
    EXPECT_EQ(presented, QStringList{"There was a problem reading file '" + missing + "'.  Skipping this file."});
    const QStringList imported = {"S_D_80012345_20120101.txt", "S_D_80012345_20120103.txt", "S_D_80012345_20120104.txt"};
    EXPECT_EQ(reportFileNames(), imported);
    EXPECT_EQ(storedFiles("Reports"), imported);
    QStringList expected;
    for (int n = 1; n <= 4; ++n)
        expected << QStringLiteral("Importing report %1 of 4 for Main...").arg(n) << QStringLiteral("%1/4").arg(n);
    EXPECT_EQ(host->notes, expected);
    on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
    const qint64 units = summedUnits();
    openDocument();
    EXPECT_EQ(reportFileNames(), imported);
    EXPECT_EQ(summedUnits(), units);
}

TEST_F(ImportFileStepTest, ACancelKeepsTheReportsAlreadyImportedWritten) {
    const QStringList paths = {writeDay(sources.path(), 1), writeDay(sources.path(), 2), writeDay(sources.path(), 3),
                               writeDay(sources.path(), 4)};
    // Cancelled as the second file is done.
    class CancellingHost : public RecordingHost {
    public:
        void updateProgressCurrentValue(quint64 v) override {
            RecordingHost::updateProgressCurrentValue(v);
            if (v == 2 && step) step->setStepCancelled(true);
        }
        ImportStep* step = nullptr;
    };
    auto host = std::make_shared<CancellingHost>();
    auto step = makeStep(host);
    host->step = step.get();
    EXPECT_TRUE(step->backgroundImportFromFiles(paths, QStringLiteral("Main")).isEmpty());
    host->step = nullptr;
    on(root, [] {});  // the queued save

    const QStringList kept = {"S_D_80012345_20120101.txt", "S_D_80012345_20120102.txt"};
    EXPECT_EQ(reportFileNames(), kept);
    // The copy of the file read ahead when the run stopped is gone with it.
    EXPECT_EQ(QDir(dataPath() + "/Reports/" + kUUID).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
    on(root, [&] { EXPECT_FALSE(root->hasChanges()); });
    const qint64 units = summedUnits();
    EXPECT_GT(units, 0);
    // The file holds them: a reopened document reads both.
    openDocument();
    EXPECT_EQ(reportFileNames(), kept);
    EXPECT_EQ(summedUnits(), units);
}

// Each report's copy is written while the files before it are imported, and
// still kept together with its rows or not at all: a copy that cannot be written
// leaves no rows, a report rolled back leaves no copy nor hidden file.
TEST_F(ImportFileStepTest, ACopyWrittenAheadIsKeptTogetherWithItsRowsOrNotAtAll) {
    const QStringList days = {writeDay(sources.path(), 1), writeDay(sources.path(), 2)};
    // A day with a line naming no product: its import is rolled back.
    const QString broken = writeDay(sources.path() + "/broken", 3);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        const QStringList header = lines.first().split('\t');
        QStringList line = lines.last().split('\t');
        for (const char* column : {"Title", "Apple Identifier", "SKU"}) {
            const qsizetype at = header.indexOf(QString::fromLatin1(column));
            ASSERT_GE(at, 0) << column;
            line[at].clear();
        }
        file.write((line.join('\t') + '\n').toUtf8());
    }
    const QString folder = dataPath() + "/Reports/" + kUUID;
    const auto everything = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); };

    // The account's folder is a file: no copy can be written, so no rows are kept.
    ASSERT_TRUE(QDir().mkpath(dataPath() + "/Reports"));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto step = makeStep(std::make_shared<RecordingHost>());
    EXPECT_EQ(step->backgroundImportFromFiles(days, QStringLiteral("Main")).size(), 2);
    on(root, [] {});
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 0);
    EXPECT_EQ(summedUnits(), 0);
    ASSERT_TRUE(QFile::remove(folder));

    step = makeStep(std::make_shared<RecordingHost>());
    const QList<BadReport> bad = step->backgroundImportFromFiles(days + QStringList{broken}, QStringLiteral("Main"));
    on(root, [] {});
    ASSERT_EQ(bad.size(), 1);
    EXPECT_EQ(bad.first().name(), QFileInfo(broken).fileName());
    const QStringList kept = {"S_D_80012345_20120101.txt", "S_D_80012345_20120102.txt"};
    EXPECT_EQ(reportFileNames(), kept);
    EXPECT_EQ(everything(), kept);
    EXPECT_GT(summedUnits(), 0);
}

TEST_F(ImportFileStepTest, TheImportManagerRunsTheChosenFilesOfTheOnlyAccount) {
    const QStringList paths = writeSources();
    QStringList offered;
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList& extensions, const QString&, auto answer) {
        offered = extensions;
        answer(paths);
    };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
    manager->importFromFilesWithSelectedAccount(accountId, /*showAccountList=*/true);  // one account: no dialog
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    EXPECT_EQ(offered, QStringList({"txt", "text", "tsv", "csv", "gz", "zip"}));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 5);
    EXPECT_EQ(storedFiles("Bad Reports"), QStringList{"S_D_80012345_20120110.txt"});
}

// The document saves what a child pushes into its root; while a batch of reports
// runs, the batch writes the root itself, a group of reports per transaction, not
// one per report.
TEST_F(ImportFileStepTest, TheRootIsWrittenAGroupOfReportsAtATime) {
    QStringList paths;
    for (int day = 1; day <= 2 * ImportRootWriter::kReportsPerWrite + 2; ++day) paths << writeDay(sources.path(), day);
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    ImportStepFactory factory;
    factory.importFile = ImportStepFactory::standard(windows).importFile;
    std::atomic<int> writes{0};
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::DidSaveNotification, root.get(), [&](const platform::Notification&) { ++writes; });
    manager = ImportManager::managerForDocument(document, factory);
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), paths.size());
    // Three groups, and perhaps one more for what was left when the hold went.
    EXPECT_LE(writes.load(), 4);
}

TEST_F(ImportFileStepTest, ArchivesWithoutReportsDamagedMembersAndOversizedFilesAreToldApart) {
    const QString dir = sources.path();
    // Reports only in a folder of the zip: nothing where the import looks.
    writeDay(dir + "/folder/2012", 1);
    const QString folderZip = zipped(dir + "/folder", dir + "/folder.zip");
    // Two good members and a damaged one.
    writeDay(dir + "/three", 2);
    writeDay(dir + "/three", 3);
    writeDay(dir + "/three", 4);
    const QString damagedZip = zipped(dir + "/three", dir + "/damaged.zip");
    {
        QFile file(damagedZip);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = zip_fixtures::damageMember(file.readAll(), "S_D_80012345_20120103.txt");
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A plain file over the size limit (made small here): not read, a bad report without a copy.
    const QString junk = dir + "/junk.txt";
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(QByteArray(4096, 'x')) == 4096);
    }
    const qint64 limit = EncodingHandler::maximumFileSize();
    EncodingHandler::setMaximumFileSize(4000);

    const QStringList paths = {folderZip, damagedZip, junk};
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    EncodingHandler::setMaximumFileSize(limit);

    EXPECT_EQ(reportFileNames(), QStringList({"S_D_80012345_20120102.txt", "S_D_80012345_20120104.txt"}));
    EXPECT_TRUE(storedFiles("Bad Reports").isEmpty());  // nothing readable to keep
    QStringList warnings, bad;
    for (const auto& entry : document->messageLog()->entries()) {
        // (currencies without a rate have warnings of their own, and the rates step
        // says it could not ask the service)
        if (entry->isWarning() && !entry->title().startsWith("No exchange rate") && entry->title() != "Currency download")
            warnings << entry->title() + ": " + entry->details();
        if (entry->isError() && entry->title() == kPresentBadReportsTitle) bad << entry->details();
    }
    ASSERT_EQ(bad.size(), 1);
    EXPECT_TRUE(bad[0].contains("\t\tS_D_80012345_20120103.txt\n")) << bad[0].toStdString();
    EXPECT_TRUE(bad[0].contains("\t\tjunk.txt: It is too large to be a report (4096 bytes, more than 4000); it was not read.\n"))
        << bad[0].toStdString();
    EXPECT_FALSE(bad[0].contains("20120102")) << bad[0].toStdString();
    EXPECT_EQ(warnings, QStringList{"No reports in archive: The archive 'folder.zip' holds no report file at its top "
                                    "level, so nothing was imported from it. Files in its folders are not imported."});
}

// A refusal quotes the field that made it, cut: a date, a title or an identifier of
// ten megabytes makes an entry of a few lines that still names the report and why,
// stored so. An identifier is a key: one past the bound refuses its line (cut, it
// could become another product's key).
TEST_F(ImportFileStepTest, ARefusalQuotesAFieldOfMegabytesCut) {
    const QString big(10'000'000, u'7');
    const struct {
        const char* name;
        QString line;
        QString reason;
    } cases[] = {
        {"S_D_80012345_20120101.txt", Line{.title = "Alpha", .identifier = "400000001", .begin = big}.text(),
         "Its start or end date cannot be read (\"7777"},
        {"S_D_80012345_20120102.txt", Line{.title = big, .identifier = ""}.text(),
         "A line names no product that can be kept (identifier \"\", name \"7777"},
        {"S_D_80012345_20120103.txt", Line{.title = "Alpha", .identifier = big}.text(),
         "of the column \"apple identifier\" is longer than 4096 characters, which no identifier is"},
        {"S_D_80012345_20120104.txt", Line{.title = "Alpha", .identifier = "400000001", .sku = big}.text(),
         "of the column \"sku\" is longer than 4096 characters"},
        {"S_D_80012345_20120105.txt", Line{.title = "Alpha", .identifier = "400000001", .parent = big}.text(),
         "of the column \"parent identifier\" is longer than 4096 characters"},
    };
    QStringList paths;
    for (const auto& c : cases) paths << writeReport(c.name, {c.line});
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 60000));
    EXPECT_TRUE(reportFileNames().isEmpty());

    // As listed now, and as the store keeps it for the next start.
    const auto badReportsEntry = [&] {
        for (const auto& entry : document->messageLog()->entries())
            if (entry->title() == kPresentBadReportsTitle) return entry;
        return MessageLog::EntryPtr();
    };
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "stored" : "listed");
        if (reopened) openDocument();
        const auto entry = badReportsEntry();
        ASSERT_TRUE(entry);
        for (const QString& text : {entry->details(), entry->extendedDetails()}) {
            // A few lines a refusal, whatever the size of its field.
            EXPECT_LT(text.size(), 2000 * qsizetype(std::size(cases))) << text.left(3000).toStdString();
            for (const auto& c : cases) {
                EXPECT_TRUE(text.contains(QLatin1String(c.name))) << c.name;
                EXPECT_TRUE(text.contains(c.reason)) << c.name << "\n" << text.left(3000).toStdString();
                EXPECT_TRUE(text.contains(QStringLiteral("… (10000000 characters)"))) << c.name;
            }
        }
    }
}

// A title of ten megabytes on otherwise good lines: the reports and their product are
// kept, the names cut to their start, and the run tells it in one line of its entry
// however many lines and reports carried them. The store keeps the cut name for the
// next start.
TEST_F(ImportFileStepTest, NamesOfMegabytesAreKeptCutAndToldInOneLine) {
    const QString title = QStringLiteral("Sky Atlas ") + QString(10'000'000 - 10, u'x');
    const QString developer(6'000, u'd');
    QStringList paths;
    for (const QString day : {"01", "02"}) {
        const QString date = "01/" + day + "/2012";
        QStringList lines;
        for (const QString country : {"US", "GB"})
            lines << Line{.title = title,
                          .identifier = "400000001",
                          .begin = date,
                          .end = date,
                          .developer = developer,
                          .country = country}
                         .text();
        paths << writeReport("S_D_80012345_201201" + day + ".txt", lines);
    }
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 60000));
    EXPECT_EQ(reportFileNames(), QStringList({"S_D_80012345_20120101.txt", "S_D_80012345_20120102.txt"}));
    EXPECT_EQ(summedUnits(), 12);

    QStringList cutLines;
    for (const QString& entry : logEntries(document->messageLog()))
        if (entry.contains("kept cut")) cutLines << entry;
    ASSERT_EQ(cutLines.size(), 1) << logEntries(document->messageLog()).join('\n').left(3000).toStdString();
    const QString told = cutLines.first();
    EXPECT_TRUE(told.startsWith(kLogEntrySeverityWarning + " | Import from file(s) for Main | ")) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("2 names longer than %1 characters").arg(outside_names::kLongest)))
        << told.toStdString();
    EXPECT_TRUE(told.contains("product name \"Sky Atlas xx")) << told.toStdString();
    EXPECT_TRUE(told.contains("(10000000 characters)")) << told.toStdString();
    EXPECT_TRUE(told.contains("(6000 characters)")) << told.toStdString();
    EXPECT_LT(told.size(), 1000);

    const QString cutMark = QStringLiteral("… (10000000 characters)");
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "stored" : "imported");
        if (reopened) openDocument();
        on(root, [&] {
            const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
            ASSERT_TRUE(products && products->size() == 1);
            const auto& product = products->first();
            EXPECT_EQ(product->name(), title.left(outside_names::kLongest) + cutMark);
            EXPECT_EQ(product->companyName(), developer.left(outside_names::kLongest) + QStringLiteral("… (6000 characters)"));
            EXPECT_EQ(product->appleIdentifier(), QStringLiteral("400000001"));
        });
    }
}

// An archive that cannot be expanded is a bad report that says why, never a silent
// "nothing imported"; one the temporary folder has no room for fails the run as a
// full disk, and is no bad report, since nothing is wrong with it.
TEST_F(ImportFileStepTest, ArchivesThatCannotBeExpandedSayWhy) {
    const QString dir = sources.path();
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString good = gzipped(writeDay(dir, 1));
    const QByteArray gz = bytesOf(gzipped(writeDay(dir + "/cut", 2)));
    writeDay(dir + "/z", 3);
    const QByteArray zip = bytesOf(zipped(dir + "/z", dir + "/z.zip"));
    QByteArray noise(4096, 0);
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    const QStringList unreadable = {
        write("truncated.txt.gz", gz.left(gz.size() / 2)),
        write("noise.txt.gz", noise),
        write("bomb.txt.gz", gzipDeflate(QByteArray(16 << 20, '0'))),
        write("truncated.zip", zip.left(zip.size() / 2)),
    };
    const auto run = [&](const QStringList& paths) {
        ImportFileStep::Presenters windows;
        windows.chooseFiles = [paths](const QStringList&, const QString&, auto answer) { answer(paths); };
        manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
        manager->importFromFilesWithSelectedAccount(accountId, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 20000));
    };
    // The error entries from the nth on.
    const auto errorsFrom = [&](qsizetype first) {
        QStringList found;
        for (const auto& entry : document->messageLog()->entries().mid(first))
            if (entry->isError() && entry->title() != "Currency download") found << entry->details();
        return found;
    };

    run(QStringList{good} + unreadable);
    EXPECT_EQ(reportFileNames(), QStringList{"S_D_80012345_20120101.txt"});
    const QStringList bad = errorsFrom(0);
    ASSERT_EQ(bad.size(), 1) << bad.join('\n').toStdString();
    for (const QString& path : unreadable)
        EXPECT_TRUE(bad[0].contains("\t\t" + QFileInfo(path).fileName() + ": The archive cannot be expanded: "))
            << bad[0].toStdString();

    // The temporary folder full: told as such, the archive not filed as bad.
    writeDay(dir + "/z4", 4);
    for (const QString& archive : {good, zipped(dir + "/z4", dir + "/day4.zip")}) {
        SCOPED_TRACE(archive.toStdString());
        const qsizetype before = document->messageLog()->entries().size();
        const QString temporary = EncodingHandler::temporaryDirectory();
        platform::setFolderRoomForTesting(temporary, 0);
        run({archive});
        platform::setFolderRoomForTesting(temporary, -1);
        const QStringList errors = errorsFrom(before);
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(
            QStringLiteral("The disk is full: the archive \"%1\" could not be expanded").arg(QFileInfo(archive).fileName())))
            << errors[0].toStdString();
    }
}

TEST_F(ImportFileStepTest, NoChosenFileCancelsTheRun) {
    auto host = std::make_shared<RecordingHost>();
    auto step = makeStep(host);
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [](const QStringList&, const QString&, auto answer) { answer(std::nullopt); };
    step->setPresenters(windows);
    step->setContext(tvk_mainThreadChildContext(root));
    step->runStepWithImportManager(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->cancels == 1; }, 10000));
    EXPECT_EQ(host->nextSteps, 0);
}

TEST_F(ImportFileStepTest, ForcedReimportImportsEveryStoredFileAgainAndClearsTheSetting) {
    const QStringList days = {writeDay(sources.path(), 1), writeDay(sources.path(), 2)};
    EXPECT_TRUE(makeStep(std::make_shared<RecordingHost>())->backgroundImportFromFiles(days, "Main").isEmpty());
    on(root, [] {});
    const qint64 units = summedUnits();
    document->settings().setObject(true, TVKDocumentSettings::kForceReimportKey);

    auto host = std::make_shared<RecordingHost>();
    auto step = ImportStep::stepWithDocument<ForceReimportStep>(document);
    step->setSaveContextWhenDone(false);
    step->setContext(tvk_mainThreadChildContext(root));
    step->runStepWithImportManager(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->nextSteps == 1; }, 10000));
    on(root, [] {});

    EXPECT_FALSE(document->settings().objectForKey(TVKDocumentSettings::kForceReimportKey).toBool());
    EXPECT_TRUE(host->notes.contains(QStringLiteral("Importing report 2 of 2 for Main...")));
    EXPECT_EQ(count(TVKReport::tvk_entityName()), 2);
    EXPECT_EQ(summedUnits(), units);  // recognised, not counted twice
}

// Lines in a currency without a stored rate are imported without their revenue in
// US dollars; the user hears of it in the activity log: one warning per currency,
// naming the reports concerned.
TEST_F(ImportFileStepTest, CurrenciesWithoutARateGetOneWarningEachNamingTheReports) {
    // The document stored the seed of rates: take them away again.
    on(root, [&] {
        tvk_deleteAllFromContext(TVKCurrencyExchangeRate::tvk_entityName(), root);
        ASSERT_TRUE(root->save());
    });
    const QStringList paths = {writeDay(sources.path(), 1), writeDay(sources.path(), 2)};
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    // Without the exchange-rate step, which would store the seed's rates first.
    ImportStepFactory factory = ImportStepFactory::standard(windows);
    factory.downloadCurrencies = nullptr;
    manager = ImportManager::managerForDocument(document, factory);
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    QStringList warnings;
    for (const QString& entry : logEntries(document->messageLog()))
        if (entry.startsWith(kLogEntrySeverityWarning)) warnings << entry;
    ASSERT_FALSE(warnings.isEmpty()) << logEntries(document->messageLog()).join('\n').toStdString();
    QStringList titles;
    for (const QString& warning : warnings) {
        titles << warning.section(" | ", 1, 1);
        EXPECT_TRUE(warning.section(" | ", 1, 1).startsWith("No exchange rate for ")) << warning.toStdString();
        for (const QString& path : paths) EXPECT_TRUE(warning.contains(QFileInfo(path).fileName())) << warning.toStdString();
    }
    EXPECT_EQ(titles.removeDuplicates(), 0);  // one entry per currency
    EXPECT_FALSE(titles.contains("No exchange rate for USD"));
}

// A store that cannot be read fails the run with an error entry under the step's
// title; the report is not filed as bad.
TEST_F(ImportFileStepTest, AStoreFailureIsAnErrorOfTheRunNotABadReport) {
    const QStringList paths = {writeDay(sources.path(), 1)};
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(document->storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE \"TVKReport\" RENAME TO \"Damaged\"", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    // The file step alone: the exchange-rate step's own success entry is not this test's.
    ImportStepFactory factory = ImportStepFactory::standard(windows);
    factory.downloadCurrencies = nullptr;
    manager = ImportManager::managerForDocument(document, factory);
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    const QStringList entries = logEntries(document->messageLog());
    EXPECT_TRUE(storedFiles("Bad Reports").isEmpty());
    EXPECT_FALSE(entries.join('\n').contains("Some reports failed to import")) << entries.join('\n').toStdString();
    const QString stepEntry = kLogEntrySeverityError + " | Import from file(s) for Main";
    ASSERT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(stepEntry); }))
        << entries.join('\n').toStdString();
    EXPECT_FALSE(entries.join('\n').contains("Everything downloaded successfully."));
}

// The rows of a group of reports and their stored copies are kept together: when
// the root's write fails, the run fails with the store's error and no staging file
// is left; the root keeps the rows for its next save, and the copies wait in place
// for them, so the report is never lost.
TEST_F(ImportFileStepTest, AWriteOfTheRootThatFailsKeepsTheCopiesForTheRowsTheRootStillHolds) {
    QStringList paths;
    // More reports than two groups of the root's writes hold, so writes queue behind
    // writes that fail.
    for (int day = 1; day <= 2 * ImportRootWriter::kReportsPerWrite + 2; ++day) paths << writeDay(sources.path(), day);
    const auto refuseReports = [&](const char* sql) {
        // Reads of the reports work; writing one fails.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(document->storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    refuseReports("CREATE TRIGGER refuse BEFORE INSERT ON \"TVKReport\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ImportFileStep::Presenters windows;
    windows.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(paths); };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
    manager->importFromFilesWithSelectedAccount(accountId, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    EXPECT_EQ(storedFiles("Reports"), names);
    EXPECT_EQ(QDir(dataPath() + "/Reports/" + kUUID).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    EXPECT_TRUE(storedFiles("Bad Reports").isEmpty());
    const QStringList entries = logEntries(document->messageLog());
    const QString stepEntry = kLogEntrySeverityError + " | Import from file(s) for Main";
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(stepEntry); }))
        << entries.join('\n').toStdString();

    // The store takes writes again: the next save of the root (the quit save at the
    // latest) writes the rows that wait beside their copies.
    refuseReports("DROP TRIGGER refuse");
    on(root, [&] { ASSERT_TRUE(root->save()); });
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(document->storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"TVKReport\"", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), paths.size());
    sqlite3_finalize(count);
    sqlite3_close(db);
}

}  // namespace
