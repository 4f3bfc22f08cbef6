// The add-account sheet on real widgets and a real store, against the maker's service on
// the loopback fake: the name rule and the commit button, what an accepted commit makes
// and announces, what a refused one shows, and that every end answers once.

#include "desktop/dialogs/accounts/add_account_sheet.h"
#include "desktop/dialogs/accounts/account_names.h"

#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/notification_center.h"
#include "platform/keychain/keychain.h"
#include "platform/ui/sheet_queue.h"

#include "desktop/shell/shell_test_support.h"
#include "desktop/modules/module_test_support.h"
#include "support/fake_maker_service.h"
#include "support/model_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>

namespace {

using shell_test::childNamed;
using shell_test::retype;
using shell_test::waitFor;

// Takes the add-account sheet from typed fields to a stored account. The fixture points the remote
// services at a local fake, whose handler notes the posted fields in sent and gives the answer a
// test has chosen. A test shows the sheet through the queue, fills it, commits or ends it, and
// reads the outcome from heard, which the sheet's callback fills. A commit's answer arrives after
// next() has returned, so those outcomes are waited for, while an end before any commit is checked
// at once.
QMessageBox* openAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Tests hold the sheet as a local variable, so it is destroyed before the fixture's queue and
// lists, which its callbacks reach through this.
class AddAccountSheetTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        // The address is set before RemoteServices is built, because the services are kept const
        // and take their configuration in the constructor.
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
        answerCreateWith(FakeHttpService::Answer(200, R"({"success":true,"connect_accounts":[],"request_ids":{}})"));
        addAccount("Sales");  // under the signed-in service account
        addAccount("Orphan", 1, /*signedIn=*/false);  // under none: its name counts too
        // Collects the id the notification carries, to be compared with the id the sheet gives its
        // own accountAdded callback.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            KXAccountAddedNotification, [this](const platform::Notification& n) {
                announced << n.userInfo.value("account").value<platform::store::ObjectId>();
            });
    }
    // openAlert() looks through every top-level window of the application, so a box left open by
    // one test would be found by a later one.
    void TearDown() override {
        if (QMessageBox* alert = openAlert()) alert->close();
        ShellTest::TearDown();
    }

    // Chooses what the service says to the create requests that follow. The request is noted
    // before the answer goes out, so a refused one is counted too, and a missing parameter is
    // noted as an empty string. The order uuid, name, user name, password matters: tests take the
    // uuid with first() and the rest with mid(1).
    void answerCreateWith(const FakeHttpService::Answer& answer) {
        maker.http().setHandler("POST", "/api/connect_accounts", [this, answer](const FakeHttpService::Request& request) {
            QMutexLocker locker(&lock);
            sent << QStringList{request.param("connect_accounts[][uuid]").value_or(""),
                                request.param("connect_accounts[][name]").value_or(""),
                                request.param("connect_accounts[][username]").value_or(""),
                                request.param("connect_accounts[][password]").value_or("")};
            return answer;
        });
    }

    // Makes a sheet wired to the queue and to the recording lists. A null account is written down
    // as "(none)", so heard tells both how often the sheet answered and with what.
    std::unique_ptr<KXAddAccountController> makeSheet() {
        auto sheet = std::make_unique<KXAddAccountController>(
            DialogPresenter{[this](QDialog* d) { queue.enqueue(d); }, [this](QDialog* d) { queue.end(d); }}, root,
            remotes->service());
        sheet->setCallback([this](const KXAddAccountController::AccountPtr& account) {
            heard << (account ? account->name() : QStringLiteral("(none)"));
        });
        sheet->setAccountAdded([this](const platform::store::ObjectId& id, QWidget* window) {
            added << id;
            addedOn << window;
        });
        return sheet;
    }

    // The case table calls this repeatedly on one open sheet, so it counts on retype replacing the
    // earlier text instead of adding to it.
    void fillIn(QDialog* sheet, const QString& name, const QString& user, const QString& password) {
        retype(childNamed<QLineEdit>(sheet, "Account Name"), name);
        retype(childNamed<QLineEdit>(sheet, "Apple ID"), user);
        retype(childNamed<QLineEdit>(sheet, "Password"), password);
    }

    // " icon WxH" of the stored picture.
    static QString iconSize(const QByteArray& data) {
        // Bytes that are no picture decode to a null QImage, which gives " icon 0x0" and cannot be
        // mistaken for a stored picture.
        const QImage image = QImage::fromData(data);
        return QStringLiteral(" icon %1x%2").arg(image.width()).arg(image.height());
    }

    // name, user name, keychain password and the size of its icon data, as the root has it.
    QStringList stored(const QString& name) {
        QStringList out;
        // The accounts are read inside the root context's own block, and performAndWait returns
        // only after the block has run, so out is complete by the return below. A failed fetch
        // counts as no match.
        root->performAndWait([&] {
            const auto found = tvk_findInContext<TVKConnectAccount>(root, QStringLiteral("name == %@"), {name});
            for (const auto& a : found.value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
                out << a->name() + " " + a->userName() + " " + a->password() + " " + a->uuid() +
                           (a->iconData().isEmpty() ? QStringLiteral(" no icon") : iconSize(a->iconData())) +
                           (a->tarvekAccount() ? " linked" : " unlinked");
        });
        return out;
    }

    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    platform::SheetQueue queue;
    QWidget parentWindow;
    QMutex lock;
    // One entry for each create request the fake received.
    QList<QStringList> sent;
    QStringList heard;
    // announced is filled by the notification and added by the sheet's callback; a successful
    // commit must put the same id in both.
    QList<platform::store::ObjectId> announced, added;
    QList<QWidget*> addedOn;
    platform::NotificationCenter::Token token;
};

TEST_F(AddAccountSheetTest, TheNameMustBeUniqueIgnoringCaseAndEveryFieldFilledToCommit) {
    auto sheet = makeSheet();
    sheet->showSheetInWindow(&parentWindow);
    QDialog* window = sheet->window();
    QPushButton* done = childNamed<QPushButton>(window, "Done");
    QLabel* description = childNamed<QLabel>(window, "Account Name Description");
    ASSERT_TRUE(done && description);
    struct Case {
        const char *name, *user, *password;
        bool taken, enabled;
    };
    // All rows run on one open sheet, so each starts from the state the row before left. A name is
    // taken whatever its case ("sALES" against "Sales") and whoever owns it ("orphan"). "Sales 2"
    // is free, but enables Done only once user name and password are both there. The last row
    // follows an enabled one and shows that Done is switched off again.
    const Case cases[] = {
        {"", "", "", false, false},
        {"sALES", "me@store", "pw", true, false},
        {"orphan", "me@store", "pw", true, false},
        {"Sales 2", "me@store", "", false, false},
        {"Sales 2", "", "pw", false, false},
        {"Sales 2", "me@store", "pw", false, true},
        {"Sales", "me@store", "pw", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.user + "/" + c.password);
        fillIn(window, c.name, c.user, c.password);
        EXPECT_EQ(sheet->nameTaken(), c.taken);
        EXPECT_EQ(description->text(), c.taken ? account_names::kTakenText : account_names::kUniqueText);
        EXPECT_EQ(description->palette().color(QPalette::WindowText), c.taken ? QColor(Qt::red) : QColor(Qt::black));
        EXPECT_EQ(done->isEnabled(), c.enabled);
    }
    // Called directly, past the button, so next() must check the fields itself; the last row left
    // the taken name "Sales" in place.
    sheet->next();  // disabled: nothing happens
    EXPECT_TRUE(sheet->showing());
    sheet->cancel();
    // Neither typing, checking the name nor cancelling asks the service anything.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(AddAccountSheetTest, AnAcceptedCommitRegistersMakesAnnouncesAndShowsTheAccount) {
    auto sheet = makeSheet();
    // Opened before the first round so that it covers both; the password check after the loop
    // depends on that.
    testing_support::CapturedLog log;
    // One controller serves both rounds and the lists are not cleared between them, so the
    // expected counts are 1 and then 2.
    for (const bool withIcon : {false, true}) {
        SCOPED_TRACE(withIcon ? "picked icon" : "default icon");
        const QString name = withIcon ? "Books" : "Games";
        sheet->showSheetInWindow(&parentWindow);
        QDialog* window = sheet->window();
        EXPECT_TRUE(childNamed<QLineEdit>(window, "Account Name")->text().isEmpty());  // every showing starts afresh
        fillIn(window, name, "me@store", "portal secret");
        if (withIcon) {
            // Larger than an account's picture is kept: made smaller by the rule the preferences use.
            QImage picture(600, 300, QImage::Format_ARGB32);
            picture.fill(Qt::darkGreen);
            const QString path = dir.filePath("picture.png");
            ASSERT_TRUE(picture.save(path));
            auto alerts = std::make_shared<Alerts>();
            // Prepares the answer for the one alert that the missing file raises. That file is
            // tried first to show that a failed pick does not stand in the way of a good one.
            alerts->answerNextWith(0);
            sheet->setAlerts(alerts);
            EXPECT_FALSE(sheet->pictureTaken(dir.filePath("missing.png")));
            ASSERT_EQ(alerts->recorded().size(), 1);  // the person is told the file holds no picture
            EXPECT_EQ(alerts->recorded()[0].message, "Tarvek failed to open the selected file. Is it an image file ?");
            ASSERT_TRUE(sheet->pictureTaken(path));
        } else {
            sheet->resetIcon();
        }
        QTest::mouseClick(childNamed<QPushButton>(window, "Done"), Qt::LeftButton);
        // Busy straight after the click: the request is under way but the fake's answer has not
        // been handled yet.
        EXPECT_TRUE(sheet->busy());
        EXPECT_FALSE(childNamed<QPushButton>(window, "Done")->isEnabled());
        sheet->next();  // a second press while the service is asked sends nothing more
        ASSERT_TRUE(waitFor([&] { return heard.size() == (withIcon ? 2 : 1); }));
        EXPECT_EQ(heard.last(), name);
        EXPECT_FALSE(sheet->showing());

        ASSERT_EQ(sent.size(), withIcon ? 2 : 1);
        const QStringList request = sent.last();
        // The uuid in front is made anew for each account, so it is left out here and only checked
        // for its form.
        EXPECT_EQ(request.mid(1), (QStringList{name, "me@store", "portal secret"}));
        EXPECT_TRUE(TVKConnectAccount::isValidUUID(request.first()));
        // Polled separately, so nothing depends on the root context having the account by the time
        // the callback ran.
        ASSERT_TRUE(waitFor([&] { return !stored(name).isEmpty(); }));
        // The stored uuid must be the one the service was sent, since later requests name the
        // account by it. The 600x300 picture is kept at 256x128: the longer side becomes 256 and
        // the other follows in proportion, 300 * 256 / 600 = 128. Without a picked picture no icon
        // data is stored.
        EXPECT_EQ(stored(name), QStringList{name + " me@store portal secret " + request.first() +
                                            (withIcon ? " icon 256x128" : " no icon") + " linked"});
        ASSERT_EQ(announced.size(), added.size());
        // A permanent id shows that the account was saved before listeners were told of it.
        EXPECT_FALSE(added.last().isTemporary());
        EXPECT_EQ(announced.last(), added.last());
        EXPECT_EQ(addedOn.last(), &parentWindow);
        // The password must not stay in the sheet once the commit is over.
        EXPECT_EQ(sheet->connectPassword(), QString());
        // The queue has to let go of this sheet first, or the next round's showing would wait
        // behind it.
        EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
    EXPECT_FALSE(log.contains("portal secret"));
    if (QMessageBox* alert = openAlert()) ADD_FAILURE() << alert->text().toStdString();
}

TEST_F(AddAccountSheetTest, ARefusedOrUnreachableCommitStoresNothingAndSaysSo) {
    // The first case arrives with status 200 and is refused only by its body, the second fails by
    // its status. Both must look the same to the person and to the caller.
    const QList<std::pair<const char*, FakeHttpService::Answer>> cases = {
        {"refused", FakeHttpService::Answer(200, R"({"success":false,"errors":["taken"]})")},
        {"unreachable", FakeHttpService::Answer(500, "down")},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        answerCreateWith(answer);
        // heard belongs to the fixture and still has the previous round's answer, which would end
        // the wait below too early.
        heard.clear();
        auto sheet = makeSheet();
        auto alerts = std::make_shared<Alerts>();
        alerts->answerNextWith(0);
        sheet->setAlerts(alerts);
        // A new capture in each round keeps the count of one log line per failure exact.
        testing_support::CapturedLog log;
        sheet->showSheetInWindow(&parentWindow);
        fillIn(sheet->window(), "Movies", "me@store", "pw");
        sheet->next();
        ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
        EXPECT_EQ(heard, QStringList{"(none)"});
        EXPECT_TRUE(stored("Movies").isEmpty());
        EXPECT_TRUE(added.isEmpty());
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_EQ(log.count("Could not add connect account:"), 1);
        ASSERT_TRUE(waitFor([&] { return !alerts->recorded().isEmpty(); }));
        // Leaves time for a second alert to turn up before the count is checked.
        QTest::qWait(30);
        ASSERT_EQ(alerts->recorded().size(), 1);
        EXPECT_EQ(alerts->recorded()[0].message, "Could not create account");
        EXPECT_EQ(alerts->recorded()[0].information,
                  "There was a problem contacting tarvek.app. Please email support@tarvek.app for help resolving "
                  "this problem.");
    }
}

TEST_F(AddAccountSheetTest, AnAccountTheStoreRefusesIsToldOnceAndNeitherAnnouncedNorShown) {
    // Here the service accepts the account and the store does not: the trigger makes SQLite abort
    // the insert, with a reason that has to reach the alert's text.
    module_test::refuse(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON TVKConnectAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    auto sheet = makeSheet();
    auto alerts = std::make_shared<Alerts>();
    alerts->answerNextWith(0);
    sheet->setAlerts(alerts);
    sheet->showSheetInWindow(&parentWindow);
    fillIn(sheet->window(), "Movies", "me@store", "pw");
    sheet->next();
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList{"(none)"});
    ASSERT_TRUE(waitFor([&] { return !alerts->recorded().isEmpty(); }));
    // A second alert, or a late announcement, would come after the first alert, so the checks wait
    // a little.
    QTest::qWait(100);
    ASSERT_EQ(alerts->recorded().size(), 1);
    EXPECT_EQ(alerts->recorded()[0].message, "Your change could not be saved.");
    EXPECT_TRUE(alerts->recorded()[0].information.contains("disk is full"));
    EXPECT_TRUE(stored("Movies").isEmpty());
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    // The refused account does not hold its name against the next try.
    module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
    heard.clear();
    sheet->showSheetInWindow(&parentWindow);
    fillIn(sheet->window(), "Movies", "me@store", "pw");
    // The account that failed to save must be gone from wherever names are compared, or this same
    // name would be refused now.
    EXPECT_FALSE(sheet->nameTaken());
    sheet->next();
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList{"Movies"});
    // Counts both tries: only the one that was stored was reported.
    EXPECT_EQ(added.size(), 1);
}

TEST_F(AddAccountSheetTest, EveryEndAnswersOnceAndARequestOnTheWireStillDecides) {
    struct Case {
        const char* name;
        std::function<void(KXAddAccountController&)> end;
    };
    // Three ways to end the sheet before anything is committed: its button, the Escape key, and
    // the queue putting it aside.
    const Case cases[] = {
        {"cancel",
         [](KXAddAccountController& s) { QTest::mouseClick(childNamed<QPushButton>(s.window(), "Cancel"), Qt::LeftButton); }},
        {"escape", [](KXAddAccountController& s) { QTest::keyClick(s.window(), Qt::Key_Escape); }},
        {"displaced", [this](KXAddAccountController&) { queue.cancelCurrent(); }},
    };
    auto sheet = makeSheet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        sheet->showSheetInWindow(&parentWindow);
        fillIn(sheet->window(), "Music", "me@store", "pw");
        c.end(*sheet);
        // Checked without waiting: an end before the commit answers within the call itself, and
        // exactly once.
        EXPECT_EQ(heard, QStringList{"(none)"});
        // The same controller is shown again in the next round, so the queue must be free first.
        ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
    EXPECT_TRUE(sent.isEmpty());

    // Ended while the service is asked: the service's answer still makes the account.
    answerCreateWith(FakeHttpService::Answer(200, R"({"success":true})").delayed(200));
    heard.clear();
    sheet->showSheetInWindow(&parentWindow);
    fillIn(sheet->window(), "Music", "me@store", "pw");
    sheet->next();
    // The answer is held back for 200 ms, so the sheet is surely ended while the request is still
    // out. heard stays empty right after, because the end leaves the answering to the service's
    // reply; "(none)" here would make a second answer follow.
    queue.cancelCurrent();
    EXPECT_TRUE(heard.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList{"Music"});
    // One in the whole test: the three ended rounds added nothing, and the ended commit added its
    // account once.
    EXPECT_EQ(added.size(), 1);
}

}  // namespace
