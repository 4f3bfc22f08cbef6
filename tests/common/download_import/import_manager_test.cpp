// The import manager over a real document: runs of test steps in order on fresh child
// contexts, progress notifications, cancelling, the log entries of finished steps, the
// download flag, and the order in which the entry points queue their steps.
#include "common/download_import/import_manager.h"

#include "common/document/tvk_document.h"
#include "common/document/document_settings.h"
#include "common/document/message_log.h"
#include "common/model/model_registration.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/dispatch_queue.h"
#include "support/store_work.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using platform::Error;

// Keeps the event loop turning while it polls, so blocks sent to the main queue still run during
// the wait. A plain sleep on the main thread would stall every TestStep, which enters its journal
// lines through that queue. The result is false on timeout, so callers have to check it.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) { return QTest::qWaitFor(condition, timeoutMs); }
// The main thread here is the one the application object lives on.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// What the steps of a run did, in order.
struct Journal {
    // The four lists grow together, one element per step in the same block, so index i means the
    // same step in each of them.
    QStringList ran;
    QList<ManagedObjectContextPtr> contexts;
    QList<bool> onMain;
    QList<qint64> productsSeen;
};

// A step scripted through its public fields, which a test sets before the step is queued. It notes
// where and on what it ran, inserts one product, then ends, fails or hangs as the fields say.
class TestStep : public ImportStep {
public:
    TestStep() = default;
    ImportStepType type() const override { return kind; }
    QString title() const override { return stepTitle; }
    bool runsOnMainThread() const override { return mainThread; }
    void onCancel() override { cancelled = true; }

    QString name;
    QString stepTitle;
    ImportStepType kind = ImportStepType::Account;
    bool mainThread = false;
    bool fail = false;
    bool waitForCancel = false;  // never ends by itself
    // Called on the step's own thread, after the journal lines and the insert but before the step
    // ends. It can therefore report progress or call back into the manager while the step is still
    // the running one.
    std::function<void(TestStep&)> work;
    Journal* journal = nullptr;
    // Atomic because the cancel and the test's check need not come from the same thread.
    std::atomic<bool> cancelled{false};

protected:
    void runStep() override {
        const ManagedObjectContextPtr& ctx = context();
        // Counted before this step's own insert, so the number is what the context sees from
        // earlier steps: 0 for the first step of a run on an empty document, 1 for the second.
        const qint64 seen = qint64(tvk_countInContext(TVKProduct::tvk_entityName(), ctx).value());
        const bool main = onMainThread();
        // The journal has no lock: it is written on the main thread, where the tests also read it.
        // sync waits for the block, so the entry is complete before the step goes on, and this
        // needs a main thread that is processing its events.
        platform::DispatchQueue::main().sync([&] {
            journal->ran << name;
            journal->contexts << ctx;
            journal->onMain << main;
            journal->productsSeen << seen;
        });
        // Not saved here. The next step can count this product only because ending a step saves
        // its context, which is what productsSeen checks.
        tvk_insertIntoContext(TVKProduct::tvk_entityName(), ctx);
        if (work) work(*this);
        // Leaves without done(), so the step stays the running one until something cancels it or
        // the test calls done() itself.
        if (waitForCancel) return;
        // Marking the failure does not end the step; the done() below is needed on this path too,
        // or the run would wait on it.
        if (fail) markFailed(Error::make(QStringLiteral("Test"), 1, QStringLiteral("The server went away.")));
        done();
    }
};

// Gives each test its own temporary folder, document and observers. The manager is left to the
// test, which picks the step factory and may add steps before the run starts.
class ImportManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = std::make_shared<TVKDocument>(dir.filePath(QStringLiteral("Data.tarvek")));
        // A fatal failure here keeps the test body from running, so the tests can use the context
        // without checking it again.
        ASSERT_TRUE(document->managedObjectContext());
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            kKXUpdateProgressNotification, [this](const platform::Notification& n) {
                const auto progress = n.userInfo.value(kTVKDownloadProgressKey).value<TVKDownloadProgressPtr>();
                if (!progress) return;
                // Flattens a progress state into one comparable line: message "Looking" at 1 of 3
                // becomes "progress Looking 1/3". An empty message leaves two spaces, as in
                // "progress  0/0".
                notes << QStringLiteral("progress %1 %2/%3%4")
                             .arg(progress->message())
                             .arg(progress->currentProgressValue())
                             .arg(progress->maxProgressValue())
                             .arg(progress->isIndeterminate() ? QStringLiteral(" indeterminate") : QString());
            }));
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            kKXDismissProgressNotification, [this](const platform::Notification&) {
                // The flag is read at the moment of delivery, so the suffix records whether the
                // dismissal came before the flag was dropped. The null check covers a notification
                // that arrives before a test has made its manager.
                notes << QStringLiteral("dismiss") + (manager && manager->downloadInProgress() ? " while downloading" : "");
            }));
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            KXProductDataUpdatedNotification, [this](const platform::Notification&) { notes << "data updated"; }));
    }
    void TearDown() override {
        // Gives a run still going up to two seconds to end, and the wait after it lets late
        // notifications arrive while the members they write to still exist. The result is ignored:
        // a run that hangs does not fail the test here.
        if (manager) waitFor([&] { return !manager->downloadInProgress(); }, 2000);
        QTest::qWait(50);
    }

    // Replaces the fixture's manager, so a test can call it again for a fresh one. Every value
    // passed to the application's download callback is appended to flags, which shows changes as
    // well as the last state: one normal run gives true, false.
    void makeManager(ImportStepFactory factory = ImportStepFactory::standard()) {
        ImportManagerApplication application;
        application.setDownloadInProgress = [this](bool value) { flags << value; };
        manager = ImportManager::managerForDocument(document, std::move(factory), std::move(application));
    }
    // The step points at the fixture's journal. Tests empty that journal by assigning to it in
    // place, so the pointer stays good in steps made earlier.
    std::shared_ptr<TestStep> step(const QString& name, const QString& title = QString(),
                                   ImportStepType kind = ImportStepType::Account) {
        auto s = ImportStep::stepWithDocument<TestStep>(document);
        s->name = name;
        s->stepTitle = title;
        s->kind = kind;
        s->journal = &journal;
        return s;
    }
    // Joins title and details as "title: details" for the entries of one severity, in log order,
    // so a test can compare whole entries as strings.
    QStringList entries(const QString& severity) {
        QStringList out;
        for (const auto& entry : manager->messageLog()->entries())
            if (entry->severity() == severity) out << entry->title() + ": " + entry->details();
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the document and the manager that
    // work on files in it.
    QTemporaryDir dir;
    std::shared_ptr<TVKDocument> document;
    std::shared_ptr<ImportManager> manager;
    Journal journal;
    QStringList notes;
    QList<bool> flags;
    // Declared last and so destroyed first, before the lists and the manager that the observers'
    // callbacks use.
    std::vector<platform::NotificationCenter::Token> tokens;
};

TEST_F(ImportManagerTest, RunsTheQueueInOrderOnFreshChildContexts) {
    makeManager();
    auto reports = step("reports", "Reports download");
    auto reload = step("main");
    // The only one of the four that asks for the main thread; it is the single true in the onMain
    // list below.
    reload->mainThread = true;
    auto rankings = step("rankings", "Rankings download", ImportStepType::Ranking);
    rankings->fail = true;
    auto untitled = step("untitled");
    for (const auto& s : {reports, reload, rankings, untitled}) manager->addStep(s);

    manager->startImport();
    EXPECT_TRUE(manager->downloadInProgress());
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));

    EXPECT_EQ(journal.ran, (QStringList{"reports", "main", "rankings", "untitled"}));
    EXPECT_EQ(journal.onMain, (QList<bool>{false, true, false, false}));
    // Each its own new child of the root; each sees what the ones before saved.
    const ManagedObjectContextPtr root = document->managedObjectContext();
    for (int i = 0; i < journal.contexts.size(); ++i) {
        EXPECT_EQ(journal.contexts[i]->parent(), root);
        for (int j = 0; j < i; ++j) EXPECT_NE(journal.contexts[i], journal.contexts[j]);
    }
    // The last 3 includes the product of the failed rankings step: a failure does not throw away
    // what the step had put in its context.
    EXPECT_EQ(journal.productsSeen, (QList<qint64>{0, 1, 2, 3}));

    // One run of four steps switches the flag on once and off once, not once per step.
    EXPECT_EQ(flags, (QList<bool>{true, false}));
    EXPECT_TRUE(manager->importSteps().isEmpty());
    EXPECT_FALSE(manager->currentStep());

    // A success entry for the titled step that ended well only; the failed one an error entry.
    ASSERT_TRUE(waitFor([&] { return manager->messageLog()->entries().size() == 2; }));
    EXPECT_EQ(entries(kLogEntrySeveritySuccess), QStringList{"Reports download: Everything downloaded successfully."});
    EXPECT_EQ(entries(kLogEntrySeverityError), QStringList{"Rankings download: The server went away."});

    // The end: dismissal while the flag is still set, data updated once, the final progress last.
    ASSERT_TRUE(waitFor([&] { return notes.contains("data updated"); }));
    // Leaves time for notifications still on their way, so that a second "data updated" or
    // anything after the final progress would be seen by the checks below.
    QTest::qWait(50);
    // The suffix is added only while the flag is set. A dismissal sent after the flag had dropped
    // would read just "dismiss", and indexOf would give -1.
    const qsizetype dismiss = notes.indexOf("dismiss while downloading");
    ASSERT_GE(dismiss, 0);
    EXPECT_EQ(notes.count("data updated"), 1);
    EXPECT_LT(dismiss, notes.indexOf("data updated"));
    EXPECT_TRUE(notes.last().startsWith("progress")) << notes.join(" | ").toStdString();
}

TEST_F(ImportManagerTest, ProgressNotificationsFollowTheStepsReports) {
    makeManager();
    auto s = step("counting");
    s->work = [](TestStep& self) {
        // Each call below yields one notification. This one changes the message and makes the
        // progress indeterminate, with the values still at 0/0.
        self.updateProgressMessage(QStringLiteral("Looking"), true);
        // Real values end the indeterminate state: 1 of 3 now, and the increment that follows
        // makes it 2 of 3 under the same message.
        self.updateProgressCurrentValue(1, 3);
        self.incrementProgress();
        // The placeholders are filled from the current values, so at 2 of 3 the message reads "2
        // of 3".
        self.updateProgressMessage(QStringLiteral("$COUNT of $MAX_COUNT"), false);
    };
    manager->addStep(s);
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
    QTest::qWait(50);
    // The first line comes from the start of the run, before the step's work has reported
    // anything; the step has no title, hence the empty message.
    const QStringList expected{"progress  0/0", "progress Looking 0/0 indeterminate", "progress Looking 1/3",
                               "progress Looking 2/3", "progress 2 of 3 2/3"};
    QStringList progress;
    for (const QString& n : notes)
        if (n.startsWith("progress")) progress << n;
    // At least one more progress notification has to follow the step's five, from the end of the
    // run. What it says is not compared, since only the first five are.
    ASSERT_GE(progress.size(), expected.size() + 1);
    EXPECT_EQ(progress.mid(0, expected.size()), expected);
}

TEST_F(ImportManagerTest, CancelEndsTheRunAtOnce) {
    // Both ways to cancel must behave alike: a direct call and the notification a progress display
    // posts. Each pass gets a new manager, and the journal and flags are emptied so that the first
    // pass does not count in the second.
    for (const bool throughNotification : {false, true}) {
        SCOPED_TRACE(throughNotification);
        journal = {};
        flags.clear();
        makeManager();
        auto running = step("running", "Reports download");
        running->waitForCancel = true;
        auto next = step("next", "Next");
        manager->addStep(running);
        manager->addStep(next);
        manager->startImport();
        // Cancelling before the step has begun would test a different path, so this waits until
        // the step has made its journal entry.
        ASSERT_TRUE(waitFor([&] { return journal.ran.size() == 1; }));

        // No waiting follows either branch: the checks below require the step to be told, the flag
        // dropped and the progress ended by the time the call returns.
        if (throughNotification) platform::NotificationCenter::defaultCenter().post(kKXProgressCancelledNotification);
        else manager->cancelImport();
        EXPECT_TRUE(running->cancelled);
        EXPECT_TRUE(running->stepCancelled());
        EXPECT_FALSE(manager->downloadInProgress());
        EXPECT_EQ(flags, (QList<bool>{true, false}));
        EXPECT_TRUE(manager->downloadProgress()->isDownloading() == false);

        // The cancelled step's late end changes nothing; nothing else runs, nothing is logged.
        running->done();
        // Something that must not happen gives no event to wait for, so a fixed time is allowed
        // for "next" to start or an entry to appear.
        QTest::qWait(100);
        EXPECT_EQ(journal.ran, QStringList{"running"});
        EXPECT_TRUE(manager->messageLog()->entries().isEmpty());
    }
}

// A run that outlasts its time limit (a server that stalls every answer just
// short of its own limit) is cancelled, and the entry says why; a run that ends
// in time leaves no timer behind to stop the next one.
TEST_F(ImportManagerTest, ARunPastItsTimeLimitIsStoppedAndSaysSo) {
    makeManager();
    EXPECT_EQ(manager->runTimeLimit(), std::chrono::hours(3));
    // Applies to runs started after it. 400 ms is long enough for the quick run and short enough
    // to wait out in the stalled one.
    manager->setRunTimeLimit(std::chrono::milliseconds(400));
    auto quick = step("quick", "Quick");
    manager->addStep(quick);
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
    auto stalled = step("stalled", "Reports download");
    // The step never ends by itself, so only the time limit can finish this run.
    stalled->waitForCancel = true;
    auto next = step("next", "Next");
    manager->addStep(stalled);
    manager->addStep(next);
    // Timed from before the start: the limit's timer starts inside it, and a busy machine
    // can spend most of the limit there.
    QElapsedTimer timer;
    timer.start();
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }, 30000));
    // 50 ms below the limit of 400, to allow for a timer that fires slightly early. It still fails
    // if the run is stopped at once, for instance by the first run's timer.
    EXPECT_GE(timer.elapsed(), 350);
    EXPECT_TRUE(stalled->cancelled);
    // A busy machine can pass the limit before the stalled step begins; either way
    // nothing after it runs.
    EXPECT_EQ(journal.ran.value(0), "quick");
    EXPECT_FALSE(journal.ran.contains("next"));
    EXPECT_TRUE(waitFor([&] { return entries(kLogEntrySeverityError).size() == 1; }));
    // The limit of 400 ms is given in seconds, as 0.4, and the entry names the title of the step
    // the run was stopped in. There is just this one error entry, so "next" adds none.
    EXPECT_EQ(entries(kLogEntrySeverityError),
              QStringList{ImportManager::kRunTooLongTitle +
                          QStringLiteral(": The download took longer than 0.4 seconds and was stopped during "
                                         "\u201cReports download\u201d. What arrived is kept; the rest is downloaded "
                                         "next time.")});
}

// Four steps of three kinds: reports and reload are both Account, with a Ranking step between them
// and a Review step at the end. The first one hangs, so the queue holds still while kinds are
// cancelled.
TEST_F(ImportManagerTest, CancellingOneKindLeavesTheOthersRunning) {
    makeManager();
    auto reports = step("reports");
    reports->waitForCancel = true;
    auto rankings = step("rankings", QString(), ImportStepType::Ranking);
    auto reload = step("reload");
    auto reviews = step("reviews", QString(), ImportStepType::Review);
    for (const auto& s : {reports, rankings, reload, reviews}) manager->addStep(s);
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return journal.ran.size() == 1; }));

    // The running step is no longer in importSteps(). Of four steps, one is running and one is the
    // cancelled ranking, which leaves 2.
    manager->cancelRankingDownload();
    EXPECT_EQ(manager->importSteps().size(), 2);  // reload and reviews stay queued
    EXPECT_FALSE(reports->stepCancelled());
    EXPECT_TRUE(manager->downloadProgress()->rankingDownloadCancelled());

    // Cancelling the running kind moves on to what is left of other kinds.
    manager->cancelAccountDownload();
    EXPECT_TRUE(reports->cancelled);
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
    // reload is missing because it is an Account step too: cancelling that kind removes its queued
    // steps along with the running one.
    EXPECT_EQ(journal.ran, (QStringList{"reports", "reviews"}));
}

// With no steps there is no run: neither a flag change nor a notification, not even a dismissal.
TEST_F(ImportManagerTest, StartingAnEmptyQueueSetsNoFlag) {
    makeManager();
    manager->startImport();
    QTest::qWait(50);
    EXPECT_TRUE(flags.isEmpty());
    EXPECT_TRUE(notes.isEmpty());
}

// A factory whose every maker makes a named test step.
class EntryPointTest : public ImportManagerTest {
protected:
    // Each maker returns a TestStep named after itself, and those with arguments put them in the
    // name, so the list of names that ran shows both the order and what was passed. The makers
    // capture the fixture and may be called only while it lives.
    ImportStepFactory namedFactory() {
        ImportStepFactory f;
        // The document argument is ignored, as step() uses the fixture's own, which is the one the
        // manager was made for.
        auto named = [this](const QString& name, ImportStepType kind = ImportStepType::Account) {
            return [this, name, kind](const ImportStepFactory::Document&) -> ImportStepFactory::StepPtr {
                return step(name, QString(), kind);
            };
        };
        f.downloadCurrencies = named("currencies");
        f.downloadReportsAndPayments = named("reports");
        f.downloadIAds = named("iads");
        f.downloadUserNotifications = named("notices");
        f.retryFailedBackups = named("backups");
        f.calculateDailyData = [this](const ImportStepFactory::Document&, bool full) -> ImportStepFactory::StepPtr {
            return step(full ? "totals(full)" : "totals");
        };
        f.downloadIcons = [this](const ImportStepFactory::Document&, bool force) -> ImportStepFactory::StepPtr {
            return step(force ? "icons(forced)" : "icons");
        };
        f.presentBadReports = named("bad reports");
        f.reloadProductData = named("reload");
        // Only the number of ids goes into the name: two products without force give
        // "rankings(2)", with force "rankings(2,forced)".
        f.downloadRankings = [this](const ImportStepFactory::Document&, const ImportStepFactory::ProductIds& ids,
                                    bool force) -> ImportStepFactory::StepPtr {
            return step(QStringLiteral("rankings(%1%2)").arg(ids.size()).arg(force ? ",forced" : ""), QString(),
                        ImportStepType::Ranking);
        };
        f.downloadReviews = [this](const ImportStepFactory::Document&, const ImportStepFactory::ProductIds& ids,
                                   bool force) -> ImportStepFactory::StepPtr {
            return step(QStringLiteral("reviews(%1%2)").arg(ids.size()).arg(force ? ",forced" : ""), QString(),
                        ImportStepType::Review);
        };
        // The account id is dropped; the name shows only whether the list is to be shown.
        f.importFile = [this](const ImportStepFactory::Document&, const platform::store::ObjectId&,
                              bool showList) -> ImportStepFactory::StepPtr { return step(showList ? "file(list)" : "file"); };
        f.forceReimport = named("reimport");
        return f;
    }
    // Empties the journal, calls the entry point and returns the names of the steps that ran until
    // the flag dropped. The wait uses EXPECT because gtest's ASSERT macros work only in functions
    // that return nothing.
    QStringList run(const std::function<void()>& entry) {
        journal = {};
        entry();
        EXPECT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
        return journal.ran;
    }
};

TEST_F(EntryPointTest, EachEntryPointQueuesItsGroupsInOrder) {
    makeManager(namedFactory());
    // The steps that follow any import of reports, whether downloaded, read from files or imported
    // again. Kept apart so that each expectation below adds only its own steps.
    const QStringList afterImport{"backups", "totals", "icons", "bad reports", "reload"};
    const QStringList reportDownload = QStringList{"currencies", "reports", "iads", "notices"} + afterImport;

    EXPECT_EQ(run([&] { manager->importAllReports(); }), reportDownload);
    // An empty account id matches no products, so rankings and reviews are still queued, but with
    // 0 ids. The second reload belongs to the rankings and reviews group.
    EXPECT_EQ(run([&] { manager->importAllFromWebForConnectAccount({}); }),
              (reportDownload + QStringList{"rankings(0)", "reload", "reviews(0)"}));
    EXPECT_EQ(run([&] { manager->downloadRankingsAndReviews(); }), (QStringList{"rankings(0)", "reload", "reviews(0)"}));
    EXPECT_EQ(run([&] { manager->importFromFilesWithSelectedAccount({}, true); }),
              (QStringList{"currencies", "file(list)"} + afterImport));
    // Asking for the icons directly forces them, unlike the "icons" step that follows an import;
    // reloadReports below likewise asks for full totals.
    EXPECT_EQ(run([&] { manager->updateProductIcons(); }), (QStringList{"icons(forced)", "reload"}));
    EXPECT_EQ(run([&] { manager->reloadReports(); }), (QStringList{"totals(full)", "reload"}));
    // Without a connect account the re-import itself is left out.
    EXPECT_EQ(run([&] { manager->forceReimport(); }), afterImport);
}

TEST_F(EntryPointTest, AccountEntryPointsUseTheAccountsProductsAndReimportNeedsAnAccount) {
    makeManager(namedFactory());
    const ManagedObjectContextPtr root = document->managedObjectContext();
    platform::store::ObjectId account;
    // An ASSERT in this block leaves only the block, not the test. The id would then stay empty
    // and the counts below would fail as well.
    root->performAndWait([&] {
        auto a = tvk_insertIntoContext<TVKConnectAccount>(root);
        // Two products belong to the account, so the names below carry 2; the third one must not
        // be counted.
        for (int i = 0; i < 2; ++i) tvk_insertIntoContext<TVKProduct>(root)->setConnectAccount(a);
        tvk_insertIntoContext<TVKProduct>(root);  // another account's
        ASSERT_TRUE(tvk_save(root));
        account = a->objectId();
    });
    EXPECT_EQ(run([&] { manager->downloadRankingsAndReviewsForConnectAccount(account); }),
              (QStringList{"rankings(2)", "reload", "reviews(2)"}));
    // Now that a connect account exists, the re-import is queued, with the currencies before it.
    // Only the first three are compared; "backups" marks where the usual steps after an import
    // begin.
    EXPECT_EQ(run([&] { manager->forceReimport(); }).mid(0, 3), (QStringList{"currencies", "reimport", "backups"}));
}

// A download starts on the main thread: the products it asks rankings and reviews for
// are read as ids in a few trips to the store, not as a product object per item of a
// large catalogue (each asking for its own in-app purchases), and are those a group of
// the account's products holds: hidden ones and their purchases left out, the
// purchases of shown ones in, from whichever account.
TEST_F(EntryPointTest, ALargeAccountsProductsAreReadAsIdsInAFewTripsToTheStore) {
    makeManager(namedFactory());
    const ManagedObjectContextPtr root = document->managedObjectContext();
    platform::store::ObjectId account;
    QHash<QString, platform::store::ObjectId> named;
    root->performAndWait([&] {
        auto a = tvk_insertIntoContext<TVKConnectAccount>(root);
        auto other = tvk_insertIntoContext<TVKConnectAccount>(root);
        const auto make = [&](const QString& name, const std::shared_ptr<TVKConnectAccount>& owner, bool hidden = false,
                              const std::shared_ptr<TVKProduct>& parent = nullptr) {
            auto p = tvk_insertIntoContext<TVKProduct>(root);
            p->setName(name);
            p->setConnectAccount(owner);
            if (hidden) p->setHiddenApp(true);
            if (parent) p->setParent(parent);
            return p;
        };
        std::shared_ptr<TVKProduct> shown;
        // After the loop shown holds the last app, "App 1099", which becomes the parent of the
        // purchases made below.
        for (int i = 0; i < 1100; ++i) shown = make(QString("App %1").arg(i), a);
        auto hiddenApp = make("hidden app", a, true);
        make("purchase here", a, false, shown);
        make("purchase elsewhere", other, false, shown);
        make("hidden purchase", other, true, shown);
        make("purchase of the hidden app elsewhere", other, false, hiddenApp);
        make("purchase of the hidden app here", a, false, hiddenApp);
        make("another account's app", other);
        ASSERT_TRUE(tvk_save(root));
        account = a->objectId();
        // Reads the products back once to map names to ids, so that the checks at the end can say
        // which product was wrongly kept or left out.
        const auto all = tvk_findAllInContext(TVKProduct::tvk_entityName(), root);
        ASSERT_TRUE(all);
        for (const auto& p : *all) named.insert(p->valueForKey("name").toString(), p->objectId());
    });
    ImportManager::ProductIds grouped;
    root->performAndWait([&] {
        // The reference answer, built the slow way: load the account's products as objects and let
        // ProductGroup choose. productIdsOfAccount has to give the same ids without loading them.
        const auto products =
            tvk_findInContext<TVKProduct>(root, QStringLiteral("connectAccount == %@"), {QVariant::fromValue(account)});
        grouped = ProductGroup(*products).objectIDs();
    });
    // The 1100 apps plus "purchase here", "purchase elsewhere" and "purchase of the hidden app
    // here". The last counts because it is the account's own and not hidden itself; its namesake
    // elsewhere could be reached only through the hidden app.
    ASSERT_EQ(grouped.size(), 1100 + 3);

    // Opens the same store file under a second root whose statements can be counted, apart from
    // the context that already holds all these products.
    testing_support::StoreWork work;
    Error error;
    const auto traced =
        work.openRoot(dir.filePath(QStringLiteral("Data.tarvek/Tarvek.storedata")), tvk_currentManagedObjectModel(&error));
    ASSERT_TRUE(traced);
    const auto child = tvk_backgroundThreadChildContext(traced);
    ImportManager::ProductIds ids;
    // Taken after the store is open, so the statements needed for opening do not count.
    const qint64 before = work.statements();
    child->performAndWait([&] { ids = ImportManager::productIdsOfAccount(child, account); });
    // A fixed bound, whatever the number of products: one statement per product would make more
    // than a thousand here.
    EXPECT_LE(work.statements() - before, 4);
    EXPECT_EQ(ids, grouped);
    for (const char* in : {"purchase here", "purchase elsewhere", "purchase of the hidden app here"})
        EXPECT_TRUE(ids.contains(named.value(in))) << in;
    for (const char* out : {"hidden app", "hidden purchase", "purchase of the hidden app elsewhere", "another account's app"})
        EXPECT_FALSE(ids.contains(named.value(out))) << out;
    // Skips the nine steps of the report download, four downloads and five steps after them, to
    // compare just the ranking and review part with its 1103 ids.
    EXPECT_EQ(run([&] { manager->importAllFromWebForConnectAccount(account); }).mid(9),
              (QStringList{"rankings(1103)", "reload", "reviews(1103)"}));
}

TEST_F(EntryPointTest, StepsThisBuildLacksAreLeftOut) {
    makeManager();  // the standard factory, signed in to no service
    EXPECT_EQ(journal.ran, QStringList{});
    notes.clear();
    manager->importAllReports();
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
    // Time for a second announcement to arrive, if there were one, before they are counted.
    QTest::qWait(50);
    // The reload step ran and announced the change; the run did not announce it again.
    EXPECT_EQ(notes.count("data updated"), 1);
}

}  // namespace

namespace {

// An entry point called while a run is going queues its steps behind the run:
// two steps never run at once.
TEST_F(EntryPointTest, AnEntryPointCalledDuringARunIsQueuedBehindIt) {
    // The makers changed below capture this test's locals by reference, so they may be called only
    // while this body runs. run() waits for the run to end before those locals go.
    auto factory = namedFactory();
    // Counts the steps that are inside their work at this moment; mostAtOnce keeps the highest
    // value seen. Two overlapping steps would push it to 2.
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    bool calledDuringTheRun = false;
    factory.calculateDailyData = [&](const ImportStepFactory::Document&, bool full) -> ImportStepFactory::StepPtr {
        auto s = step(full ? "totals(full)" : "totals");
        s->work = [&](TestStep&) {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            // Only the first totals step calls the entry point, so the queue grows once.
            if (!calledDuringTheRun) {
                calledDuringTheRun = true;
                // Called on the main thread, and sync returns only after the call has, so the new
                // steps are queued while this one is still running.
                platform::DispatchQueue::main().sync([&] { manager->updateProductIcons(); });
            }
            QThread::msleep(50);  // long enough for a step started beside it to overlap
            --running;
        };
        return s;
    };
    factory.downloadIcons = [&](const ImportStepFactory::Document&, bool force) -> ImportStepFactory::StepPtr {
        auto s = step(force ? "icons(forced)" : "icons");
        s->work = [&](TestStep&) {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            --running;
        };
        return s;
    };
    makeManager(std::move(factory));
    // The first two names come from reloadReports, the last two from the call made during the
    // first step. They are appended after the reload that was already waiting, not put in front of
    // it.
    EXPECT_EQ(run([&] { manager->reloadReports(); }), (QStringList{"totals(full)", "reload", "icons(forced)", "reload"}));
    EXPECT_EQ(mostAtOnce.load(), 1);
    // The run ended once, after the queued steps.
    EXPECT_EQ(flags, (QList<bool>{true, false}));
}

// With the standard factory a pending forced re-import is judged by the report
// store of the document's data folder.
TEST_F(ImportManagerTest, NeedsReimportAsksTheDocumentsReportStore) {
    const QString uuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000FEED");
    const ManagedObjectContextPtr root = document->managedObjectContext();
    root->performAndWait([&] {
        // An active owner with one connect account, whose uuid is the name of the account's folder
        // under Reports.
        auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
        owner->setActive(true);
        auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
        account->setUuid(uuid);
        account->setTarvekAccount(owner);
        ASSERT_TRUE(tvk_save(root));
    });
    makeManager();
    TVKDocumentSettings& settings = document->settings();
    settings.setObject(true, TVKDocumentSettings::kForceReimportKey);
    EXPECT_FALSE(manager->needsReimport());  // nothing stored yet

    const QString folder = dir.filePath(QStringLiteral("Data.tarvek/Reports/") + uuid);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stored(folder + QStringLiteral("/S_D_80012345_20120115.txt"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write("Provider\n");
    // Closed first, so that the file is complete on disk when the manager looks for it.
    stored.close();
    // The setting was not touched since the check above, which shows that asking leaves it alone.
    // Only the stored file has changed the answer.
    EXPECT_TRUE(manager->needsReimport());
    // The file is still there, so a stored report by itself is not enough: the setting has to be
    // on as well.
    settings.setObject(false, TVKDocumentSettings::kForceReimportKey);
    EXPECT_FALSE(manager->needsReimport());

    // With nothing stored the setting is cleared.
    settings.setObject(true, TVKDocumentSettings::kForceReimportKey);
    ASSERT_TRUE(QFile::remove(stored.fileName()));
    // Unlike needsReimport, this call acts on the answer: it returns false because there is
    // nothing to import again, and it turns the setting off.
    EXPECT_FALSE(manager->reimportIfNecessary());
    EXPECT_FALSE(settings.boolForKey(TVKDocumentSettings::kForceReimportKey));
}

// The document closes while its run has a step queued (an application that ended):
// the run stops there and tells nobody, since what it would tell went with the
// document (its windows, the application's attention).
TEST_F(ImportManagerTest, ARunWhoseDocumentClosedStopsAtItsNextStepAndTellsNobody) {
    int attention = 0;
    // Built by hand, since makeManager fills in only the download flag and this test has to count
    // the requests for attention.
    ImportManagerApplication application;
    application.requestUserAttention = [&] { ++attention; };
    manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(), std::move(application));
    auto first = step("first");
    // Drops the fixture's pointer to the document in the middle of the first step. sync holds the
    // step until that is done, so the document is gone before the step ends and the manager turns
    // to the second.
    first->work = [this](TestStep&) { platform::DispatchQueue::main().sync([&] { document.reset(); }); };
    manager->addStep(first);
    manager->addStep(step("second"));
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return journal.ran.size() == 1 && !document; }));
    // Half a second in which a run that wrongly went on would start "second" or ask for attention.
    QTest::qWait(500);
    EXPECT_EQ(journal.ran, QStringList{"first"});
    EXPECT_EQ(attention, 0);
    EXPECT_TRUE(manager->importSteps().isEmpty());
    EXPECT_FALSE(manager->downloadInProgress());
    // The ended run no longer listens: another window's cancel reaches nothing of it.
    platform::NotificationCenter::defaultCenter().post(kKXProgressCancelledNotification);
    // Delivers whatever the post may have queued before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(attention, 0);
    // Nor does its step keep the manager alive.
    const std::weak_ptr<ImportManager> weak = manager;
    // The test lets go of its own two references, the step's and the manager's. If the weak
    // pointer still held after that, something else, such as a step or an observer, would be
    // keeping the manager alive.
    first.reset();
    manager.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
