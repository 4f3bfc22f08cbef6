// The document's object-store stack over real data folders: start-up failures, a
// fresh folder, one document per folder, the quit save, saves of the root that fail,
// account changes, the account merge and the check for new data.
#include "common/document/tvk_document.h"

#include "common/document/message_log.h"
#include "common/document/data_folder_lock.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/store/sqlite_store.h"
#include "platform/store/store_error.h"

#include "support/model_store.h"
#include "support/store_file_sql.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using platform::Error;
using platform::store::ObjectId;

// Runs the event loop while it waits, so calls queued to the main thread are delivered meanwhile.
// It returns true as soon as the condition holds and false once the time is up; a plain sleep
// would leave those calls undelivered.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) { return QTest::qWaitFor(condition, timeoutMs); }
// Several short rounds, because handling one event may queue another. There is no condition to
// wait for: it is meant for letting leftovers run before objects go out of scope.
void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}


// A store write that fails: the root's next insert of a product is refused.
const char* kRefuseProducts = "CREATE TRIGGER refuse BEFORE INSERT ON TVKProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";

// Gives each test a temporary folder, documents that report start-up errors into one shared list,
// and helpers that do their work inside a context's performAndWait. A document opens its store at
// the first managedObjectContext() call, so a test can prepare or damage the folder between making
// the document and asking for the context.
class DocumentTest : public ::testing::Test {
protected:
    // Support does not exist at first either, so opening a fresh document has to create two levels
    // of folders.
    QString folder() const { return dir.filePath(QStringLiteral("Support/Data.tarvek")); }

    std::shared_ptr<TVKDocument> makeDocument(const QString& path) {
        auto doc = std::make_shared<TVKDocument>(path);
        // Set before the store is opened, as the errors of opening are reported through it.
        // Documents of one test append to the same list.
        doc->setStartupErrorHandler([this](const Error& error) { startupErrors << error; });
        return doc;
    }
    // Runs a function on the context's queue and hands back its result. The function must return a
    // value, of a type that can be default-constructed and assigned; for work without a result the
    // tests call performAndWait directly.
    template <class F>
    static auto on(const ManagedObjectContextPtr& context, F&& f) {
        decltype(f()) result{};
        context->performAndWait([&] { result = f(); });
        return result;
    }
    static qint64 count(const ManagedObjectContextPtr& context, const QString& entity) {
        return on(context, [&] { return qint64(tvk_countInContext(entity, context).value()); });
    }
    // Inserts through a private child saved with its parent, as the import steps do.
    static ObjectId insertThroughChild(const ManagedObjectContextPtr& root, const QString& entity) {
        const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
        return on(child, [&] {
            auto object = tvk_insertIntoContext(entity, child);
            Error error;
            // Success here means that the objects reached the root. The root's own save to the
            // file follows later and may still fail, so callers that need the stored state wait
            // for the root to have no changes.
            EXPECT_TRUE(tvk_saveWithParent(child, &error)) << error.debugString().toStdString();
            // The id, unlike the object, can be used in other contexts after the child is gone.
            return object->objectId();
        });
    }

    QTemporaryDir dir;
    QList<Error> startupErrors;
};

// The constructor keeps the path and touches no files; the folder appears with the first request
// for a context.
TEST_F(DocumentTest, CreatingTheDocumentOpensNothing) {
    auto doc = makeDocument(folder());
    EXPECT_EQ(doc->url(), folder());
    EXPECT_TRUE(doc->canTerminate());  // never opened: nothing to save, nothing made
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(DocumentTest, FreshFolderIsCreatedWithAStoreOfTheCurrentModel) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    EXPECT_EQ(doc->managedObjectContext(), root);  // made once
    EXPECT_TRUE(startupErrors.isEmpty());
    EXPECT_TRUE(QFileInfo(folder()).isDir());

    insertThroughChild(root, TVKProduct::tvk_entityName());
    // The root is saved after the child's push, not within it, so the file is read only once
    // nothing is pending.
    ASSERT_TRUE(waitFor([&] { return !on(root, [&] { return root->hasChanges(); }); }));
    Error error;
    // Reads the file itself rather than asking the open context, so it shows what was really
    // written.
    const auto metadata = platform::store::readStoreMetadata(doc->storePath(), &error);
    ASSERT_TRUE(metadata) << error.debugString().toStdString();
    EXPECT_EQ(metadata->modelVersion, QStringLiteral("Tarvek 3M7"));
    EXPECT_TRUE(doc->storePath().endsWith(QStringLiteral("/Data.tarvek/Tarvek.storedata")));

    // A new main-queue child at every call, seeing what reached the root.
    const ManagedObjectContextPtr a = doc->mainQueueManagedObjectContext();
    EXPECT_NE(a, doc->mainQueueManagedObjectContext());
    EXPECT_EQ(a->parent(), root);
    // The child was made after the insert and counts the product through its parent.
    EXPECT_EQ(count(a, TVKProduct::tvk_entityName()), 1);
}

TEST_F(DocumentTest, StagingFilesLeftInTheReportFoldersAreSweptAtStart) {
    const QString uuid = QStringLiteral("6F1C2B7A-93D4-4E55-8A0B-1C2D3E4F5A6B");
    const QString reports = folder() + QStringLiteral("/Reports/") + uuid;
    const QString bad = folder() + QStringLiteral("/Bad Reports/") + uuid;
    // A folder with a staging name, so the sweep has to remove folders as well as files. The same
    // call creates the report folder around it.
    ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/.S_D_1.txt.kxtmp-a1B2c3")));
    ASSERT_TRUE(QDir().mkpath(bad));
    const auto write = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("text") == 4;
    };
    // Both forms of staging file name are put into both report folders, as each folder is swept.
    for (const QString& name : {QStringLiteral(".kxstage-Ab12Cd"), QStringLiteral(".S_D_1_20120102.txt.x7Yq2Z")}) {
        ASSERT_TRUE(write(reports + u'/' + name));
        ASSERT_TRUE(write(bad + u'/' + name));
    }
    // What is not a staging file stays, hidden or not.
    const QStringList kept{QStringLiteral(".notes"), QStringLiteral("S_D_1_20120101.txt")};
    // One hidden file without a staging name and one ordinary report: a leading dot alone must not
    // be enough for removal.
    for (const QString& name : kept) ASSERT_TRUE(write(reports + u'/' + name));

    auto doc = makeDocument(folder());
    ASSERT_TRUE(doc->managedObjectContext());
    const auto entries = [](const QString& path) {
        // Without the Hidden flag the dot files would be missing from the list, and a staging file
        // left behind would go unnoticed. Sorting by name lets the result be compared with the
        // kept list directly.
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    EXPECT_EQ(entries(reports), kept);
    EXPECT_TRUE(entries(bad).isEmpty());
}

TEST_F(DocumentTest, FileWhereTheFolderShouldBeIsError101) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Support"))));
    QFile file(folder());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A plain file now occupies the path where the document needs a folder.
    file.write("not a folder");
    file.close();

    auto doc = makeDocument(folder());
    EXPECT_FALSE(doc->managedObjectContext());
    EXPECT_FALSE(doc->managedObjectContext());  // no second attempt, no second alert
    ASSERT_EQ(startupErrors.size(), 1);
    EXPECT_EQ(startupErrors[0].domain(), TVKDocumentErrorDomain);
    EXPECT_EQ(startupErrors[0].code(), 101);
    EXPECT_TRUE(startupErrors[0].localizedDescription().contains(folder()));
    EXPECT_EQ(doc->startupError(), startupErrors[0]);
    // After a failed start the other accessors return null too, so callers have to check them.
    EXPECT_FALSE(doc->mainQueueManagedObjectContext());
    EXPECT_FALSE(doc->messageLog());
}

TEST_F(DocumentTest, StoreOfAnUnknownVersionIsAnErrorNotACrash) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        // A first document makes a valid store and is gone at the end of the block, so the file is
        // free to be altered.
        auto doc = makeDocument(folder());
        ASSERT_TRUE(doc->managedObjectContext());
    }
    // Only the version name changes; the tables stay those of the current model, so the refusal
    // rests on the name alone.
    test_support::runOnStoreFile(QDir(folder()).filePath(TVKDocument::kStoreFileName),
                                 "UPDATE _metadata SET value = 'Tarvek 9' WHERE key = 'model_version';");

    auto doc = makeDocument(folder());
    EXPECT_FALSE(doc->managedObjectContext());
    ASSERT_EQ(startupErrors.size(), 1);
    EXPECT_EQ(startupErrors[0].domain(), platform::store::kStoreErrorDomain);
    EXPECT_EQ(startupErrors[0].code(), platform::store::UnknownModelVersion);
    // Nothing was opened, so there is nothing to save and no reason to hold up quitting.
    EXPECT_TRUE(doc->canTerminate());
}

TEST_F(DocumentTest, SecondDocumentOnTheFolderIsRefusedUntilTheFirstGoes) {
    auto first = makeDocument(folder());
    ASSERT_TRUE(first->managedObjectContext());

    auto second = makeDocument(folder());
    // The first document is still alive and holds the folder's lock.
    EXPECT_FALSE(second->managedObjectContext());
    ASSERT_EQ(startupErrors.size(), 1);
    EXPECT_EQ(startupErrors[0].domain(), DataFolderLock::kErrorDomain);
    EXPECT_EQ(startupErrors[0].code(), DataFolderLock::LockedError);
    EXPECT_TRUE(startupErrors[0].localizedDescription().contains(QStringLiteral("in use")));

    // Destroying the document releases the lock. A third document is made because one whose start
    // has failed does not try again.
    first.reset();
    auto third = makeDocument(folder());
    EXPECT_TRUE(third->managedObjectContext());
}

TEST_F(DocumentTest, QuitSavesTheRoot) {
    {
        auto doc = makeDocument(folder());
        const ManagedObjectContextPtr root = doc->managedObjectContext();
        ASSERT_TRUE(root);
        EXPECT_TRUE(doc->canTerminate());  // nothing to save
        // Inserted straight into the root and left unsaved, so it is canTerminate() that has to
        // write it.
        root->performAndWait([&] { tvk_insertIntoContext(TVKProduct::tvk_entityName(), root); });
        EXPECT_TRUE(doc->canTerminate());
        EXPECT_FALSE(on(root, [&] { return root->hasChanges(); }));
    }
    auto reopened = makeDocument(folder());
    ASSERT_TRUE(reopened->managedObjectContext());
    // Counted by a new document over the same folder, which can know the product only from the
    // file.
    EXPECT_EQ(count(reopened->managedObjectContext(), TVKProduct::tvk_entityName()), 1);
}

// Another connection's short write is waited for, not answered with "database is
// locked": neither the start (which writes the first rates) nor a save fails for it.
TEST_F(DocumentTest, AShortWriteOfAnotherConnectionIsWaitedFor) {
    {
        auto first = makeDocument(folder());
        ASSERT_TRUE(first->managedObjectContext());
    }
    const QString path = QDir(folder()).filePath(TVKDocument::kStoreFileName);
    // The next start stores the first rates again: a write.
    test_support::runOnStoreFile(path, "DELETE FROM TVKCurrencyExchangeRate");
    // Holds the store's write lock for a moment, from another thread.
    auto holdWriteLock = [&](std::atomic<bool>& held) {
        // The path is copied into the thread, but the flag is shared by reference, so the thread
        // must be joined before the flag is reset or goes out of scope.
        return std::thread([&held, path] {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            // BEGIN IMMEDIATE takes the write lock at once, without needing a row to write.
            const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
            // Raised only after the lock was asked for, so the main thread begins its own write
            // within the 300 ms in which the lock is held.
            held = true;
            QThread::msleep(300);
            EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        });
    };
    std::atomic<bool> held{false};
    std::thread other = holdWriteLock(held);
    while (!held) QThread::yieldCurrentThread();
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    // Joined before the assertion: a failing ASSERT leaves the test, and destroying a thread that
    // is still joinable ends the whole program.
    other.join();
    ASSERT_TRUE(root) << (startupErrors.isEmpty() ? "" : startupErrors.first().debugString().toStdString());
    // The rates were deleted above, so finding some shows that the start did write while it had to
    // wait.
    EXPECT_GT(count(root, TVKCurrencyExchangeRate::tvk_entityName()), 0);

    // Without the reset the loop below would end at once, and the save could run before the second
    // thread has the lock.
    held = false;
    other = holdWriteLock(held);
    while (!held) QThread::yieldCurrentThread();
    Error error;
    const bool saved = on(root, [&] {
        tvk_insertIntoContext(TVKProduct::tvk_entityName(), root);
        return root->save(&error);
    });
    other.join();
    EXPECT_TRUE(saved) << error.debugString().toStdString();
    EXPECT_EQ(count(root, TVKProduct::tvk_entityName()), 1);
}

TEST_F(DocumentTest, FailedQuitSaveAsksTheAlert) {
    // The user's two answers to the alert: stay, or quit although the data could not be saved.
    for (const bool quitAnyway : {false, true}) {
        SCOPED_TRACE(quitAnyway);
        // A folder for each pass, so the trigger and the store of the first do not affect the
        // second.
        QTemporaryDir own;
        auto doc = makeDocument(own.filePath(QStringLiteral("Data.tarvek")));
        const ManagedObjectContextPtr root = doc->managedObjectContext();
        ASSERT_TRUE(root);
        QList<Error> alerts;
        doc->setTerminateErrorHandler([&](const Error& error) {
            alerts << error;
            return quitAnyway;
        });
        // The trigger needs the product table, so it is added after the document has made the
        // store.
        test_support::runOnStoreFile(doc->storePath(), kRefuseProducts);
        root->performAndWait([&] { tvk_insertIntoContext(TVKProduct::tvk_entityName(), root); });

        // With the save failed, the result is exactly what the handler returned.
        EXPECT_EQ(doc->canTerminate(), quitAnyway);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].localizedFailureReason().contains(QStringLiteral("disk is full")))
            << alerts[0].debugString().toStdString();
        // Events queued by the failure are handled here, while the document and the list its
        // handler refers to still exist.
        drain();
    }
}

TEST_F(DocumentTest, FailingRootSaveAfterSaveWithParentReachesTheMessageLog) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    const std::shared_ptr<MessageLog> log = doc->messageLog();
    ASSERT_TRUE(log);
    EXPECT_EQ(doc->messageLog(), log);  // one log per document
    test_support::runOnStoreFile(doc->storePath(), kRefuseProducts);

    // Counts error entries alone, so that entries of another severity do not disturb the
    // comparison.
    auto errorEntries = [&] {
        int n = 0;
        for (const auto& entry : log->entries()) n += entry->severity() == kLogEntrySeverityError ? 1 : 0;
        return n;
    };
    // The push into the root succeeds; it is the root's later save that the trigger refuses.
    insertThroughChild(root, TVKProduct::tvk_entityName());
    ASSERT_TRUE(waitFor([&] { return errorEntries() == 1; }));
    EXPECT_EQ(log->entries().last()->title(), QStringLiteral("Your data could not be saved"));
    EXPECT_TRUE(log->entries().last()->extendedDetails().contains(QStringLiteral("disk is full")));

    // Further failures of the same run write no more entries (the entry itself is
    // pushed into the failing root and must not make another).
    insertThroughChild(root, TVKProduct::tvk_entityName());
    // That no entry appears cannot be waited for, so the test lets a fixed time pass and then
    // counts.
    QTest::qWait(200);
    EXPECT_EQ(errorEntries(), 1);
    // The refused objects remain pending in the root instead of being dropped, which is what lets
    // a later save store them.
    EXPECT_TRUE(on(root, [&] { return root->hasChanges(); }));

    // Once the store takes writes again, the next push saves everything.
    test_support::runOnStoreFile(doc->storePath(), "DROP TRIGGER refuse;");
    // An entity other than a product: its push starts a root save, and that save also takes the
    // two products refused before.
    insertThroughChild(root, QStringLiteral("TVKVendor"));
    ASSERT_TRUE(waitFor([&] { return !on(root, [&] { return root->hasChanges(); }); }));
    EXPECT_EQ(count(root, TVKProduct::tvk_entityName()), 2);
}

TEST_F(DocumentTest, ConnectAccountsPushedIntoTheRootReachTheAccountCallback) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    struct Call {
        QList<ObjectId> deleted, inserted;
        bool onMain;
    };
    QList<Call> calls;
    // The handler records the thread as well, since the pushes come from a background child and
    // the callback is expected on the main thread.
    doc->setAccountChangeHandler([&](const QList<ObjectId>& deleted, const QList<ObjectId>& inserted) {
        calls << Call{deleted, inserted, QThread::currentThread() == QCoreApplication::instance()->thread()};
    });

    // Other entities call nothing.
    insertThroughChild(root, TVKProduct::tvk_entityName());
    // A fixed time again, to show that no call comes.
    QTest::qWait(100);
    EXPECT_TRUE(calls.isEmpty());

    const ObjectId account = insertThroughChild(root, TVKConnectAccount::tvk_entityName());
    ASSERT_TRUE(waitFor([&] { return calls.size() == 1; }));
    EXPECT_TRUE(calls[0].deleted.isEmpty());
    // The id the child returned is the one reported, so a receiver can look the account up by it.
    EXPECT_EQ(calls[0].inserted, QList<ObjectId>{account});
    EXPECT_TRUE(calls[0].onMain);

    const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
    child->performAndWait([&] {
        // The account is fetched by id in this new child, as an object belongs to the context it
        // was loaded in.
        ASSERT_TRUE(tvk_delete(child->existingObjectWithId(account)));
        EXPECT_TRUE(tvk_saveWithParent(child));
    });
    ASSERT_TRUE(waitFor([&] { return calls.size() == 2; }));
    // A deletion fills the deleted list and leaves the inserted one empty; the earlier insertion
    // is not reported again.
    EXPECT_EQ(calls[1].deleted, QList<ObjectId>{account});
    EXPECT_TRUE(calls[1].inserted.isEmpty());
}

TEST_F(DocumentTest, AccountMergeTakesBothListsWithTheirRequestIds) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    const QString uuidA = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const QString uuidB = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    const QVariantList first{QVariantMap{{"id", 7}, {"name", "A"}, {"uuid", uuidA}, {"username", "a@x"}}};
    // The request ids are keyed by the account's id as text: account 8 belongs to request 41.
    const QVariantMap answer{
        {"connect_accounts", QVariantList{QVariantMap{{"id", 8}, {"name", "B"}, {"uuid", uuidB}, {"username", "b@x"}}}},
        {"request_ids", QVariantMap{{"8", 41}}}};
    bool completed = false;
    // The merge finishes later and tells so through the callback; account A comes from the first
    // list, B from the answer.
    doc->createOrUpdateLocalAccountsFromRemoteData(first, answer, [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(count(root, TVKConnectAccount::tvk_entityName()), 2);
    // One request for two accounts, because the answer names a request id for account 8 and none
    // for 7.
    EXPECT_EQ(count(root, QStringLiteral("TVKBackgroundRequest")), 1);
    EXPECT_FALSE(on(root, [&] { return root->hasChanges(); }));  // saved

    // Without an answer only the first list is merged, with no request ids.
    completed = false;
    // The same uuid with another name, B2, updates the stored account, so there are still two
    // accounts and one request.
    doc->createOrUpdateLocalAccountsFromRemoteData(
        QVariantList{QVariantMap{{"id", 8}, {"name", "B2"}, {"uuid", uuidB}, {"username", "b@x"}}}, {},
        [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(count(root, TVKConnectAccount::tvk_entityName()), 2);
    EXPECT_EQ(count(root, QStringLiteral("TVKBackgroundRequest")), 1);
}

// An answer of thousands of accounts without a valid uuid is told in one line, and
// the accounts beside them are merged.
TEST_F(DocumentTest, AccountsWithoutAValidUuidAreToldInOneLinePerAnswer) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    QVariantList accounts;
    // Odd numbers give a text of 1000 characters and even ones the number itself, so both overlong
    // and short values are refused.
    for (int n = 0; n < 5000; ++n)
        accounts << QVariantMap{{"id", n}, {"name", "Junk"}, {"uuid", n % 2 ? QString(1000, u'x') : QString::number(n)}};
    // Last in the list, so it is merged only if the 5000 before it do not stop the work.
    accounts << QVariantMap{{"id", 9000}, {"name", "Good"}, {"uuid", "11111111-2222-3333-4444-555555555555"}};
    // Capturing has to begin before the merge, whose lines are counted below.
    testing_support::CapturedLog log;
    bool completed = false;
    doc->createOrUpdateLocalAccountsFromRemoteData({}, {{"connect_accounts", accounts}}, [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(count(root, TVKConnectAccount::tvk_entityName()), 1);
    EXPECT_EQ(log.count(QStringLiteral("uuid")), 1) << log.lines().mid(0, 5).join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("5000 entries left out")), 1) << log.lines().join('\n').left(2000).toStdString();
    // One of the long values quoted in full would fill the 1000 characters by itself, so lines
    // must not repeat them whole.
    for (const QString& line : log.lines()) EXPECT_LE(line.size(), 1000);
}

// An answer of accounts whose names are all past the bound tells the cuts in one line.
TEST_F(DocumentTest, AccountNamesCutAreToldInOneLinePerAnswer) {
    auto doc = makeDocument(folder());
    const ManagedObjectContextPtr root = doc->managedObjectContext();
    ASSERT_TRUE(root);
    QVariantList accounts;
    // Each name is padded to 5000 characters, and the number, filled up to 12 digits, ends the
    // uuid: 7 gives 000000000007. The accounts are thus valid and distinct, and their names are
    // the one thing to be cut.
    for (int n = 0; n < 50; ++n)
        accounts << QVariantMap{{"id", n},
                                {"name", QStringLiteral("Shop %1 ").arg(n).leftJustified(5000, u's')},
                                {"uuid", QStringLiteral("11111111-2222-3333-4444-%1").arg(n, 12, 10, QLatin1Char('0'))},
                                {"username", "me@example.com"}};
    testing_support::CapturedLog log;
    bool completed = false;
    doc->createOrUpdateLocalAccountsFromRemoteData({}, {{"connect_accounts", accounts}}, [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    // A name that is too long is shortened; its account is still merged.
    EXPECT_EQ(count(root, TVKConnectAccount::tvk_entityName()), 50);
    EXPECT_EQ(log.count(QStringLiteral("kept cut")), 1) << log.lines().mid(0, 3).join('\n').left(2000).toStdString();
    // The single line carries the number of names cut, so the count is not lost by writing one
    // line instead of 50.
    EXPECT_EQ(log.count(QStringLiteral("50 names longer than")), 1);
}

// Puts a callback in place of the service: it records what would be sent and answers at once. The
// two flags are read when a request arrives, so a test can change the next answer between checks.
class NewDataCheckTest : public DocumentTest {
protected:
    void SetUp() override {
        doc = makeDocument(folder());
        root = doc->managedObjectContext();
        ASSERT_TRUE(root);
        doc->setNewDataCheck([this](const TVKDocument::NewDataRequest& request, TVKDocument::NewDataResponse response) {
            requests << request;
            response(serviceSucceeds, QVariantMap{{"has_new_data", hasNewData}});
        });
    }
    // A service account with one connect account (with a payment date, no report date).
    void addAccount(bool signedIn) {
        // The connect account is tied to the service account and saved in the root, where the
        // check can find both.
        root->performAndWait([&] {
            auto service = tvk_insertIntoContext<TVKTarvekAccount>(root);
            service->setActive(true);
            service->setEmail(QStringLiteral("me@example.com"));
            // The credentials are the one difference between the two kinds of account; active flag
            // and email are set in either case.
            if (signedIn) service->setCredentials(QByteArray("token"));
            auto connect = tvk_insertIntoContext<TVKConnectAccount>(root);
            connect->setUuid(QStringLiteral("11111111-2222-3333-4444-555555555555"));
            connect->setIncrementalPaymentDownloadDate(platform::Date::fromUnixSeconds(1500000000));
            service->addConnectAccountsObject(connect);
            EXPECT_TRUE(tvk_save(root));
        });
    }
    TVKNewDataCheckResult check() {
        // Empty until the completion has run, which tells a check still under way from one that
        // has answered.
        std::optional<TVKNewDataCheckResult> result;
        doc->autoDownloadCheckForNewReportsWithCompletion([&](TVKNewDataCheckResult r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(TVKNewDataCheckResult(-1));
    }

    // Members of the derived class are destroyed before those of the base, so the document is let
    // go before its temporary folder is removed.
    std::shared_ptr<TVKDocument> doc;
    ManagedObjectContextPtr root;
    QList<TVKDocument::NewDataRequest> requests;
    bool serviceSucceeds = true;
    bool hasNewData = true;
};

TEST_F(NewDataCheckTest, WithoutASignedInAccountNothingIsSent) {
    // The first check has no account at all, the second one without credentials; both fail before
    // a request is made.
    EXPECT_EQ(check(), TVKNewDataCheckResult::Failed);
    addAccount(false);
    EXPECT_EQ(check(), TVKNewDataCheckResult::Failed);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(NewDataCheckTest, AnswersOfTheService) {
    addAccount(true);
    EXPECT_EQ(check(), TVKNewDataCheckResult::NewData);
    hasNewData = false;
    EXPECT_EQ(check(), TVKNewDataCheckResult::NoNewData);
    serviceSucceeds = false;
    // Set back to true, so that the failure can only come from the service's success flag and not
    // from a lack of data.
    hasNewData = true;
    EXPECT_EQ(check(), TVKNewDataCheckResult::Failed);

    // The failed check is among them: unlike the case without credentials, its request was sent.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].email, QStringLiteral("me@example.com"));
    const QVariantMap dates = requests[0].dateInfo.value(QStringLiteral("11111111-2222-3333-4444-555555555555")).toMap();
    // All three keys are present even where no date is known. The size has to be checked, because
    // a missing key would also read as null below.
    ASSERT_EQ(dates.size(), 3);
    EXPECT_TRUE(dates.value(QStringLiteral("report_date")).isNull());
    // The date travels as Unix seconds, the same number it was made from in addAccount().
    EXPECT_DOUBLE_EQ(dates.value(QStringLiteral("payment_date")).toDouble(), 1500000000.0);
    EXPECT_TRUE(dates.value(QStringLiteral("last_iad_download_date")).isNull());
}

}  // namespace
