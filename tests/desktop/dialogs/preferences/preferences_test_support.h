/*
 * Gives the preferences tests a window they can open, drive and inspect. A test puts accounts into
 * the store, sets the environment or the sheets it wants, and then calls open(), which builds the
 * controller from the services prepared in SetUp. Requests go to the local fake, while sheets are
 * answered by the recording object unless realSheets is set before opening. Helpers that read the
 * tab need an open controller, whereas storedNames() asks the root context directly, so the two
 * together tell what is shown from what is stored.
 */
#pragma once
// The preferences window over a real document and the maker's service on the
// loopback fake, with sheets that record what they were shown and answer as told.

#include "desktop/dialogs/preferences/preferences_accounts_tab.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"

#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "desktop/shell/shell_test_support.h"
#include "support/fake_maker_service.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace prefs_test {

using platform::store::ObjectId;

// Stands in for the real sheets without showing a window. The add, rename and image calls answer
// at once, inside the call, from the fields below, so those must be set beforehand. The
// credentials call just keeps the callback, and the test decides when and how to answer it.
class RecordingSheets : public PreferencesSheets {
public:
    struct Credentials {
        QString accountName, userName, password;
        CredentialsDone done;
    };
    void showCredentials(QWidget*, const QString& accountName, const QString& userName, const QString& password,
                         CredentialsDone done) override {
        // The callback is moved into the record and stays there until the test calls it, so a test
        // can look at the prefilled values first and leave the sheet unanswered as long as it
        // likes.
        credentials << Credentials{accountName, userName, password, std::move(done)};
    }
    void showAddAccount(QWidget*, std::function<void(const platform::store::ObjectId&)> done) override {
        ++addShown;
        if (done) done(accountToAdd);
    }
    void showRename(QWidget*, const std::shared_ptr<TVKConnectAccount>& account, const QString& proposedName,
                    std::function<void(bool, const QString&)> done) override {
        renamed << account;
        proposedNames << proposedName;
        if (done) done(renameSucceeds, newName);
    }
    void chooseImageFile(QWidget*, std::function<void(const std::optional<QString>&)> done) override {
        if (done) done(imageFile);
    }

    QList<Credentials> credentials;
    QStringList proposedNames;  // per rename asked, the name it opened with (empty: the account's)
    int addShown = 0;
    // Handed to the callback as it stands; no account is created here, so a test puts the id of a
    // stored account in it before adding.
    platform::store::ObjectId accountToAdd;
    QList<std::shared_ptr<TVKConnectAccount>> renamed;
    bool renameSucceeds = true;
    QString newName;
    // Left empty, it tells the caller that no file was chosen.
    std::optional<QString> imageFile;
};

class PreferencesTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Starts from the built-in configuration and replaces the service address alone. It has to
        // happen before open(), which passes services to the controller.
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        services.remotes = std::make_shared<const RemoteServices>(config);
    }
    void TearDown() override {
        // Alerts a test left open are top-level windows, which the next test's alertWithText()
        // could find by the same text. The controller is then released before the base fixture
        // takes down what it was built on.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top)) box->deleteLater();
        controller.reset();
        ShellTest::TearDown();
    }

    KXPreferencesController& open(PreferencesEnvironment environment = {}) {
        // Set after the test's own settings, so a height change takes no time and sizes can be
        // checked right after a click. Calling open() again builds the new controller before the
        // assignment destroys the old one; tests that want the old one gone first reset controller
        // themselves.
        environment.resizeMilliseconds = 0;
        controller =
            std::make_unique<KXPreferencesController>(services, std::move(environment), realSheets ? realSheets : sheets);
        controller->showWindow();
        return *controller;
    }

    // A store account of the signed-in service account, with its keychain password.
    ObjectId addStoreAccount(const QString& name, std::optional<qint64> tarvekId = std::nullopt,
                             const QString& userName = QString(), const QString& password = QString()) {
        const ObjectId id = addAccount(name, 0, true);
        inStore([&](const ManagedObjectContextPtr& context) {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(id));
            account->setTarvekId(tarvekId);
            // A password is stored together with a user name, so one passed without a user name is
            // ignored.
            if (!userName.isEmpty()) {
                EXPECT_TRUE(account->storeUsername(userName, password));
            }
            return 0;
        });
        return id;
    }

    PreferencesAccountsTab& tab() { return *controller->accountsTab(); }
    // Keeps the tab's own order, which lets tests check the sorting.
    QStringList listedNames() {
        QStringList names;
        for (const auto& account : tab().accounts()) names << account->name();
        return names;
    }
    // The first account of that name, or null when none is listed. Tests that dereference the
    // result rely on the name being there.
    std::shared_ptr<TVKConnectAccount> listed(const QString& name) {
        for (const auto& account : tab().accounts())
            if (account->name() == name) return account;
        return nullptr;
    }
    // The names of the store accounts in the store file's root context.
    QStringList storedNames() {
        QStringList names;
        root->performAndWait([&] {
            for (const auto& account :
                 tvk_findInContext<TVKConnectAccount>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
                names << account->name();
        });
        // Sorted here because the fetch asks for no order; expected lists must therefore be in
        // sorted order. A failed fetch gives an empty list.
        names.sort();
        return names;
    }
    // A message box on screen with that text, else null.
    static QMessageBox* alertWithText(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->text() == text) return box;
        return nullptr;
    }
    // Matches the button's exact text and returns null when the box has no such button, so callers
    // can assert on it before clicking.
    static QAbstractButton* button(QMessageBox* box, const QString& title) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title) return b;
        return nullptr;
    }

    MakerServiceFake maker;
    std::shared_ptr<RecordingSheets> sheets = std::make_shared<RecordingSheets>();
    // The application's own sheets in place of the recording ones, when set.
    std::shared_ptr<PreferencesSheets> realSheets;
    std::unique_ptr<KXPreferencesController> controller;
};

}  // namespace prefs_test
