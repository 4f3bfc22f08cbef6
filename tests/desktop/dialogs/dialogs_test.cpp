// The small dialogs on real widgets and a real store: show and hide through the
// one-sheet queue, the account choice, the vendor ids kept in their own context,
// progress and bad reports.
#include "desktop/shell/shell_test_support.h"
#include "desktop/modules/module_test_support.h"

#include "shelf/desktop/dialogs/bad_reports_dialog.h"
#include "shelf/desktop/dialogs/progress_dialog.h"
#include "desktop/dialogs/accounts/select_account_dialog.h"
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "platform/ui/sheet_queue.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

namespace {

using namespace shell_test;

// Checks the common show, hide and cancel rules on a bare dialog that counts its cancels, then the
// real dialogs built on the same base. A dialog reaches the screen through a presenter that hands
// its window to the sheet queue; hiding, closing, Escape or being displaced gives it back. The
// queue may finish that later, so tests wait for currentSheet() to change before they show again.
// Delegates are small recorders whose lists are compared whole, which fixes the order and number
// of calls. Edits to vendor ids go from the table's model through the dialog's own context to the
// store, where they are read back.
class PlainDialog : public KXDialogController {
public:
    using KXDialogController::KXDialogController;
    QString nibName() const override { return QStringLiteral("PlainDialog"); }
    int cancels = 0;

protected:
    void loadView(QDialog* window) override { window->resize(200, 100); }
    void cancelled() override { ++cancels; }
};

// Both lambdas keep a reference to the queue, so it must outlive the dialog; tests declare it
// first or have it in the fixture.
DialogPresenter presenterOn(platform::SheetQueue& queue) {
    return {[&queue](QDialog* sheet) { queue.enqueue(sheet); }, [&queue](QDialog* sheet) { queue.end(sheet); }};
}

// Stands in for the window system making the window active, so no test depends on real focus.
// sendEvent delivers within the call, which lets the event live on the stack and the effect be
// checked on the next line.
void becomeKey(QDialog* window) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
}

TEST(DialogBase, ShowAndHideAreIdempotentAndASecondSheetWaitsForTheFirst) {
    platform::SheetQueue queue;
    QStringList events;
    QObject::connect(&queue, &platform::SheetQueue::sheetShown,
                     [&](QDialog* sheet) { events << "shown " + sheet->windowTitle(); });
    QObject::connect(&queue, &platform::SheetQueue::sheetEnded,
                     [&](QDialog* sheet) { events << "ended " + sheet->windowTitle(); });
    PlainDialog first(presenterOn(queue)), second(presenterOn(queue));
    first.window()->setWindowTitle("first");
    second.window()->setWindowTitle("second");

    first.show();
    // A repeated show must not queue the window twice: events has a single "shown first".
    first.show();
    EXPECT_TRUE(first.showing());
    EXPECT_EQ(events, QStringList{"shown first"});
    second.show();
    // showing() means that the dialog was asked to show, not that it is on screen: this one is
    // still waiting in the queue, with its window invisible.
    EXPECT_TRUE(second.showing());
    EXPECT_EQ(queue.currentSheet(), first.window());
    EXPECT_FALSE(second.window()->isVisible());

    first.hide();
    first.hide();
    EXPECT_FALSE(first.showing());
    // The second sheet comes up only after the queue has finished with the first, so its turn is
    // waited for.
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == second.window(); }));
    EXPECT_EQ(events, (QStringList{"shown first", "ended first", "shown second"}));
    EXPECT_TRUE(second.window()->isVisible());
    EXPECT_EQ(first.cancels, 0);  // hide is not a cancel
}

TEST(DialogBase, ASheetEndedThroughItsCancelPathIsHiddenAndCanShowAgain) {
    struct Case {
        const char* name;
        std::function<void(platform::SheetQueue&, QDialog*)> end;
    };
    const Case cases[] = {
        {"displaced by the delegate", [](platform::SheetQueue& queue, QDialog*) { queue.cancelCurrent(); }},
        {"escape", [](platform::SheetQueue&, QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SheetQueue queue;
        PlainDialog dialog(presenterOn(queue));
        dialog.show();
        c.end(queue, dialog.window());
        // Ended from outside, without hide(): the dialog must notice by itself, or the later
        // show() would take it for already showing and do nothing.
        EXPECT_FALSE(dialog.showing());
        EXPECT_EQ(dialog.cancels, 1);
        EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
        dialog.show();
        EXPECT_EQ(queue.currentSheet(), dialog.window());
        dialog.hide();
        // Still 1 after a second showing that ended with hide(), which does not count as a cancel.
        EXPECT_EQ(dialog.cancels, 1);
    }
}

TEST(DialogBase, AModalDialogIsAnApplicationModalWindowOfItsOwn) {
    platform::SheetQueue queue;
    PlainDialog dialog(presenterOn(queue));
    // Set before show(), as it decides the way to the screen: the window opens by itself and the
    // queue never holds it.
    dialog.setIsDialog(true);
    dialog.show();
    EXPECT_EQ(queue.currentSheet(), nullptr);
    EXPECT_TRUE(dialog.window()->isVisible());
    EXPECT_EQ(dialog.window()->windowModality(), Qt::ApplicationModal);
    dialog.hide();
    EXPECT_FALSE(dialog.window()->isVisible());
}

// Notes in each answer whether the dialog was still up when the delegate was called. An early call
// would read "selected Beta (still showing)" and fail the exact comparison. The pointer is set
// after construction, because the dialog's constructor already needs the delegate; while it is
// null, the mark is left out.
class Chooser : public KXSelectAccountDialogControllerDelegate {
public:
    void accountSelected(const std::shared_ptr<TVKConnectAccount>& account) override {
        answers << "selected " + account->name() + (dialog && dialog->showing() ? " (still showing)" : "");
    }
    void noAccountSelected() override {
        answers << QStringLiteral("none") + (dialog && dialog->showing() ? " (still showing)" : "");
    }
    QStringList answers;
    KXDialogController* dialog = nullptr;
};

class DialogsTest : public ShellTest {
protected:
    ManagedObjectContextPtr windowContext() { return tvk_mainThreadChildContext(root); }
    platform::SheetQueue queue;
};

TEST_F(DialogsTest, TheAccountDialogPreselectsOnceAndImportsOnlyWithASelectedRow) {
    addAccount("Beta");
    const ObjectId alpha = addAccount("Alpha");
    addAccount("Gamma");
    Chooser chooser;
    // The accounts were added out of order and are listed by name, so the rows are Alpha 0, Beta 1
    // and Gamma 2; the selectRow calls below rely on this.
    KXSelectAccountDialogController dialog(presenterOn(queue), &chooser, alpha, windowContext());
    chooser.dialog = &dialog;
    ASSERT_EQ(dialog.accounts().size(), 3);
    EXPECT_EQ(dialog.accounts().first()->name(), "Alpha");
    ASSERT_TRUE(dialog.preselectedAccount());

    dialog.show();
    // The preselected row is chosen when the window becomes active, and only the first time.
    becomeKey(dialog.window());
    EXPECT_EQ(dialog.selectedAccount(), dialog.preselectedAccount());
    EXPECT_TRUE(dialog.importButton()->isEnabled());
    dialog.tableView()->selectRow(2);
    becomeKey(dialog.window());  // later activations leave the choice alone
    EXPECT_EQ(dialog.selectedAccount()->name(), "Gamma");

    dialog.tableView()->clearSelection();
    EXPECT_FALSE(dialog.importButton()->isEnabled());
    // Called past the disabled button, so import() has to check for a selected row itself.
    dialog.import();  // without a row it does nothing
    EXPECT_TRUE(dialog.showing());
    EXPECT_TRUE(chooser.answers.isEmpty());

    dialog.tableView()->selectRow(1);
    EXPECT_TRUE(dialog.importButton()->isEnabled());
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    // Without the "(still showing)" mark, the answer shows that the sheet was hidden before the
    // delegate heard of the choice.
    EXPECT_EQ(chooser.answers, QStringList{"selected Beta"});
    EXPECT_FALSE(dialog.showing());
}

TEST_F(DialogsTest, TheAccountDialogsCancelsReachTheDelegateAfterTheSheetIsGone) {
    addAccount("Alpha");
    for (const char* how : {"button", "escape"}) {
        SCOPED_TRACE(how);
        Chooser chooser;
        // An id that names nothing any more leaves no preselection.
        KXSelectAccountDialogController dialog(presenterOn(queue), &chooser, ObjectId(), windowContext());
        chooser.dialog = &dialog;
        dialog.show();
        becomeKey(dialog.window());
        EXPECT_EQ(dialog.selectedAccount(), nullptr);
        EXPECT_FALSE(dialog.importButton()->isEnabled());
        // An empty name matches any push button, so the click goes to the first one in the
        // window's tree, which has to be the one that cancels. The import button is disabled here
        // and would give no answer.
        if (QByteArray(how) == "button")
            QTest::mouseClick(dialog.window()->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively), Qt::LeftButton);
        else QTest::keyClick(dialog.window(), Qt::Key_Escape);
        EXPECT_EQ(chooser.answers, QStringList{"none"});
        EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    }
}

TEST_F(DialogsTest, VendorIdsNeverKeepUnsavedEditsAndNeverWriteStaleValues) {
    const ObjectId zed = addAccount("Zed");
    const ObjectId acme = addAccount("Acme");
    // Reads through the store's side and not through the dialog's context, so an edit that was
    // never saved does not show up here.
    const auto storedVendorId = [&](const ObjectId& id) {
        return inStore([&](const ManagedObjectContextPtr& context) {
            return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id))->appleIdentifier();
        });
    };
    auto alerts = std::make_shared<Alerts>();
    alerts->answerNextWith(0);
    KXVendorIdsDialogController dialog(presenterOn(queue), tvk_mainThreadChildContext(root), alerts);
    dialog.show();
    ASSERT_EQ(dialog.accounts().size(), 2);
    EXPECT_EQ(dialog.accounts().at(0)->name(), "Acme");  // by name
    KXVendorIdsModel* model = dialog.model();

    // Closed without saving: nothing reaches the store, nothing shows again.
    ASSERT_TRUE(model->setData(model->index(0, KXVendorIdsModel::VendorIdColumn), "85000001", Qt::EditRole));
    // Closing must throw the edit away in the dialog's context too: the same dialog is shown
    // again, and a leftover would be saved along with the next change.
    dialog.close();
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    dialog.show();
    EXPECT_EQ(model->data(model->index(0, KXVendorIdsModel::VendorIdColumn), Qt::DisplayRole).toString(), "");
    EXPECT_FALSE(dialog.context()->hasChanges());
    dialog.close();
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));

    // Changed elsewhere meanwhile: the next showing reads it, and a save of another
    // row leaves it as it is.
    inStore([&](const ManagedObjectContextPtr& context) {
        // Zed is changed while the dialog is closed, so whatever its context read in the earlier
        // showings is now out of date.
        return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, zed))
            ->setAppleIdentifier("85000099");
    });
    dialog.show();
    EXPECT_EQ(model->data(model->index(1, KXVendorIdsModel::VendorIdColumn), Qt::DisplayRole).toString(), "85000099");
    // Blanks around the number are dropped: " 85000002 " is stored as "85000002".
    ASSERT_TRUE(model->setData(model->index(0, KXVendorIdsModel::VendorIdColumn), " 85000002 ", Qt::EditRole));
    dialog.save();
    EXPECT_FALSE(dialog.showing());
    EXPECT_TRUE(waitFor([&] { return storedVendorId(acme) == "85000002"; }));
    // Saving Acme must not write back the empty value the dialog had once read for Zed.
    EXPECT_EQ(storedVendorId(zed), "85000099");
    EXPECT_TRUE(alerts->recorded().isEmpty());

    // Refused by the store: told once with its reason, and the next showing has the
    // stored value, not the refused one.
    module_test::refuse(
        document->storePath(),
        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKConnectAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    dialog.show();
    ASSERT_TRUE(model->setData(model->index(0, KXVendorIdsModel::VendorIdColumn), "85000003", Qt::EditRole));
    dialog.save();
    EXPECT_FALSE(dialog.showing());
    ASSERT_TRUE(waitFor([&] { return !alerts->recorded().isEmpty(); }));
    // Room for a second alert to appear, so that the count of one means something.
    QTest::qWait(100);
    ASSERT_EQ(alerts->recorded().size(), 1);
    EXPECT_EQ(alerts->recorded()[0].message, "Your change could not be saved.");
    EXPECT_TRUE(alerts->recorded()[0].information.contains("disk is full"));
    EXPECT_EQ(storedVendorId(acme), "85000002");
    dialog.show();
    // The refused 85000003 is gone from the dialog's context, and the last value that was saved is
    // shown in its place.
    EXPECT_EQ(model->data(model->index(0, KXVendorIdsModel::VendorIdColumn), Qt::DisplayRole).toString(), "85000002");
    dialog.close();
}

// Accounts this version made have no identifier of their own: the dialog shows the
// vendor numbers their reports carry beside it, read-only.
TEST_F(DialogsTest, VendorIdsShowTheVendorsOfEachAccountsReports) {
    const ObjectId acme = addAccount("Acme");
    addAccount("Zed");
    inStore([&](const ManagedObjectContextPtr& context) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, acme));
        // Created out of order and with different lengths on purpose. Sorted as text, "9012345"
        // would come last because 9 is greater than 8; sorted as numbers it comes first, since
        // 9012345 is less than 85000001.
        for (const char* number : {"85012345", "9012345", "85000001"}) account->findOrCreateVendorForAppleIdentifier(number);
        return 0;
    });
    KXVendorIdsDialogController dialog(presenterOn(queue), tvk_mainThreadChildContext(root));
    dialog.show();
    QTableView* table = dialog.window()->findChild<QTableView*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->accessibleName(), "Vendor IDs");
    QAbstractItemModel* model = table->model();
    QStringList headers;
    // The header texts also pin the column order, which the cell numbers below depend on.
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"Account", "Vendors in Reports", "Vendor ID"}));
    const auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, 0), "Acme");
    EXPECT_EQ(cell(0, 1), "9012345, 85000001, 85012345");  // in number order
    // An account without reports has an empty cell.
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);
    dialog.close();
}

// Both calls go into one list, so their order can be checked as well as their number.
class ProgressRecorder : public KXProgressDelegate {
public:
    void progressCancelled() override { calls << "cancelled"; }
    void runInModal() override { calls << "runInModal"; }
    QStringList calls;
};

TEST_F(DialogsTest, ProgressGoesDeterminateAtTheFirstValueAndBackOnRequest) {
    ProgressRecorder recorder;
    KXProgressDialogController dialog(presenterOn(queue), &recorder);
    // The first message puts the dialog up by itself; no show() is called in this test.
    dialog.updateMessage("<b>Importing</b> 3 files");
    EXPECT_TRUE(dialog.showing());
    EXPECT_EQ(dialog.messageLabel()->text(), "<b>Importing</b> 3 files");
    EXPECT_FALSE(dialog.progressIndicatorDeterminate());
    dialog.updateProgressTo(42);
    EXPECT_TRUE(dialog.progressIndicatorDeterminate());
    EXPECT_EQ(dialog.progressIndicator()->minimum(), 0);
    EXPECT_EQ(dialog.progressIndicator()->maximum(), 100);
    EXPECT_EQ(dialog.progressIndicator()->value(), 42);
    dialog.setProgressToIndeterminate();
    EXPECT_FALSE(dialog.progressIndicatorDeterminate());
    // A QProgressBar whose minimum and maximum are both 0 shows the moving bar that stands for an
    // unknown length.
    EXPECT_EQ(dialog.progressIndicator()->maximum(), 0);  // the busy bar
    becomeKey(dialog.window());
    // A second activation must not start the work again: runInModal is recorded only once.
    becomeKey(dialog.window());
    dialog.cancel();
    EXPECT_EQ(recorder.calls, (QStringList{"runInModal", "cancelled"}));
    EXPECT_FALSE(dialog.showing());
}

class ClosedRecorder : public KXBadReportsDialogDelegate {
public:
    void badReportsDialogClosed() override { ++closed; }
    int closed = 0;
};

TEST_F(DialogsTest, BadReportsOpenTheFirstKeptCopyAndTellTheDelegateWhenClosed) {
    // Only this report gets a path to a kept copy; the other has neither a path nor a reason,
    // which tries both fallbacks.
    BadReport kept("Sales", "x", "S_D_8500_20120101.txt");
    kept.setFullPath("/data/Bad Reports/S_D_8500_20120101.txt");
    kept.setReason("<i>Unknown</i> report type");
    BadReport lost("Sales", "y", "lost.txt");
    ClosedRecorder delegate;
    KXBadReportsDialogController dialog(presenterOn(queue), {kept, lost}, &delegate);
    QList<QUrl> opened;
    dialog.setUrlOpener([&](const QUrl& url) { opened << url; });
    dialog.show();
    QAbstractItemModel* model = dialog.tableView()->model();
    // The reason is handed out as it was given, markup and all, and a report without one gets a
    // standard text.
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "<i>Unknown</i> report type");
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), "Unknown reason");
    // A row without a kept copy opens nothing. With both rows given, the one copy that exists is
    // opened, so opened has a single entry after the two calls.
    dialog.badReportRowDoubleClicked({lost});
    dialog.badReportRowDoubleClicked({kept, lost});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/data/Bad Reports/S_D_8500_20120101.txt")});
    dialog.close();
    EXPECT_FALSE(dialog.showing());
    EXPECT_EQ(delegate.closed, 1);
}

TEST_F(DialogsTest, EveryLabelOfEveryDialogShowsPlainText) {
    addAccount("<b>Acme</b>");
    Chooser chooser;
    ProgressRecorder progress;
    ClosedRecorder closed;
    KXSelectAccountDialogController select(presenterOn(queue), &chooser, ObjectId(), windowContext());
    KXVendorIdsDialogController vendors(presenterOn(queue), windowContext());
    KXProgressDialogController bar(presenterOn(queue), &progress);
    KXBadReportsDialogController bad(presenterOn(queue), {}, &closed);
    bar.updateMessage("<b>Importing</b>");
    // Only the progress dialog has been asked to show, by its message; for the others window()
    // alone must have built the labels.
    for (KXDialogController* dialog : std::initializer_list<KXDialogController*>{&select, &vendors, &bar, &bad}) {
        SCOPED_TRACE(dialog->nibName().toStdString());
        EXPECT_EQ(dialog->window()->objectName(), dialog->nibName());
        const QList<QLabel*> labels = dialog->window()->findChildren<QLabel*>();
        // Without labels the loop below would pass without checking anything.
        EXPECT_FALSE(labels.isEmpty());
        // A QLabel left at its default format guesses whether its text is rich, so an account
        // named "<b>Acme</b>" could be drawn in bold instead of as written.
        for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

}  // namespace
