// The first-launch window on real widgets, offscreen, against the maker's service on
// the loopback fake: signing up and logging in, the stage order and the Next button,
// linking store accounts (asked one at a time), a new store account, the first
// download that belongs to the window, and the end of onboarding.
#include "first_launch_test_support.h"

#include "desktop/kit/activity_button.h"
#include "desktop/kit/themed_text_cells.h"
#include "desktop/modules/module_test_support.h"
#include "desktop/shell/alerts.h"

#include "common/model/tvk_log_entry.h"
#include "common/download_import/import_manager.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/notification_center.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <QAccessible>

#include <cmath>

namespace {

using namespace first_launch_test;
using namespace first_launch;
using Maker = MakerServiceFake;

// Read as a screen reader reads it: the label's name through the accessibility interface.
QString errorText(const TVKFirstLaunchWindowController& controller, const char* label) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(controller.views().label(QLatin1String(label)));
    return face ? face->text(QAccessible::Name) : QStringLiteral("(no accessibility interface)");
}

TEST_F(FirstLaunchTest, ASignUpMakesTheOnlyActiveAccountAndWalksOnToTheNewStoreAccount) {
    // Someone was signed in before; the new account replaces it as the active one.
    signInToStore(Maker::kEmail, QStringLiteral("stale pw"), QStringLiteral("77,k"));
    root->performAndWait([&] {
        auto old = TVKTarvekAccount::sharedAccountForContext(root);
        old->logout();
    });
    auto& window = start();
    ASSERT_EQ(window.stage(), kSignUpStage);
    EXPECT_EQ(window.contentView(), window.views().signInView);
    EXPECT_EQ(window.views().nextButton->text(), "Sign Up");
    // The currency menu holds every supported currency, the display one chosen.
    EXPECT_GT(window.views().currencyList->count(), 10);
    EXPECT_EQ(window.views().currencyList->currentText(), window.tqSelectedCurrency());

    type(window.views().signUpEmailField, "new@example.com");
    type(window.views().signUpPasswordField, "long enough");
    EXPECT_FALSE(nextEnabled());
    type(window.views().signUpConfirmField, "long enougH");
    EXPECT_FALSE(nextEnabled());
    type(window.views().signUpConfirmField, "long enough");
    EXPECT_TRUE(nextEnabled());
    pressNext();
    EXPECT_FALSE(nextEnabled());  // one request at a time

    // Nothing to upgrade, no store account anywhere: the sync uploads nothing and the
    // new-account form shows.
    ASSERT_TRUE(atStage(kAddAccountStage));
    EXPECT_EQ(window.contentView(), window.views().itunesConnectView);
    EXPECT_TRUE(maker.hasUser("new@example.com"));
    const QStringList active = activeInRoot();
    ASSERT_EQ(active.size(), 1);
    EXPECT_TRUE(active.first().endsWith(" new@example.com long enough")) << active.first().toStdString();
    EXPECT_EQ(window.previousConnectAccountCount(), 0u);
    EXPECT_EQ(maker.requestsTo("connect_accounts"), 1);  // the list; no upload
    const auto sent = maker.http().requests();
    const auto signUp = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path == "/api/users"; });
    ASSERT_NE(signUp, sent.end());
    EXPECT_EQ(signUp->param("user[currency_code]"), "USD");
}

TEST_F(FirstLaunchTest, RefusedSignUpsShowTheFieldsTextAndKeepTheForm) {
    auto& window = start();
    struct Case {
        QString email, password, text;
    };
    const Case cases[] = {
        {Maker::kEmail, "long enough", "That email is invalid or already belongs to an existing account."},
        {"nobody", "short", "That email is invalid or already belongs to an existing account."},
        {"fresh@example.com", "short", "Passwords must be between 8 and 128 characters."},
    };
    for (const Case& c : cases) {
        type(window.views().signUpEmailField, c.email);
        type(window.views().signUpPasswordField, c.password);
        type(window.views().signUpConfirmField, c.password);
        pressNext();
        ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty() && nextEnabled(); }));
        EXPECT_EQ(errorText(window, "tarvekViewErrorLabel"), c.text);
        EXPECT_EQ(window.stage(), kSignUpStage);
        EXPECT_EQ(window.views().signUpEmailField->text(), c.email);
    }
    // A service that cannot be reached.
    maker.http().setRoute("POST", "/api/users", FakeHttpService::Answer(502, "down"));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty() && nextEnabled(); }));
    EXPECT_EQ(window.tqErrorString(), "Could not connect to tarvek.app. Please contact support@tarvek.app.");
    EXPECT_TRUE(activeInRoot().isEmpty());
}

TEST_F(FirstLaunchTest, TheAccountLinksSwitchPagesAndALogInBringsTheServicesAccounts) {
    maker.addUser("two@example.com", "two pw",
                  QJsonArray{Maker::connectAccount(41, "First", Maker::kAccountUuid, "first@x"),
                             Maker::connectAccount(42, "Second", "0A1B2C3D-0000-4000-8000-0000000000B2", "second@x")});
    auto& window = start();
    type(window.views().signUpEmailField, "two@example.com");
    EXPECT_TRUE(window.linkClicked(TVKFirstLaunchWindowController::sitePage("/")));
    ASSERT_EQ(window.stage(), kLogInStage);
    EXPECT_EQ(window.contentView(), window.views().loginView);
    EXPECT_EQ(window.views().nextButton->text(), "Log In");
    EXPECT_EQ(window.views().loginEmailField->text(), "two@example.com");  // one e-mail for both pages
    EXPECT_TRUE(window.linkClicked(TVKFirstLaunchWindowController::sitePage("/")));
    ASSERT_EQ(window.stage(), kSignUpStage);
    EXPECT_FALSE(window.linkClicked(TVKFirstLaunchWindowController::sitePage("/privacy")));
    const int currencies = window.views().currencyList->count();
    window.linkClicked(TVKFirstLaunchWindowController::sitePage("/"));
    EXPECT_EQ(window.views().currencyList->count(), currencies);

    type(window.views().loginPasswordField, "wrong pw");
    EXPECT_TRUE(nextEnabled());
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty(); }));
    EXPECT_EQ(errorText(window, "loginViewErrorLabel"), "The username or password didn't match an account on tarvek.app.");
    EXPECT_TRUE(activeInRoot().isEmpty());

    type(window.views().loginPasswordField, "two pw");
    pressNext();
    // Both accounts come from the service; the new-account stage skips; the first
    // download starts.
    ASSERT_TRUE(waitFor([&] { return window.stage() == kDownloadStage || window.stage() == kGetStartedStage; }, 20000));
    EXPECT_EQ(window.previousConnectAccountCount(), 2u);
    EXPECT_EQ(storeAccounts(),
              (QStringList{"First " + Maker::kAccountUuid + " first@x", "Second 0A1B2C3D-0000-4000-8000-0000000000B2 second@x"}));
    ASSERT_TRUE(atStage(kGetStartedStage, 60000));
    EXPECT_EQ(window.views().nextButton->text(), "Get Started");
    EXPECT_TRUE(waitFor([&] { return window.views().activityIndicator->progress() == 1.0; }));
}

// The keychain never keeps the password: the log-in fails with its text, the
// account active before stays active, and the store is tried a bounded number of times.
TEST_F(FirstLaunchTest, ALogInWhosePasswordTheKeychainDoesNotKeepFailsAndChangesNothing) {
    maker.addUser("two@example.com", "two pw");
    signInToStore("old@example.com", "old pw", "55,k");
    root->performAndWait([&] { TVKTarvekAccount::sharedAccountForContext(root)->logout(); });
    const QStringList before = activeInRoot();
    auto& window = start();
    window.linkClicked(TVKFirstLaunchWindowController::sitePage("/"));
    type(window.views().loginEmailField, "two@example.com");
    type(window.views().loginPasswordField, "two pw");
    keychain->stores = 0;
    keychain->lying = true;
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty(); }));
    EXPECT_EQ(window.tqErrorString(), keychainFailureText());
    EXPECT_EQ(keychain->stores.load(), kCredentialStoreTries);
    EXPECT_EQ(window.stage(), kLogInStage);
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(activeInRoot(), before);
}

TEST_F(FirstLaunchTest, AnotherRunOfTheImportManagerNeverMovesTheWindowOn) {
    auto& window = start();
    // The document's own manager, running something the window did not start.
    const void* manager = tvk_importRunSender(document->importManager().get());
    const auto post = [manager](const TVKDownloadProgressPtr& progress) {
        platform::NotificationCenter::defaultCenter().post(kKXUpdateProgressNotification, manager, QVariant(),
                                                           {{kTVKDownloadProgressKey, QVariant::fromValue(progress)}});
    };
    // An automatic download starts and ends while the sign-up page shows.
    auto foreign = std::make_shared<TVKDownloadProgress>();
    foreign->accountDownloadQueued();
    foreign->startAccountDownload();
    application.setDownloadInProgress(true);
    post(foreign);
    foreign->finished();
    application.setDownloadInProgress(false);
    post(foreign);
    platform::NotificationCenter::defaultCenter().post(kKXDismissProgressNotification, manager);
    QApplication::processEvents();
    EXPECT_EQ(window.stage(), kSignUpStage);

    // At the first download, only the end of the window's own run moves it on.
    signInWithMainAccount();
    window.transitionToStage(kDownloadStage, 1);
    ASSERT_TRUE(waitFor([&] { return document->importManager()->downloadInProgress(); }));
    EXPECT_FALSE(window.views().nextButton->isVisible());
    EXPECT_FALSE(canQuit);
    post(foreign);
    QApplication::processEvents();
    EXPECT_EQ(window.stage(), kDownloadStage);
    ASSERT_TRUE(atStage(kGetStartedStage, 60000));
    EXPECT_TRUE(canQuit);
}

// The fake's fifth report is no report: the first download ends with it failed, and the
// last page says so (not "all set") and where to read what failed, on the page's
// labels as a reader reads them. The log's entry arrives after the run's end.
TEST_F(FirstLaunchTest, AFirstDownloadWithAFailedReportSaysSoOnTheLastPage) {
    auto& window = start();
    signInWithMainAccount();
    window.transitionToStage(kDownloadStage, 1);
    ASSERT_TRUE(atStage(kGetStartedStage, 60000));
    const auto read = [&](const char* outlet) {
        return QAccessible::queryAccessibleInterface(window.views().label(QLatin1String(outlet)))->text(QAccessible::Name);
    };
    ASSERT_TRUE(waitFor([&] { return read("getStartedTitle") == QStringLiteral("Some Reports Failed"); }))
        << read("getStartedTitle").toStdString();
    EXPECT_TRUE(read("getStartedDescription").contains(QStringLiteral("Message Log")))
        << read("getStartedDescription").toStdString();
}

// The data folder has no room when the first download runs: every report fails, and
// the last page names the full disk, not only that some reports failed.
TEST_F(FirstLaunchTest, AFirstDownloadOnAFullDiskNamesTheDiskOnTheLastPage) {
    auto& window = start();
    signInWithMainAccount();
    const QString folder = document->url();
    platform::setFolderRoomForTesting(folder, 0);
    const std::shared_ptr<void> roomBack(nullptr, [folder](void*) { platform::setFolderRoomForTesting(folder, -1); });
    window.transitionToStage(kDownloadStage, 1);
    ASSERT_TRUE(atStage(kGetStartedStage, 60000));
    const auto read = [&](const char* outlet) {
        return QAccessible::queryAccessibleInterface(window.views().label(QLatin1String(outlet)))->text(QAccessible::Name);
    };
    ASSERT_TRUE(waitFor([&] { return read("getStartedDescription").startsWith(QStringLiteral("The disk is full")); }))
        << read("getStartedDescription").toStdString();
    EXPECT_EQ(read("getStartedTitle"), QStringLiteral("Some Reports Failed"));
    EXPECT_TRUE(read("getStartedDescription").contains(QStringLiteral("Message Log")));
}

// The first download's page: at every report the bar is as full as the count the
// message beside it gives ("Downloading report 3 of 8..." over three eighths).
TEST_F(FirstLaunchTest, TheFirstDownloadsBarAndMessageCountTheSameReports) {
    maker.setReportDelayMs(120);
    auto& window = start();
    signInWithMainAccount();
    window.transitionToStage(kDownloadStage, 1);
    const QRegularExpression counted(QStringLiteral("^Downloading report (\\d+) of (\\d+)"));
    QSet<QString> seen;
    QStringList mismatches;
    ASSERT_TRUE(waitFor(
        [&] {
            const QString message = window.progressMessage();
            const auto match = counted.match(message);
            if (match.hasMatch()) {
                seen << message;
                const double shown = window.views().activityIndicator->progress();
                const double counts = match.captured(1).toDouble() / match.captured(2).toDouble();
                if (std::abs(shown - counts) > 0.01) mismatches << QStringLiteral("%1 over %2").arg(message).arg(shown);
            }
            return window.stage() == kGetStartedStage;
        },
        60000));
    EXPECT_GE(seen.size(), 2);
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join("; ").toStdString();
}

// Three store accounts without credentials: three asks, one after another in the
// store's order; a cancelled one still goes up with its name and uuid; the confirmed
// ones with what was typed.
TEST_F(FirstLaunchTest, TheSyncAsksOneAccountAtATimeAndUploadsEveryAnswer) {
    const QString uuids[] = {"0A1B2C3D-0000-4000-8000-0000000000C1", "0A1B2C3D-0000-4000-8000-0000000000C2",
                             "0A1B2C3D-0000-4000-8000-0000000000C3", "0A1B2C3D-0000-4000-8000-0000000000C4"};
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k",
                  {QVariantMap{{"name", "One"}, {"uuid", uuids[0]}},
                   QVariantMap{{"name", "Known"}, {"uuid", uuids[3]}, {"username", "k@x"}, {"password", "pk"}},
                   QVariantMap{{"name", "Two"}, {"uuid", uuids[1]}}, QVariantMap{{"name", "Three"}, {"uuid", uuids[2]}}});
    QStringList asked;
    int open = 0, mostOpen = 0;
    // confirm, cancel, confirm; each answer a moment later, as a person would.
    const bool confirms[] = {true, false, true};
    auto& window = start([&](const QVariantMap& entry, ConnectAccountSync::Answer answer) {
        const int turn = int(asked.size());
        asked << entry.value("name").toString();
        mostOpen = std::max(mostOpen, ++open);
        QTimer::singleShot(20, [&, turn, answer] {
            --open;
            answer(confirms[turn], QStringLiteral("user%1@x").arg(turn), QStringLiteral("pw%1").arg(turn));
        });
    });
    ASSERT_TRUE(atStage(kPreviousAccountsStage));
    EXPECT_EQ(window.views().previousAccountsList->count(), 4);
    pressNext();
    ASSERT_TRUE(waitFor([&] { return window.stage() >= kAddAccountStage; }, 20000));
    EXPECT_EQ(asked, (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(mostOpen, 1);
    QStringList uploaded;
    for (const QJsonValue& record : maker.connectAccountsOf(Maker::kEmail)) {
        const QJsonObject o = record.toObject();
        uploaded << o.value("name").toString() + " " + o.value("username").toString() + " " + o.value("password").toString();
    }
    EXPECT_EQ(uploaded, (QStringList{"Main dev@example.com ", "One user0@x pw0", "Known k@x pk", "Two  ", "Three user2@x pw2"}));
    // The service's account joins the store; the add stage skips.
    EXPECT_TRUE(storeAccounts().contains("Main " + Maker::kAccountUuid + " dev@example.com"));
}

// The same on the real credentials sheet: one sheet on screen at a time; Log In,
// Escape and Log In answer the three turns.
TEST_F(FirstLaunchTest, TheSyncShowsOneCredentialsSheetAtATimeOnTheWindow) {
    const QString uuids[] = {"0A1B2C3D-0000-4000-8000-0000000000E1", "0A1B2C3D-0000-4000-8000-0000000000E2",
                             "0A1B2C3D-0000-4000-8000-0000000000E3"};
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k",
                  {QVariantMap{{"name", "One"}, {"uuid", uuids[0]}}, QVariantMap{{"name", "Two"}, {"uuid", uuids[1]}},
                   QVariantMap{{"name", "Three"}, {"uuid", uuids[2]}}});
    auto& window = start();
    ASSERT_TRUE(atStage(kPreviousAccountsStage));
    pressNext();
    const auto sheets = [] {
        QList<QDialog*> open;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top);
                dialog && dialog->isVisible() && dialog->objectName() == "AuthenticationDialogView")
                open << dialog;
        return open;
    };
    QStringList shown;
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(waitFor([&] { return sheets().size() == 1; })) << "turn " << turn;
        QDialog* sheet = sheets().first();
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->accessibleName() == "Account") shown << label->text();
        if (turn == 1) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            for (QLineEdit* field : sheet->findChildren<QLineEdit*>())
                QTest::keyClicks(field, field->accessibleName() == "Apple ID" ? QStringLiteral("id%1@x").arg(turn)
                                                                              : QStringLiteral("pw%1").arg(turn));
            for (QPushButton* button : sheet->findChildren<QPushButton*>())
                if (button->accessibleName() == "Log In") QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
        EXPECT_LE(sheets().size(), 1);
    }
    ASSERT_TRUE(waitFor([&] { return window.stage() == kDownloadStage || window.stage() == kGetStartedStage; }, 20000));
    EXPECT_EQ(shown.size(), 3);
    for (int i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i].contains((QStringList{"One", "Two", "Three"})[i]));
    QStringList uploaded;
    for (const QJsonValue& record : maker.connectAccountsOf(Maker::kEmail)) {
        const QJsonObject o = record.toObject();
        uploaded << o.value("name").toString() + " " + o.value("username").toString();
    }
    EXPECT_EQ(uploaded, (QStringList{"Main dev@example.com", "One id0@x", "Two ", "Three id2@x"}));
}

TEST_F(FirstLaunchTest, AFailedSyncOffersRetryAndAsksAgainInTheRetry) {
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k",
                  {QVariantMap{{"name", "One"}, {"uuid", "0A1B2C3D-0000-4000-8000-0000000000D1"}}});
    int asks = 0;
    auto& window = start([&](const QVariantMap&, ConnectAccountSync::Answer answer) {
        ++asks;
        QTimer::singleShot(0, [answer] { answer(false, {}, {}); });
    });
    maker.http().setRoute("POST", "/api/connect_accounts", FakeHttpService::Answer(500, "oops"));
    ASSERT_TRUE(atStage(kPreviousAccountsStage));
    pressNext();
    ASSERT_TRUE(waitFor([&] { return window.nextButtonTitle() == "Retry"; }));
    EXPECT_EQ(window.progressMessage(),
              "Syncing failed for an unknown reason. Please contact support@tarvek.app or click Retry.");
    EXPECT_TRUE(nextEnabled());
    EXPECT_TRUE(canQuit);
    EXPECT_EQ(window.stage(), kSyncStage);
    EXPECT_EQ(asks, 1);

    maker.http().setHandler("POST", "/api/connect_accounts", [](const FakeHttpService::Request&) {
        return FakeHttpService::Answer(200, R"({"success":true,"connect_accounts":[],"request_ids":{}})");
    });
    pressNext();
    ASSERT_TRUE(waitFor([&] { return window.stage() > kSyncStage; }, 20000));
    EXPECT_EQ(asks, 2);
}

// The add-account request runs with Next disabled: a second press never makes a
// second account on the service. A refusal shows its text and Next comes back.
TEST_F(FirstLaunchTest, TheNewStoreAccountIsSentOnceAndARefusalKeepsTheForm) {
    signInToStore("new@example.com", "long enough", "300,k300");
    maker.addUser("new@example.com", "long enough");
    root->performAndWait([&] {
        // The fake gave this user the id it had; the store keys by the credentials.
    });
    auto& window = start();
    ASSERT_TRUE(atStage(kAddAccountStage));
    type(window.views().itcNameField, "Shop");
    type(window.views().itcUserNameField, "shop@x");
    type(window.views().itcPasswordField, Maker::kRefusedPortalPassword);
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty(); }));
    EXPECT_EQ(errorText(window, "connectAccountErrorLabel"),
              "We couldn't verify your Connect info. Please double check your Apple ID and password.");
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(window.stage(), kAddAccountStage);

    maker.http().setHandler("POST", "/api/connect_accounts", [](const FakeHttpService::Request& request) {
        return FakeHttpService::Answer(
                   200,
                   QStringLiteral(
                       R"({"success":true,"connect_accounts":[{"id":61,"name":"Shop","uuid":"%1","username":"shop@x"}],"request_ids":{}})")
                       .arg(request.param("connect_accounts[][uuid]").value_or(QString()))
                       .toUtf8())
            .delayed(300);
    });
    type(window.views().itcPasswordField, "good pw");
    pressNext();
    EXPECT_FALSE(nextEnabled());
    pressNext();
    pressNext();
    ASSERT_TRUE(waitFor([&] { return window.stage() >= kDownloadStage; }));
    EXPECT_EQ(maker.requestsTo("connect_accounts"), 3);  // the sync's list, the refusal, one creation
    const QStringList accounts = storeAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_TRUE(accounts.first().startsWith("Shop ") && accounts.first().endsWith(" shop@x"));
}

// Nothing the user typed reaches a log line, the message log or the store file.
TEST_F(FirstLaunchTest, TheEmailAndPasswordsNeverReachALogTheMessageLogOrTheStore) {
    QStringList lines;
    static QStringList* sink = nullptr;
    sink = &lines;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (sink) sink->append(m);
    });
    auto& window = start();
    const QString email = "secret.person@example.com", password = "very secret words";
    // A refusal, then a sign-up, then a refused and an accepted store account.
    type(window.views().signUpEmailField, email);
    type(window.views().signUpPasswordField, "tiny");
    type(window.views().signUpConfirmField, "tiny");
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty(); }));
    type(window.views().signUpPasswordField, password);
    type(window.views().signUpConfirmField, password);
    pressNext();
    ASSERT_TRUE(atStage(kAddAccountStage));
    type(window.views().itcNameField, "Shop");
    type(window.views().itcUserNameField, "portal.person@example.com");
    type(window.views().itcPasswordField, Maker::kRefusedPortalPassword);
    pressNext();
    ASSERT_TRUE(waitFor([&] { return !window.tqErrorString().isEmpty(); }));
    type(window.views().itcPasswordField, "portal secret");
    pressNext();
    ASSERT_TRUE(waitFor([&] { return window.stage() >= kDownloadStage; }));
    controller.reset();
    qInstallMessageHandler(previous);
    sink = nullptr;

    for (const QString& secret : {email, password, QStringLiteral("portal secret"), Maker::kRefusedPortalPassword})
        for (const QString& line : lines) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    root->performAndWait([&] {
        const auto entries = tvk_findInContext<TVKLogEntry>(root, QString(), {});
        for (const auto& entry : entries.value_or(QList<std::shared_ptr<TVKLogEntry>>()))
            for (const QString& secret : {email, password, QStringLiteral("portal secret")})
                EXPECT_FALSE(entry->title().contains(secret) || entry->details().contains(secret) ||
                             entry->extendedDetails().contains(secret));
    });
    document->canTerminate();
    for (const QString& file : QDir(dir.filePath("Data.tarvek")).entryList(QDir::Files)) {
        QFile stored(dir.filePath("Data.tarvek/" + file));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << file.toStdString();
        EXPECT_FALSE(bytes.contains("portal secret")) << file.toStdString();
    }
}

// Signed in already, store accounts known, nothing to upgrade: the first page shown
// is the accounts page, without a slide. An upgrade plug that has work shows the
// progress page and runs once.
TEST_F(FirstLaunchTest, ASignedInUserStartsAtTheAccountsPageAndTheUpgradePlugRunsOnce) {
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k", {QVariantMap{{"name", "Main"}, {"uuid", Maker::kAccountUuid}}});
    struct Plug : FirstLaunchUpgradeStage {
        int setups = 0, runs = 0;
        bool setup(TVKFirstLaunchWindowController&) override { return ++setups == 1; }
        void run(TVKFirstLaunchWindowController& controller) override {
            ++runs;
            QTimer::singleShot(0, &controller, [&controller] { controller.nextStage(); });
        }
    };
    auto plug = std::make_shared<Plug>();
    auto& window = start({}, plug);
    EXPECT_EQ(window.stage(), kUpgradeStage);
    EXPECT_EQ(window.contentView(), window.views().progressView);
    EXPECT_FALSE(canQuit);
    ASSERT_TRUE(atStage(kPreviousAccountsStage));
    EXPECT_EQ(plug->runs, 1);
    EXPECT_EQ(window.contentView(), window.views().itunesTQ2ConnectView);
    EXPECT_TRUE(window.views().tq2connectAccountsPrivacyTextView->toPlainText().contains("Learn more"));
}

TEST_F(FirstLaunchTest, GetStartedMarksTheAccountOnboardedAndAsksForRankingsAndReviews) {
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k");
    auto& window = start();
    window.transitionToStage(kGetStartedStage, 0);
    EXPECT_EQ(window.views().label(QStringLiteral("getStartedTitle"))->text(), QStringLiteral("You're All Set"));
    EXPECT_TRUE(window.needsFirstLaunch());
    EXPECT_TRUE(nextEnabled());
    pressNext();
    EXPECT_FALSE(window.window()->isVisible());
    EXPECT_FALSE(window.needsFirstLaunch());
    EXPECT_FALSE(TVKFirstLaunchWindowController::needsFirstLaunch(tvk_mainThreadChildContext(root)));
}

// The end of onboarding refused by the store file: the person is told once, and the
// next start walks the first launch again rather than skipping it half kept.
TEST_F(FirstLaunchTest, AGetStartedTheStoreRefusesIsToldOnceAndNotKept) {
    signInToStore(Maker::kEmail, Maker::kPassword, "77,k");
    auto& window = start();
    const auto alerts = document->services().alerts;
    alerts->answerNextWith(0);
    window.transitionToStage(kGetStartedStage, 0);
    module_test::refuse(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKTarvekAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    const auto refusals = [&] {
        int count = 0;
        for (const Alert& alert : alerts->recorded())
            if (alert.message == "Your change could not be saved." && alert.information.contains("disk is full")) ++count;
        return count;
    };
    pressNext();
    ASSERT_TRUE(waitFor([&] { return refusals() > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(refusals(), 1);
    EXPECT_TRUE(TVKFirstLaunchWindowController::needsFirstLaunch(tvk_mainThreadChildContext(root)));
    module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
}

}  // namespace
