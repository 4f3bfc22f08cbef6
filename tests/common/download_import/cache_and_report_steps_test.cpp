// The steps that close a run, over a real document and its import manager: the cache
// step rebuilds the totals of every connect account of the active service account,
// the backup step makes the failed backup copies again, and the failed-report step
// writes one grouped error entry only when reports failed.
#include "common/download_import/cache_steps.h"
#include "common/download_import/failed_report_step.h"
#include "common/download_import/import_manager.h"

#include "common/document/tvk_document.h"
#include "common/document/message_log.h"
#include "common/download_import/steps_reports/bad_report.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/file_writer.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/context_test_support.h"
#include "support/totals_fixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using context_test::on;
using testing_support::pacific;

// Keeps the event loop turning while it polls, so work queued to the main thread can run during
// the wait. Returns false on a timeout and reports nothing itself; callers that depend on the
// condition wrap the call in ASSERT_TRUE.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) { return QTest::qWaitFor(condition, timeoutMs); }

// Gives each test its own folder, document and manager. The helpers work on `root`, the document's
// context, and `run` drives the manager through a single step, so a test sets up its objects,
// saves them, calls `run` and reads the outcome from the context or the message log.
class ClosingStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = std::make_shared<TVKDocument>(dir.filePath(QStringLiteral("Data.tarvek")));
        root = document->managedObjectContext();
        // A fatal failure here skips the test body, but TearDown still runs; that is why TearDown
        // checks `manager` before using it.
        ASSERT_TRUE(root);
        // Only the steps a test adds run.
        manager = ImportManager::managerForDocument(document, ImportStepFactory{});
        // Collects the text of each progress notification that carries a progress object; one
        // without it yields a null pointer and is skipped. The lambda writes to the fixture
        // through `this`, so the fixture has to outlive any delivery.
        progressToken = platform::NotificationCenter::defaultCenter().addObserver(
            kKXUpdateProgressNotification, [this](const platform::Notification& n) {
                if (const auto p = n.userInfo.value(kTVKDownloadProgressKey).value<TVKDownloadProgressPtr>())
                    messages << p->message();
            });
    }
    // Lets a run that is still going come to an end, for two seconds at most, and then turns the
    // event loop for another 50 ms so that late events arrive while the members they touch still
    // exist. The result of the wait is ignored: a timeout here does not fail the test.
    void TearDown() override {
        if (manager) waitFor([&] { return !manager->downloadInProgress(); }, 2000);
        QTest::qWait(50);
    }

    // Queues one step, starts the import and blocks until the manager is idle. The assertions
    // return from this helper only, so after a failure the calling test is marked failed but
    // carries on with its next line.
    void run(const std::shared_ptr<ImportStep>& step) {
        manager->addStep(step);
        manager->startImport();
        ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
        // An idle manager alone does not prove that the step ran, so its own completion flag is
        // checked too.
        ASSERT_TRUE(step->hasCompleted());
    }

    // An account of the active service account with one product, its totals and a
    // sale on its last sale day; on the root's queue.
    std::shared_ptr<TVKConnectAccount> accountWithSale(const QString& name, qint64 paid) {
        // The first call creates the active service account and later calls find it again, so
        // accounts made one after another share one owner.
        auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        if (!owner) {
            owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
        }
        auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
        account->setName(name);
        account->setTarvekAccount(owner);
        // The same date as the daily summary below, so the account's last sale day is a day that
        // has a sale.
        account->setLastSaleDate(pacific(2024, 3, 10));
        auto product = tvk_insertIntoContext<TVKProduct>(root);
        product->setName(name + QStringLiteral(" app"));
        product->setConnectAccount(account);
        // The totals row is created without any counts. Its units read as 0 until a cache step
        // fills them, which is the starting point the tests check.
        tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(product);
        // The summary is inserted by entity name and filled by key. It covers a single day, with
        // equal start and end dates, and `paid` goes into both unit counts.
        auto day = tvk_insertIntoContext(QStringLiteral("TVKDailySummary"), root);
        day->setValueForKey(QStringLiteral("product"), platform::objectVariant(product));
        day->setValueForKey(QStringLiteral("startDate"), QVariant::fromValue(pacific(2024, 3, 10)));
        day->setValueForKey(QStringLiteral("endDate"), QVariant::fromValue(pacific(2024, 3, 10)));
        day->setValueForKey(QStringLiteral("paidUnits"), QVariant::fromValue(paid));
        day->setValueForKey(QStringLiteral("totalUnitsWithRevenue"), QVariant::fromValue(paid));
        // Nothing has been saved yet: the caller saves the context, inside the same block on the
        // root's queue.
        return account;
    }
    // The whole-history units of each product, by product name, as the root sees them.
    QMap<QString, qint64> totalUnits() {
        // The fetch and the reads of the products both happen on the root's queue; only plain
        // names and numbers leave it.
        return on(root, [&] {
            QMap<QString, qint64> out;
            for (const auto& product :
                 tvk_findInContext<TVKProduct>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKProduct>>()))
                out[product->name()] = product->totals() ? product->totals()->valueForKey("totalUnits").toLongLong() : -1;
            return out;
        });
    }

    // Declared first so that it is destroyed last: the folder is removed only after the fixture
    // has let go of the document and manager that use it.
    QTemporaryDir dir;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    std::shared_ptr<ImportManager> manager;
    // Filled by the observer set up in SetUp, in the order the notifications arrive.
    QStringList messages;
    platform::NotificationCenter::Token progressToken;
};

// Two accounts with 3 and 5 paid units belong to the active owner and a third with 7 does not.
// After one run the first two must have totals and the third must still read 0.
TEST_F(ClosingStepsTest, TheCacheStepRebuildsEveryAccountOfTheActiveServiceAccountInOneSave) {
    on(root, [&] {
        accountWithSale(QStringLiteral("First"), 3);
        accountWithSale(QStringLiteral("Second"), 5);
        // An account of no active service account is left alone.
        auto stranger = tvk_insertIntoContext<TVKTarvekAccount>(root);
        stranger->setActive(false);
        // The helper attaches the new account to the active owner, so it has to be moved to the
        // inactive one before the save.
        auto other = accountWithSale(QStringLiteral("Elsewhere"), 7);
        other->setTarvekAccount(stranger);
        // Inside the lambda a failed assertion leaves the lambda only, not the test.
        ASSERT_TRUE(root->save());
    });
    // The sales are stored but no total counts them yet, so any number above 0 later on comes from
    // the step.
    ASSERT_EQ(totalUnits(), (QMap<QString, qint64>{{"First app", 0}, {"Second app", 0}, {"Elsewhere app", 0}}));

    auto step = CalculateDailyDataStep::stepWithFullRebuild(true, document);
    EXPECT_TRUE(step->fullRebuild());
    // A step made without the flag does not ask for a full rebuild.
    EXPECT_FALSE(ImportStep::stepWithDocument<CalculateDailyDataStep>(document)->fullRebuild());
    run(step);

    const auto units = totalUnits();
    EXPECT_GT(units.value("First app"), 0);
    // Only the order is checked, not exact totals: 5 paid units must end above 3.
    EXPECT_GT(units.value("Second app"), units.value("First app"));
    EXPECT_EQ(units.value("Elsewhere app"), 0);
    EXPECT_TRUE(messages.contains(QStringLiteral("Updating caches...")));
    // Counts the rows of the whole context: two rebuilt accounts still leave a single property.
    EXPECT_EQ(on(root, [&] { return tvk_countInContext("TVKProperty", root); }), 1u);  // "hasImported"
    // No title: the run leaves no entry of its own.
    EXPECT_TRUE(manager->messageLog()->entries().isEmpty());
}

// The sale is there to be counted, so a total of 0 shows that the step did no calculation. `run`
// also requires that the step completes, so having nothing to do must not leave it hanging.
TEST_F(ClosingStepsTest, TheCacheStepEndsAtOnceWithoutAnActiveServiceAccount) {
    on(root, [&] {
        accountWithSale(QStringLiteral("First"), 3);
        // The result can be used without a null check because the helper call above has made sure
        // that an active account exists.
        TVKTarvekAccount::sharedAccountForContext(root)->setActive(false);
        ASSERT_TRUE(root->save());
    });
    run(CalculateDailyDataStep::stepWithFullRebuild(false, document));
    EXPECT_EQ(totalUnits().value("First app"), 0);
}

TEST_F(ClosingStepsTest, TheStandardMakersQueueTheClosingSteps) {
    const auto factory = ImportStepFactory::standard();
    // Fatal, because the lines below call these three makers.
    ASSERT_TRUE(factory.retryFailedBackups && factory.calculateDailyData && factory.presentBadReports);
    // The cast gives null if the maker returns another kind of step. Passing true here and reading
    // it back below shows that the maker hands the flag on.
    auto cache = std::dynamic_pointer_cast<CalculateDailyDataStep>(factory.calculateDailyData(document, true));
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->fullRebuild());
    EXPECT_TRUE(std::dynamic_pointer_cast<RetryFailedBackupsStep>(factory.retryFailedBackups(document)));
    EXPECT_TRUE(std::dynamic_pointer_cast<PresentBadReportsStep>(factory.presentBadReports(document)));
    for (const auto& step : {factory.retryFailedBackups(document), factory.presentBadReports(document)}) {
        EXPECT_EQ(step->type(), ImportStepType::Account);
        // Stricter than an empty title: the string has to be null.
        EXPECT_TRUE(step->title().isNull());
        EXPECT_FALSE(step->runsOnMainThread());
    }
}

// The retry copies what it can; a backup folder without room is told in the message
// log ("The disk is full: …"), and the copy waits for the next run.
TEST_F(ClosingStepsTest, TheBackupStepCopiesTheFailedBackupsOfTheDocumentsReportStore) {
    // Built from the document's own URL, so what the test records here is what the step finds when
    // it opens the store for the same document.
    ReportStore store(document->url());
    const QString stored = store.reportStorePath() + QStringLiteral("/6F1C2B7A-93D4-4E55-8A0B-1C2D3E4F5A6B");
    ASSERT_TRUE(QDir().mkpath(stored));
    QFile file(stored + QStringLiteral("/S_1.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one");
    // Closing flushes the buffered bytes to disk; without it the step could copy an empty file.
    file.close();
    const QString backups = dir.filePath(QStringLiteral("backups"));
    ASSERT_TRUE(QDir().mkpath(backups));
    auto& defaults = platform::UserDefaults::standard();
    defaults.setValue(ReportStore::kBackupReportsOnImportKey, true);
    defaults.setValue(ReportStore::kBackupReportsOnImportPathKey, backups);
    // The defaults and the room limit outlive this test, so they are put back even when an
    // assertion returns early. A room of -1 lifts the limit.
    auto restore = qScopeGuard([&] {
        defaults.remove(ReportStore::kBackupReportsOnImportKey);
        defaults.remove(ReportStore::kBackupReportsOnImportPathKey);
        platform::setFolderRoomForTesting(backups, -1);
    });
    struct Case {
        const char* name;
        qint64 room;  // -1: no limit
        bool copied;
        QStringList entries;  // the message log's details
    };
    // The order matters, as both cases share one folder. With room 0 the copy fails: no file, one
    // log entry that counts 1 report, and one failed backup left. With the limit lifted the file
    // appears, nothing is logged and the list is empty. The other way round, the copy would
    // already exist in the case that expects none.
    const Case cases[] = {
        {"no room",
         0,
         false,
         {QStringLiteral("The disk is full: 1 of the reports could not be copied to %1; they are copied again after the "
                         "next download.")
              .arg(backups)}},
        {"room again", -1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records the file as a failed backup of "Main". The account name becomes the folder of
        // the copy, so the file is expected at Main/S_1.txt below the backup folder.
        ASSERT_TRUE(store.saveFailedBackups(
            {QVariantMap{{ReportStore::kFailedBackupPathKey, file.fileName()}, {ReportStore::kFailedBackupAccountKey, "Main"}}}));
        platform::setFolderRoomForTesting(backups, c.room);
        // The log keeps the entry of the earlier case, so only entries from this index on belong
        // to the current one: `before` is 0 in the first case and 1 in the second.
        const qsizetype before = manager->messageLog()->entries().size();
        run(ImportStep::stepWithDocument<RetryFailedBackupsStep>(document));
        QStringList details;
        // The entry may arrive after the run has ended. A timeout is not checked here because the
        // comparison of the details below then fails anyway.
        if (!c.entries.isEmpty()) waitFor([&] { return manager->messageLog()->entries().size() > before; });
        // Gives an entry that should not be there time to show up, so that a late one is not
        // missed.
        QTest::qWait(50);
        const auto entries = manager->messageLog()->entries();
        for (qsizetype i = before; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i]->title(), kBackupsWithoutRoomTitle);
            details << entries[i]->details();
        }
        EXPECT_EQ(details, c.entries);
        QFile copy(backups + QStringLiteral("/Main/S_1.txt"));
        EXPECT_EQ(copy.exists(), c.copied);
        if (c.copied) {
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), QByteArray("one"));
        }
        // A copied file leaves the list; one that could not be copied stays in it for the next
        // run.
        EXPECT_EQ(store.failedBackups().size(), c.copied ? 0 : 1);
    }
}

// No bad reports are set on the manager. The short wait after the run matters because an entry can
// reach the log late, and checking at once could pass too early.
TEST_F(ClosingStepsTest, NoBadReportsNoEntry) {
    run(ImportStep::stepWithDocument<PresentBadReportsStep>(document));
    QTest::qWait(50);
    EXPECT_TRUE(manager->messageLog()->entries().isEmpty());
}

// The second "Daily" report of "Main" is handed over last, after the one of "Other", yet it must
// be listed right below the first. This shows that the step groups the reports instead of keeping
// their order of arrival.
TEST_F(ClosingStepsTest, BadReportsMakeOneEntryGroupedByAccountAndType) {
    // Reports refer to their account by object id, so only the ids are carried out of the block;
    // the step has to turn them back into account names.
    platform::store::ObjectId main, other;
    on(root, [&] {
        accountWithSale(QStringLiteral("Main"), 1);
        accountWithSale(QStringLiteral("Other"), 1);
        ASSERT_TRUE(root->save());
        main = tvk_findFirstInContext<TVKConnectAccount>(root, "name == %@", {"Main"})->objectId();
        other = tvk_findFirstInContext<TVKConnectAccount>(root, "name == %@", {"Other"})->objectId();
    });
    manager->setBadReports({std::make_shared<BadReport>("Daily", "d1", "S_D_1.txt", main),
                            std::make_shared<BadReport>("Weekly", "w1", "S_W_1.txt", main),
                            std::make_shared<BadReport>("Daily", "o1", "S_D_9.txt", other),
                            std::make_shared<BadReport>("Daily", "d2", "S_D_2.txt", main)});
    run(ImportStep::stepWithDocument<PresentBadReportsStep>(document));
    ASSERT_TRUE(waitFor([&] { return !manager->messageLog()->entries().isEmpty(); }));

    const auto& entries = manager->messageLog()->entries();
    // Fatal, since `first()` must not be called on an empty list.
    ASSERT_EQ(entries.size(), 1);
    const auto& entry = entries.first();
    EXPECT_EQ(entry->severity(), kLogEntrySeverityError);
    EXPECT_EQ(entry->title(), QStringLiteral("Some reports failed to import"));
    // The short text nests by tabs: the account at the margin, the type one tab in, the file name
    // two tabs in. Account and type are written once per group.
    EXPECT_EQ(entry->details(), QStringLiteral("The following reports failed to import: \n\n"
                                               "Main\n\tDaily\n\t\tS_D_1.txt\n\t\tS_D_2.txt\n\tWeekly\n\t\tS_W_1.txt\n"
                                               "Other\n\tDaily\n\t\tS_D_9.txt\n"));
    // The long text is flat: each report repeats its account, type and name on one line, followed
    // by its own text and an empty line, in the same grouped order as above.
    EXPECT_EQ(entry->extendedDetails(), QStringLiteral("Account Name: Main Report Type: Daily Report Name: S_D_1.txt\nd1\n\n"
                                                       "Account Name: Main Report Type: Daily Report Name: S_D_2.txt\nd2\n\n"
                                                       "Account Name: Main Report Type: Weekly Report Name: S_W_1.txt\nw1\n\n"
                                                       "Account Name: Other Report Type: Daily Report Name: S_D_9.txt\no1\n\n"));
}

// A bad report's text stays in its copy: the entry names the file and the reason,
// with a short excerpt of a long text, so a huge file never makes a huge entry.
TEST_F(ClosingStepsTest, ABadReportsEntryHoldsItsReasonAndOnlyAnExcerpt) {
    QString huge;
    // Lines of 37 to 41 characters, 20000 of them, make a text of just over 800,000 characters.
    for (int line = 0; line < 20000; ++line) huge += QStringLiteral("line %1 of a report that is no report\n").arg(line);
    BadReport report("Daily", huge, "S_D_1.txt");
    report.setReason("It holds no sales lines.");
    // `describe` is called directly, without a run or a manager. The report has no account id and
    // the second argument is null, so the texts must be built without looking up an account.
    const auto [details, extended] = PresentBadReportsStep::describe({std::make_shared<BadReport>(report)}, nullptr);
    EXPECT_TRUE(details.contains("S_D_1.txt"));
    EXPECT_TRUE(extended.contains("Report Name: S_D_1.txt"));
    EXPECT_TRUE(extended.contains("It holds no sales lines."));
    // The first line is present and the last is not, so the excerpt is taken from the start of the
    // text.
    EXPECT_TRUE(extended.contains("line 0 of a report"));
    EXPECT_FALSE(extended.contains("line 19999"));
    // The limit covers the heading, the reason and the excerpt together.
    EXPECT_LT(extended.size(), 2000);
}

}  // namespace
