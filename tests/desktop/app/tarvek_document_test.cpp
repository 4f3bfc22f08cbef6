// The document over a real store in a temporary data folder: which account a new
// window shows, the saved window list and its restore, windows re-pointed or closed
// as accounts come and go, the main window, command validation, the commands
// reaching the import manager behind the sign-in check (the maker's service on the
// loopback fake), the currency reload, and the quit.
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/export/export_controller.h"
#include "desktop/dialogs/sign_in/login_sheet.h"
#include "desktop/shell/screen_save.h"

#include "common/download_import/import_manager.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include "desktop/app/auto_download_schedule.h"

#include "fake_account_window.h"
#include "support/fake_maker_service.h"
#include "support/manual_clock.h"
#include "support/model_store.h"
#include "support/store_file_sql.h"

#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace {

using app_test::FakeWindow;
using platform::store::ObjectId;

// Compares with the thread the application object lives on, so it can be asked from any thread.
// The recording factory asks it at the moment a step is made.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A step that records its kind and ends at once (or waits for its release).
class RecordingStep : public ImportStep {
public:
    QString name;
    QStringList* journal = nullptr;
    // When set, this replaces the immediate end, so the function must see to it that done() is
    // called, at once or later. Until then the step, and the import it belongs to, stays in
    // progress.
    std::function<void(RecordingStep&)> work;

protected:
    void runStep() override {
        if (work) work(*this);
        else done();
    }
};

// The fixture for a document over a real store. SetUp only fills the environment, and open() makes
// the document from it, so a test can first set callbacks such as quit or showLogIn. Helpers that
// change the store work inside performAndWait on the root, and those that add or delete accounts
// settle afterwards, so the document has reacted by the time they return.
class TarvekDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults"));
        environment.defaults = defaults.get();
        environment.application = &application;
        environment.stepFactory = recordingFactory();
    }
    // Queued blocks run out while the document still stands, and then it goes. TearDown runs
    // before any member is destroyed, so the document ends ahead of the defaults and application
    // it points to, and ahead of the fake service that the derived fixture owns.
    void TearDown() override {
        if (document) settle();
        document.reset();
    }

    QString folder() const { return dir.filePath("Data.tarvek"); }

    // Builds a factory whose steps do no work of their own but leave a trace. A name enters `made`
    // when its step is made, not when it runs or ends, so a test that needs the end of a download
    // must wait for downloadInProgress() to turn false.
    ImportStepFactory recordingFactory() {
        ImportStepFactory factory;
        auto maker = [this](const QString& name) {
            return [this, name](const ImportStepFactory::Document& doc) -> ImportStepFactory::StepPtr {
                made << name;
                madeOnMain << onMainThread();
                auto step = ImportStep::stepWithDocument<RecordingStep>(doc);
                step->name = name;
                // The work is looked up as the step is made, so an entry in stepWork has to be
                // there before the import starts. Without an entry value() gives an empty
                // function, which runStep() takes as "end at once".
                if (const auto work = stepWork.value(name)) step->work = work;
                return step;
            };
        };
        factory.downloadCurrencies = maker("currencies");
        factory.downloadReportsAndPayments = maker("reports");
        factory.reloadProductData = maker("reload");
        // This factory function and those below take more arguments than the maker does. The
        // wrappers drop them, so one maker serves all the kinds.
        factory.calculateDailyData = [m = maker("totals")](const auto& doc, bool) { return m(doc); };
        factory.downloadIcons = [m = maker("icons")](const auto& doc, bool) { return m(doc); };
        factory.downloadRankings = [this, m = maker("rankings")](const auto& doc, const auto& ids, bool) {
            // The product ids are the one extra argument that is kept: a test compares them with
            // the products of the account in front.
            rankingGroups << ids;
            return m(doc);
        };
        factory.downloadReviews = [m = maker("reviews")](const auto& doc, const auto&, bool) { return m(doc); };
        factory.importFile = [m = maker("file import")](const auto& doc, const ObjectId&, bool) { return m(doc); };
        return factory;
    }

    // Makes the document, takes its root context and puts in the window factory before anything
    // queued can run, so windows opened by queued blocks are fakes too. It may be called again in
    // one test, after `document` and `root` are reset. The folder is the same, so the second
    // document finds the first one's store.
    std::shared_ptr<TarvekDocument> open() {
        document = TarvekDocument::create(folder(), environment);
        EXPECT_TRUE(document);
        if (!document) return nullptr;
        root = document->managedObjectContext();
        document->windows().setWindowFactory([this](const ObjectId& account) {
            auto window = std::make_unique<FakeWindow>(account);
            // The bare pointer is kept for counting. Ownership leaves with the returned
            // unique_ptr, so an entry must not be dereferenced once its window may be gone.
            windowsMade << window.get();
            return window;
        });
        settle();
        return document;
    }

    // Lets the root's queue and then the main queue catch up (twice: a block on
    // one may queue on the other).
    void settle() {
        // Each round empties the root's queue first and the main queue second, so a chain of root,
        // main, root, main needs two rounds, and the third leaves a margin. The second
        // processEvents() picks up events posted by handlers of the first.
        for (int i = 0; i < 3; ++i) {
            if (root) root->performAndWait([] {});
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }

    // Finds the one service account of the store or inserts it. It touches the root's objects, so
    // call it from inside performAndWait on the root, as the helpers here do. It doesn't save: the
    // caller's tvk_save writes a new account together with the caller's own change.
    std::shared_ptr<TVKTarvekAccount> serviceAccount() {
        auto account = TVKTarvekAccount::sharedAccountForContext(root);
        if (account) return account;
        account = tvk_insertIntoContext<TVKTarvekAccount>(root);
        account->setActive(true);
        return account;
    }
    // Adds a connect account under the service account, inserting that too if this is the first.
    // The id is read after the save, and settle() then lets the document react, so a test can
    // check the windows right after the call.
    ObjectId addAccount(const QString& name) {
        ObjectId id;
        root->performAndWait([&] {
            auto connect = tvk_insertIntoContext<TVKConnectAccount>(root);
            connect->setName(name);
            connect->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            serviceAccount()->addConnectAccountsObject(connect);
            EXPECT_TRUE(tvk_save(root));
            id = connect->objectId();
        });
        settle();
        return id;
    }
    // The save is what tells the document of the deletion. After settle() its windows have been
    // re-pointed or closed.
    void deleteAccount(const ObjectId& id) {
        root->performAndWait([&] {
            tvk_delete(root->existingObjectWithId(id));
            EXPECT_TRUE(tvk_save(root));
        });
        settle();
    }
    // Stores an e-mail and password for the account with the credentials "77,k". The default
    // password is the one the fake service accepts; a test passes another to get a stored sign-in
    // that the service refuses.
    void signIn(const QString& password = MakerServiceFake::kPassword) {
        root->performAndWait([&] {
            auto account = serviceAccount();
            account->setCredentials("77,k");
            EXPECT_TRUE(account->storeEmail(MakerServiceFake::kEmail, password));
            EXPECT_TRUE(tvk_save(root));
        });
    }
    // The messages of the notices in the root. A search that fails gives no value and reads here
    // as an empty list, so a test expecting one notice fails rather than crashes.
    QStringList notices() {
        QStringList out;
        root->performAndWait([&] {
            const auto found = tvk_findInContext<TVKUserNotification>(root, QString(), {});
            for (const auto& notice : found.value_or(QList<std::shared_ptr<TVKUserNotification>>())) out << notice->message();
        });
        return out;
    }
    // The cast holds because the factory that open() installs makes FakeWindow objects and nothing
    // else.
    FakeWindow* windowOf(int i) { return static_cast<FakeWindow*>(document->windowControllers().at(i).get()); }
    QList<ObjectId> shownAccounts() {
        QList<ObjectId> out;
        for (const auto& window : document->windowControllers()) out << window->connectAccountId();
        return out;
    }
    // The answer comes through a callback, possibly after the call has returned. The optional
    // tells "not answered yet" from an answer with a null id, which is the proper result for a
    // store without accounts.
    ObjectId accountToLoad() {
        std::optional<ObjectId> chosen;
        document->findAccountToLoad([&](const ObjectId& id) { chosen = id; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 5000));
        return chosen.value_or(ObjectId());
    }

    // Declared first and so destroyed last: the temporary folder is removed after the defaults,
    // the document and the root context that use files in it.
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    ApplicationState application;
    TarvekDocument::Environment environment;
    std::shared_ptr<TarvekDocument> document;
    ManagedObjectContextPtr root;
    QList<FakeWindow*> windowsMade;
    QStringList made;
    QList<bool> madeOnMain;
    QList<ImportStepFactory::ProductIds> rankingGroups;
    QHash<QString, std::function<void(RecordingStep&)>> stepWork;
};

// --- Windows ---

TEST_F(TarvekDocumentTest, ANewWindowShowsTheAccountWithTheFewestWindows) {
    open();
    EXPECT_TRUE(accountToLoad().isNull());  // no accounts at all

    const ObjectId a = addAccount("A");
    const ObjectId b = addAccount("B");
    struct Case {
        int windowsOfA, windowsOfB;
        ObjectId expected;
    };
    // Fewer windows win, and a tie goes to A, which was added first and is also first by name. So
    // 2 against 0 gives B and 0 against 1 gives A, while 1 against 1 and 0 against 0 both give A.
    for (const Case& c : {Case{2, 0, b}, Case{1, 1, a}, Case{0, 0, a}, Case{1, 0, b}, Case{2, 1, b}, Case{0, 1, a}}) {
        SCOPED_TRACE(testing::Message() << "A in " << c.windowsOfA << ", B in " << c.windowsOfB);
        while (!document->windowControllers().empty()) windowOf(0)->close();
        for (int i = 0; i < c.windowsOfA; ++i) document->createWindowForAccountId(a, {});
        for (int i = 0; i < c.windowsOfB; ++i) document->createWindowForAccountId(b, {});
        EXPECT_EQ(accountToLoad(), c.expected);
    }
}

TEST_F(TarvekDocumentTest, ClosedWindowsGiveTheirIdsToNewWindowsFirstInFirstOut) {
    open();
    addAccount("A");
    // createAccountWindow() has to find an account first, so its windows are there only after
    // settle(). createWindowForAccountId(), used in other tests, is told the account and opens the
    // window at once.
    for (int i = 0; i < 3; ++i) document->createAccountWindow();
    settle();
    ASSERT_EQ(document->windowControllers().size(), 3u);
    const QString first = windowOf(0)->persistentId(), second = windowOf(1)->persistentId();
    windowOf(0)->close();
    windowOf(0)->close();  // the old second one
    // The ids wait in the order their windows closed, so `first` is handed out before `second`.
    EXPECT_EQ(document->windowIds(), (QStringList{first, second}));

    document->createAccountWindow();
    settle();
    EXPECT_EQ(document->windowControllers().back()->persistentId(), first);
    // One id is left for two windows: the earlier takes `second`, the later finds the list empty
    // and gets an id of its own.
    document->createAccountWindow();
    document->createAccountWindow();
    settle();
    const auto& windows = document->windowControllers();
    EXPECT_EQ(windows[windows.size() - 2]->persistentId(), second);
    EXPECT_NE(windows.back()->persistentId(), first);
    EXPECT_NE(windows.back()->persistentId(), second);
    EXPECT_TRUE(document->windowIds().isEmpty());
}

TEST_F(TarvekDocumentTest, TheSavedWindowListRestoresTheWindowsWhoseAccountsStillExist) {
    open();
    const ObjectId a = addAccount("A");
    const ObjectId b = addAccount("B");
    const ObjectId gone = addAccount("Gone");
    deleteAccount(gone);
    // Builds an entry in the form the quit saves. The key "account" is there even for a window
    // without one, holding a null value instead of a URI string.
    auto entry = [](const ObjectId& account, const QString& id) {
        return QVariantMap{{"account", account.isNull() ? QVariant::fromValue(nullptr) : QVariant(account.uriRepresentation())},
                           {"persistentId", id}};
    };
    struct Case {
        const char* name;
        QVariant saved;
        QList<ObjectId> accounts;
        QStringList ids;  // empty text: a new id
    };
    // Entries whose account is gone or was never set are dropped, and the others keep their order
    // and ids. "One left of three" drops p1 and p3 and restores p2 on B. When nothing is left to
    // restore, one window opens on the account with the fewest windows, which is A at 0 against 0.
    const QList<Case> cases = {
        {"nothing saved", QVariant(), {a}, {""}},
        {"two accounts", QVariantList{entry(b, "p1"), entry(a, "p2")}, {b, a}, {"p1", "p2"}},
        {"a deleted account and no account", QVariantList{entry(gone, "p1"), entry({}, "p2")}, {a}, {""}},
        {"one left of three", QVariantList{entry(gone, "p1"), entry(b, "p2"), entry({}, "p3")}, {b}, {"p2"}},
        {"unreadable", QVariant(QStringLiteral("garbage")), {a}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!document->windowControllers().empty()) windowOf(0)->close();
        defaults->setValue(TarvekDocument::kOpenWindowPref, c.saved);
        document->loadAccountWindows();
        settle();
        EXPECT_EQ(shownAccounts(), c.accounts);
        ASSERT_EQ(int(document->windowControllers().size()), c.ids.size());
        // An empty text leaves the id unchecked, and the size check above has already made sure
        // that the window exists.
        for (int i = 0; i < c.ids.size(); ++i)
            if (!c.ids[i].isEmpty()) {
                EXPECT_EQ(windowOf(i)->persistentId(), c.ids[i]);
            }
    }
}

TEST_F(TarvekDocumentTest, TheQuitSavesTheOpenWindowsForTheNextLaunch) {
    open();
    const ObjectId a = addAccount("A");
    document->createWindowForAccountId(a, "first");
    document->createWindowForAccountId({}, "second");
    // With no download running and nothing that fails to save, the answer is true at once: the
    // application may end, and the list has been written by then.
    EXPECT_TRUE(document->applicationWillTerminate());

    // Read back from the file by another instance, as the next launch does.
    platform::UserDefaults next(dir.filePath("defaults"));
    const QVariantList saved = next.value(TarvekDocument::kOpenWindowPref).toList();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].toMap().value("account").toString(), a.uriRepresentation());
    EXPECT_EQ(saved[0].toMap().value("persistentId").toString(), "first");
    EXPECT_TRUE(saved[1].toMap().contains("account"));
    // The second window has no account. Its key is present but holds no string, so the next launch
    // can tell "no account" from a URI.
    EXPECT_NE(saved[1].toMap().value("account").metaType().id(), QMetaType::QString);
    EXPECT_EQ(saved[1].toMap().value("persistentId").toString(), "second");
}

TEST_F(TarvekDocumentTest, WindowsFollowAccountsThatAppearAndDisappear) {
    open();
    // A window without an account shows the first account that appears.
    document->createAccountWindow();
    settle();
    ASSERT_EQ(shownAccounts(), QList<ObjectId>{ObjectId()});
    const ObjectId a = addAccount("A");
    EXPECT_EQ(shownAccounts(), QList<ObjectId>{a});

    // The only window of a deleted account shows another one (or none).
    const ObjectId b = addAccount("B");
    EXPECT_EQ(shownAccounts(), QList<ObjectId>{a});  // it shows an account already
    // The one window showed A, and no other is open, so it moves to B instead of closing.
    deleteAccount(a);
    EXPECT_EQ(shownAccounts(), QList<ObjectId>{b});

    // With other windows open, every window of the deleted account closes.
    document->createWindowForAccountId(b, "b2");
    const ObjectId c = addAccount("C");
    document->createWindowForAccountId(c, "c1");
    // Two windows show B and one shows C. Both of B's close because C's stays open, and the count
    // of three made so far proves that no replacement was opened.
    deleteAccount(b);
    EXPECT_EQ(shownAccounts(), QList<ObjectId>{c});
    EXPECT_EQ(windowsMade.size(), 3);

    // The last window stays open although no account is left for it to show.
    deleteAccount(c);
    EXPECT_EQ(shownAccounts(), QList<ObjectId>{ObjectId()});
}

TEST_F(TarvekDocumentTest, TheMainWindowIsTheOneLastActivatedElseTheLastOpened) {
    open();
    EXPECT_EQ(document->mainWindowController(), nullptr);
    AccountWindow* first = document->createWindowForAccountId({}, "1");
    AccountWindow* second = document->createWindowForAccountId({}, "2");
    EXPECT_EQ(document->mainWindowController(), second);
    // The signal is sent by hand in place of a real activation, which would depend on the window
    // system. The window last opened is 2, so returning 1 shows that activation outranks the order
    // of opening.
    emit first->windowActivated(first);
    EXPECT_EQ(document->mainWindowController(), first);
    // Closing the activated window drops it as the main one, and the choice falls back to the last
    // opened of those that remain.
    first->close();
    EXPECT_EQ(document->mainWindowController(), second);
}

TEST_F(TarvekDocumentTest, AChangeOfServiceAccountKeepsOneWindowOrShowsTheFirstLaunch) {
    int firstLaunches = 0;
    // Set before open(), because the document reads the environment when it is made.
    environment.showFirstLaunch = [&](std::function<void()> done) {
        ++firstLaunches;
        done();  // the first launch finished: the windows come back
    };
    open();
    const ObjectId a = addAccount("A");
    const ObjectId b = addAccount("B");
    // The order matters for the count: the finished round expects 0 first launches and the
    // unfinished one then brings it to 1. The second round starts with the window left by the
    // first, so four windows close there instead of three.
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished);
        root->performAndWait([&] {
            serviceAccount()->setFirstLaunchFinished(finished);
            EXPECT_TRUE(tvk_save(root));
        });
        // B gets two windows and A one before the call. If the old windows were still counted A
        // would win anyway; with all of them closed it wins the tie at 0.
        document->createWindowForAccountId(b, {});
        document->createWindowForAccountId(b, {});
        document->createWindowForAccountId(a, {});
        document->closeAllWindowsAndShowFirstLaunchIfNecessary();
        settle();
        settle();
        EXPECT_EQ(firstLaunches, finished ? 0 : 1);
        // One window, on the account with the fewest (none counted but its own).
        EXPECT_EQ(shownAccounts(), QList<ObjectId>{a});
    }
}

// --- Commands ---

TEST_F(TarvekDocumentTest, CommandsAreDisabledWhileADownloadRuns) {
    open();
    auto* window = static_cast<FakeWindow*>(document->createWindowForAccountId({}, "1"));
    // The fake window's answer to whether its end date can be set to today. The document passes
    // that question on to the main window.
    window->endDate = true;
    struct Case {
        QString command;
        bool idle, downloading;
    };
    // The pairs give what each command answers when idle and while downloading. The two that stay
    // enabled during a download, setting the end date and opening a window, start no import and
    // don't touch the accounts.
    const QList<Case> cases = {
        {QStringLiteral("downloadAll:"), true, false},
        {QStringLiteral("downloadReports:"), true, false},
        {QStringLiteral("downloadRankings:"), true, false},
        {QStringLiteral("downloadReviews:"), true, false},
        {QStringLiteral("importDataFromFiles:"), true, false},
        {QStringLiteral("reloadReports:"), true, false},
        {QStringLiteral("updateIconsAndCategories:"), true, false},
        {QStringLiteral("setVendorIds:"), true, false},
        {QStringLiteral("setEndDateToToday:"), true, true},
        {QStringLiteral("createAccountWindow:"), true, true},
        {QStringLiteral("manageAccounts:"), true, false},
        {QStringLiteral("showAddAccountDialog:"), true, false},
        // The backup records failed copies in the list the import's steps write.
        {QStringLiteral("showExportDialog:"), true, false},
        {QStringLiteral("backupReports:"), true, false},
    };
    for (const bool downloading : {false, true}) {
        // Setting the state alone is enough for the check, so no import has to be kept running
        // through the cases.
        application.setDownloadInProgress(downloading);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.command.toStdString() << (downloading ? " downloading" : " idle"));
            EXPECT_EQ(document->validateCommand(c.command), downloading ? c.downloading : c.idle);
        }
    }
    // The download flag is still on from the last round, and the command was enabled with it
    // there. What turns it off now is the window's answer alone.
    window->endDate = false;
    EXPECT_FALSE(document->validateCommand(QStringLiteral("setEndDateToToday:")));
}

// Adds the maker's service on the loopback fake, with the remotes pointed at it before any
// document is made. Tests then choose what the sign-in check answers and count the requests that
// arrived.
class SignedInDocumentTest : public TarvekDocumentTest {
protected:
    void SetUp() override {
        TarvekDocumentTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        environment.remotes = std::make_shared<const RemoteServices>(config);
    }
    // The sign-in check's answer lists the connect accounts the service knows.
    void answerVerifyWith(const QJsonArray& accounts) {
        // A wrong password is answered with status 200 and "success":false, so the refusal has to
        // be read from the body. That differs from a service that can't be reached, which gives no
        // body at all.
        maker.http().setHandler("POST", "/api/users/verify", [accounts](const FakeHttpService::Request& request) {
            if (request.param("password") != MakerServiceFake::kPassword)
                return FakeHttpService::Answer(200, R"({"success":false,"errors":["refused"]})");
            return FakeHttpService::Answer(
                200, QJsonDocument(QJsonObject{{"success", true}, {"connect_accounts", accounts}}).toJson());
        });
    }
    // Waits until at least `count` steps have been made since `made` was last cleared. Being made
    // is not being finished, so tests also wait for downloadInProgress() before they go on to the
    // next command.
    bool waitForMade(int count) {
        return QTest::qWaitFor([&] { return made.size() >= count; }, 5000);
    }

    MakerServiceFake maker;
};

TEST_F(SignedInDocumentTest, TheDownloadCommandsReachTheImportManagerWithTheMainWindowsAccount) {
    open();
    signIn();
    const ObjectId a = addAccount("A");
    answerVerifyWith({});
    // Without an account window nothing runs, and nothing is asked of the service.
    document->downloadRankings();
    document->downloadAll();
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives a step
    // or request started by mistake the time to show up.
    QTest::qWait(100);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(maker.requestsTo("users/verify"), 0);

    // A product of account A, so the rankings command has an id to pass on. The last check
    // compares the recorded group with exactly this product.
    ObjectId product;
    root->performAndWait([&] {
        auto p = tvk_insertIntoContext<TVKProduct>(root);
        p->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(a)));
        EXPECT_TRUE(tvk_save(root));
        product = p->objectId();
    });
    document->createWindowForAccountId(a, {});
    document->downloadReports();
    // A full report download makes at least five steps. The check pins the first two, currencies
    // before reports, and leaves the order of the others open.
    ASSERT_TRUE(waitForMade(5));
    EXPECT_EQ(made.mid(0, 2), (QStringList{"currencies", "reports"}));
    EXPECT_EQ(maker.requestsTo("users/verify"), 1);
    // The next command must start from an idle state, because a running download turns the
    // download commands off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->importManager()->downloadInProgress(); }, 5000));

    made.clear();
    document->downloadRankings();
    ASSERT_TRUE(waitForMade(1));
    EXPECT_EQ(made.first(), "rankings");
    EXPECT_EQ(rankingGroups.last(), ImportStepFactory::ProductIds{product});
}

TEST_F(SignedInDocumentTest, AccountsThatNeedNewCredentialsAreAskedForOnTheMainWindowBeforeTheCommandRuns) {
    open();
    signIn();
    const ObjectId a = addAccount("A");
    // The service names accounts by uuid, so the answers below need the local one to match the
    // account in the store.
    QString uuid;
    root->performAndWait([&] { uuid = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(a))->uuid(); });
    document->createWindowForAccountId(a, {});
    maker.http().setHandler("POST", "/api/connect_accounts/update",
                            [](const FakeHttpService::Request&) { return FakeHttpService::Answer(200, R"({"success":true})"); });
    const QJsonArray local{QJsonObject{{"uuid", uuid}, {"needs_auth_refresh", true}}};
    struct Case {
        const char* name;
        QJsonArray accounts;
        const char* answer;  // the sheet's end; null: no sheet
        int updates;
    };
    // A sheet appears only when the service marks an account as needing new credentials and the
    // store has that uuid. "Cancelled" sends no update, yet its command still runs, as do the two
    // cases without a sheet.
    const QList<Case> cases = {
        {"confirmed", local, "Log In", 1},
        {"cancelled", local, "Cancel", 0},
        {"no local counterpart",
         QJsonArray{QJsonObject{{"uuid", "FFFFFFFF-0000-4000-8000-000000000000"}, {"needs_auth_refresh", true}}}, nullptr, 0},
        {"none needs it", QJsonArray{QJsonObject{{"uuid", uuid}, {"needs_auth_refresh", false}}}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        made.clear();
        // The request counts must start again from zero: "cancelled" expects 0 updates right after
        // "confirmed" has sent 1.
        maker.http().reset();
        answerVerifyWith(c.accounts);
        document->downloadAll();
        if (c.answer) {
            QDialog* sheet = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Sheets of earlier cases may still be children of the window, so the search
                    // takes one that is visible as well as rightly named.
                    for (QDialog* d : windowOf(0)->window()->findChildren<QDialog*>())
                        if (d->objectName() == "AuthenticationDialogView" && d->isVisible()) sheet = d;
                    return sheet != nullptr;
                },
                5000));
            // The command waits for the sheet.
            QTest::qWait(50);
            EXPECT_TRUE(made.isEmpty());
            // selectAll() makes the typed text replace whatever the sheet filled in beforehand.
            // The accessible name tells the password field from the other.
            for (QLineEdit* edit : sheet->findChildren<QLineEdit*>()) {
                edit->selectAll();
                QTest::keyClicks(edit, edit->accessibleName() == "Password" ? "new pw" : "me@store");
            }
            for (QPushButton* button : sheet->findChildren<QPushButton*>())
                if (button->accessibleName() == c.answer) QTest::mouseClick(button, Qt::LeftButton);
        }
        // Reached in all four cases, with or without a sheet, because the command runs whatever
        // the sheet's end was.
        ASSERT_TRUE(waitForMade(3));
        EXPECT_EQ(maker.requestsTo("connect_accounts/update"), c.updates);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document->importManager()->downloadInProgress(); }, 5000));
    }
}

TEST_F(SignedInDocumentTest, TheLogInSheetSignsInOnTheMainWindowAndTheCommandRuns) {
    // The successful answer carries the same credentials, "77,k", that the store's account holds,
    // so this sign-in counts as the same account and the command may go on.
    maker.http().setHandler("POST", "/api/users/verify", [](const FakeHttpService::Request& request) {
        if (request.param("password") != MakerServiceFake::kPassword)
            return FakeHttpService::Answer(200, R"({"success":false,"errors":["refused"]})");
        return FakeHttpService::Answer(200,
                                       R"({"success":true,"credentials":"77,k","credentials_digest":"d","connect_accounts":[]})");
    });
    // What the application gives the document.
    environment.showLogIn = [this](QWidget* window, std::function<void(bool, bool)> done) {
        login_sheet::showForCommand({}, document->managedObjectContext(), environment.remotes->service(), nullptr, window,
                                    std::move(done));
    };
    open();
    // Signed out of the account that signs in again: it has no e-mail or password.
    root->performAndWait([&] {
        // Credentials without an e-mail and password are what makes the command ask for a sign-in.
        // No request can be checked without them.
        serviceAccount()->storeCredentials("77,k", "d");
        EXPECT_TRUE(tvk_save(root));
    });
    const ObjectId a = addAccount("A");
    document->createWindowForAccountId(a, {});
    document->downloadAll();

    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The sheet is a child of the account window, so the search goes through the
            // descendants of each top-level widget and keeps the visible one with the sheet's
            // name.
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<QDialog*>())
                    if (d->isVisible() && d->objectName() == "TarvekLoginWindow") sheet = d;
            return sheet != nullptr;
        },
        5000));
    EXPECT_EQ(sheet->parentWidget(), document->mainWindowController()->window());
    // Window modality blocks the account window under the sheet and leaves other windows usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const auto fields = sheet->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    // The fields come in the order they were made, e-mail and then password, and Return in the
    // second confirms the sheet.
    QTest::keyClicks(fields[0], MakerServiceFake::kEmail);
    QTest::keyClicks(fields[1], MakerServiceFake::kPassword);
    QTest::keyClick(fields[1], Qt::Key_Return);

    ASSERT_TRUE(waitForMade(1));
    // The step made above shows that the command ran. This shows that the typed password also
    // reached the store's account, so the next command needs no sheet.
    root->performAndWait([&] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->tarvekPassword(), MakerServiceFake::kPassword);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->importManager()->downloadInProgress(); }, 5000));
}

TEST_F(SignedInDocumentTest, SignedOutTheCommandWaitsForTheSignInSheet) {
    open();
    const ObjectId a = addAccount("A");
    answerVerifyWith({});
    document->createWindowForAccountId(a, {});

    // Without a sheet the command is dropped with a notice; nothing crashes.
    testing_support::CapturedLog log;
    document->downloadAll();
    settle();
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(log.contains("the command is dropped"));
    EXPECT_EQ(notices().size(), 1);

    // The sheet signs in as the same account: the command runs.
    int sheets = 0;
    bool sameAccount = true;
    // `sameAccount` is captured by reference, so setting it to false further down changes the
    // second argument of done() without a new callback. The first argument says that the sign-in
    // succeeded.
    environment.showLogIn = [&](QWidget* window, std::function<void(bool, bool)> done) {
        ++sheets;
        EXPECT_NE(window, nullptr);
        signIn();
        done(true, sameAccount);
    };
    // Both go before the folder is opened again: `root` shares ownership of the context, and
    // keeping it would leave the old one alive next to the new document's. The id `a` stays good
    // because it names a row of the same store.
    document.reset();
    root.reset();
    open();
    document->createWindowForAccountId(a, {});
    document->downloadAll();
    ASSERT_TRUE(waitForMade(1));
    EXPECT_EQ(sheets, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->importManager()->downloadInProgress(); }, 5000));

    // Another account signed in: the windows close and the first launch is shown.
    signIn("wrong password");  // refused by the service: the sheet again
    sameAccount = false;
    made.clear();
    int firstLaunches = 0;
    // Doesn't call its argument, so the first launch stays up and no window comes back. That is
    // why the window list is still empty below.
    environment.showFirstLaunch = [&](std::function<void()>) { ++firstLaunches; };
    // The environment is read when the document is made.
    document.reset();
    root.reset();
    open();
    document->createWindowForAccountId(a, {});
    document->downloadAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstLaunches == 1; }, 5000));
    EXPECT_TRUE(document->windowControllers().empty());
    EXPECT_TRUE(made.isEmpty());
}

TEST_F(SignedInDocumentTest, TheScheduleAsksTheServiceForNewReportsThenDownloadsThem) {
    ManualClock clock;
    // The manual clock takes the place of the real one before open(), so the document's schedule
    // runs on it from the start. Time then moves only through advance(), in seconds.
    platform::Clock::Scope scope(clock);
    defaults->setValue(AutoDownloadSchedule::prefKeyForDownloadType(AutoDownloadSchedule::kReports), true);
    answerVerifyWith({});
    bool hasNewData = false;
    // `hasNewData` is captured by reference, so one handler serves both halves of the test. The
    // stored e-mail and password must arrive as basic credentials, or the answer is 401.
    maker.http().setHandler("GET", "/api/reports/check_for_new_data", [&hasNewData](const FakeHttpService::Request& request) {
        if (request.basicCredentials() != MakerServiceFake::kEmail + u':' + MakerServiceFake::kPassword)
            return FakeHttpService::Answer(401, "{}");
        return FakeHttpService::Answer(
            200, hasNewData ? R"({"success":true,"has_new_data":true})" : R"({"success":true,"has_new_data":false})");
    });
    open();
    signIn();
    addAccount("A");
    // No new data: nothing downloaded, the next attempt two hours on.
    clock.advance(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return maker.requestsTo("reports/check_for_new_data") == 1; }, 5000));
    QTest::qWait(100);
    EXPECT_TRUE(made.isEmpty());
    // Asking for new data needs no sign-in check. That check comes once the schedule decides to
    // download, which the count of 1 below shows.
    EXPECT_EQ(maker.requestsTo("users/verify"), 0);

    hasNewData = true;
    // Two hours are 7200 seconds. At 7199 the count must still be 1, and the single second after
    // that brings the next attempt, so the interval is pinned from both sides.
    clock.advance(7200 - 1);
    QTest::qWait(50);
    EXPECT_EQ(maker.requestsTo("reports/check_for_new_data"), 1);
    clock.advance(1);
    ASSERT_TRUE(waitForMade(2));
    EXPECT_EQ(made.mid(0, 2), (QStringList{"currencies", "reports"}));
    EXPECT_EQ(maker.requestsTo("users/verify"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->importManager()->downloadInProgress(); }, 5000));
    clock.advance(1);  // the start's flag clears
    // The clock and its scope are locals and end with this body, before TearDown runs. The
    // document goes here so that its schedule doesn't outlive the clock it uses.
    document.reset();
    root.reset();
}

TEST_F(SignedInDocumentTest, AnUnreachableServiceShowsTheErrorAndKeepsANotice) {
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = QUrl("http://127.0.0.1:9/api/");  // nothing listens there
    environment.remotes = std::make_shared<const RemoteServices>(config);
    QList<platform::Error> presented;
    environment.presentError = [&](const platform::Error& error) { presented << error; };
    int sheets = 0;
    environment.showLogIn = [&](QWidget*, std::function<void(bool, bool)>) { ++sheets; };
    open();
    signIn();
    const ObjectId a = addAccount("A");
    document->createWindowForAccountId(a, {});
    document->downloadAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presented.isEmpty(); }, 10000));
    settle();
    EXPECT_TRUE(made.isEmpty());
    // A service that can't be reached says nothing about the password, so no sign-in sheet is
    // asked for. The error is shown and a notice remains in the store.
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(TarvekDocumentTest, ACurrencyChangeFromAnyThreadReloadsOnTheMainThreadAndTellsTheApplicationItIsTheCurrencys) {
    open();
    // The flag is read as the reload starts.
    bool flagDuringReload = false;
    // The context object of the connection. The application state outlives this test's locals, and
    // the connection ends with the probe, so the lambda can't run on captures that are gone.
    QObject probe;
    QObject::connect(&application, &ApplicationState::downloadInProgressChanged, &probe, [&](bool downloading) {
        if (downloading) flagDuringReload = application.currencyReloadInProgress();
    });
    // Posting from a second thread and joining it leaves whatever the notification queued for the
    // main thread still waiting. The qWaitFor below runs the event loop that carries it out.
    std::thread worker(
        [] { platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.contains("totals"); }, 5000));
    // Compares with a list of the same length filled with true, so a single step made off the main
    // thread fails the check. The list isn't empty, since "totals" has been made.
    EXPECT_EQ(madeOnMain, QList<bool>(madeOnMain.size(), true));
    EXPECT_TRUE(flagDuringReload);
    EXPECT_FALSE(application.currencyReloadInProgress());
}

// --- Quit ---

TEST_F(TarvekDocumentTest, AQuitDuringADownloadEndsItAndKeepsWhatItsStepsCommitted) {
    int quits = 0;
    environment.quit = [&] { ++quits; };
    // Atomic because the test's main thread sets it while the step's queue reads it in a loop.
    std::atomic<bool> release{false};
    bool ended = false;
    std::shared_ptr<void> hold;
    // The first step ends, but its save waits behind work on its queue; the second
    // is writing the root itself when the quit comes.
    stepWork.insert("currencies", [&](RecordingStep& step) {
        // The product is inserted first and the queue is then blocked until `release`. The save
        // that follows done() has to queue behind that block, so the step has ended but its
        // product isn't in the root yet.
        tvk_insertIntoContext<TVKProduct>(step.context())->setName("committed");
        // A shared reference, so the step is still there when the main queue gets to the block
        // that ends it.
        auto self = std::static_pointer_cast<RecordingStep>(step.shared_from_this());
        step.context()->perform([&release] {
            while (!release) QThread::msleep(1);
        });
        platform::DispatchQueue::main().async([self, &ended] {
            self->done();
            ended = true;
        });
    });
    open();
    // Goes to the import manager directly. The sign-in check sits in front of the document's
    // commands, so no service is needed here.
    document->importManager()->importReportsForConnectAccount({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.contains("currencies"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));  // its save waits behind the busy queue
    // While this token is held the root's saves after changes wait, as if the import were in the
    // middle of writing. The second product below therefore stays in the root, unwritten.
    hold = document->holdRootSavesAfterChanges();
    root->performAndWait([&] { tvk_insertIntoContext<TVKProduct>(root)->setName("written by the import"); });

    // False means "not yet": the document ends the download, lets its writes finish and then calls
    // quit() itself. The second request below finds this under way and gets the same answer.
    EXPECT_FALSE(document->applicationWillTerminate());
    EXPECT_TRUE(document->endingDownloadForQuit());
    EXPECT_FALSE(document->importManager()->downloadInProgress());
    EXPECT_FALSE(document->applicationWillTerminate());  // asked again meanwhile
    release = true;
    // Only one of the two obstacles is gone: the step's save may pass, but the token is still
    // held. The pause shows that quit() waits for both.
    QTest::qWait(100);
    EXPECT_EQ(quits, 0);  // the import still writes
    hold.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 5000));

    // Both are in the file before the quit is asked for again.
    sqlite3* db = nullptr;
    // A separate connection sees what has been committed to the file, not what is waiting in the
    // root. The count of 2 is the step's "committed" and the root's "written by the import".
    ASSERT_EQ(sqlite3_open(QFile::encodeName(document->storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TVKProduct", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 2);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Everything is written, so the repeated request that quit() stands for is granted at once.
    EXPECT_TRUE(document->applicationWillTerminate());
}

TEST_F(TarvekDocumentTest, AFailedQuitSaveAsksQuitAnywayWithoutWaitingAndQuitsOrKeepsTheWindow) {
    int quits = 0;
    environment.quit = [&] { ++quits; };
    open();
    const ObjectId account = addAccount("A");
    document->createWindowForAccountId(account, {});
    // The trigger refuses inserts into this one table and leaves the others working. The macro
    // stops the test if the helper fails, because a fatal failure inside a called function returns
    // from that function alone.
    ASSERT_NO_FATAL_FAILURE(test_support::runOnStoreFile(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON TVKProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
    // Left unsaved in the root on purpose: this is the change the quit has to write, and its
    // insert runs into the trigger.
    root->performAndWait([&] { tvk_insertIntoContext<TVKProduct>(root); });
    const std::shared_ptr<Alerts> alerts = document->services().alerts;

    // "Cancel": the application and its window stay; a later quit asks again.
    alerts->answerNextWith(1);
    EXPECT_FALSE(document->applicationWillTerminate());
    EXPECT_TRUE(document->askingWhetherToQuit());
    EXPECT_EQ(alerts->recorded().size(), 1);  // the error; the question waits for its answer from the event loop
    EXPECT_FALSE(document->applicationWillTerminate());  // asked again meanwhile: one question
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->askingWhetherToQuit(); }, 5000));
    // Leaves time for a second question, which the repeated request above must not have caused.
    // The list stays at one error and one question.
    QTest::qWait(50);
    ASSERT_EQ(alerts->recorded().size(), 2);
    EXPECT_TRUE(alerts->recorded()[0].information.contains("disk is full"));
    EXPECT_EQ(alerts->recorded()[1].message, "Could not save changes while quitting. Quit anyway?");
    EXPECT_EQ(alerts->recorded()[1].buttons, QStringList({"Quit anyway", "Cancel"}));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(document->windowControllers().size(), 1u);
    EXPECT_FALSE(windowOf(0)->closed);

    // "Quit anyway": the application is asked to quit again, and then may, without a
    // second save or question.
    alerts->clearRecorded();
    alerts->answerNextWith(0);
    // The first answer is still false because the question is settled from the event loop. "Quit
    // anyway" then leads to quit(), and the request after it is granted although the trigger would
    // still refuse the save.
    EXPECT_FALSE(document->applicationWillTerminate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 5000));
    EXPECT_EQ(alerts->recorded().size(), 2);
    EXPECT_TRUE(document->applicationWillTerminate());
    EXPECT_EQ(alerts->recorded().size(), 2);
}

// The data disk fills while a download writes: a screen's change that then cannot be
// written leaves the download's work waiting in the root, so the quit names the full
// disk (not a row the store never had), and once there is room again the next quit's
// save writes everything: the download's product, its later change and the screen's.
TEST_F(TarvekDocumentTest, AQuitOnAFullDiskNamesTheDiskAndOnceThereIsRoomItsSaveLosesNothing) {
    int quits = 0;
    environment.quit = [&] { ++quits; };
    open();
    const ObjectId account = addAccount("A");
    const QString store = document->storePath();
    platform::store::setStoreFullForTesting(store, true);
    // Clears the full state on any way out, including a failed ASSERT, so the path doesn't stay
    // marked as full.
    const auto roomBack = qScopeGuard([&] { platform::store::setStoreFullForTesting(store, false); });

    // The download's context pushes a new product into the root, which cannot write it.
    const ManagedObjectContextPtr download = tvk_backgroundThreadChildContext(root);
    std::shared_ptr<TVKProduct> product;
    download->performAndWait([&] {
        product = tvk_insertIntoContext<TVKProduct>(download);
        product->setName(QString(100000, u'p'));  // more than the file's free pages hold
        product->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(download->existingObjectWithId(account)));
        // A save in the download's context hands the change to its parent, the root, and doesn't
        // write the file. It succeeds on a full disk, so the download counts the product as saved.
        ASSERT_TRUE(tvk_save(download));
    });
    settle();
    // A screen's change meets the full disk and says so.
    const ManagedObjectContextPtr screen = tvk_mainThreadChildContext(root);
    std::optional<platform::Error> refused;
    std::dynamic_pointer_cast<TVKConnectAccount>(screen->existingObjectWithId(account))->setName("Renamed");
    // Unlike the download's save this one goes on to the store, so the error comes back, and
    // through a callback. That is why the test waits for `refused`.
    screens::saveToStore(screen, [&](const platform::Error& error) { refused = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, 5000));
    EXPECT_FALSE(refused->isNull());
    // The download goes on with the product it counts saved.
    download->performAndWait([&] {
        // The same length but another letter, so the name read from the file at the end tells
        // which of the two versions was written.
        product->setName(QString(100000, u'q'));
        ASSERT_TRUE(tvk_save(download));
    });
    settle();

    // The quit: its save fails, and the alert names the disk; "Cancel" keeps the application.
    const std::shared_ptr<Alerts> alerts = document->services().alerts;
    alerts->clearRecorded();
    alerts->answerNextWith(1);
    EXPECT_FALSE(document->applicationWillTerminate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->askingWhetherToQuit(); }, 5000));
    // The first alert is the save's error and the second the question, in that order. Naming the
    // disk shows that the refused saves left the root's changes consistent.
    ASSERT_EQ(alerts->recorded().size(), 2);
    EXPECT_TRUE(alerts->recorded()[0].message.startsWith("The disk is full")) << alerts->recorded()[0].message.toStdString();
    EXPECT_EQ(alerts->recorded()[1].message, "Could not save changes while quitting. Quit anyway?");
    EXPECT_EQ(quits, 0);

    // Room again: the next quit saves all of it, without a question.
    platform::store::setStoreFullForTesting(store, false);
    alerts->clearRecorded();
    // With room again the save succeeds within the call, so the answer is true with no alert, and
    // the file can be read on the next lines.
    EXPECT_TRUE(document->applicationWillTerminate());
    EXPECT_TRUE(alerts->recorded().isEmpty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    // Runs a query on the test's own connection and collects the first column of each row as text.
    const auto names = [&](const char* sql) {
        QStringList out;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return out;
    };
    // Three letters joined to the length: "qqq" and 100000 give "qqq100000". A single row with the
    // later letter means that the product was written once, with its last change.
    EXPECT_EQ(names("SELECT substr(name, 1, 3) || length(name) FROM TVKProduct"), QStringList{"qqq100000"});
    EXPECT_EQ(names("SELECT name FROM TVKConnectAccount"), QStringList{"Renamed"});
    sqlite3_close(db);
}

}  // namespace

namespace {

TEST_F(TarvekDocumentTest, TheVendorIdsCommandShowsOneKeptDialogOnTheApplicationsSheets) {
    open();
    QList<QDialog*> shown;
    // Shows the sheet directly and counts the calls, so a repeated command can be told from a new
    // display.
    document->services().showSheet = [&](QDialog* sheet) {
        shown << sheet;
        sheet->show();
    };
    document->services().hideSheet = [](QDialog* sheet) { sheet->hide(); };
    document->setVendorIds();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->objectName(), "VendorIdsDialog");
    document->setVendorIds();  // already up: nothing more
    EXPECT_EQ(shown.size(), 1);
    // Rejecting takes the dialog down, so the next command shows it again. The equal pointers
    // below prove that it is the same dialog and not a second one.
    shown.first()->reject();
    document->setVendorIds();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(1), shown.at(0));
    shown.first()->hide();
}


// The export sheet is made once, for the account in front then; its reviews are
// those of the account in front when "Export" is pressed.
TEST_F(TarvekDocumentTest, TheExportWritesTheReviewsOfTheAccountInFrontAtTheTimeOfTheExport) {
    open();
    document->services().showSheet = [](QDialog* sheet) { sheet->show(); };
    document->services().hideSheet = [](QDialog* sheet) { sheet->hide(); };
    const ObjectId first = addAccount("First");
    const ObjectId second = addAccount("Second");
    root->performAndWait([&] {
        // Each account gets one product and one review carrying its own title, so the exported
        // text shows whose reviews were written.
        for (const auto& [account, title] :
             {std::pair{first, QStringLiteral("Of the first")}, std::pair{second, QStringLiteral("Of the second")}}) {
            auto product = tvk_insertIntoContext<TVKProduct>(root);
            product->setName(title + QStringLiteral(" app"));
            product->setAppleIdentifier(title);
            product->setConnectAccount(std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(account)));
            auto review = tvk_insertIntoContext<TVKReview>(root);
            review->setTitle(title);
            review->setProduct(product);
        }
        EXPECT_TRUE(tvk_save(root));
    });
    settle();
    document->createWindowForAccountId(first, {});
    document->showExportDialog();
    // The controller is a child object of the document, which is how the test gets hold of the
    // sheet made by the command.
    auto* dialog = document->findChild<KXExportController*>();
    ASSERT_TRUE(dialog && dialog->showing());
    ASSERT_EQ(dialog->selectableProducts().size(), 1);  // the list stays the first account's
    document->createWindowForAccountId(second, {});  // now in front

    const QString path = dir.filePath("Reviews.txt");
    ExportPanels panels;
    // Answers with the path at once instead of opening a file dialog, so the export has finished
    // when exportSelected() returns. An alert from the export would fail the test with its
    // message.
    panels.savePath = [&](QWidget*, const QString&, const ExportPanels::Answer& answer) { answer(path); };
    panels.alert = [](QWidget*, const QString& message, const QString&) { ADD_FAILURE() << message.toStdString(); };
    dialog->setPanels(panels);
    dialog->setSelectedExporterIndex(KXExportController::Reviews);
    dialog->exportSelected();
    ASSERT_TRUE(dialog->lastExportWritten());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The sheet's product list is still the first account's, so finding the second title, and not
    // the first, shows that the reviews are looked up at the time of the export.
    EXPECT_TRUE(text.contains("Of the second")) << text.toStdString();
    EXPECT_FALSE(text.contains("Of the first")) << text.toStdString();
}

}  // namespace
