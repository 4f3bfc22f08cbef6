// The Finances module and its Reconcile tab over a real document: the remembered
// tab, the header figures, and the pop-over actions that name their payment.
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/reconcile_screen.h"

#include "common/model/tvk_partner.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/module_test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeZone>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sqlite3.h>

using namespace module_test;

namespace {

// Reads the given wall-clock time in Los Angeles and turns it into an absolute instant, so the
// dates in these tests do not depend on the zone of the machine. The default hour is noon, well
// inside the Pacific day. Passing 0 gives the very start of it, which the split start dates and
// the month-boundary test use.
platform::Date pacificDate(int y, int mo, int d, int h = 12) {
    const QDateTime t(QDate(y, mo, d), QTime(h, 0), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

// Adds a small ledger, a module that has finished loading and a row lookup to the shared module
// fixture. The tests change data either through inStore or through the module, then compare what
// the window shows with what the store holds.
class FinancesModuleTest : public ModuleTest {
protected:
    // Ids are kept rather than objects, because the same records are looked up again in different
    // contexts: through inWindow for the module's side and through tvk_existingObjectWithId inside
    // inStore.
    struct World {
        ObjectId account, partner, march, april;
    };
    // An account with a product sold since 2013, a half share of it for one partner,
    // and payments for March and April 2013 in USD.
    World makeWorld() {
        // The figures are picked up again throughout the tests: 100 for March plus 40 for April
        // makes 140, and the partner's half of that is 70. Changing an amount or the split here
        // means changing the expected strings below as well.
        return inStore([&](const ManagedObjectContextPtr& c) {
            World w;
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Main"));
            account->setUuid(QStringLiteral("7d0f6a53-1111-4c2e-9a9e-000000000001"));
            auto product = addProduct(c, account, QStringLiteral("Alpha"));
            product->setFirstSaleDate(pacificDate(2013, 1, 1));
            auto partner = tvk_insertIntoContext<TVKPartner>(c);
            partner->setName(QStringLiteral("Acme"));
            partner->setConnectAccount(account);
            auto share = tvk_insertIntoContext<TVKPartnerShare>(c);
            share->setPartner(partner);
            share->setProduct(product);
            // Both kinds of split carry the same 0.5 and start at midnight Pacific on 1 January
            // 2013, before either payment was earned, so March and April both fall under them.
            // With equal values the share sums up as a single "50%".
            for (qint64 type : {TVKPartnerSplit::kSalesSplitType, TVKPartnerSplit::kIAdSplitType}) {
                auto split = tvk_insertIntoContext<TVKPartnerSplit>(c);
                split->setSplitType(type);
                split->setCalculationType(0);
                split->setStartDate(pacificDate(2013, 1, 1, 0));
                split->setCalculationValue(dec("0.5"));
                split->setShare(share);
            }
            auto report = tvk_insertIntoContext<TVKReport>(c);
            report->setType(QStringLiteral("Monthly Financial"));
            // The payment records below name this report by the same number, 7. That number is the
            // link from a payment to the sales line of 100, so the two must be kept equal.
            report->setTarvekId(7);
            auto line = tvk_insertIntoContext<TVKReportRecord>(c);
            line->setTotalRevenueInUSD(dec("100"));
            line->setTotalUnitsWithRevenue(10);
            line->setProduct(product);
            report->addRecordsObject(line);
            // Makes one USD payment earned on the 15th of the month and paid on the 20th of the
            // next, with a single record for the full amount. The month must be below 12, since
            // the paid date uses month + 1 in the same year.
            auto pay = [&](int month, const char* amount) {
                auto p = tvk_insertIntoContext<TVKPayment>(c);
                p->setConnectAccount(account);
                p->setCurrencyCode(QStringLiteral("USD"));
                p->setAmount(dec(amount));
                p->setEarnedDate(pacificDate(2013, month, 15));
                p->setPaidOnDate(pacificDate(2013, month + 1, 20));
                auto record = tvk_insertIntoContext<TVKPaymentRecord>(c);
                record->setMonthlyFinancialReportTarvekId(7);
                record->setPaymentAmount(dec(amount));
                p->addRecordsObject(record);
                return permanentId(c, p);
            };
            w.march = pay(3, "100");
            w.april = pay(4, "40");
            w.account = permanentId(c, account);
            w.partner = permanentId(c, partner);
            return w;
        });
    }
    // Builds the module for one account, or for no account when the id is null, and returns once
    // its first Reconcile load has been applied. Tests can therefore read rows and years straight
    // away. The module is handed to the caller, who must keep it alive while using the pointers to
    // its controllers and models.
    std::unique_ptr<TVKFinancesViewController> makeModule(const ObjectId& account) {
        // Lets events left over from building the data run first, so they are not delivered in the
        // middle of the module's own start.
        QApplication::processEvents();
        ModuleContext mc{&services, context, account.isNull() ? nullptr : inWindow<TVKConnectAccount>(account)};
        auto module = std::make_unique<TVKFinancesViewController>(mc);
        module->view()->resize(900, 700);
        // The Reconcile tab loads in the background.
        EXPECT_TRUE(waitFor([&] { return module->reconcileController()->model()->loadsApplied() > 0; }));
        return module;
    }
    // Finds the row by payment id, since a row's position is its month and not the order of the
    // payments. The index also serves for partnerRows() and for the table, which are read with it
    // below. The result is -1 when no row of the selected year holds the payment.
    static int rowOf(TVKReconcileModel* model, const ObjectId& payment) {
        const auto rows = model->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].paymentId == payment) return i;
        return -1;
    }
};

TEST_F(FinancesModuleTest, TheStoredTabIsShownAndAnIndexOutsideTheTabsReadsAsReconcile) {
    struct Case {
        QVariant stored;
        int shown;
    };
    // The unset value and the text "x" both read as 0, and so do 3 and -1, which lie just outside
    // the tabs 0 to 2.
    const Case cases[] = {{QVariant(), 0}, {0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {QStringLiteral("x"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        defaults->setValue(TVKFinancesViewController::kSelectedFolderKey, c.stored);
        // No account is needed for this: the module still applies a first load, which is what
        // makeModule waits for.
        auto module = makeModule({});
        EXPECT_EQ(module->selectedTab(), c.shown);
        // The tab in use is also what the defaults hold afterwards. For 3 and -1 this means the
        // stored number itself was replaced by 0, not merely ignored on reading.
        EXPECT_EQ(defaults->integerForKey(TVKFinancesViewController::kSelectedFolderKey), c.shown);
    }
}

TEST_F(FinancesModuleTest, ShowingPartnersSelectsTheItemOnALaterTurn) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    // The tab changes and is remembered within the call, while the selection waits for the event
    // loop. That is why the tab is checked before processEvents and the selected item after it.
    module->showPartnersAndSelectItem({});
    EXPECT_EQ(module->selectedTab(), 1);
    EXPECT_EQ(defaults->integerForKey(TVKFinancesViewController::kSelectedFolderKey), 1);
    QApplication::processEvents();
    EXPECT_TRUE(module->partnerController()->selectedItem().isNull());
    // Without a partner the Partners tab's figures are empty.
    EXPECT_EQ(module->headerController()->revenueString(), "");
    // In Qt a null QString also compares equal to "", so the comparison above cannot tell the two
    // apart. This line requires a string that is empty but not null.
    EXPECT_FALSE(module->headerController()->revenueString().isNull());

    // The general select() entry takes the same deferred path: the item is still null right after
    // the call and is the partner once events have run.
    module->select({{Module::kPartnerKey, QVariant::fromValue(w.partner)}});
    EXPECT_TRUE(module->partnerController()->selectedItem().isNull());
    QApplication::processEvents();
    EXPECT_EQ(module->partnerController()->selectedItem(), w.partner);
    // The selected partner's owed and paid sums.
    EXPECT_EQ(module->headerController()->revenueTitle(), "owed partner");
    // Half of 100 plus 40. Nothing has been marked as paid yet, so the paid figure is a formatted
    // zero and not an empty string.
    EXPECT_EQ(module->headerController()->revenueString(), "$70.00");
    EXPECT_EQ(module->headerController()->unitsTitle(), "paid partner");
    EXPECT_EQ(module->headerController()->unitsString(), "$0.00");
}

TEST_F(FinancesModuleTest, ReconcileShowsTheYearAndThePartnersShareInTheHeader) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    auto* model = module->reconcileController()->model();
    // With nothing remembered for the account, the model starts on the last year in its list.
    // Index 0 is the earliest, 2013, so the next line really changes the selection.
    EXPECT_EQ(model->years().last().year, model->selectedYear());
    model->setSelectedYearIndex(0);
    ASSERT_EQ(model->selectedYear(), 2013);
    // The year has a row for each month even though just two of them hold payments. The rest are
    // placeholders, and a row index is the month number less one.
    EXPECT_EQ(model->rows().size(), 12);
    EXPECT_EQ(module->headerController()->revenueTitle(), "year’s earnings");
    EXPECT_EQ(module->headerController()->revenueString(), "$140.00");
    // The second figure belongs to a partner, so it stays empty while Payments, item 0, is
    // selected.
    EXPECT_EQ(module->headerController()->unitsString(), "");

    // Item 0 is Payments and item 1 is Acme. The size is asserted first because the next line
    // selects by index.
    ASSERT_EQ(model->items().size(), 2);
    model->setSelectedItem(1);
    EXPECT_EQ(module->headerController()->unitsTitle(), "shared earnings");
    EXPECT_EQ(module->headerController()->unitsString(), "$70.00");
    // The partner's row for March shows half of that payment, 100 × 0.5, while the header above
    // sums both months.
    EXPECT_EQ(model->partnerRows()[rowOf(model, w.march)].earningsString, "$50.00");

    // The choices are remembered per account and come back in a new window.
    auto again = makeModule(w.account);
    // The first module is still alive at this point, so the choices must have been stored when
    // they were made and not when a module is destroyed.
    EXPECT_EQ(again->reconcileController()->model()->selectedYear(), 2013);
    EXPECT_EQ(again->reconcileController()->model()->selectedItem(), 1);
}

// A pop-over acts on the payment it was opened for; a reload closes it, and its
// Confirm then changes nothing, even though the rows moved.
TEST_F(FinancesModuleTest, PopoversActOnTheirPaymentAndCloseOnReload) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    auto* reconcile = module->reconcileController();
    auto* model = reconcile->model();
    model->setSelectedYearIndex(0);
    const int april = rowOf(model, w.april);
    // Opening returns true because April's row has a payment. The pop-over is then left open on
    // purpose while the data is reloaded under it.
    ASSERT_TRUE(reconcile->showPopover(TVKReconcileViewController::Action::Reconcile, april));
    ASSERT_TRUE(reconcile->openPopover());
    // Taken before the reload, so that the wait below ends on a new load and not on the one
    // makeModule already saw.
    const int loads = model->loadsApplied();
    module->reloadData();
    ASSERT_TRUE(waitFor([&] { return model->loadsApplied() > loads; }));
    EXPECT_FALSE(reconcile->openPopover());
    // With no pop-over open, confirming must be harmless. The loop after it checks the rows of the
    // whole year, so a change landing on the wrong payment would show up too.
    reconcile->confirmPopover();
    for (const auto& row : model->rows()) EXPECT_FALSE(row.reconciled);

    // The old index still fits after the reload, because rows stand in month order and April keeps
    // its place. This time the confirmation follows with no reload in between.
    ASSERT_TRUE(reconcile->showPopover(TVKReconcileViewController::Action::Reconcile, april));
    reconcile->confirmPopover();
    EXPECT_TRUE(inWindow<TVKPayment>(w.april)->reconciled());
    EXPECT_FALSE(inWindow<TVKPayment>(w.march)->reconciled());
    EXPECT_TRUE(model->rows()[april].reconciled);
    // A placeholder month offers nothing.
    EXPECT_FALSE(reconcile->showPopover(TVKReconcileViewController::Action::Reconcile, 0));
    // The flag reached the file.
    root->performAndWait([&] {});
    QApplication::processEvents();
    // Reads the payment through a store context and not the window's, where the flag would be set
    // whether or not it had been saved.
    EXPECT_TRUE(inStore([&](const ManagedObjectContextPtr& c) {
        return std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(c, w.april))->reconciled();
    }));
}

TEST_F(FinancesModuleTest, PayingAndStatementsMarkOnlyWhatWasDone) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    auto* reconcile = module->reconcileController();
    auto* model = reconcile->model();
    model->setSelectedYearIndex(0);
    // Paying and statements concern a partner, so Acme is selected before either pop-over is
    // opened.
    model->setSelectedItem(1);
    const int march = rowOf(model, w.march);
    using Action = TVKReconcileViewController::Action;

    ASSERT_TRUE(reconcile->showPopover(Action::Pay, march));
    reconcile->confirmPopover();
    // Marking March as paid changes the row's flag but not the shared earnings, which count what
    // the partner earned and not what is still open.
    EXPECT_TRUE(model->partnerRows()[march].paid);
    const QString total = module->headerController()->unitsString();
    EXPECT_EQ(total, "$70.00");  // paid or not, the total stays

    QStringList opened;
    // Gives the alert for the failed write its answer in advance, so the test does not stop at it.
    services.alerts->answerNextWith(0);
    // A reference, not a copy: alerts recorded later appear in it, which is what the wait for the
    // failed write relies on.
    const QList<Alert>& errors = services.alerts->recorded();
    // Collects the paths instead of opening them, so the test can tell whether a statement was
    // opened and which one.
    reconcile->setFileOpener([&](const QString& path) { opened << path; });
    QStringList proposed;
    // Runs pending events before reading the flag, so a mark that is set on a later turn is not
    // missed. That matters most for the two checks that expect false.
    auto statementMarked = [&] {
        QApplication::processEvents();
        return model->partnerRows()[march].reportGenerated;
    };

    // Cancelled: nothing written, nothing marked.
    reconcile->setSavePanel([&](const QString& name, auto answer) {
        // Records the proposed file name and then answers with no path, which is how the panel
        // reports a cancel.
        proposed << name;
        answer(std::nullopt);
    });
    ASSERT_TRUE(reconcile->showPopover(Action::GenerateStatement, march));
    reconcile->confirmPopover();
    // The proposed name is made of the year and month earned, with the month in two digits, and
    // the partner's name.
    EXPECT_EQ(proposed, QStringList{"2013-03 - Acme.txt"});
    EXPECT_FALSE(statementMarked());

    // A path that cannot be written: reported, not marked, not opened.
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/s.txt"));
    reconcile->setSavePanel([&](const QString&, auto answer) { answer(bad); });
    ASSERT_TRUE(reconcile->showPopover(Action::GenerateStatement, march));
    reconcile->confirmPopover();
    // The failure arrives some time after Confirm, hence the wait. Checking the mark before the
    // alert was recorded would prove nothing.
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(statementMarked());
    EXPECT_TRUE(opened.isEmpty());

    // Written whole: opened, then marked.
    const QString good = dir.filePath(QStringLiteral("s.txt"));
    reconcile->setSavePanel([&](const QString&, auto answer) { answer(good); });
    ASSERT_TRUE(reconcile->showPopover(Action::GenerateStatement, march));
    reconcile->confirmPopover();
    // Opening is the signal that the write has finished. The file is read back only after that,
    // when its contents are complete.
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{good});
    EXPECT_TRUE(statementMarked());
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.startsWith(QStringLiteral("March 2013 Partner Report for Acme"))) << written.toStdString();
    // The row holds the sales line's 100 from report 7 and the partner's half of it, 50, with an
    // empty column between them.
    EXPECT_TRUE(written.contains(QStringLiteral("Total Proceeds\t100\t\t50"))) << written.toStdString();
}

TEST_F(FinancesModuleTest, PartnersShowOwedAndPaidSumsAfterTheReconcileTabPays) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    auto* model = module->reconcileController()->model();
    // The selection in the Reconcile tab is needed for the payment below: setObligationsPaid is
    // given a payment but no partner.
    model->setSelectedYearIndex(0);
    model->setSelectedItem(1);
    auto* tree = module->partnerController()->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // Column 3 is the owed sum and column 4 the paid one. The child row is the share on Alpha,
    // with its split in column 2.
    EXPECT_EQ(tree->topLevelItem(0)->text(3), "$70.00");
    EXPECT_EQ(tree->topLevelItem(0)->text(4), "$0.00");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(2), "50%");
    ASSERT_TRUE(model->setObligationsPaid(w.march, true));
    // The count is tested before the text because the tree may be empty while it is being filled
    // again, and topLevelItem(0) would then be null.
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(4) == "$50.00"; }));
    // Owed stays at 70 after 50 has been paid: it is the full sum owed for both months, not what
    // remains.
    EXPECT_EQ(tree->topLevelItem(0)->text(3), "$70.00");
}

}  // namespace

namespace {

TEST_F(FinancesModuleTest, PartnersAddSharesAndRefuseSplitsThatAreNotNumbers) {
    const World w = makeWorld();
    const ObjectId beta = inStore([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, w.account));
        auto product = addProduct(c, account, QStringLiteral("Beta"));
        // Beta is a second product in the same account, with no share yet. It must exist before
        // the module is made, so that it is there to be offered.
        product->setFirstSaleDate(pacificDate(2013, 6, 20));
        return permanentId(c, product);
    });
    auto module = makeModule(w.account);
    auto* partners = module->partnerController();
    module->showPartnersAndSelectItem(w.partner);
    QApplication::processEvents();
    // A missing partner is turned into a null id, so the assertion fails with a message instead of
    // following a null pointer.
    ASSERT_EQ(partners->selectedPartner() ? partners->selectedPartner()->objectId() : ObjectId(), w.partner);

    // Beta is the only product left: its share is made at once, at half.
    partners->addPartnerShare();
    EXPECT_FALSE(partners->addSharePopover());
    const auto share = partners->selectedShare();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->product()->objectId(), beta);
    EXPECT_EQ(partners->splitField()->text(), "0.5");

    // Text that is not a number returns false and leaves both the field and the stored split as
    // they were.
    EXPECT_FALSE(partners->setSplitText(QStringLiteral("lots")));
    EXPECT_EQ(partners->splitField()->text(), "0.5");
    EXPECT_EQ(share->percentSummary(), "50%");
    // A percentage is accepted and shown as a fraction: "20%" becomes 0.2 in the field and "20%"
    // again in the summary.
    EXPECT_TRUE(partners->setSplitText(QStringLiteral("20%")));
    EXPECT_EQ(partners->splitField()->text(), "0.2");
    EXPECT_EQ(partners->selectedShare()->percentSummary(), "20%");
    // Saved through to the file, and the Reconcile tab hears of it.
    const int reloads = module->reconcileController()->model()->reloadCount();
    ASSERT_TRUE(waitFor([&] { return module->reconcileController()->model()->reloadCount() > reloads; }));
    EXPECT_EQ(
        inStore([&](const ManagedObjectContextPtr& c) {
            return std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(c, share->objectId()))->percentSummary();
        }),
        "20%");
}

}  // namespace

namespace {

// Another window account brings its own remembered year and item, never the
// previous account's; the rows come from the background load, not at once.
TEST_F(FinancesModuleTest, AnotherAccountBringsItsOwnYearAndItemFromABackgroundLoad) {
    const World w = makeWorld();
    // The second account has one payment, earned in June 2014, and neither products nor partners.
    // Its list of items can therefore hold nothing but Payments.
    const ObjectId second = inStore([&](const ManagedObjectContextPtr& c) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
        account->setName(QStringLiteral("Second"));
        account->setUuid(QStringLiteral("7d0f6a53-1111-4c2e-9a9e-000000000002"));
        auto p = tvk_insertIntoContext<TVKPayment>(c);
        p->setConnectAccount(account);
        p->setCurrencyCode(QStringLiteral("USD"));
        p->setAmount(dec("7"));
        p->setEarnedDate(pacificDate(2014, 6, 15));
        return permanentId(c, account);
    });
    auto module = makeModule(w.account);
    auto* model = module->reconcileController()->model();
    model->setSelectedYearIndex(0);
    model->setSelectedItem(1);
    ASSERT_EQ(model->selectedYear(), 2013);
    // Confirms that there really is a partner selected which the switch has to clear. Otherwise
    // the checks after it would pass without showing anything.
    ASSERT_TRUE(model->selectedPartner());

    const int loads = model->loadsApplied();
    module->setConnectAccount(inWindow<TVKConnectAccount>(second));
    // Nothing of the first account stays on screen meanwhile.
    EXPECT_EQ(model->loadsApplied(), loads);
    EXPECT_FALSE(model->selectedPartner());
    EXPECT_TRUE(model->rows().isEmpty());
    ASSERT_TRUE(waitFor([&] { return model->loadsApplied() > loads; }));
    // Nothing remembered for it: its latest year, and Payments.
    EXPECT_EQ(model->selectedYear(), model->years().last().year);
    EXPECT_EQ(model->selectedItem(), 0);
    EXPECT_FALSE(model->selectedPartner());
    // Payments alone. A count of 2 would mean that Acme was carried over from the first account.
    EXPECT_EQ(module->reconcileController()->itemList()->count(), 1);
    EXPECT_EQ(module->headerController()->unitsString(), "");
    int payments = 0;
    // Counts over all the years, since the selected one is the latest and need not be 2014. The
    // first account would give 2 here.
    for (const auto& year : model->years())
        for (const auto& row : year.rows) payments += row.isPayment;
    EXPECT_EQ(payments, 1);

    // Back to the first: its own year and partner again.
    module->setConnectAccount(inWindow<TVKConnectAccount>(w.account));
    // The partner was null just above, so its return shows that the first account's load has been
    // applied and its remembered item restored.
    ASSERT_TRUE(waitFor([&] { return model->selectedPartner() != nullptr; }));
    EXPECT_EQ(model->selectedYear(), 2013);
    EXPECT_EQ(model->selectedPartner()->objectId(), w.partner);
}

// The Edit button of a partner's row opens the Partners tab on that partner; a click
// elsewhere on the row chooses the row.
TEST_F(FinancesModuleTest, EditInAPartnersRowOpensThePartnersTabOnIt) {
    const World w = makeWorld();
    auto module = makeModule(w.account);
    // The view must be shown so that the row widgets are laid out: the click position below is
    // taken from the holder's height.
    module->view()->show();
    QListWidget* items = module->reconcileController()->itemList();
    ASSERT_EQ(items->count(), 2);
    EXPECT_FALSE(items->itemWidget(items->item(0)));  // Payments has no partner to edit
    QWidget* holder = items->itemWidget(items->item(1));
    ASSERT_TRUE(holder);
    // Ten pixels from the left edge and halfway down, to hit the row and not its Edit button. The
    // tab must stay the same.
    QTest::mouseClick(holder, Qt::LeftButton, {}, QPoint(10, holder->height() / 2));
    EXPECT_EQ(module->reconcileController()->model()->selectedItem(), 1);
    EXPECT_EQ(module->selectedTab(), int(TVKFinancesViewController::ReconcileTab));

    // The row's widget is fetched again, as the selection just made may have replaced it.
    holder = items->itemWidget(items->item(1));
    auto* edit = holder->findChild<QPushButton*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->accessibleName(), "Edit");
    EXPECT_EQ(edit->accessibleDescription(), "Edit Acme in Partners");
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(module->selectedTab(), int(TVKFinancesViewController::PartnersTab));
    // The tab changes with the click but the partner is selected on a later turn, so this has to
    // wait.
    ASSERT_TRUE(waitFor([&] { return module->partnerController()->selectedItem() == w.partner; }));
    EXPECT_EQ(module->headerController()->revenueTitle(), "owed partner");
}

// The day the store paid on is the service's day in every zone the tests run in
// (Los Angeles, Tokyo, Honolulu): the service writes it at midnight UTC or at
// midnight Pacific. The month is the Pacific month the payment was earned in.
TEST_F(FinancesModuleTest, PaidOnIsTheServicesDayAndTheMonthThePacificMonthInEveryZone) {
    const World w = makeWorld();
    // Parses an ISO time ending in Z, which Qt reads as UTC, so the instant does not depend on the
    // local zone.
    const auto utc = [](const char* text) {
        return platform::Date::fromUnixMilliseconds(
            double(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch()));
    };
    // The four instants lie on the edges of days. They are written before the module is made, so
    // its first load already sees them.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto march = std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(c, w.march));
        // This instant is 08:00 UTC, which in Honolulu is still 22:00 on 28 February. Taking the
        // month from local time there would put the payment in the wrong row.
        march->setEarnedDate(pacificDate(2013, 3, 1, 0));  // the first Pacific hour of March
        // In Los Angeles this is 17:00 on 30 April, yet the day to show is 1 May.
        march->setPaidOnDate(utc("2013-05-01T00:00:00Z"));  // midnight UTC
        auto april = std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(c, w.april));
        // In Pacific time this is 17:00 on 29 April, so the payment still belongs to April.
        april->setEarnedDate(utc("2013-04-30T00:00:00Z"));  // the service's end of April
        // In Honolulu it is 21:00 on 2 June, yet the day to show is 3 June.
        april->setPaidOnDate(utc("2013-06-03T07:00:00Z"));  // midnight Pacific (summer time)
    });
    auto module = makeModule(w.account);
    auto* model = module->reconcileController()->model();
    model->setSelectedYearIndex(0);
    model->setSelectedItem(1);
    QTableWidget* table = module->reconcileController()->table();
    ASSERT_EQ(table->rowCount(), 12);
    // Cells without an item read as an empty string, so a missing cell fails the comparison
    // instead of crashing the test.
    const auto cell = [&](int row, int column) {
        return table->item(row, column) ? table->item(row, column)->text() : QString();
    };
    // Row 2 is March and row 3 is April, counting from January at 0.
    EXPECT_EQ(cell(2, 0), "March");
    EXPECT_EQ(cell(2, 1), "5/1/13");
    EXPECT_EQ(cell(3, 0), "April");
    EXPECT_EQ(cell(3, 1), "6/3/13");
    // One row per month: no month twice, none missing.
    QStringList months;
    for (int row = 0; row < table->rowCount(); ++row) months << cell(row, 0);
    // removeDuplicates returns how many entries it took out. Zero out of the twelve rows means
    // twelve different names.
    EXPECT_EQ(months.removeDuplicates(), 0);
    // The partner's rows and the pop-over say the same day.
    EXPECT_EQ(model->partnerRows()[2].paidOnDate, "5/1/13");
    ASSERT_TRUE(module->reconcileController()->showPopover(TVKReconcileViewController::Action::Reconcile, 3));
    QStringList texts;
    // The texts are gathered from the pop-over's labels at whatever depth they sit, so the check
    // does not depend on its layout.
    for (auto* label : module->reconcileController()->openPopover()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("April 2013")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Paid on 6/3/13")) << texts.join('|').toStdString();
}


// Searches the whole window that holds the view, not just the view, and returns the first message
// box that is visible, or null. Hidden boxes are passed over, so one that was closed earlier is
// not taken for a new one.
QMessageBox* shownAlert(QWidget* view) {
    for (auto* box : view->window()->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

// Each save the Reconcile tab makes, refused by the store: the person sees the
// store's reason once, and the row shows what the store still holds.
TEST_F(FinancesModuleTest, ASaveTheStoreRefusesIsReportedOnceAndNotShownAsKept) {
    using Action = TVKReconcileViewController::Action;
    // One way of saving, with the SQL that makes the store refuse it. The trigger aborts the
    // statement with the text 'disk is full', which must then reach the alert. Reconciling updates
    // a payment that exists, so it is blocked on UPDATE; paying and statements add a first
    // TVKPartnerPayment row, so they are blocked on INSERT.
    struct Case {
        const char* name;
        bool withPartner;
        Action action;
        const char* refusal;
    };
    const Case cases[] = {
        {"reconcile", false, Action::Reconcile,
         "CREATE TRIGGER refuse BEFORE UPDATE ON TVKPayment BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"},
        {"pay", true, Action::Pay,
         "CREATE TRIGGER refuse BEFORE INSERT ON TVKPartnerPayment BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"},
        {"statement", true, Action::GenerateStatement,
         "CREATE TRIGGER refuse BEFORE INSERT ON TVKPartnerPayment BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"},
    };
    // The three cases share one set of data. That works because each save is refused, so a case
    // leaves the payments as it found them.
    const World w = makeWorld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto module = makeModule(w.account);
        module->view()->show();
        auto* reconcile = module->reconcileController();
        auto* model = reconcile->model();
        model->setSelectedYearIndex(0);
        model->setSelectedItem(c.withPartner ? 1 : 0);
        const int march = rowOf(model, w.march);
        // The statement file itself goes to a path that can be written, so in that case it is the
        // saved mark that fails and not the file.
        reconcile->setSavePanel([&](const QString& name, auto answer) { answer(dir.filePath(name)); });
        reconcile->setFileOpener([](const QString&) {});
        // The trigger is put in place after the module has loaded and the choices are made, just
        // before the save it is meant to stop.
        refuse(document->storePath(), c.refusal);
        const int loads = model->loadsApplied();

        // Through the row's button and the pop-over's Confirm, as a person does.
        const int column = c.action == Action::Reconcile ? 3 : (c.action == Action::Pay ? 5 : 6);
        auto* button = qobject_cast<QAbstractButton*>(reconcile->table()->cellWidget(march, column));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(reconcile->openPopover());
        QTest::mouseClick(reconcile->openPopover()->findChild<QPushButton*>(), Qt::LeftButton);

        ASSERT_TRUE(waitFor([&] { return shownAlert(module->view()) != nullptr; }));
        QMessageBox* alert = shownAlert(module->view());
        EXPECT_EQ(alert->text(), "Your change could not be saved.");
        EXPECT_TRUE(alert->informativeText().contains("disk is full")) << alert->informativeText().toStdString();
        // A refused save is followed by a new load, which brings the rows back to what the store
        // holds. The flags are read after it, not before.
        ASSERT_TRUE(waitFor([&] { return model->loadsApplied() > loads; }));
        QApplication::processEvents();
        // Counts the hidden boxes as well as the visible one, so a second report of the same
        // failure would be noticed even if it was not on screen.
        EXPECT_EQ(module->view()->window()->findChildren<QMessageBox*>().size(), 1);
        alert->close();
        QApplication::processEvents();

        // Not shown as kept, in the window nor in the store.
        const int row = rowOf(model, w.march);
        EXPECT_FALSE(model->rows()[row].reconciled);
        if (c.withPartner) {
            EXPECT_FALSE(model->partnerRows()[row].paid);
            EXPECT_FALSE(model->partnerRows()[row].reportGenerated);
        }
        EXPECT_FALSE(inWindow<TVKPayment>(w.march)->reconciled());
        EXPECT_FALSE(inStore([&](const ManagedObjectContextPtr& s) {
            return std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(s, w.march))->reconciled();
        }));
        // A count that fails becomes -1, so it cannot be mistaken for the expected 0. The insert
        // must have left no row behind.
        EXPECT_EQ(inStore([&](const ManagedObjectContextPtr& s) {
                      return tvk_countInContext(QStringLiteral("TVKPartnerPayment"), s).value_or(-1);
                  }),
                  0);
        // The next case creates a trigger of the same name, which SQLite refuses while this one
        // exists.
        refuse(document->storePath(), "DROP TRIGGER refuse;");
    }
}

}  // namespace

namespace {

// The module in a window of its own, as the account window holds it: the Add Share
// pop-over left open, a click on the Reconcile tab, and the window stays. The click
// reaches the window as the system's does, so the open pop-over takes it first. The
// module's view is also taken out of the window and put back in between, as when
// another module was shown for a while.
TEST_F(FinancesModuleTest, AClickOnATabWhileAddShareIsOpenLeavesTheWindowShown) {
    const World w = makeWorld();
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, w.account));
        // Two products without a share, so that adding one has to ask which. With a single one the
        // share would be made at once and no pop-over would open.
        for (const char* name : {"Beta", "Gamma"}) addProduct(c, account, QString::fromUtf8(name));
    });
    auto module = makeModule(w.account);
    // Declared after the module and so destroyed before it. A window deletes its child widgets,
    // which is why the module's view is taken out again at the end of the test.
    QMainWindow window;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    window.setCentralWidget(holder);
    window.resize(900, 700);
    column->addWidget(module->view());
    window.show();
    // The clicks below go to the native window, which has to be on screen before it can receive
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* partners = module->partnerController();
    auto* folder = module->folderView();
    // Clicks a tab by its index, going through the window and not the folder widget. The assertion
    // inside leaves just this lambda, so a failure is recorded but the test goes on.
    const auto clickTab = [&](int index) {
        // A spot the tab itself covers: the tabs overlap.
        const QRect tab = folder->rectForTabIndex(index).toAlignedRect();
        QPoint spot = tab.center();
        // Starts from the centre and, if another tab covers it, scans the rectangle in steps of
        // two pixels until the folder names the wanted tab. Both loops stop at the first hit and
        // keep that spot.
        for (int y = tab.top(); y <= tab.bottom() && folder->tabIndexAtPoint(spot) != index; y += 2)
            for (int x = tab.left(); x <= tab.right() && folder->tabIndexAtPoint(spot) != index; x += 2) spot = QPoint(x, y);
        ASSERT_EQ(folder->tabIndexAtPoint(spot), index);
        const QPoint at = folder->mapTo(&window, spot);
        // Sent to the window handle, so that Qt itself decides who gets the click. Sending it to
        // the folder widget would go past the open pop-over.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };
    // The first round uses the view as first placed, the second after it has been taken out and
    // put back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        module->showPartnersAndSelectItem(w.partner);
        QApplication::processEvents();
        ASSERT_TRUE(partners->selectedPartner());
        partners->addPartnerShare();
        ASSERT_TRUE(partners->addSharePopover() && partners->addSharePopover()->isVisible());

        // The click that closes a popup is not passed on: the next one picks the tab.
        clickTab(TVKFinancesViewController::ReconcileTab);
        // The pop-over object is still there after the click and is merely hidden, so it can be
        // asked whether it is visible.
        EXPECT_FALSE(partners->addSharePopover()->isVisible());
        // A popup still active here would take the second click too, and the tab would not change.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(window.isVisible());
        clickTab(TVKFinancesViewController::ReconcileTab);
        EXPECT_EQ(module->selectedTab(), TVKFinancesViewController::ReconcileTab);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(module->view()->isVisible());

        // Another module for a while, then this one again.
        column->removeWidget(module->view());
        module->view()->hide();
        // Without a parent the view no longer belongs to the window's tree. It is hidden first, so
        // it does not appear as a window of its own.
        module->view()->setParent(nullptr);
        QApplication::processEvents();
        column->addWidget(module->view());
        module->view()->show();
        QApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
    }
    column->removeWidget(module->view());
    // Gives the view back before the window goes, so that the window does not delete a widget the
    // module still refers to.
    module->view()->setParent(nullptr);
}

}  // namespace
