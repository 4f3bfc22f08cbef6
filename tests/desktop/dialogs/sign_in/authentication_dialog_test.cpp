// The store-portal credentials sheet on real widgets, through the one-sheet queue, against
// the maker's service on the loopback fake: what each end of a sheet answers, what the
// list mode sends and records per account, and the Log In button.

#include "desktop/dialogs/sign_in/authentication_dialog.h"

#include "common/model/tvk_background_request.h"
#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "platform/keychain/keychain.h"
#include "platform/ui/sheet_queue.h"

#include "desktop/shell/shell_test_support.h"
#include "desktop/modules/module_test_support.h"
#include "support/fake_maker_service.h"
#include "support/model_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using shell_test::waitFor;
using Results = KXAuthenticationDialogController::Results;
using shell_test::childNamed;
using shell_test::retype;

// Builds the pair of functions through which a dialog controller shows and ends its sheet. Both
// hold the queue by reference, so the queue must outlive the controller; in these tests it is a
// fixture member and the controllers are locals.
DialogPresenter presenterOn(platform::SheetQueue& queue) {
    return {[&queue](QDialog* sheet) { queue.enqueue(sheet); }, [&queue](QDialog* sheet) { queue.end(sheet); }};
}

// Each test makes accounts, starts a controller on the fixture's queue, finds the sheet with
// sheetFor and ends it by mouse, key or call. What came of it is then read from three sides: the
// callback's results, the lines the fake service received in `sent`, and the stored account
// through inRoot.
class AuthenticationDialogTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        // The address has to be in the config before RemoteServices is built from it, so that
        // updates go to the fake.
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
        // The update accepts the uuids in `accepted` (with a report request for service
        // id 31) and refuses the others.
        maker.http().setHandler("POST", "/api/connect_accounts/update", [this](const FakeHttpService::Request& request) {
            // The handler shares these lists with the test body. Tests fill `accepted` before
            // confirming a sheet and read `sent` only after the results are in, so they never
            // touch them during an update.
            QMutexLocker locker(&lock);
            const QString uuid = request.param("connect_account[uuid]").value_or(QString());
            // One line per update, such as "<uuid> A a@new typed pw". A parameter that was not
            // sent shows as "-", so it cannot pass for an empty value.
            sent << uuid + " " + request.param("connect_account[name]").value_or("-") + " " +
                        request.param("connect_account[username]").value_or("-") + " " +
                        request.param("connect_account[password]").value_or("-");
            // Refusal and acceptance both come with status 200; only the success field in the body
            // tells them apart.
            FakeHttpService::Answer answer(200, R"({"success":false,"errors":["bad credentials"]})");
            if (accepted.contains(uuid))
                answer = FakeHttpService::Answer(200, R"({"success":true,"request_ids":{"31":555,"99":1}})");
            return answer.delayed(updateDelayMs);
        });
    }

    // A connect account with service id, user name and a keychain password, read in the
    // main-queue context the sheets work in.
    std::shared_ptr<TVKConnectAccount> account(const QString& name, qint64 tarvekId, const QString& userName) {
        // The row is written in a store context and then fetched by id in the shared main-queue
        // context, so the returned object is one the sheets may read and change.
        const auto id = addAccount(name);
        inStore([&](const ManagedObjectContextPtr& context) {
            auto a = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(id));
            a->setTarvekId(tarvekId);
            EXPECT_TRUE(a->storeUsername(userName, "stored pw"));
            return 0;
        });
        // Created on first use and kept, so all accounts of one test live in the same context.
        if (!context) context = tvk_mainThreadChildContext(root);
        return std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(id));
    }

    // The account as the root (and so the file) has it: user name and background requests.
    QString inRoot(const std::shared_ptr<TVKConnectAccount>& account) {
        QString out;
        // The block has finished when this call returns, which is why it may fill the local `out`
        // by reference.
        root->performAndWait([&] {
            auto a = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(account->objectId()));
            out = a->userName();
            const auto requests = tvk_findInContext<TVKBackgroundRequest>(root, QStringLiteral("connectAccount == %@"),
                                                                          {QVariant::fromValue(a->objectId())});
            // A failed fetch counts as no requests, leaving the bare user name. Otherwise each
            // request adds its id, as in "a@new request 555", with -1 for one that has no id.
            for (const auto& r : requests.value_or(QList<std::shared_ptr<TVKBackgroundRequest>>()))
                out += " request " + QString::number(r->tarvekId().value_or(-1));
        });
        return out;
    }

    // The sheet of the queue once it shows the account.
    QDialog* sheetFor(const QString& accountName) {
        QDialog* found = nullptr;
        waitFor([&] {
            // The queue may hold the same QDialog for one account after another, so the pointer
            // alone says nothing. The sheet counts as found only when it is visible and its
            // Account label carries the wanted name; on a timeout the result is null.
            QDialog* current = queue.currentSheet();
            const auto labels = current ? current->findChildren<QLabel*>() : QList<QLabel*>();
            for (QLabel* label : labels)
                if (label->accessibleName() == "Account" && label->text() == accountName && current->isVisible()) found = current;
            return found != nullptr;
        });
        return found;
    }

    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    ManagedObjectContextPtr context;
    platform::SheetQueue queue;
    QMutex lock;
    // `sent` has one entry per update in order of arrival; `accepted` holds the uuids the fake
    // service says yes to.
    QStringList sent, accepted;
    int updateDelayMs = 0;
};

TEST_F(AuthenticationDialogTest, TheListWalksTheAccountsAndRecordsOnlyTheConfirmedOnesByTheServicesAnswer) {
    const auto a = account("A", 31, "a@old");
    const auto b = account("B", 32, "b@old");
    const auto c = account("C", 33, "c@old");
    accepted << a->uuid();
    KXAuthenticationDialogController dialog(presenterOn(queue), remotes->service());
    std::optional<Results> results;
    int finishes = 0;
    // Captures from before the first sheet, so the later checks cover everything logged during the
    // whole walk.
    testing_support::CapturedLog log;
    dialog.authorizeAccounts({a, b, c}, nullptr, [&](const Results& r) {
        ++finishes;
        results = r;
    });

    // A: confirmed with a new user name and password; the sheet waits for the answer.
    QDialog* sheet = sheetFor("A");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(dialog.message(), "Enter the iTunes Connect credentials for your account.");
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "Apple ID")->text(), "a@old");
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "Password")->text(), "stored pw");  // from the keychain
    retype(childNamed<QLineEdit>(sheet, "Apple ID"), "a@new");
    retype(childNamed<QLineEdit>(sheet, "Password"), "typed pw");
    QTest::mouseClick(childNamed<QPushButton>(sheet, "Log In"), Qt::LeftButton);
    // Until the answer arrives the sheet stays up with both buttons disabled, so the same account
    // can be neither confirmed twice nor cancelled halfway.
    EXPECT_TRUE(dialog.busy());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(childNamed<QPushButton>(sheet, "Log In")->isEnabled());
    EXPECT_FALSE(childNamed<QPushButton>(sheet, "Cancel")->isEnabled());

    // B: cancelled; C: confirmed as it stands and refused.
    ASSERT_TRUE(sheetFor("B"));
    // `sheet` is still the pointer found for A: the controller shows the accounts one after
    // another in the same dialog.
    QTest::mouseClick(childNamed<QPushButton>(sheet, "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(sheetFor("C"));
    // Return in the password field confirms like the button. Nothing was retyped, so C goes out
    // with its stored name and password.
    QTest::keyClick(childNamed<QLineEdit>(sheet, "Password"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return results.has_value(); }));

    EXPECT_EQ(finishes, 1);
    // Confirmed accounts appear with the service's verdict, A true and C false. B was cancelled,
    // so it is missing from the results rather than listed as false.
    EXPECT_EQ(*results, (Results{{a->objectId().uriRepresentation(), true}, {c->objectId().uriRepresentation(), false}}));
    EXPECT_EQ(sent, (QStringList{a->uuid() + " A a@new typed pw", c->uuid() + " C c@old stored pw"}));
    // The accepted account keeps its new user name and its report request (not the other
    // account's); the refused one is as it was.
    EXPECT_EQ(inRoot(a), "a@new request 555");
    EXPECT_EQ(inRoot(c), "c@old");
    EXPECT_EQ(inRoot(b), "b@old");
    // The typed password went to the service only.
    EXPECT_EQ(a->password(), "stored pw");
    // Only C's refusal is logged; B was never sent.
    EXPECT_EQ(log.count("Failed to update connect account credentials:"), 1);
    EXPECT_FALSE(log.contains("typed pw"));
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    EXPECT_FALSE(dialog.showing());
}

TEST_F(AuthenticationDialogTest, ASheetEndedWhileItsUpdateIsOnTheWireStillTakesTheAnswerForItsAccount) {
    const auto a = account("A", 31, "a@x");
    const auto b = account("B", 32, "b@x");
    accepted << a->uuid();
    // Must stay well above the 100 ms pause below, so that the update is still unanswered when the
    // sheet is checked.
    updateDelayMs = 300;
    KXAuthenticationDialogController dialog(presenterOn(queue), remotes->service());
    std::optional<Results> results;
    int finishes = 0;
    dialog.authorizeAccounts({a, b}, nullptr, [&](const Results& r) {
        ++finishes;
        results = r;
    });
    QDialog* sheet = sheetFor("A");
    ASSERT_TRUE(sheet);
    dialog.login();
    ASSERT_TRUE(dialog.busy());
    // Ends the sheet from the queue's side. The controller stops showing at once, while the
    // request it has sent carries on.
    queue.cancelCurrent();  // displaced by another sheet
    EXPECT_FALSE(dialog.showing());
    // The next account waits for the answer about A.
    QTest::qWait(100);
    // About 100 of the 300 ms have passed, so B must not have been put up yet.
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(sheetFor("B"));
    // A's answer is in by now, but the results are held back until every account in the list has
    // been dealt with.
    EXPECT_FALSE(results.has_value());
    // Escape cancels B, again in the dialog found for A, which leaves A's entry as the only
    // result.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return results.has_value(); }));
    EXPECT_EQ(*results, (Results{{a->objectId().uriRepresentation(), true}}));
    EXPECT_EQ(inRoot(a), "a@x request 555");
    // Leaves time for a second callback to show up before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(finishes, 1);

    // An empty list finishes at once, with nothing asked.
    results.reset();
    dialog.authorizeAccounts({}, nullptr, [&](const Results& r) { results = r; });
    // Asserted without waiting: for an empty list the callback runs inside authorizeAccounts
    // itself.
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->isEmpty());
    // Still only A's update; neither the cancelled B nor the empty list sent anything.
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(AuthenticationDialogTest, NewCredentialsTheStoreRefusesToKeepAreToldOnceAndNotShownAsKept) {
    const auto a = account("A", 31, "a@old");
    accepted << a->uuid();
    // From here on SQLite aborts any update of an account row with this message. The trigger goes
    // in after account() has stored its user name, since that write would be refused as well.
    module_test::refuse(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKConnectAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    auto alerts = std::make_shared<Alerts>();
    alerts->answerNextWith(0);
    KXAuthenticationDialogController dialog(presenterOn(queue), remotes->service());
    dialog.setAlerts(alerts);
    std::optional<Results> results;
    dialog.authorizeAccounts({a}, nullptr, [&](const Results& r) { results = r; });
    QDialog* sheet = sheetFor("A");
    ASSERT_TRUE(sheet);
    retype(childNamed<QLineEdit>(sheet, "Apple ID"), "a@new");
    QTest::mouseClick(childNamed<QPushButton>(sheet, "Log In"), Qt::LeftButton);
    // Waits for both the callback and the alert, so the test does not depend on which comes first.
    ASSERT_TRUE(waitFor([&] { return results.has_value() && !alerts->recorded().isEmpty(); }));
    // A repeated alert would be recorded during this pause and break the count of one.
    QTest::qWait(100);
    ASSERT_EQ(alerts->recorded().size(), 1);
    EXPECT_EQ(alerts->recorded()[0].message, "Your change could not be saved.");
    EXPECT_TRUE(alerts->recorded()[0].information.contains("disk is full"));
    // Neither the store nor the sheets' context keeps the refused user name.
    EXPECT_EQ(inRoot(a), "a@old");
    EXPECT_EQ(a->userName(), "a@old");
}

TEST_F(AuthenticationDialogTest, EveryEndOfASingleSheetAnswersOnceWithTheTypedValues) {
    // `end` closes the open sheet in one particular way, and `confirmed` is the first value the
    // callback must then receive.
    struct Case {
        const char* name;
        std::function<void(KXAuthenticationDialogController&, QDialog*)> end;
        bool confirmed;
    };
    const QList<Case> cases = {
        {"log in", [](auto&, QDialog* sheet) { QTest::mouseClick(childNamed<QPushButton>(sheet, "Log In"), Qt::LeftButton); },
         true},
        {"return", [](auto&, QDialog* sheet) { QTest::keyClick(childNamed<QLineEdit>(sheet, "Password"), Qt::Key_Return); },
         true},
        {"cancel", [](auto&, QDialog* sheet) { QTest::mouseClick(childNamed<QPushButton>(sheet, "Cancel"), Qt::LeftButton); },
         false},
        {"escape", [](auto&, QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }, false},
        {"close", [](auto&, QDialog* sheet) { sheet->close(); }, false},
        {"displaced", [this](auto&, QDialog*) { queue.cancelCurrent(); }, false},
        // Asked again before answering: the open question ends as a cancel.
        {"asked again", [](auto& d, QDialog*) { d.showInWindow(nullptr, "Other", "", "", {}); }, false},
    };
    // One controller for every question, as onboarding keeps it.
    KXAuthenticationDialogController dialog(presenterOn(queue), nullptr);
    // The controller is reused from case to case, so each round also shows that the one before
    // left nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList heard;
        dialog.showInWindow(nullptr, "Sales", "me@store", QString(), [&](bool confirmed, const QString& user, const QString& pw) {
            // The flag is written as 1 or 0, so a login is heard as "1 me@store pw" and a cancel
            // as "0 me@store pw".
            heard << QStringLiteral("%1 %2 %3").arg(confirmed).arg(user, pw);
        });
        QDialog* sheet = sheetFor("Sales");
        ASSERT_TRUE(sheet);
        EXPECT_EQ(childNamed<QLineEdit>(sheet, "Apple ID")->text(), "me@store");
        QTest::keyClicks(childNamed<QLineEdit>(sheet, "Password"), "pw");
        c.end(dialog, sheet);
        // Checked straight after the ending, so the answer has to come from within that call. A
        // cancel passes on the typed values too; only the flag differs.
        EXPECT_EQ(heard, QStringList{QStringLiteral("%1 me@store pw").arg(c.confirmed)});
        QTest::qWait(30);
        EXPECT_EQ(heard.size(), 1);
        // The "asked again" case leaves its second question, "Other", open. It has to be
        // cancelled, or the queue would not be empty for the next round.
        if (dialog.showing()) dialog.cancelLogin();
        ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
    EXPECT_EQ(maker.requestsTo("connect_accounts/update"), 0);  // nothing sent in the single mode
}

TEST_F(AuthenticationDialogTest, QuestionsAskedFromTheLastAnswerFollowOneAnother) {
    KXAuthenticationDialogController dialog(presenterOn(queue), nullptr);
    QStringList heard;
    // A std::function, because the lambda calls itself by name. The callbacks hold it by reference
    // but copy n, since they run after the call that received n has returned.
    std::function<void(int)> ask = [&](int n) {
        dialog.showInWindow(nullptr, QString::number(n), "u", "p", [&, n](bool confirmed, const QString&, const QString&) {
            heard << QStringLiteral("%1 %2").arg(n).arg(confirmed);
            // The next question is asked while the controller is still delivering the previous
            // answer. That must open a new sheet and not be swallowed by the one that is closing;
            // the chain stops after 3.
            if (n < 3) ask(n + 1);
        });
    };
    ask(1);
    // Questions 1 and 3 are logged in and 2 is escaped, so both kinds of answer are followed by a
    // further question.
    for (const QString name : {"1", "2", "3"}) {
        QDialog* sheet = sheetFor(name);
        ASSERT_TRUE(sheet) << name.toStdString();
        if (name == "2") QTest::keyClick(sheet, Qt::Key_Escape);
        else dialog.login();
    }
    EXPECT_EQ(heard, (QStringList{"1 1", "2 0", "3 1"}));
}

TEST_F(AuthenticationDialogTest, LogInIsEnabledOnlyWithBothUserNameAndPassword) {
    KXAuthenticationDialogController dialog(presenterOn(queue), nullptr);
    dialog.showInWindow(nullptr, "Sales", "", "", {});
    QDialog* sheet = sheetFor("Sales");
    ASSERT_TRUE(sheet);
    QPushButton* logIn = childNamed<QPushButton>(sheet, "Log In");
    // Listens only from here, after the sheet is up, so the signals counted come from the edits
    // below.
    QSignalSpy told(&dialog, &KXAuthenticationDialogController::loginEnabledChanged);
    // The rows build on one another in order. Only u/p enables the button, and the final row takes
    // the password away again, so the last change signalled must be to disabled.
    const struct {
        const char* user;
        const char* password;
        bool enabled;
    } cases[] = {{"", "", false}, {"u", "", false}, {"", "p", false}, {"u", "p", true}, {"u", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        // The user name goes in through the widget and the password through the controller, so
        // both routes have to update the same state.
        retype(childNamed<QLineEdit>(sheet, "Apple ID"), c.user);
        dialog.setPassword(c.password);
        EXPECT_EQ(dialog.loginEnabled(), c.enabled);
        EXPECT_EQ(logIn->isEnabled(), c.enabled);
    }
    EXPECT_GT(told.count(), 0);
    EXPECT_EQ(told.last().at(0).toBool(), false);
    // A disabled Log In does not end the sheet.
    dialog.login();
    EXPECT_TRUE(dialog.showing());
    dialog.cancelLogin();
}

}  // namespace
