// The account picker over a real store: the list in literal order, the shown
// account marked on opening, the arrow hidden while open, choosing, and the add and
// settings buttons.
#include "shell_test_support.h"

#include "desktop/kit/popover.h"

#include <QListWidget>
#include <QPushButton>

namespace {

using namespace shell_test;

// Opens account windows through the shared shell fixture, works the picker with mouse clicks and
// keys, and compares the table's rows and the recorded commands with what is expected. The tests
// add their accounts before opening a window on one of them, then reach the picker through that
// window's main view controller. The fixture's commands object is the shared state: it notes calls
// by name, so an empty list shows that nothing was asked, and its flags decide which buttons are
// enabled. Row order is under test, so the table is read from top to bottom without sorting.
class AccountPickerTest : public ShellTest {
protected:
    QStringList listed(TVKAccountPickerViewController* picker) const {
        QStringList names;
        for (int row = 0; row < picker->accountTable()->count(); ++row) names << picker->accountTable()->item(row)->text();
        return names;
    }
};

TEST_F(AccountPickerTest, ListsTheServiceAccountsInLiteralOrderAndHandsOverTheChoice) {
    // Added out of order, so the order of insertion can't pass for sorting. Compared by character
    // code, "Alpha" comes before "alpha" and both before "beta".
    const ObjectId beta = addAccount(QStringLiteral("beta"));
    addAccount(QStringLiteral("Alpha"));
    const ObjectId alpha = addAccount(QStringLiteral("alpha"));
    // The last argument puts this account outside the listed service, which is why three rows are
    // expected from four accounts.
    addAccount(QStringLiteral("Other service"), 1, false);
    TVKAccountWindowController* controller = openWindow(alpha);
    KXMainViewController* view = controller->mainViewController();
    TVKAccountPickerViewController* picker = view->accountPickerController();
    TVKAccountButton* button = view->accountPickerButton();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Account Picker"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(picker->isPopoverShown());
    EXPECT_EQ(listed(picker), (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The row marked is the account the window shows, current for the keyboard too.
    const auto marked = [&] {
        // Reads the selection, which an item view keeps apart from its current row; the row is
        // therefore checked separately.
        QStringList names;
        for (QListWidgetItem* item : picker->accountTable()->selectedItems()) names << item->text();
        return names;
    };
    EXPECT_EQ(marked(), QStringList{QStringLiteral("alpha")});
    EXPECT_EQ(picker->accountTable()->currentRow(), 1);
    EXPECT_TRUE(button->hideDropDown());

    // The account already shown, clicked: the pop-over closes and nothing is asked.
    QListWidget* table = picker->accountTable();
    // An item view takes its mouse events on the viewport, and visualItemRect() answers in the
    // viewport's coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1)).center());
    EXPECT_FALSE(picker->isPopoverShown());
    EXPECT_FALSE(button->hideDropDown());
    EXPECT_TRUE(commands.calls.isEmpty());

    // Opened again, the shown account is marked again; another account re-points this window.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(marked(), QStringList{QStringLiteral("alpha")});
    // Moving the current row to "beta" is enough to choose it, without a click, so code that moves
    // this row also makes a choice.
    picker->accountTable()->setCurrentRow(2);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("setConnectAccountForWindow")});
    EXPECT_EQ(commands.lastAccount, beta);
    EXPECT_EQ(commands.lastWindow, controller->window());

    // Closed by Escape: the arrow returns.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(picker->popover(), Qt::Key_Escape);
    EXPECT_FALSE(picker->isPopoverShown());
    EXPECT_FALSE(button->hideDropDown());
}

TEST_F(AccountPickerTest, WithoutAnActiveServiceAccountTheListIsEmpty) {
    // The window's own account is not listed either when it lies outside the service.
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Solo"), 1, false))->mainViewController();
    view->accountPickerController()->showPopover();
    EXPECT_EQ(view->accountPickerController()->accountTable()->count(), 0);
    view->accountPickerController()->closePopover();
}

TEST_F(AccountPickerTest, AddAndSettingsButtonsAskTheDocumentWhenItCanShowThem) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    TVKAccountPickerViewController* picker = view->accountPickerController();
    struct Case {
        bool canAdd, canManage;
    };
    // The flags are set before the pop-over opens and it is closed after each pass, so each
    // opening has to take up the new values.
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        commands.canAdd = c.canAdd;
        commands.canManage = c.canManage;
        picker->showPopover();
        EXPECT_EQ(picker->addAccountButton()->isEnabled(), c.canAdd);
        EXPECT_EQ(picker->settingsButton()->isEnabled(), c.canManage);
        EXPECT_EQ(picker->addAccountButton()->accessibleName(), QStringLiteral("Add Account"));
        EXPECT_EQ(picker->settingsButton()->accessibleName(), QStringLiteral("Account Settings"));
        picker->closePopover();
    }
    commands.canAdd = commands.canManage = true;
    picker->showPopover();
    QTest::mouseClick(picker->addAccountButton(), Qt::LeftButton);
    EXPECT_FALSE(picker->isPopoverShown());
    // The click on the add button closed the pop-over, so it has to be opened again for the second
    // button.
    picker->showPopover();
    QTest::mouseClick(picker->settingsButton(), Qt::LeftButton);
    // The list is not cleared anywhere in this test, so exactly two entries also show that opening
    // and closing in the loop asked for nothing.
    EXPECT_EQ(commands.calls, (QStringList{QStringLiteral("showAddAccountDialog"), QStringLiteral("manageAccounts")}));
}

TEST_F(AccountPickerTest, PickerButtonRestsWhileADownloadRuns) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    // The window is already open when the download state changes, so the button has to follow the
    // change and not just read it once.
    application.setDownloadInProgress(true);
    EXPECT_FALSE(view->accountPickerButton()->isEnabled());
    application.setDownloadInProgress(false);
    EXPECT_TRUE(view->accountPickerButton()->isEnabled());
}

}  // namespace
