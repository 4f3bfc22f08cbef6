// The Accounts tab of the preferences against the maker's service on the loopback
// fake: the list and its buttons, removing (refused, accepted, answered after the
// selection moved), changing the credentials (prefilled sheet, background request,
// failure), renaming, the icon, and the notification on close.

#include "preferences_test_support.h"

#include "common/model/entities/tvk_background_request_base.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/notification_center.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace prefs_test;

// Both routes are scripted through answer() and counted by requestCount(), which is how a test
// shows that a request was sent or held back.
const QString kRemovePath = QStringLiteral("/api/connect_accounts/delete");
const QString kUpdatePath = QStringLiteral("/api/connect_accounts/update");

// The visible widget of that type and accessible name in any top-level window.
template <class W>
W* onScreen(const QString& name) {
    // Searches the descendants of each top-level window, so a sheet that is a window of its own is
    // found as well. The name must match exactly, hidden widgets are passed over and the first
    // match wins. Null means nothing on screen has that name yet, which lets callers poll it with
    // waitFor.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (W* widget : top->findChildren<W*>())
            if (widget->isVisible() && widget->accessibleName() == name) return widget;
    return nullptr;
}

// Selecting the old text first makes the typed text replace it; without that the keys would be
// added to a prefilled field. Key clicks also raise the field's edit signals, which setText alone
// would not do in full.
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Adds to the shared fixture a count of the posted account updates, a shorthand for scripting the
// service's answers and a driver for the remove alert. Tests fill the store first, call open(),
// script a route and then act through tab(). They compare listedNames(), what the tab shows, with
// storedNames(), what reached the store file's root context.
class PreferencesAccountsTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        // The observer writes to this fixture's counter, so its token is kept in a member that
        // lives as long as the fixture. It is registered before the window exists and so counts
        // what opening posts, too.
        updates = platform::NotificationCenter::defaultCenter().addObserver(
            KXAccountDataUpdatedNotification, [this](const platform::Notification&) { ++updatesPosted; });
    }

    // Scripts the JSON answer and HTTP status for one POST route. A delay above zero leaves a gap
    // between request and answer in which the test can change the window's state.
    void answer(const QString& path, int status, const QJsonObject& body, int delayMs = 0) {
        maker.http().setRoute("POST", path, FakeHttpService::Answer(status, QJsonDocument(body).toJson()).delayed(delayMs));
    }

    // Opens the remove alert for the account and presses one of its buttons.
    void removeWith(const QString& name, const QString& choice) {
        // Removal works on the selected account, so the selection comes first. An unlisted name
        // gives null here, which would leave the earlier selection in place and open the alert for
        // that account instead; the wait below, for the text with this name, would then fail.
        tab().selectAccount(listed(name));
        tab().deleteSelectedAccount();
        QMessageBox* alert = nullptr;
        // The condition assigns the box as it polls, so alert is set once the wait succeeds. A
        // failed ASSERT in this helper returns from the helper alone: the calling test is marked
        // as failed but runs on.
        ASSERT_TRUE(shell_test::waitFor([&] { return (alert = alertWithText(PreferencesAccountsTab::removeMessage(name))); }));
        ASSERT_TRUE(button(alert, choice));
        button(alert, choice)->click();
    }

    int backgroundRequestsInStore() {
        int count = 0;
        // The fetch runs through performAndWait on the root context, and the captured count is
        // filled by the time that returns. A fetch that fails counts as zero, so an expected zero
        // does not by itself prove that the fetch worked.
        root->performAndWait([&] {
            count = int(tvk_findInContext<TVKBackgroundRequestBase>(root, QString(), {})
                            .value_or(QList<std::shared_ptr<TVKBackgroundRequestBase>>())
                            .size());
        });
        return count;
    }

    platform::NotificationCenter::Token updates;
    int updatesPosted = 0;
};

TEST_F(PreferencesAccountsTest, ListsTheServiceAccountsStoreAccountsByNameAndRemoveFollowsTheSelection) {
    // Inserted out of order, so the sorted list expected below cannot come from insertion order.
    // "Sales" and "Sales 1" also set up the name counting further down.
    for (const char* name : {"Zeta", "Sales 1", "Alpha", "Sales"}) addStoreAccount(QString::fromUtf8(name));
    inStore([&](const ManagedObjectContextPtr& context) {
        // An account of no service account is not listed.
        tvk_insertIntoContext<TVKConnectAccount>(context)->setName(QStringLiteral("Loose"));
        return 0;
    });
    open();
    EXPECT_EQ(listedNames(), (QStringList{"Alpha", "Sales", "Sales 1", "Zeta"}));
    // Opening selects nothing by itself, and without a selection there is nothing to remove, so
    // the button is off.
    EXPECT_EQ(tab().selectedAccount(), nullptr);
    EXPECT_FALSE(tab().removeEnabled());

    tab().selectAccount(listed("Zeta"));
    EXPECT_TRUE(tab().removeEnabled());
    EXPECT_EQ(tab().findChild<QLineEdit*>()->text(), "Zeta");
    // An account that is not listed leaves the selection as it is.
    tab().selectAccount(nullptr);
    EXPECT_EQ(tab().selectedAccount(), listed("Zeta"));

    // "Zeta" is taken and "Zeta 1" is free, so the first number tried fits. For "Sales" both the
    // plain name and "Sales 1" are listed, so counting goes on to "Sales 2".
    EXPECT_EQ(tab().uniqueNameForAccount(listed("Zeta")), "Zeta 1");
    EXPECT_EQ(tab().uniqueNameForAccount(listed("Sales")), "Sales 2");
    // A reload keeps the selection.
    tab().loadConnectAccounts();
    EXPECT_EQ(tab().selectedAccount(), listed("Zeta"));
}

TEST_F(PreferencesAccountsTest, ARefusedRemovalKeepsTheAccountAndSaysSo) {
    addStoreAccount(QStringLiteral("Main"));
    // The service can refuse in two ways: a 200 whose body says success is false, and a plain 500.
    // Both must end in the same alert with the account still listed.
    const QList<std::pair<int, QJsonObject>> refusals = {
        {200, QJsonObject{{"success", false}, {"errors", "not yours"}}},
        {500, QJsonObject{{"error", "down"}}},
    };
    open();
    for (const auto& [status, body] : refusals) {
        answer(kRemovePath, status, body);
        removeWith("Main", "Remove");
        QMessageBox* failed = nullptr;
        ASSERT_TRUE(
            shell_test::waitFor([&] { return (failed = alertWithText(PreferencesAccountsTab::removalFailedMessage())); }));
        EXPECT_EQ(failed->informativeText(), "Please contact support@tarvek.app for help resolving this problem.");
        // The box has to go before the next round, because alertWithText() takes any visible box
        // with that text and would otherwise find this one again.
        failed->close();
        EXPECT_EQ(listedNames(), QStringList{"Main"});
    }
    // One request per refusal: a refused removal is not sent again on its own.
    EXPECT_EQ(maker.http().requestCount(kRemovePath), 2);
    EXPECT_EQ(maker.http().requests().last().param("uuid"), listed("Main")->uuid());
    controller->panel()->close();
    EXPECT_EQ(storedNames(), QStringList{"Main"});
    // Nothing about the accounts changed, so closing has no update to announce.
    EXPECT_EQ(updatesPosted, 0);
}

TEST_F(PreferencesAccountsTest, AnAcceptedRemovalTakesTheAccountItWasSentForAndNotifiesOnceOnClose) {
    addStoreAccount(QStringLiteral("First"));
    addStoreAccount(QStringLiteral("Second"));
    open();
    // The 300 ms delay keeps the answer pending long enough for the selection to move. A removal
    // that looked up the selected account when the answer came would take "Second" instead of
    // "First".
    answer(kRemovePath, 200, QJsonObject{{"success", true}}, 300);
    // Read before the removal, since afterwards listed("First") is null and there is no account
    // left to ask.
    const QString uuid = listed("First")->uuid();
    removeWith("First", "Remove");
    // The selection moves while the answer is on its way.
    tab().selectAccount(listed("Second"));
    ASSERT_TRUE(shell_test::waitFor([&] { return listedNames() == QStringList{"Second"}; }));
    EXPECT_EQ(maker.http().requests().last().param("uuid"), uuid);
    EXPECT_EQ(tab().selectedAccount(), listed("Second"));
    // The removal has reached the root context while the window is still open; it does not wait
    // for the close.
    EXPECT_EQ(storedNames(), QStringList{"Second"});

    // "Cancel" changes nothing.
    removeWith("Second", "Cancel");
    // The count is still the 1 from the first removal, so "Cancel" sent nothing.
    EXPECT_EQ(maker.http().requestCount(kRemovePath), 1);

    // The first close announces the removal. The second follows a reopening without changes, so
    // the count stays at 1: the record of pending changes is cleared once it has been announced.
    controller->panel()->close();
    EXPECT_EQ(updatesPosted, 1);
    controller->showWindow();
    controller->panel()->close();
    EXPECT_EQ(updatesPosted, 1);
}

TEST_F(PreferencesAccountsTest, ChangeAccountOpensTheCredentialsSheetPrefilledAfterTheAlertHasGone) {
    addStoreAccount(QStringLiteral("Main"), 41, QStringLiteral("old@example.com"), QStringLiteral("old pw"));
    open();
    // The clock starts before the alert is opened, so the 290 ms checked below cover the alert's
    // appearance as well as the pause after its button is pressed.
    QElapsedTimer clock;
    clock.start();
    removeWith("Main", "Change Account");
    // Straight after the click the sheet has not been asked for. Were it opened from within the
    // click, the recording would already hold an entry here.
    EXPECT_TRUE(sheets->credentials.isEmpty());
    ASSERT_TRUE(shell_test::waitFor([&] { return !sheets->credentials.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_EQ(sheets->credentials.first().accountName, "Main");
    EXPECT_EQ(sheets->credentials.first().userName, "old@example.com");
    EXPECT_EQ(sheets->credentials.first().password, "old pw");
    // "Change Account" is a way out of removing: no removal is sent and the account stays listed.
    EXPECT_EQ(maker.http().requestCount(kRemovePath), 0);
    EXPECT_EQ(listedNames(), QStringList{"Main"});
}

TEST_F(PreferencesAccountsTest, TheApplicationsCredentialsSheetIsPrefilledAndItsAnswerIsSent) {
    addStoreAccount(QStringLiteral("Main"), 41, QStringLiteral("old@example.com"), QStringLiteral("old pw"));
    // Must be set before open(), which picks between these sheets and the recording ones when it
    // builds the controller.
    realSheets = makeStandardPreferencesSheets(services);
    open();
    answer(kUpdatePath, 200, QJsonObject{{"success", true}});
    removeWith("Main", "Change Account");
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    // Polls until both fields are visible, since the sheet comes up some time after the alert has
    // closed. The lambda fills the two pointers as it goes, and they are used once it has returned
    // true.
    ASSERT_TRUE(shell_test::waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QLineEdit* field : top->findChildren<QLineEdit*>())
                if (field->isVisible() && field->accessibleName() == "Apple ID") user = field;
                else if (field->isVisible() && field->accessibleName() == "Password") password = field;
        return user && password;
    }));
    EXPECT_EQ(user->text(), "old@example.com");
    EXPECT_EQ(password->text(), "old pw");
    // The field is prefilled with "old pw"; without clearing it the typed text would be added to
    // the old password.
    password->clear();
    QTest::keyClicks(password, QStringLiteral("typed pw"));
    QPushButton* logIn = nullptr;
    // The search stays within the password field's own window, so a "Log In" button in another
    // window is not pressed by mistake.
    for (QPushButton* b : password->window()->findChildren<QPushButton*>())
        if (b->accessibleName() == "Log In") logIn = b;
    ASSERT_TRUE(logIn);
    logIn->click();
    // The account takes the new password after the service's answer, not on the click, hence the
    // wait.
    ASSERT_TRUE(shell_test::waitFor([&] { return listed("Main")->password() == "typed pw"; }));
    EXPECT_EQ(maker.http().requests().last().param("connect_account[password]"), "typed pw");
}

TEST_F(PreferencesAccountsTest, TheApplicationsAddAndRenameSheetsChangeTheListAndTheStore) {
    addStoreAccount(QStringLiteral("Main"));
    QList<ObjectId> added;
    // The callback collects the ids of added accounts, so the test can check that it ran once and
    // for the account that ends up selected.
    realSheets = makeStandardPreferencesSheets(services, [&](const ObjectId& id, QWidget*) { added << id; });
    open();
    maker.http().setRoute("POST", "/api/connect_accounts",
                          FakeHttpService::Answer(200, R"({"success":true,"connect_accounts":[],"request_ids":{}})"));
    tab().addAccount();
    // "Apple ID" marks the sheet as open. "Account Name" would be a weaker sign, because the
    // Accounts tab has a field of that name too; onScreen() passes over that one while its tab is
    // not showing.
    ASSERT_TRUE(shell_test::waitFor([] { return onScreen<QLineEdit>("Apple ID") != nullptr; }));
    typeInto(onScreen<QLineEdit>("Account Name"), QStringLiteral("Second"));
    typeInto(onScreen<QLineEdit>("Apple ID"), QStringLiteral("second@store"));
    typeInto(onScreen<QLineEdit>("Password"), QStringLiteral("portal secret"));
    onScreen<QPushButton>("Done")->click();
    ASSERT_TRUE(shell_test::waitFor([&] { return listedNames() == QStringList{"Main", "Second"}; }));
    EXPECT_EQ(tab().selectedAccount()->name(), "Second");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first(), tab().selectedAccount()->objectId());

    answer(kUpdatePath, 200, QJsonObject{{"success", true}});
    tab().renameAccount();
    ASSERT_TRUE(shell_test::waitFor([] { return onScreen<QPushButton>("Rename") != nullptr; }));
    typeInto(onScreen<QLineEdit>("Account Name"), QStringLiteral("Another"));
    onScreen<QPushButton>("Rename")->click();
    // The list is sorted anew after the rename: "Second" stood after "Main", while "Another" comes
    // before it.
    ASSERT_TRUE(shell_test::waitFor([&] { return listedNames() == QStringList{"Another", "Main"}; }));
    EXPECT_EQ(maker.http().requests().last().param("connect_account[name]"), "Another");
    controller->panel()->close();
    EXPECT_EQ(storedNames(), (QStringList{"Another", "Main"}));
    // An account was added and then renamed in one opening of the window, yet closing posts a
    // single update.
    EXPECT_EQ(updatesPosted, 1);
}

TEST_F(PreferencesAccountsTest, NewCredentialsAreSentAndKeptOnlyInTheKeychainOnceTheServiceTookThem) {
    struct Case {
        const char* name;
        QJsonObject answer;
        int backgroundRequests;
    };
    // The keys of request_ids are service ids of accounts. The account below has id 41, so "41"
    // leaves one background request in the store, while "42" or a missing map leaves none. The
    // credentials are accepted in all three cases.
    const QList<Case> cases = {
        {"request for the account", {{"success", true}, {"request_ids", QJsonObject{{"41", 905}}}}, 1},
        {"request for another", {{"success", true}, {"request_ids", QJsonObject{{"42", 906}}}}, 0},
        {"no requests", {{"success", true}}, 0},
    };
    addStoreAccount(QStringLiteral("Main"), 41, QStringLiteral("old@example.com"), QStringLiteral("old pw"));
    open();
    // Requests stay in the store from one round to the next, so the expectation is a running
    // total: 1 after the first case, and still 1 after the second and third.
    int expectedRequests = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = QStringLiteral("new%1@example.com").arg(n);
        const QString password = QStringLiteral("fresh secret %1").arg(n++);
        answer(kUpdatePath, 200, c.answer);
        tab().selectAccount(listed("Main"));
        tab().updateAccountInfo();
        ASSERT_FALSE(sheets->credentials.isEmpty());
        // Taking the entry out empties the list again, so the check above proves in the next round
        // that a new sheet was shown.
        sheets->credentials.takeLast().done(true, user, password);
        ASSERT_TRUE(shell_test::waitFor([&] { return listed("Main")->userName() == user; }));
        const auto request = maker.http().requests().last();
        EXPECT_EQ(request.param("connect_account[username]"), user);
        EXPECT_EQ(request.param("connect_account[password]"), password);
        EXPECT_EQ(request.param("connect_account[name]"), "Main");
        EXPECT_EQ(request.param("connect_account[uuid]"), listed("Main")->uuid());
        EXPECT_EQ(listed("Main")->password(), password);
        expectedRequests += c.backgroundRequests;
        EXPECT_EQ(backgroundRequestsInStore(), expectedRequests);

        // Nowhere on disk but the keychain: not in the settings, not in the store.
        controller->panel()->close();
        // Writes the settings out before the files are read; a password held in memory alone would
        // escape the search.
        defaults->synchronize();
        int files = 0;
        // Walks the whole test folder and looks in each file for the password's UTF-8 bytes. The
        // loop's increment counts the files, so the check after it shows that the search had
        // something to look at.
        for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++files) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_FALSE(f.readAll().contains(password.toUtf8())) << f.fileName().toStdString();
        }
        EXPECT_GE(files, 2);  // the settings and the store at least
        controller->showWindow();
    }
    // Each round closes the window after one accepted change, so three rounds give three updates.
    EXPECT_EQ(updatesPosted, int(cases.size()));
}

TEST_F(PreferencesAccountsTest, ARefusedOrCancelledCredentialsChangeKeepsTheOldOnes) {
    addStoreAccount(QStringLiteral("Main"), 41, QStringLiteral("old@example.com"), QStringLiteral("old pw"));
    open();
    tab().selectAccount(listed("Main"));
    tab().updateAccountInfo();
    // The sheet is answered as cancelled but still hands over typed values; these must be ignored.
    // Running the pending events gives a wrongly started request the chance to show up in the
    // count.
    sheets->credentials.takeLast().done(false, QStringLiteral("typed@example.com"), QStringLiteral("typed"));
    QApplication::processEvents();
    EXPECT_EQ(maker.http().requestCount(kUpdatePath), 0);

    answer(kUpdatePath, 200, QJsonObject{{"success", false}, {"errors", "bad credentials"}});
    tab().updateAccountInfo();
    sheets->credentials.takeLast().done(true, QStringLiteral("new@example.com"), QStringLiteral("new pw"));
    QMessageBox* failed = nullptr;
    ASSERT_TRUE(shell_test::waitFor([&] { return (failed = alertWithText(PreferencesAccountsTab::updateFailedMessage())); }));
    failed->close();
    // The account changes when the service accepts, so after a refusal the old user name and
    // password are both intact and no background request was stored.
    EXPECT_EQ(listed("Main")->userName(), "old@example.com");
    EXPECT_EQ(listed("Main")->password(), "old pw");
    EXPECT_EQ(backgroundRequestsInStore(), 0);
}

// A name typed into the Name field goes the rename sheet's road, the sheet opening with
// it; once renamed, the window showing the account takes the new name as its title.
// A refused one leaves the stored name in the field.
TEST_F(PreferencesAccountsTest, ANameTypedIntoTheNameFieldRenamesAndTheWindowTitleFollows) {
    const ObjectId main = addStoreAccount(QStringLiteral("Main"));
    TVKAccountWindowController* window = openWindow(main);
    ASSERT_EQ(window->window()->windowTitle(), "Main");
    open();
    // The Accounts tab has to be brought up first: onScreen() below takes visible widgets, and the
    // name field is hidden while another tab shows.
    QAbstractButton* accountsTab = onScreen<QAbstractButton>(QStringLiteral("Accounts"));
    ASSERT_TRUE(accountsTab);
    accountsTab->click();
    tab().selectAccount(listed("Main"));
    auto* field = onScreen<QLineEdit>(QStringLiteral("Account Name"));
    ASSERT_TRUE(field);
    // Plays the whole edit as a person would: focus, replace the text, Return. Return is what
    // commits the name, so each call stands for one rename attempt.
    const auto typeName = [&](const QString& name) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    };

    sheets->renameSucceeds = false;
    typeName(QStringLiteral("Refused"));
    EXPECT_EQ(sheets->proposedNames, QStringList{"Refused"});
    EXPECT_EQ(field->text(), "Main");

    sheets->renameSucceeds = true;
    // The recording sheet answers with newName rather than with the name it was opened with, so
    // both have to be set to "Studio" for the rename to give the typed name.
    sheets->newName = QStringLiteral("Studio");
    typeName(QStringLiteral("Studio"));
    EXPECT_EQ(sheets->proposedNames.last(), "Studio");
    EXPECT_EQ(listedNames(), QStringList{"Studio"});
    EXPECT_EQ(field->text(), "Studio");
    ASSERT_TRUE(shell_test::waitFor([&] { return window->window()->windowTitle() == "Studio"; }))
        << window->window()->windowTitle().toStdString();

    // Return on the unchanged name asks nothing.
    typeName(QStringLiteral("Studio"));
    EXPECT_EQ(sheets->proposedNames.size(), 2);
}

TEST_F(PreferencesAccountsTest, RenameIconAndAddUpdateTheListAndTheStore) {
    // The id is kept so that the add sheet can hand it back later; the account is in the store
    // from the start.
    const ObjectId added = addStoreAccount(QStringLiteral("Added later"));
    addStoreAccount(QStringLiteral("Main"));
    open();
    tab().selectAccount(listed("Main"));

    // The sheet reports failure together with a name. That name must be ignored, so the list stays
    // as it was.
    sheets->renameSucceeds = false;
    sheets->newName = QStringLiteral("Refused");
    tab().renameAccount();
    EXPECT_EQ(listedNames(), (QStringList{"Added later", "Main"}));
    sheets->renameSucceeds = true;
    sheets->newName = QStringLiteral("A first");
    tab().renameAccount();
    EXPECT_EQ(listedNames(), (QStringList{"A first", "Added later"}));
    EXPECT_EQ(tab().selectedAccount()->name(), "A first");

    // At 400 by 300 the picture is larger than the icon limit, so it must be scaled until its
    // longer side is at most 256. The pixel at 10, 10 still lies inside the result and shows that
    // the content came through.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(picture.save(file));
    sheets->imageFile = file;
    tab().chooseIcon();
    const QImage icon = QImage::fromData(tab().selectedAccount()->iconData());
    ASSERT_FALSE(icon.isNull());
    EXPECT_LE(std::max(icon.width(), icon.height()), 256);
    EXPECT_EQ(icon.pixelColor(10, 10), QColor(Qt::red));
    // A file that cannot be read as a picture leaves the earlier icon in place instead of clearing
    // it.
    sheets->imageFile = dir.filePath(QStringLiteral("not-there.png"));
    tab().chooseIcon();
    EXPECT_FALSE(tab().selectedAccount()->iconData().isEmpty());
    // The person is told the file holds no picture.
    QMessageBox* notAnImage = nullptr;
    ASSERT_TRUE(shell_test::waitFor([&] {
        return (notAnImage = alertWithText(QStringLiteral("Tarvek failed to open the selected file. Is it an image file ?")));
    }));
    notAnImage->close();
    tab().resetIcon();
    EXPECT_TRUE(tab().selectedAccount()->iconData().isEmpty());

    // The recording sheet creates nothing; it answers with the id of an account already in the
    // store. The tab must find that account by its id and select it.
    sheets->accountToAdd = added;
    tab().addAccount();
    EXPECT_EQ(sheets->addShown, 1);
    EXPECT_EQ(tab().selectedAccount()->name(), "Added later");

    controller->panel()->close();
    EXPECT_EQ(storedNames(), (QStringList{"A first", "Added later"}));
    // A rename, icon changes and an addition in one opening are announced together, once, on
    // close.
    EXPECT_EQ(updatesPosted, 1);
}

}  // namespace
