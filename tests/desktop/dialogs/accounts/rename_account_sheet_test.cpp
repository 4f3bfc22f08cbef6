// The rename sheet against the maker's service on the loopback fake: a cancel answers
// (NO, nil) and sends nothing, a confirmed name is sent and reported, a failure shows the
// alert and is never reported, and a name that is empty or another account's is refused
// before anything is sent.

#include "desktop/dialogs/accounts/rename_account_sheet.h"
#include "desktop/dialogs/accounts/account_names.h"

#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "platform/ui/sheet_queue.h"

#include "desktop/shell/alerts.h"
#include "desktop/shell/shell_test_support.h"
#include "support/fake_maker_service.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>

namespace {

using shell_test::childNamed;
using shell_test::waitFor;

// Drives the rename sheet on the account "Sales", with "Games" as the other account whose name is
// in the way. A name typed into the field goes out through rename() or the Return key; sent holds
// what the service received and heard what the caller's completion was told. The sheet hands the
// new name to its caller and leaves the account object as it was. Showing again needs the queue to
// be empty, so tests that show the sheet repeatedly wait for that at the end of each round.
QMessageBox* openAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The sheet is declared after the queue, the parent window and the alerts, so it is destroyed
// before them; its presenter refers to the queue.
class RenameAccountSheetTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
        answerUpdateWith(FakeHttpService::Answer(200, R"({"success":true})"));
        const auto id = addAccount("Sales");
        addAccount("Games");
        // The account is fetched again by id in a main-thread child context, so the tests and the
        // sheet work on an object that belongs to their own thread.
        context = tvk_mainThreadChildContext(root);
        account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(id));
        sheet = std::make_unique<TVKRenameAccountWindowController>(
            DialogPresenter{[this](QDialog* d) { queue.enqueue(d); }, [this](QDialog* d) { queue.end(d); }}, remotes->service());
        alerts->answerNextWith(0);
        sheet->setAlerts(alerts);
    }
    // A box still open would be found by the next test's openAlert(), which searches the whole
    // application.
    void TearDown() override {
        if (QMessageBox* alert = openAlert()) alert->close();
        ShellTest::TearDown();
    }

    // Notes each request as "uuid name" before answering, so refused requests are counted as well.
    void answerUpdateWith(const FakeHttpService::Answer& answer) {
        maker.http().setHandler("POST", "/api/connect_accounts/update", [this, answer](const FakeHttpService::Request& r) {
            QMutexLocker locker(&lock);
            sent << r.param("connect_account[uuid]").value_or("") + " " + r.param("connect_account[name]").value_or("");
            return answer;
        });
    }
    // Writes the completion as one string: "1 Sales Europe" for a success, "0 (nil)" for a cancel.
    // It asks isNull() and not isEmpty(), so an empty name in place of a null one would read "0 "
    // and fail the comparison.
    void show() {
        sheet->showSheetInWindow(&parentWindow, account, [this](bool success, const QString& name) {
            heard << QStringLiteral("%1 %2").arg(success).arg(name.isNull() ? QStringLiteral("(nil)") : name);
        });
    }
    void type(const QString& name) { shell_test::retype(childNamed<QLineEdit>(sheet->window(), "Account Name"), name); }

    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    ManagedObjectContextPtr context;
    std::shared_ptr<TVKConnectAccount> account;
    platform::SheetQueue queue;
    QWidget parentWindow;
    std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
    std::unique_ptr<TVKRenameAccountWindowController> sheet;
    QMutex lock;
    QStringList sent, heard;
};

TEST_F(RenameAccountSheetTest, EveryCancelAnswersOnceWithNoNameAndSendsNothing) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"cancel", [this] { QTest::mouseClick(childNamed<QPushButton>(sheet->window(), "Cancel"), Qt::LeftButton); }},
        {"escape", [this] { QTest::keyClick(sheet->window(), Qt::Key_Escape); }},
        {"displaced", [this] { queue.cancelCurrent(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        show();
        // Each showing starts from the account's own name, although the round before typed
        // something else.
        EXPECT_EQ(childNamed<QLineEdit>(sheet->window(), "Account Name")->text(), "Sales");
        type("New name");
        c.end();
        // Read straight after the end: a cancel answers within the call and needs no event loop.
        EXPECT_EQ(heard, QStringList{"0 (nil)"});
        ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
    // Gives a request sent by mistake time to reach the fake before sent is checked.
    QTest::qWait(50);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(RenameAccountSheetTest, AConfirmedNameIsSentAndReportedAlsoWhenUnchanged) {
    // The account's own name is never in its own way: unchanged, or changed only in case, it is
    // sent and reported like a new one.
    for (const QString name : {"Sales", "sales", "Sales Europe"}) {
        SCOPED_TRACE(name.toStdString());
        heard.clear();
        show();
        type(name);
        QTest::keyClick(childNamed<QLineEdit>(sheet->window(), "Account Name"), Qt::Key_Return);
        // The sheet closes as soon as the name is confirmed, before the service has answered; the
        // result reaches the caller later.
        EXPECT_FALSE(sheet->showing());
        ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
        EXPECT_EQ(heard, QStringList{"1 " + name});
        EXPECT_EQ(sent.last(), account->uuid() + " " + name);
        ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
    EXPECT_EQ(account->name(), "Sales");  // storing it is the caller's work
}

TEST_F(RenameAccountSheetTest, AFailedRenameShowsTheAlertAndIsNeverReported) {
    const QList<std::pair<const char*, FakeHttpService::Answer>> cases = {
        {"refused", FakeHttpService::Answer(200, R"({"success":false,"errors":["no"]})")},
        {"unreachable", FakeHttpService::Answer(500, "down")},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        answerUpdateWith(answer);
        // sent is not cleared between rounds, so each round counts from where it began.
        const int before = sent.size();
        alerts->clearRecorded();
        show();
        type("Elsewhere");
        sheet->rename();
        ASSERT_TRUE(waitFor([&] { return !alerts->recorded().isEmpty(); }));
        // Time for a second alert or a late report to appear before both are ruled out.
        QTest::qWait(30);
        ASSERT_EQ(alerts->recorded().size(), 1);
        const Alert& alert = alerts->recorded().first();
        EXPECT_EQ(alert.message, "There was an unknown error renaming this connect account. The account has not been renamed.");
        EXPECT_EQ(alert.information, "Please contact support@tarvek.app for help resolving this problem.");
        EXPECT_EQ(sent.size(), before + 1);
        // After a failure the completion is not called at all, not even with false, so a caller
        // must not wait for it.
        EXPECT_TRUE(heard.isEmpty());
        ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
}

TEST_F(RenameAccountSheetTest, AnEmptyOrUsedNameIsRefusedBeforeAnythingIsSent) {
    show();
    QPushButton* rename = childNamed<QPushButton>(sheet->window(), "Rename");
    QLabel* problem = childNamed<QLabel>(sheet->window(), "Name Problem");
    struct Case {
        const char* name;
        QString problem;
    };
    // Blanks alone count as empty, so "   " gets the same text as "". Another account's name is
    // refused in any case, while the account's own is accepted in other letters.
    const Case cases[] = {
        {"", TVKRenameAccountWindowController::emptyNameText()},
        {"   ", TVKRenameAccountWindowController::emptyNameText()},
        {"GAMES", account_names::kTakenText},
        {"Games", account_names::kTakenText},
        {"SALES", QString()},  // its own name in other letters
        {"Music", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.name);
        EXPECT_EQ(sheet->nameProblem(), c.problem);
        EXPECT_EQ(rename->isEnabled(), c.problem.isEmpty());
        // A child widget is visible only while its window is, so this check needs the sheet to
        // stay open through all the rows.
        EXPECT_EQ(problem->isVisible(), !c.problem.isEmpty());
        if (!c.problem.isEmpty()) {
            EXPECT_EQ(problem->text(), c.problem);
            // Both ways to confirm are tried, the direct call and Return in the field; neither may
            // get past the disabled button's rule.
            sheet->rename();
            QTest::keyClick(childNamed<QLineEdit>(sheet->window(), "Account Name"), Qt::Key_Return);
            EXPECT_TRUE(sheet->showing());
        }
    }
    sheet->cancel();
    QTest::qWait(50);
    EXPECT_TRUE(sent.isEmpty());
    // The one entry comes from the cancel, so none of the refused attempts reached the completion.
    EXPECT_EQ(heard, QStringList{"0 (nil)"});
}

}  // namespace
