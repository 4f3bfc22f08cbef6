// The small dialogs, a navigation stack in the middle of a push, and the split view
// expanded and collapsed, over the data folder's accounts and products.
#include "tools/screen_gallery/gallery_dialogs.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "shelf/desktop/dialogs/bad_reports_dialog.h"
#include "desktop/kit/navigation_controller.h"
#include "shelf/desktop/dialogs/progress_dialog.h"
#include "desktop/dialogs/accounts/select_account_dialog.h"
#include "desktop/kit/split_view_controller.h"
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Handles events for at least ms milliseconds. A window that was just shown or resized needs its
// layout and paint events handled before its picture is right.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Fits the dialog to its contents first and waits afterwards, so the resize has been dealt with
// when the picture is taken. It doesn't show the dialog: QWidget::grab renders a hidden widget
// too, and the progress shots below make no show() call of their own.
QImage grabDialog(KXDialogController& dialog) {
    QDialog* window = dialog.window();
    window->adjustSize();
    settle(80);
    return window->grab().toImage();
}

// A list of names, titled in the enclosing header when it shows.
class NameList : public TVKNavigableController {
public:
    NameList(QString title, QStringList names) : m_title(std::move(title)), m_names(std::move(names)) {}
    // A null title leaves the enclosing header as it is, which the lower list of the split view
    // relies on. The controller may also be in no navigation stack, and then there is no header to
    // set.
    void viewWillAppear(int kind) override {
        if (m_title.isNull()) return;
        if (TVKNavigationController* nav = navigationController()) nav->setHeaderText(m_title, kind);
    }

protected:
    QWidget* loadView() override {
        auto* list = new QListWidget;
        list->addItems(m_names);
        list->setAlternatingRowColors(true);
        list->setFrameShape(QFrame::NoFrame);
        return list;
    }

private:
    QString m_title;
    QStringList m_names;
};

// Leaves the window at the size its caller gave it, unlike grabDialog. The wait can be chosen, so
// that a picture can fall at a given moment of an animation.
QImage grabShown(QWidget& window, int ms = 80) {
    settle(ms);
    return window.grab().toImage();
}

}  // namespace

// Each block has its own scope, so its dialog or window is destroyed before the next one opens.
// The names are gathered once at the top and shared by the navigation and split view shots.
void addDialogShots(gallery_common::GalleryWriter& writer, TarvekDocument& document, const platform::store::ObjectId& accountId) {
    const ManagedObjectContextPtr context = document.mainQueueManagedObjectContext();
    const QList<std::shared_ptr<TVKConnectAccount>> accounts = tvk_connectAccountsByName(context);
    QStringList apps, purchases;
    // The conditional picks the list that each name is appended to. If the id yields no account,
    // both lists stay empty and the dialogs are still shown.
    if (const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId)))
        for (const auto& product : account->products()) (product->isInAppPurchase() ? purchases : apps) << product->name();
    apps.sort();
    purchases.sort();
    // A data folder without in-app purchases still shows a second list.
    if (purchases.isEmpty())
        for (const QString& app : std::as_const(apps)) purchases << app + QStringLiteral(" – Upgrade");

    // The dialogs, each as a window of its own (no sheet queue: nothing here waits).
    {
        // The dialog is given a pointer to this object, so it is declared first and thereby
        // destroyed after the dialog. The same holds for the delegate of the bad reports dialog.
        struct NoAnswer : KXSelectAccountDialogControllerDelegate {
            void accountSelected(const std::shared_ptr<TVKConnectAccount>&) override {}
            void noAccountSelected() override {}
        } noAnswer;
        KXSelectAccountDialogController dialog({}, &noAnswer, accountId, context);
        dialog.show();
        // Delivered by hand, because the window system may not activate a window that a tool like
        // this one opens. sendEvent returns after the event was handled, so its effect is in the
        // picture.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(dialog.window(), &activate);
        writer.addImage("dialogs", "select_account", "the account for an import from files, preselected", grabDialog(dialog));
        dialog.tableView()->clearSelection();
        writer.addImage("dialogs", "select_account_no_row", "no row: Import disabled", grabDialog(dialog));
        dialog.hide();
    }
    {
        KXVendorIdsDialogController dialog({}, tvk_mainThreadChildContext(document.managedObjectContext()));
        dialog.show();
        // The vendor numbers an import would have found, in the dialog's context only
        // (its close takes them back).
        const auto accounts = dialog.accounts();
        // The inner loop runs once for even positions and twice for odd ones, so both a single
        // number and a pair are seen. Account 0 gets 85012345, account 1 gets 85013345 and
        // 85013346; the step of 1000 keeps the accounts' numbers apart.
        for (int i = 0; i < accounts.size(); ++i)
            for (int vendor = 0; vendor <= i % 2; ++vendor)
                accounts[i]->findOrCreateVendorForAppleIdentifier(QString::number(85012345 + 1000 * i + vendor));
        // The accounts are handed to the model again so that its rows are made with the vendor
        // numbers just added.
        dialog.model()->setAccounts(accounts);
        writer.addImage("dialogs", "vendor_ids", "the accounts' vendor ids, beside the vendor numbers of their reports",
                        grabDialog(dialog));
        dialog.close();
    }
    {
        KXProgressDialogController dialog({}, nullptr);
        dialog.updateMessage(QStringLiteral("Importing report 17 of 40 from “S_D_80012345_20240105.txt”"));
        dialog.updateProgressTo(42);
        writer.addImage("dialogs", "progress", "determinate, at 42", grabDialog(dialog));
        dialog.setProgressToIndeterminate();
        writer.addImage("dialogs", "progress_indeterminate", "indeterminate", grabDialog(dialog));
        dialog.hide();
    }
    {
        // The three reports cover different amounts of knowledge: no type but a reason and a full
        // path, a type with a reason, and a type with no reason at all.
        BadReport unknown(QString(), QString(), QStringLiteral("sales_export_march.csv"));
        unknown.setReason(QStringLiteral("The report type could not be determined from the file name."));
        unknown.setFullPath(QStringLiteral("/data/Bad Reports/sales_export_march.csv"));
        BadReport empty(QStringLiteral("Sales"), QString(), QStringLiteral("S_D_80012345_20240105.txt"));
        empty.setReason(QStringLiteral("The report has no lines."));
        BadReport silent(QStringLiteral("Sales"), QString(), QStringLiteral("S_W_80012345_20240107.txt"));
        struct Closed : KXBadReportsDialogDelegate {
            void badReportsDialogClosed() override {}
        } closed;
        KXBadReportsDialogController dialog({}, {unknown, empty, silent}, &closed);
        dialog.show();
        writer.addImage("dialogs", "bad_reports", "three reports not imported", grabDialog(dialog));
        dialog.hide();
    }

    // A navigation stack with a header, halfway through a push.
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Declared after the window and so destroyed before it, while the window that holds its
        // view still exists.
        TVKNavigationController nav;
        nav.pushViewController(std::make_unique<NameList>(QStringLiteral("Apps"), apps), false);
        layout->addWidget(nav.view());
        window.resize(320, 420);
        window.show();
        writer.addImage("navigation", "stack", "one list, no back button", grabShown(window));
        // Stretched to two seconds so that the 1000 ms wait below lands at about half of the
        // slide. The two numbers belong together: changing one alone moves the picture away from
        // the middle.
        nav.setTransitionDuration(2.0);
        nav.pushViewController(std::make_unique<NameList>(QStringLiteral("In-App Purchases"), purchases), true);
        writer.addImage("navigation", "mid_push", "halfway through a push: views and titles sliding", grabShown(window, 1000));
        // Skips the second half of the slide, so the next picture shows the settled state after
        // the usual short wait.
        nav.finishAnimations();
        writer.addImage("navigation", "pushed", "after the push: the back button", grabShown(window));
        window.hide();
    }

    // The split view: product lists above, collections below.
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        TVKNavigationController outer;
        outer.setTransitionDuration(0);
        auto splitOwned = std::make_unique<TVKSplitViewController>();
        // Ownership passes to the outer navigation controller below. This plain pointer is kept to
        // drive the split view afterwards and is good for as long as outer holds the controller.
        TVKSplitViewController* split = splitOwned.get();
        // Without an animation, collapsing and expanding are complete within the 80 ms that each
        // picture waits.
        split->setAnimationDuration(0);
        auto lists = std::make_unique<TVKNavigationController>(TVKNavigationController::Style::Plain);
        lists->pushViewController(std::make_unique<NameList>(QStringLiteral("Apps"), apps), false);
        split->setFirstViewController(std::move(lists));
        QStringList collections;
        for (const auto& account : accounts) collections << account->name();
        split->setSecondViewController(std::make_unique<NameList>(QString(), collections));
        outer.pushViewController(std::move(splitOwned), false);
        layout->addWidget(outer.view());
        window.resize(300, 600);
        window.show();
        // The window must have been laid out at its 600 points of height before a divider position
        // of 400 means anything.
        settle(80);
        split->splitView()->setSplitPosition(400);
        writer.addImage("split_view", "expanded", "300 × 600, divider at 400", grabShown(window));
        split->collapseSecondView();
        writer.addImage("split_view", "collapsed", "the lower pane collapsed to its strip", grabShown(window));
        // No position is passed, so the divider can only return to 400 if the split view kept it
        // through the collapse.
        split->expandSecondView();
        writer.addImage("split_view", "expanded_again", "expanded: back at 400", grabShown(window));
        window.hide();
    }
}
