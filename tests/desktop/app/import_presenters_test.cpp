// The windows the import from files is given through the step factory, driven
// offscreen.
#include "desktop/app/import_presenters.h"

#include "desktop/app/application_delegate.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/ui/sheet_queue.h"

#include "support/model_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(ImportPresenters, TheOpenPanelOffersTheStepsFilesAndACancelAnswersNone) {
    const ImportFileStep::Presenters presenters = desktop::importPresenters();
    ASSERT_TRUE(presenters.chooseFiles);
    EXPECT_FALSE(presenters.chooseAccount);  // no account window yet: the step cancels

    int calls = 0;
    // Starts out filled, so an empty value at the end can only have come from the callback.
    std::optional<QStringList> received = QStringList{"unset"};
    presenters.chooseFiles({"txt", "zip"}, "Tarvek: Import from File(s)", [&](const std::optional<QStringList>& paths) {
        ++calls;
        received = paths;
    });
    // chooseFiles hands back no dialog and returns while the panel is still open, so the panel is
    // looked up among the visible top-level widgets.
    QFileDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Tarvek: Import from File(s)");
    EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFiles);
    // Both extensions end up in one filter, with no descriptive text before the parenthesis.
    EXPECT_EQ(shown->nameFilters(), QStringList{"(*.txt *.zip)"});
    // The answer has to arrive during reject itself, as no event loop runs before the count is
    // checked.
    shown->reject();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(received.has_value());
}

TEST(ImportPresenters, AFileThatCannotBeReadIsShownInAWarningByTheDelegate) {
    KXApplicationDelegate delegate;
    const ImportFileStep::Presenters presenters = desktop::importPresenters();
    ASSERT_TRUE(presenters.presentError);
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer answer;
    // Ticks that come before the alert is up return early and try again 5 ms later. Text and icon
    // are copied before the click, because the click closes the box.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        text = box->text();
        icon = box->icon();
        box->buttons().first()->click();
    });
    answer.start(5);
    const QString description = "There was a problem reading file '/r/a.txt'.  Skipping this file.";
    presenters.presentError(
        platform::Error(platform::kPosixErrorDomain, 2, {{platform::Error::kLocalizedDescriptionKey, description}}));
    // Shown without a nested event loop: the call came back before the alert was answered.
    EXPECT_TRUE(text.isEmpty());
    // Waiting runs the event loop, which lets the alert appear and the timer answer it. A
    // non-empty text is the sign that both have happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }));
    EXPECT_EQ(text, description);
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace

namespace {

class ImportAccountChoiceTest : public testing_support::RealModelStore {};

TEST_F(ImportAccountChoiceTest, WithTheSheetsTheAccountIsChosenOnASheetAndTheStepGoesOnWithIt) {
    // The accounts are inserted here without a save, so the sheet has to be given this same
    // context to find them.
    const ManagedObjectContextPtr windowContext = tvk_mainThreadChildContext(root);
    auto service = tvk_insertIntoContext<TVKTarvekAccount>(windowContext);
    service->setActive(true);
    QList<platform::store::ObjectId> ids;
    // Beta is inserted first, so ids.at(0) is Beta, while the sheet lists Alpha first and shows
    // Beta in row 1. The differing orders reveal a choice that mixes up row and insertion index.
    for (const char* name : {"Beta", "Alpha"}) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(windowContext);
        account->setName(name);
        account->setTarvekAccount(service);
        ids << account->objectId();
    }
    // Declared before the presenters, whose lambdas hold it by reference, so it is destroyed after
    // them.
    platform::SheetQueue queue;
    const ImportFileStep::Presenters presenters = desktop::importPresenters(
        DialogPresenter{[&](QDialog* sheet) { queue.enqueue(sheet); }, [&](QDialog* sheet) { queue.end(sheet); }});
    ASSERT_TRUE(presenters.chooseAccount);

    // Both rounds share the queue and the accounts, but each gets a new step, so the account set
    // by the import round cannot leak into the cancel round.
    for (const bool import : {true, false}) {
        SCOPED_TRACE(import ? "import" : "cancel");
        const auto step = ImportFileStep::stepWithPreselectedAccountId({}, {});
        QStringList asked;
        ImportFilePresenters stepPresenters;
        // Only records that files were asked for and never answers, so the step goes no further
        // than this request.
        stepPresenters.chooseFiles = [&](const QStringList&, const QString&, auto) { asked << "files"; };
        step->setPresenters(stepPresenters);
        // Beta's id is passed in both rounds, yet after a cancel the step must still hold a
        // default ObjectId: passing the id alone must not set the account.
        presenters.chooseAccount(step, ids.at(0), windowContext);
        // The queue brings a sheet up a moment after the one before it ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() != nullptr; }));
        // A QPointer becomes null when the sheet is deleted, which the wait at the end of the
        // round relies on.
        QPointer<QDialog> sheet = queue.currentSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->objectName(), "SelectAccountDialogView");
        auto* table = sheet->findChild<QTableView*>();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->model()->rowCount(), 2);
        table->selectRow(1);  // Beta, after Alpha
        // Buttons are found by accessible name. If none matched, nothing would be clicked, and in
        // the cancel round only the final wait would notice, since the sheet would stay.
        for (auto* button : sheet->findChildren<QPushButton*>())
            if (button->accessibleName() == (import ? "Import" : "Cancel")) button->click();
        EXPECT_EQ(asked, import ? QStringList{"files"} : QStringList{});
        EXPECT_EQ(step->currentAccountId(), import ? ids.at(0) : platform::store::ObjectId());
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }));  // answered, it goes
    }
}

}  // namespace
