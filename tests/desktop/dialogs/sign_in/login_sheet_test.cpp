// The service log-in sheet against the maker's service on the loopback fake: what a
// sign-in stores, what a refused or unreachable one shows, and what the caller hears.

#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "desktop/shell/alerts.h"
#include "desktop/shell/shell_test_support.h"
#include "support/fake_maker_service.h"
#include "support/store_file_sql.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>


namespace {

using shell_test::waitFor;

// The texts depend on whether an error is present, not on what it holds: the domain, the code 7
// and "refused" never reach the expected sentences. An empty argument stands for a service that
// answered but found no match, so log-in and reset share the connection text and differ only in
// the no-match one.
TEST(LoginSheetTexts, FailuresNameTheSiteAndTheSupportAddressExactly) {
    const platform::Error transport = platform::Error::make(QStringLiteral("Net"), 7, QStringLiteral("refused"));
    EXPECT_EQ(login_sheet::loginFailureText(transport), "Could not connect to tarvek.app. Please contact support@tarvek.app.");
    EXPECT_EQ(login_sheet::loginFailureText({}), "The username or password didn't match an account on tarvek.app.");
    EXPECT_EQ(login_sheet::resetFailureText(transport), login_sheet::loginFailureText(transport));
    EXPECT_EQ(login_sheet::resetFailureText({}), "The email didn't match an account on tarvek.app.");

    EXPECT_EQ(login_sheet::forgotPasswordText("a@b.c"),
              "We will send an email with instructions to reset your password to “a@b.c”.");
    const QString explain = QStringLiteral(
        "Enter the email address for your account in the login form and click “Forgot your password” again to "
        "request a reset email. If you can’t remember the address you used, contact support@tarvek.app for help.");
    // An empty address and one without an @ take the same path: no reset can be requested, and the
    // explanation replaces the sentence that quotes the address.
    for (const QString& email : {QString(), QStringLiteral("nobody")}) {
        EXPECT_FALSE(login_sheet::canRequestReset(email));
        EXPECT_EQ(login_sheet::forgotPasswordText(email), explain);
    }
}

TEST(LoginSheetTexts, OnlyWebLinksOpenAndTheFormNeedsBothFields) {
    // The check goes by scheme, so a local file, a script and a mail link are all turned down.
    // QUrl lowercases the scheme when it parses, which is why the HTTPS row counts as a web link.
    const QList<QPair<QString, bool>> links = {
        {"http://tarvek.app/signup", true}, {"HTTPS://x.org/a", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"mailto:a@b.c", false},   {"", false}};
    for (const auto& [url, opens] : links) EXPECT_EQ(login_sheet::opensInBrowser(QUrl(url)), opens) << url.toStdString();
    EXPECT_TRUE(login_sheet::opensInBrowser(login_sheet::signUpUrl()));
    EXPECT_EQ(login_sheet::signUpUrl().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(login_sheet::canLogin("a", "b"));
    EXPECT_FALSE(login_sheet::canLogin("", "b"));
    EXPECT_FALSE(login_sheet::canLogin("a", ""));
}

// Runs the real sheet against a fake service and a real store. A test opens a sheet with
// makeSheet, fills in and submits the form, lets the event loop run until the answer has been
// handled, then compares what the callback left in Heard with what activeInRoot reads from the
// root context. The root and the document come from the base fixture.
class LoginSheetTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        // Only the address differs from the built-in configuration, so the sheet's requests reach
        // the fake instead of the public service.
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
    }

    // What the callback delivered. The count is kept apart from the values because a second call
    // would overwrite them unnoticed; tests check for exactly one call, or for none yet.
    struct Heard {
        int calls = 0;
        bool success = false;
        std::shared_ptr<TVKTarvekAccount> account, previous;
    };

    // The callback keeps a reference to heard, so heard must outlive the sheet. Tests declare it
    // first, and reverse destruction then removes the sheet before it.
    std::unique_ptr<TVKLoginWindowController> makeSheet(Heard& heard) {
        // The sheet works in a child of the root. An account shows up in activeInRoot only once it
        // has been saved up to the parent, so the tests cover the save as well as the edit.
        context = platform::store::ManagedObjectContext::makeChild(root, platform::store::ConcurrencyType::MainQueue);
        auto sheet = std::make_unique<TVKLoginWindowController>(DialogPresenter{}, context, remotes->service());
        sheet->setCallback([&heard](bool success, const auto& account, const auto& previous) {
            ++heard.calls;
            heard.success = success;
            heard.account = account;
            heard.previous = previous;
        });
        sheet->showLoginSheetInWindow(nullptr);
        return sheet;
    }

    // Replaces the fake's answer to a log-in. The part of credentials before the comma becomes the
    // account's tarvekId: "88,k" yields an account with id 88. The string is captured by value
    // because the handler runs after this call has returned.
    void answerVerifyAs(const QString& credentials) {
        maker.http().setHandler("POST", "/api/users/verify", [credentials](const FakeHttpService::Request&) {
            return FakeHttpService::Answer{
                200, QJsonDocument(QJsonObject{{"success", true}, {"credentials", credentials}, {"credentials_digest", "d"}})
                         .toJson()};
        });
    }

    // The active service accounts as the root reads them: tarvekId, e-mail and password.
    QStringList activeInRoot() {
        QStringList out;
        // Runs on the root's own queue and blocks until done, so filling the local list by
        // reference is sound. A fetch that yields no value reads as an empty list.
        root->performAndWait([&] {
            const auto found = tvk_findInContext<TVKTarvekAccount>(root, QStringLiteral("active == YES"), {});
            for (const auto& account : found.value_or(QList<std::shared_ptr<TVKTarvekAccount>>()))
                out << account->tarvekId() + " " + account->email() + " " + account->tarvekPassword();
        });
        return out;
    }

    // Declared before the services that talk to it, so it is destroyed after them.
    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    ManagedObjectContextPtr context;
};

TEST_F(LoginSheetTest, ASignInMakesTheAnswersAccountActiveWithItsPasswordAndClearsTheForm) {
    Heard heard;
    auto sheet = makeSheet(heard);
    EXPECT_TRUE(sheet->window()->isVisible());
    sheet->setEmail(MakerServiceFake::kEmail);
    // An e-mail address alone is not enough; the form becomes ready only with the password.
    EXPECT_FALSE(sheet->canLogin());
    sheet->setPassword(MakerServiceFake::kPassword);
    ASSERT_TRUE(sheet->canLogin());
    sheet->login();
    // login returns before the answer arrives. The result is delivered through the event loop,
    // which waitFor keeps running.
    EXPECT_TRUE(sheet->inProgress());
    ASSERT_TRUE(waitFor([&] { return heard.calls > 0; }));

    EXPECT_EQ(heard.calls, 1);
    EXPECT_TRUE(heard.success);
    ASSERT_TRUE(heard.account);
    EXPECT_EQ(heard.account->tarvekId(), "77");
    EXPECT_EQ(heard.previous, nullptr);
    // With nothing active before, previous is null, and a null on one side counts as a different
    // account.
    EXPECT_FALSE(login_sheet::sameAccount(heard.account, heard.previous));
    EXPECT_FALSE(sheet->window()->isVisible());
    // Comparing the whole list also proves that no second account is active.
    EXPECT_EQ(activeInRoot(), QStringList{"77 " + MakerServiceFake::kEmail + " " + MakerServiceFake::kPassword});
    // The sheet object outlives its window, so the typed password must not stay in it.
    EXPECT_TRUE(sheet->email().isEmpty());
    EXPECT_TRUE(sheet->password().isEmpty());
    EXPECT_FALSE(sheet->inProgress());
}

TEST_F(LoginSheetTest, AFailedSignInShowsItsTextKeepsTheSheetOpenAndStoresNothing) {
    struct Case {
        const char* name;
        FakeHttpService::Answer answer;
        QString text;
    };
    const QList<Case> cases = {
        {"refused",
         {200, R"({"success":false,"errors":["refused"]})"},
         "The username or password didn't match an account on tarvek.app."},
        {"unreachable", {500, "down"}, "Could not connect to tarvek.app. Please contact support@tarvek.app."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A later handler replaces the earlier one for the same route. The answer is copied into
        // the lambda, so it does not depend on the loop's case.
        maker.http().setHandler("POST", "/api/users/verify",
                                [answer = c.answer](const FakeHttpService::Request&) { return answer; });
        Heard heard;
        auto sheet = makeSheet(heard);
        sheet->setEmail(MakerServiceFake::kEmail);
        sheet->setPassword("wrong");
        sheet->login();
        // Waits for the end of progress rather than for the callback, because a failed attempt
        // does not call back.
        ASSERT_TRUE(waitFor([&] { return !sheet->inProgress(); }));
        EXPECT_EQ(sheet->errorString(), c.text);
        bool labelShowsIt = false;
        // The label must be plain text as well as carry the words, since QLabel's automatic format
        // would render anything that looks like markup.
        for (const QLabel* label : sheet->window()->findChildren<QLabel*>())
            labelShowsIt = labelShowsIt || (label->text() == c.text && label->textFormat() == Qt::PlainText);
        EXPECT_TRUE(labelShowsIt);
        EXPECT_TRUE(sheet->window()->isVisible());
        // The sheet stays open for another try, so the caller hears nothing until it is cancelled;
        // cancel then reports at once and clears the error.
        EXPECT_EQ(heard.calls, 0);
        EXPECT_TRUE(activeInRoot().isEmpty());
        sheet->cancel();
        EXPECT_EQ(heard.calls, 1);
        EXPECT_FALSE(heard.success);
        EXPECT_TRUE(sheet->errorString().isEmpty());
    }
}

TEST_F(LoginSheetTest, CancelReportsFailureWithTheAccountActiveBeforeAndChangesNothing) {
    addAccount(QStringLiteral("A"));  // under an active service account
    // Escape reaches a QDialog as reject, so both ways out must report the same single failure.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel button");
        Heard heard;
        auto sheet = makeSheet(heard);
        sheet->setEmail(MakerServiceFake::kEmail);
        sheet->setPassword(MakerServiceFake::kPassword);
        if (escape) sheet->window()->reject();
        else sheet->cancel();
        EXPECT_EQ(heard.calls, 1);
        EXPECT_FALSE(heard.success);
        EXPECT_EQ(heard.account, nullptr);
        ASSERT_TRUE(heard.previous);
        EXPECT_EQ(heard.previous->email(), "seller@example.com");
        // Gives a request started by mistake time to reach the fake before the count is checked
        // for zero.
        QTest::qWait(50);
        EXPECT_EQ(maker.requestsTo("users/verify"), 0);
        EXPECT_EQ(activeInRoot().size(), 1);
        EXPECT_TRUE(activeInRoot().first().contains(" seller@example.com "));
    }
}

TEST_F(LoginSheetTest, TheCommandsGateHearsWhetherTheSameAccountSignedInAgain) {
    struct Case {
        QString credentials;
        bool same;
    };
    // First a sign-in with nothing active, then the same account again, then another one.
    const QList<Case> cases = {{"77,k", false}, {"77,k", true}, {"88,k", false}};
    // The order of the cases matters because the store carries over: the second finds 77 active
    // from the first, and the third replaces it with 88.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credentials.toStdString());
        answerVerifyAs(c.credentials);
        // Stays empty until the callback runs, which tells "not heard yet" from a heard pair of
        // false values.
        std::optional<std::pair<bool, bool>> heard;
        login_sheet::showForCommand({}, root, remotes->service(), nullptr, nullptr, [&](bool signedIn, bool same) {
            heard = {signedIn, same};
        });
        // The sheet is reached through its form, as a user would.
        QDialog* window = nullptr;
        // Searches by object name among visible dialogs, so a closed sheet from an earlier round
        // is passed over.
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "TarvekLoginWindow")
                    window = d;
            return window != nullptr;
        }));
        const auto fields = window->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        QTest::keyClicks(fields[0], MakerServiceFake::kEmail);
        QTest::keyClicks(fields[1], MakerServiceFake::kPassword);
        QTest::keyClick(fields[1], Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return heard.has_value(); }));
        EXPECT_TRUE(heard->first);
        EXPECT_EQ(heard->second, c.same);
        const QStringList active = activeInRoot();
        // Exactly one entry shows that signing in as 88 also made 77 inactive.
        ASSERT_EQ(active.size(), 1);
        // The added space ends the id, so 77 would not match an account numbered 770.
        EXPECT_TRUE(active.first().startsWith(c.credentials.section(',', 0, 0) + " "));
    }
}

// "Forgot your password", clicked on the sheet: the question and the failed request
// are the application's alerts; without a usable address nothing is sent.
TEST_F(LoginSheetTest, ForgotYourPasswordAsksThroughTheAlertsAndTellsWhenNoResetCouldBeRequested) {
    const QString path = QStringLiteral("/api/users/request_password_reset");
    // The service answers but declines, which leads to the no-match text rather than the
    // connection one.
    maker.http().setRoute("POST", path, FakeHttpService::Answer(200, R"({"success":false})"));
    struct Case {
        const char* email;
        QStringList buttons;
        int requests;
    };
    const Case cases[] = {
        {"seller@example.com", {"Request Email", "Cancel"}, 1},
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        Heard heard;
        auto sheet = makeSheet(heard);
        auto alerts = std::make_shared<Alerts>();
        alerts->answerNextWith(0);  // "Request Email", or the lone "OK"
        sheet->setAlerts(alerts);
        // The fake's count runs on across cases, so each case measures only its own difference.
        const int before = maker.http().requestCount(path);
        sheet->setEmail(QString::fromUtf8(c.email));
        QPushButton* forgot = nullptr;
        for (auto* button : sheet->window()->findChildren<QPushButton*>())
            if (button->accessibleName() == "Forgot your password") forgot = button;
        ASSERT_TRUE(forgot);
        forgot->click();
        // One alert for the question plus one for each failed request: 1 + 1 = 2 with an address,
        // 1 + 0 = 1 without.
        ASSERT_TRUE(waitFor([&] { return alerts->recorded().size() == 1 + c.requests; }));
        QTest::qWait(50);
        EXPECT_EQ(maker.http().requestCount(path) - before, c.requests);
        const Alert& question = alerts->recorded().first();
        EXPECT_EQ(question.message, "Forgot your Password?");
        EXPECT_EQ(question.buttons, c.buttons);
        if (c.requests) {
            EXPECT_EQ(question.information, login_sheet::forgotPasswordText(QString::fromUtf8(c.email)));
            EXPECT_EQ(alerts->recorded().size(), 2);
            EXPECT_EQ(alerts->recorded().last().message, "Couldn’t Request Password Reset");
            EXPECT_EQ(alerts->recorded().last().information, "The email didn't match an account on tarvek.app.");
        }
        sheet->cancel();
    }
}

// A sign-in the service accepts but the store refuses to keep (a trigger stands in
// for a full disk): the person is told once, no account is active, and the caller
// hears no sign-in.
TEST_F(LoginSheetTest, ASignInTheStoreRefusesIsToldAndHeardAsNoSignIn) {
    // The trigger aborts only inserts into the account table, so reads still work and the failure
    // comes at the save. The wrapper stops the test if the trigger could not be installed.
    ASSERT_NO_FATAL_FAILURE(test_support::runOnStoreFile(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON TVKTarvekAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
    Heard heard;
    auto sheet = makeSheet(heard);
    auto alerts = std::make_shared<Alerts>();
    alerts->answerNextWith(0);
    sheet->setAlerts(alerts);
    sheet->setEmail(MakerServiceFake::kEmail);
    sheet->setPassword(MakerServiceFake::kPassword);
    sheet->login();
    // Unlike a refused log-in, this failure does reach the callback, so the call count is what to
    // wait for.
    ASSERT_TRUE(waitFor([&] { return heard.calls > 0; }));
    // Leaves time for a second alert or callback to appear, which the checks for exactly one would
    // then catch.
    QTest::qWait(50);

    EXPECT_EQ(heard.calls, 1);
    EXPECT_FALSE(heard.success);
    EXPECT_EQ(heard.account, nullptr);
    ASSERT_EQ(alerts->recorded().size(), 1);
    EXPECT_EQ(alerts->recorded().first().message, "Your change could not be saved.");
    // The database's own message must reach the alert's detail text, so the person learns the
    // cause.
    EXPECT_TRUE(alerts->recorded().first().information.contains("disk is full"))
        << alerts->recorded().first().information.toStdString();
    EXPECT_TRUE(activeInRoot().isEmpty());
}

}  // namespace
