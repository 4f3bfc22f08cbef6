/*
 * Lets a test play a whole first launch: signInToStore() may fill the root context first, start()
 * then builds the controller and runs it, and type(), pressNext() and atStage() act as the user.
 * activeInRoot() and storeAccounts() read back what ended up in the store as plain strings that
 * are easy to compare. The keychain is shared by the whole process, so it is installed before the
 * document is created and replaced again at the end. The helpers that press Next or read the stage
 * go through the controller and need start() to have run.
 */
#pragma once
// The first-launch window over a real document (store, import manager and service
// client) against the maker's service on the loopback fake, its slides at 0 s, and a
// keychain that counts its writes and can be told to keep something else than it was
// given.

#include "desktop/app/auto_download_schedule.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include "common/download_import/import_manager.h"

#include "common/model/entity_access.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/user_defaults.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/store/managed_object_context.h"

#include "support/fake_maker_service.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace first_launch_test {

// Counts the stores; while lying, keeps a changed password (a store that never reads
// back as written).
class CountingKeychain : public platform::MemoryKeychain {
public:
    // Counts before delegating, so a write that fails is counted too. While lying, "pw two" is
    // kept as "pw two~" but the result is still that of the real write, so a caller notices only
    // by reading the password back.
    bool storePassword(const QString& service, const QString& account, const QString& password,
                       platform::Error* error = nullptr) override {
        ++stores;
        return MemoryKeychain::storePassword(service, account, lying ? password + QStringLiteral("~") : password, error);
    }
    // Atomic, so that the test can read the count and set the flag while another thread is
    // storing.
    std::atomic<int> stores{0};
    std::atomic<bool> lying{false};
};

// Keeps the event loop running while it polls, so timers and queued calls can bring the condition
// about. Gives false once ms milliseconds have passed.
inline bool waitFor(const std::function<bool()>& condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

class FirstLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keychain = std::make_shared<CountingKeychain>();
        // Must come before the document is created, so that nothing made with it picks up an
        // earlier keychain.
        platform::Keychain::setShared(keychain);
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        // Switched off before the document exists, so that automatic downloads do not mix with the
        // steps a test is watching.
        for (const char* key : {"TVKAutoDownloadReports", "TVKAutoDownloadRankings", "TVKAutoDownloadReviews"})
            defaults->setValue(QLatin1String(key), false);
        // Starts from the built-in settings and changes only the service's address, which points
        // to the fake.
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        TarvekDocument::Environment environment;
        environment.remotes = std::make_shared<const RemoteServices>(config);
        // Plain pointers to members of the fixture: both are declared before the document and so
        // are destroyed after it.
        environment.defaults = defaults.get();
        environment.application = &application;
        const QString folder = dir.filePath(QStringLiteral("Data.tarvek"));
        QDir().mkpath(folder);
        document = TarvekDocument::create(folder, environment);
        // Stops here on failure, since the next line would go through a null document.
        ASSERT_TRUE(document);
        root = document->managedObjectContext();
    }

    // Also runs when SetUp() stopped early, hence the checks on document. The controller goes
    // first because it was given the document's services.
    void TearDown() override {
        controller.reset();
        // A test may end in the middle of a sync; the import is stopped while the document is
        // still there to take the cancellation.
        if (document && document->importManager()->downloadInProgress()) document->importManager()->cancelImport();
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
        if (document) document->schedule().cancelActiveAutoDownloads();
        // Delivers what is still queued while the document and the fixture exist, not during a
        // later test.
        QApplication::processEvents();
        // A fresh keychain, so that neither the passwords nor the lying flag reach the next test.
        platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());
    }

    // The returned reference lasts until the next start() or TearDown(), both of which destroy the
    // controller. Without arguments the controller gets neither a credentials prompt nor an
    // upgrade stage.
    TVKFirstLaunchWindowController& start(ConnectAccountSync::Ask ask = {},
                                          std::shared_ptr<FirstLaunchUpgradeStage> upgrade = {}) {
        TVKFirstLaunchWindowController::Environment environment;
        environment.services = document->services();
        // Mirrors the controller's latest word on quitting into canQuit, where a test can read it.
        environment.setCanQuit = [this](bool value) { canQuit = value; };
        environment.slideDurationMs = 0;
        environment.askCredentials = std::move(ask);
        environment.upgrade = std::move(upgrade);
        controller = std::make_unique<TVKFirstLaunchWindowController>(std::move(environment));
        controller->runFirstLaunchExperience();
        return *controller;
    }

    // Types into the field as a person does (replacing what it holds).
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        // Clears the selection even for an empty text: keyClicks() would then send no key and the
        // old content would stay.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // A real click, which a disabled button ignores; nextEnabled() tells beforehand whether it can
    // have an effect.
    void pressNext() { QTest::mouseClick(controller->views().nextButton, Qt::LeftButton); }
    bool nextEnabled() const { return controller->views().nextButton->isEnabled(); }
    // Waits up to 20 s by default, twice as long as waitFor(). Only the stage at the moment of a
    // check counts, so one that is passed quickly may be missed.
    bool atStage(int stage, int ms = 20000) {
        return waitFor([&] { return controller->stage() == stage; }, ms);
    }

    // Signed in as the fake's user, with these connect accounts in the store.
    void signInToStore(const QString& email, const QString& password, const QString& credentials,
                       const QList<QVariantMap>& accounts = {}, bool finished = false) {
        // Blocks until the work is done, so capturing the arguments by reference is fine. A
        // failing ASSERT inside leaves only this lambda, and the test itself goes on.
        root->performAndWait([&] {
            auto owner = TVKTarvekAccount::sharedAccountForContext(root, credentials, QStringLiteral("dg"));
            ASSERT_TRUE(owner);
            ASSERT_TRUE(owner->storeEmail(email, password));
            owner->makeActive();
            owner->setFirstLaunchFinished(finished);
            for (const QVariantMap& entry : accounts) {
                auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
                account->setName(entry.value(QStringLiteral("name")).toString());
                account->setUuid(entry.value(QStringLiteral("uuid")).toString());
                account->setTarvekAccount(owner);
                // An entry without a user name gets an account without credentials, which is how a
                // test sets up an account that still has to be asked for them.
                if (entry.contains(QStringLiteral("username"))) {
                    ASSERT_TRUE(account->storeUsername(entry.value(QStringLiteral("username")).toString(),
                                                       entry.value(QStringLiteral("password")).toString()));
                }
            }
            platform::Error error;
            // Saved in the same block, so the accounts are in the store before start() is called.
            ASSERT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
        });
    }

    // Signed in as the fake's user with its store account "Main", credentials kept.
    void signInWithMainAccount() {
        // The e-mail, password and uuid are the fake's own constants, so the store and the service
        // agree on who is signed in and on the account "Main".
        signInToStore(MakerServiceFake::kEmail, MakerServiceFake::kPassword, "77,k",
                      {QVariantMap{{"name", "Main"},
                                   {"uuid", MakerServiceFake::kAccountUuid},
                                   {"username", "dev@example.com"},
                                   {"password", "portal pw"}}});
    }

    // The active service accounts of the root: tarvekId, e-mail and keychain password.
    QStringList activeInRoot() {
        QStringList out;
        root->performAndWait([&] {
            const auto found = tvk_findInContext<TVKTarvekAccount>(root, QStringLiteral("active == YES"), {});
            // A failed fetch counts as an empty list, so it shows up as missing accounts in the
            // comparison. The order is that of the fetch.
            for (const auto& account : found.value_or(QList<std::shared_ptr<TVKTarvekAccount>>()))
                out << account->tarvekId() + " " + account->email() + " " + account->tarvekPassword();
        });
        return out;
    }

    // The store accounts of the root: name, uuid and user name, in name order.
    QStringList storeAccounts() {
        QStringList out;
        root->performAndWait([&] {
            const auto found = tvk_findInContext<TVKConnectAccount>(root, QString(), {});
            for (const auto& account : found.value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
                out << account->name() + " " + account->uuid() + " " + account->userName();
        });
        // The fetch asks for no order. Sorting the finished strings puts them by name, then by
        // uuid where names are equal.
        out.sort();
        return out;
    }

    // Members are destroyed from the last to the first, so the order matters: the controller goes
    // before the document, the document before the defaults, the keychain and the fake service it
    // uses, and the folder is removed at the very end.
    QTemporaryDir dir;
    MakerServiceFake maker;
    std::shared_ptr<CountingKeychain> keychain;
    std::unique_ptr<platform::UserDefaults> defaults;
    ApplicationState application;
    std::shared_ptr<TarvekDocument> document;
    ManagedObjectContextPtr root;
    std::unique_ptr<TVKFirstLaunchWindowController> controller;
    bool canQuit = false;
};

}  // namespace first_launch_test
