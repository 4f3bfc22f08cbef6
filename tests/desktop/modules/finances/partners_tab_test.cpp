// The Partners tab over a real document and the window's context: the split editors
// (simple and dated, the switch between them, adding, deleting and moving splits),
// removing partners and shares, the contact form, the remembered selection, and the
// product configuration's link that lands on a share.
#include "desktop/modules/finances/partners_screen.h"

#include "desktop/kit/popover.h"
#include "desktop/modules/analysis/date_popover_views.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/finances/add_share_popover.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/finances/partner_shares.h"
#include "desktop/modules/finances/partner_splits_editor.h"
#include "desktop/modules/finances/split_month_picker.h"
#include "desktop/modules/module_test_support.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/shell/module_sidebar.h"
#include "support/manual_clock.h"

#include <QAccessible>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QTreeWidget>

using namespace module_test;

namespace {

platform::Date pacificDate(int y, int mo, int d, int h = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, 0), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

class PartnersTabTest : public ModuleTest {
protected:
    struct World {
        ObjectId account, acme, bolt, alphaShare, betaShare, coinsShare, paidShare;
    };
    // Acme shares Alpha (simple, since March 2013), Beta (simple) and the coins of
    // Gamma (an app Acme does not share); Bolt shares Beta with a recorded payment.
    World makeWorld() {
        return inStore([&](const ManagedObjectContextPtr& c) {
            World w;
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Main"));
            account->setUuid(QStringLiteral("7d0f6a53-3333-4c2e-9a9e-000000000003"));
            auto product = [&](const char* name, const platform::Date& sale, qint64 type = TVKProduct::kTypeIPhoneApp) {
                auto p = addProduct(c, account, QString::fromUtf8(name), type);
                p->setFirstSaleDate(sale);
                return p;
            };
            auto alpha = product("Alpha", pacificDate(2013, 3, 12, 10));
            auto beta = product("Beta", pacificDate(2014, 1, 2, 10));
            auto gamma = product("Gamma", pacificDate(2012, 11, 17, 10));
            auto coins = product("Gamma Coins", pacificDate(2013, 5, 6, 10), TVKProduct::kTypeInAppPurchase);
            coins->setParent(gamma);
            auto partner = [&](const char* name) {
                auto p = tvk_insertIntoContext<TVKPartner>(c);
                p->setName(QString::fromUtf8(name));
                p->setConnectAccount(account);
                return p;
            };
            auto acme = partner("Acme");
            auto bolt = partner("Bolt");
            const platform::Date now = platform::Clock::current().now();
            auto alphaShare = partner_shares::addShare(acme, alpha, now, c);
            auto betaShare = partner_shares::addShare(acme, beta, now, c);
            auto coinsShare = partner_shares::addShare(acme, coins, now, c);
            auto paidShare = partner_shares::addShare(bolt, beta, now, c);
            auto payment = tvk_insertIntoContext<TVKPayment>(c);
            payment->setConnectAccount(account);
            payment->setCurrencyCode(QStringLiteral("USD"));
            payment->setAmount(dec("10"));
            payment->setEarnedDate(pacificDate(2014, 2, 15));
            auto record = tvk_insertIntoContext<TVKPartnerPayment>(c);
            record->setShare(paidShare);
            record->setPayment(payment);
            record->setPaid(true);
            record->setAmountPaid(dec("5"));
            w.account = permanentId(c, account);
            w.acme = permanentId(c, acme);
            w.bolt = permanentId(c, bolt);
            w.alphaShare = permanentId(c, alphaShare);
            w.betaShare = permanentId(c, betaShare);
            w.coinsShare = permanentId(c, coinsShare);
            w.paidShare = permanentId(c, paidShare);
            for (const auto& s : {alphaShare, betaShare, coinsShare, paidShare})
                for (const auto& split : s->splits()) permanentId(c, split);
            return w;
        });
    }
    std::unique_ptr<TVKPartnerViewController> makeTab(const ObjectId& account) {
        QApplication::processEvents();
        auto tab = std::make_unique<TVKPartnerViewController>(context, *defaults, services.alerts);
        tab->view()->resize(1000, 600);
        tab->view()->show();
        tab->setConnectAccount(inWindow<TVKConnectAccount>(account));
        return tab;
    }
    std::shared_ptr<TVKPartnerShare> storedShare(const ObjectId& id) {
        return std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(context, id));
    }
    static QStringList titles(const QComboBox* popUp) {
        QStringList out;
        for (int i = 0; popUp && i < popUp->count(); ++i) out << popUp->itemText(i);
        return out;
    }
    static QStringList splitMonths(TVKPartnerSplitsEditor* editor) {
        QStringList out;
        for (const auto& split : editor->splits())
            out << partner_shares::monthLabel(split->startDate()) + QLatin1Char(' ') +
                       (split->calculationValue() ? split->calculationValue()->toString() : QString());
        return out;
    }
    // Today is 20 July 2015, Pacific.
    ManualClock clock{pacificDate(2015, 7, 20, 9)};
    platform::Clock::Scope clockScope{clock};
};

TEST_F(PartnersTabTest, TheSelectedShareGetsTheEditorThatFitsAndTheSwitchSlides) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    auto* editor = tab->splitsEditor();
    tab->selectItem(w.alphaShare);
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::SimpleEditor);
    EXPECT_EQ(tab->splitField()->text(), "0.5");
    EXPECT_TRUE(tab->splitField()->isEnabled());

    // A value for both splits, saved through to the file; a word is refused.
    EXPECT_FALSE(tab->setSplitText(QStringLiteral("half")));
    EXPECT_EQ(tab->splitField()->text(), "0.5");
    ASSERT_TRUE(tab->setSplitText(QStringLiteral("0.3")));
    EXPECT_EQ(tab->splitField()->text(), "0.3");
    EXPECT_TRUE(storedShare(w.alphaShare)->isSimpleSplit());
    EXPECT_EQ(inStore([&](const ManagedObjectContextPtr& c) {
                  return std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(c, w.alphaShare))->percentSummary();
              }),
              "30%");

    // By hand: the dated splits slide in from the right, and back from the left.
    editor->switchToComplexView();
    EXPECT_TRUE(editor->isAnimating());
    QWidget* simple = editor->editorView(TVKPartnerSplitsEditor::SimpleEditor);
    QWidget* complex = editor->editorView(TVKPartnerSplitsEditor::ComplexEditor);
    ASSERT_TRUE(waitFor([&] { return complex->x() > 0 && complex->x() < editor->view()->width(); }));
    EXPECT_LT(simple->x(), 0);
    ASSERT_TRUE(waitFor([&] { return !editor->isAnimating(); }, 10000));
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::ComplexEditor);
    EXPECT_EQ(complex->geometry(), editor->view()->rect());
    EXPECT_FALSE(simple->isVisible());
    editor->switchToSimpleView();
    ASSERT_TRUE(waitFor([&] { return simple->x() < 0 && simple->x() > -editor->view()->width(); }));
    ASSERT_TRUE(waitFor([&] { return !editor->isAnimating(); }, 10000));
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::SimpleEditor);

    // Only the ad split changes: the share is simple no more.
    editor->switchToComplexView();
    editor->finishAnimation();
    editor->setSelectedSplitSegment(1);
    ASSERT_EQ(splitMonths(editor), QStringList{"Mar 2013 0.3"});
    EXPECT_FALSE(editor->setSplitValue(0, QStringLiteral("a lot")));
    // Typed into the row's value cell.
    QTableWidget* table = editor->splitsTable();
    table->editItem(table->item(0, 1));
    auto* cellEditor = table->findChild<QLineEdit*>();
    ASSERT_TRUE(cellEditor);
    cellEditor->selectAll();
    QTest::keyClicks(cellEditor, QStringLiteral("0.2"));
    QTest::keyClick(cellEditor, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return storedShare(w.alphaShare)->iAdSplits().first()->calculationValue() == dec("0.2"); }));
    EXPECT_EQ(editor->splitsTable()->item(0, 1)->text(), "0.2");
    EXPECT_FALSE(editor->canEditSimpleSplit());

    // Another share with simple splits replaces the complex editor at once; coming
    // back to the first shows the complex editor and no simple value.
    tab->selectItem(w.betaShare);
    EXPECT_FALSE(editor->isAnimating());
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::SimpleEditor);
    tab->selectItem(w.alphaShare);
    EXPECT_FALSE(editor->isAnimating());
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::ComplexEditor);
    EXPECT_EQ(tab->splitField()->text(), "");
    EXPECT_FALSE(tab->splitField()->isEnabled());
    // A reload keeps the editor the user is in.
    QApplication::processEvents();
    EXPECT_EQ(tab->selectedItem(), w.alphaShare);
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::ComplexEditor);
}

TEST_F(PartnersTabTest, DatedSplitsAreAddedInLaterMonthsMovedWithinTheirNeighboursAndDeleted) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    auto* editor = tab->splitsEditor();
    tab->selectItem(w.alphaShare);
    editor->switchToComplexView();
    editor->finishAnimation();

    // Alpha's sales split began in March 2013: the next ones open this month, then next month.
    editor->addSplit();
    editor->addSplit();
    EXPECT_EQ(splitMonths(editor), (QStringList{"Mar 2013 0.5", "Jul 2015 0.5", "Aug 2015 0.5"}));
    QApplication::processEvents();
    EXPECT_EQ(editor->selectedSplitRow(), 2);
    EXPECT_EQ(tab->splitField()->text(), "");

    // The first split's picker reaches back to the earliest sale of any product
    // (Gamma, November 2012); the last one's reaches December five years ahead; the
    // middle one's stays strictly between its neighbours.
    struct Case {
        int row;
        QStringList years;
        platform::Date min, max;
    };
    const Case cases[] = {
        {0, {"2012", "2013", "2014", "2015"}, pacificDate(2012, 11, 1), pacificDate(2015, 6, 1)},
        {1, {"2013", "2014", "2015"}, pacificDate(2013, 4, 1), pacificDate(2015, 7, 1)},
        {2, {"2015", "2016", "2017", "2018", "2019", "2020"}, pacificDate(2015, 8, 1), pacificDate(2020, 12, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        editor->selectSplitMonths(c.row);
        TVKSplitMonthPicker* picker = editor->monthPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(editor->selectedSplitRow(), c.row);
        ASSERT_TRUE(picker->view());
        EXPECT_EQ(titles(picker->view()->fromYearPopUp()), c.years);
        EXPECT_FALSE(picker->view()->toYearPopUp());  // one month, no range
        EXPECT_EQ(picker->minDate(), c.min);
        EXPECT_EQ(picker->maxDate(), c.max);
    }
    // The middle split: a year's choice takes its first month the bounds allow;
    // choosing a month writes midnight of its first through to the file.
    editor->selectSplitMonths(1);
    TVKSplitMonthPicker* picker = editor->monthPicker();
    TVKMonthPopoverView* months = picker->view();
    ASSERT_TRUE(months);
    EXPECT_EQ(months->fromYearPopUp()->currentIndex(), 2);
    EXPECT_EQ(titles(months->fromMonthPopUp()).size(), 7);  // January to July 2015
    EXPECT_EQ(months->fromMonthPopUp()->currentIndex(), 6);
    months->setSelectedFromYear(0);
    EXPECT_EQ(titles(months->fromMonthPopUp()).size(), 9);  // April to December 2013
    EXPECT_EQ(titles(months->fromMonthPopUp()).first(), "April");
    EXPECT_EQ(splitMonths(editor), (QStringList{"Mar 2013 0.5", "Apr 2013 0.5", "Aug 2015 0.5"}));
    months->setSelectedFromYear(1);  // 2014
    months->setSelectedFromMonth(4);  // May
    EXPECT_EQ(splitMonths(editor), (QStringList{"Mar 2013 0.5", "May 2014 0.5", "Aug 2015 0.5"}));
    EXPECT_EQ(editor->splits()[1]->startDate(), pacificDate(2014, 5, 1));
    const ObjectId moved = editor->splits()[1]->objectId();
    EXPECT_EQ(inStore([&](const ManagedObjectContextPtr& c) {
                  return std::dynamic_pointer_cast<TVKPartnerSplit>(tvk_existingObjectWithId(c, moved))->startDate();
              }),
              pacificDate(2014, 5, 1));
    picker->popover()->hide();

    // Every sales split deleted, without a question: the share earns nothing on
    // sales, and only the dated editor is offered for it.
    while (!editor->splits().isEmpty()) {
        editor->selectSplitRow(0);
        editor->deleteSelectedSplit();
    }
    EXPECT_FALSE(storedShare(w.alphaShare)->salesSplitForDate(pacificDate(2015, 7, 1)));
    tab->selectItem(w.betaShare);
    tab->selectItem(w.alphaShare);
    EXPECT_EQ(editor->currentEditor(), TVKPartnerSplitsEditor::ComplexEditor);
    EXPECT_FALSE(editor->canEditSimpleSplit());
    QApplication::processEvents();
    EXPECT_EQ(
        inStore([&](const ManagedObjectContextPtr& c) {
            return int(
                std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(c, w.alphaShare))->salesSplits().size());
        }),
        0);
}

TEST_F(PartnersTabTest, RemovingAsksOnlyWhenRecordedPaymentsWouldGoWithIt) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    // "Cancel" first.
    services.alerts->answerNextWith(1);
    const auto asked = [&] {
        QStringList messages;
        for (const Alert& alert : services.alerts->recorded()) messages << alert.message;
        return messages;
    };
    auto exists = [&](const ObjectId& id) {
        return inStore([&](const ManagedObjectContextPtr& c) { return bool(tvk_existingObjectWithId(c, id)); });
    };

    // A share without payments goes at once; the partner stays selected.
    tab->selectItem(w.betaShare);
    tab->removePartnerShare();
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_FALSE(exists(w.betaShare));
    EXPECT_EQ(tab->selectedItem(), w.acme);

    // Bolt's share has a payment: cancelling keeps everything, confirming removes it.
    tab->selectItem(w.paidShare);
    tab->removePartnerShare();
    QTest::qWait(50);  // the answer comes from the event loop, as a click would
    EXPECT_EQ(asked(), QStringList{"Your partner has historical payments for this product."});
    EXPECT_TRUE(exists(w.paidShare));
    services.alerts->answerNextWith(0);  // "Delete"
    tab->removePartnerShare();
    ASSERT_TRUE(waitFor([&] { return !exists(w.paidShare); }));

    // Acme has paid nothing: deleted without a question, its shares with it.
    services.alerts->clearRecorded();
    tab->selectItem(w.acme);
    tab->deletePartner();
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_FALSE(exists(w.acme));
    EXPECT_FALSE(exists(w.alphaShare));
    ASSERT_EQ(tab->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tab->tree()->topLevelItem(0)->text(0), "Bolt");
}

TEST_F(PartnersTabTest, APartnerWithPaidObligationsIsDeletedOnlyWhenConfirmedAndTheSavedKeyGoes) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    const QString key = TVKPartnerViewController::kSelectedPartnerKey.arg("7d0f6a53-3333-4c2e-9a9e-000000000003");
    tab->selectItem(w.acme);
    tab->deletePartner();  // nothing paid: at once
    services.alerts->answerNextWith(1);  // "Cancel"
    tab->selectItem(w.bolt);
    EXPECT_FALSE(defaults->stringForKey(key).isEmpty());
    tab->deletePartner();
    QTest::qWait(50);
    ASSERT_EQ(services.alerts->recorded().size(), 1);
    EXPECT_EQ(services.alerts->recorded().first().message, "This partner has historical payments. ");
    EXPECT_EQ(services.alerts->recorded().first().information,
              "Deleting the partner will delete all associated payments to this partner. This action is not undoable.");
    EXPECT_EQ(services.alerts->recorded().first().buttons, QStringList({"Delete", "Cancel"}));
    EXPECT_EQ(tab->tree()->topLevelItemCount(), 1);
    services.alerts->answerNextWith(0);  // "Delete"
    tab->deletePartner();
    ASSERT_TRUE(waitFor([&] { return tab->tree()->topLevelItemCount() == 0; }));
    EXPECT_TRUE(defaults->stringForKey(key).isEmpty());
    EXPECT_EQ(tab->form()->title(), "No partner selected");
    EXPECT_FALSE(tab->form()->editable());
}

TEST_F(PartnersTabTest, ContactDetailsAreWrittenThroughAndTheSelectionComesBack) {
    const World w = makeWorld();
    {
        auto tab = makeTab(w.account);
        tab->selectItem(w.acme);
        SilkFormContainer* form = tab->form();
        ASSERT_EQ(form->rowCount(), 4);
        ASSERT_TRUE(form->editable());
        EXPECT_EQ(form->title(), "Acme");
        const char* typed[] = {"Ann Lee", "+1 555 0100", "ann@acme.test", "12-345"};
        for (int i = 0; i < 4; ++i) {
            form->fieldView(i)->setFocus();
            QTest::keyClicks(form->fieldView(i), QString::fromUtf8(typed[i]));
            QTest::keyClick(form->fieldView(i), Qt::Key_Return);
        }
        form->titleField()->selectAll();
        QTest::keyClicks(form->titleField(), QStringLiteral("Acme Ltd"));
        QTest::keyClick(form->titleField(), Qt::Key_Return);
        EXPECT_EQ(inStore([&](const ManagedObjectContextPtr& c) {
                      auto p = std::dynamic_pointer_cast<TVKPartner>(tvk_existingObjectWithId(c, w.acme));
                      return QStringList{p->name(), p->contactName(), p->phoneNumber(), p->email(), p->taxId()};
                  }),
                  (QStringList{"Acme Ltd", "Ann Lee", "+1 555 0100", "ann@acme.test", "12-345"}));
        EXPECT_EQ(tab->tree()->topLevelItem(0)->text(1), "Ann Lee, ann@acme.test, +1 555 0100");
        tab->selectItem(w.coinsShare);
    }
    // A new tab (a restart) selects the same partner and share again.
    auto again = makeTab(w.account);
    EXPECT_EQ(again->selectedItem(), w.coinsShare);
    EXPECT_EQ(again->form()->value(QStringLiteral("email")), "ann@acme.test");
}

TEST_F(PartnersTabTest, AnAppThatIsNotSharedHeadsItsSharedPurchases) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    QTreeWidgetItem* acme = tab->tree()->topLevelItem(0);
    ASSERT_EQ(acme->childCount(), 4);
    QStringList rows;
    for (int i = 0; i < acme->childCount(); ++i)
        rows << acme->child(i)->text(0).trimmed() + QLatin1Char('|') + acme->child(i)->text(2);
    EXPECT_EQ(rows, (QStringList{"Alpha|50%", "Beta|50%", "Gamma|", "Gamma Coins|50%"}));
    // The heading is no share: selecting it offers no splits and nothing to remove.
    tab->tree()->setCurrentItem(acme->child(2));
    EXPECT_FALSE(tab->selectedShare());
    EXPECT_EQ(tab->selectedPartner() ? tab->selectedPartner()->objectId() : ObjectId(), w.acme);
    EXPECT_TRUE(tab->splitsEditor()->splits().isEmpty());
    EXPECT_FALSE(tab->splitField()->isEnabled());

    // A row that is current without being chosen (the tree's own pick on focus)
    // selects nothing.
    tab->tree()->clearSelection();
    tab->tree()->selectionModel()->setCurrentIndex(tab->tree()->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    EXPECT_TRUE(tab->selectedItem().isNull());
    EXPECT_EQ(tab->form()->title(), "No partner selected");
}

TEST_F(PartnersTabTest, TheProductConfigurationsPartnerLinkLandsOnTheShareInTheFinancesModule) {
    const World w = makeWorld();
    services.modules[ModuleType::Finances] = makeFinancesModule;
    TVKAccountWindowController window(w.account, services);
    window.window()->show();
    KXMainViewController* main = window.mainViewController();
    ASSERT_TRUE(main);
    const auto share =
        std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(window.managedObjectContext(), w.coinsShare));
    ASSERT_TRUE(share);
    TVKConfigureProductController configure;
    configure.setNavigator(&window);
    configure.setProduct(share->product());
    configure.showPopoverRelativeToRect(main->rect(), main, Qt::RightEdge);
    QList<QPushButton*> links;
    for (auto* button : configure.view()->findChildren<QPushButton*>())
        if (button->accessibleName() == QLatin1String("Show in Finances")) links << button;
    ASSERT_EQ(links.size(), 1);

    configure.goToPartnerView(1);  // no such row
    EXPECT_TRUE(!main->currentModule() || main->currentModule()->type() != ModuleType::Finances);
    links.first()->click();
    ASSERT_TRUE(main->currentModule());
    EXPECT_EQ(main->currentModule()->type(), ModuleType::Finances);
    auto* finances = dynamic_cast<TVKFinancesViewController*>(main->viewControllerForModuleType(ModuleType::Finances));
    ASSERT_TRUE(finances);
    EXPECT_EQ(finances->selectedTab(), TVKFinancesViewController::PartnersTab);
    ASSERT_TRUE(waitFor([&] { return finances->partnerController()->selectedItem() == w.coinsShare; }));
    EXPECT_FALSE(configure.popover()->isVisible());

    // Gamma itself has no partner: its one row leads to the partners with nothing chosen.
    main->selectModule(ModuleType::Dashboard);
    TVKConfigureProductController unshared;
    unshared.setNavigator(&window);
    unshared.setProduct(share->product()->parent());
    unshared.showPopoverRelativeToRect(main->rect(), main, Qt::RightEdge);
    unshared.goToPartnerView(0);
    ASSERT_TRUE(main->currentModule());
    EXPECT_EQ(main->currentModule()->type(), ModuleType::Finances);
    // Once the view it hangs from is gone, the link leads nowhere.
    main->selectModule(ModuleType::Dashboard);
    auto* anchor = new QWidget(main);
    TVKConfigureProductController orphan;
    orphan.setNavigator(&window);
    orphan.setProduct(share->product());
    orphan.showPopoverRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
    delete anchor;
    orphan.goToPartnerView(0);
    EXPECT_TRUE(!main->currentModule() || main->currentModule()->type() != ModuleType::Finances);
}

TEST_F(PartnersTabTest, TheSelectionOutlivesTheSaveThatMakesItsIdsPermanent) {
    const World w = makeWorld();
    auto tab = makeTab(w.account);
    // A partner and share made in the window's context and not yet saved.
    auto partner = partner_shares::addPartner(inWindow<TVKConnectAccount>(w.account), context);
    partner->setName(QStringLiteral("Zeta"));
    auto share = partner_shares::addShare(partner, storedShare(w.alphaShare)->product(), clock.now(), context);
    tab->reloadData();
    tab->selectItem(share->objectId());
    ASSERT_TRUE(share->objectId().isTemporary());
    tab->splitsEditor()->switchToComplexView();
    tab->splitsEditor()->finishAnimation();
    tab->splitsEditor()->addSplit();
    ASSERT_FALSE(share->objectId().isTemporary());
    QApplication::processEvents();
    EXPECT_EQ(tab->selectedItem(), share->objectId());
    EXPECT_EQ(tab->tree()->currentItem()->text(0).trimmed(), "Alpha");
    EXPECT_EQ(tab->splitsEditor()->splits().size(), 2);
}

}  // namespace

namespace {

// The add-share pop-over's heading names an app that is no candidate (here a hidden
// one): it takes no tick, and only ticked candidates become shares, one each.
TEST_F(PartnersTabTest, AHeadingInTheAddSharePopoverTakesNoTickAndMakesNoShare) {
    const World w = makeWorld();
    const ObjectId gamma = inStore([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, w.account));
        std::shared_ptr<TVKProduct> app;
        for (const auto& p : account->products())
            if (p->name() == QStringLiteral("Gamma")) app = p;
        app->setHiddenApp(true);
        for (const char* name : {"Gamma Gems", "Gamma Stars"}) {
            auto iap = addProduct(c, account, QString::fromUtf8(name), TVKProduct::kTypeInAppPurchase);
            iap->setParent(app);
        }
        return permanentId(c, app);
    });
    auto tab = makeTab(w.account);
    tab->selectItem(w.acme);
    const auto acme = tab->selectedPartner();
    ASSERT_TRUE(acme);
    const auto sharedProducts = [&] {
        QStringList names;
        for (const auto& share : acme->shares()) names << share->product()->name();
        names.sort();
        return names;
    };
    const QStringList before = sharedProducts();

    auto* addShare = tab->view()->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);
    for (auto* button : tab->view()->findChildren<QPushButton*>())
        if (button->accessibleName() == "Add Share") addShare = button;
    ASSERT_TRUE(addShare && addShare->isEnabled());
    QTest::mouseClick(addShare, Qt::LeftButton);
    ASSERT_TRUE(tab->addSharePopover() && tab->addSharePopover()->isVisible());
    // A screen reader meets it among the application's windows, named for what it does.
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(tab->addSharePopover());
    EXPECT_EQ(sheet->role(), QAccessible::Dialog);
    EXPECT_EQ(sheet->text(QAccessible::Name), "Add Share");
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    EXPECT_EQ(sheet->parent(), application);
    EXPECT_EQ(application->child(application->indexOfChild(sheet)), sheet);
    QWidget* popover = tab->addShareController()->view();
    QListWidget* list = nullptr;
    for (auto* l : popover->findChildren<QListWidget*>())
        if (l->accessibleName() == "Products") list = l;
    ASSERT_TRUE(list);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text().trimmed();
    EXPECT_EQ(shown, (QStringList{"Gamma", "Gamma Gems", "Gamma Stars"}));

    // The heading has no check box: a click on it, or a tick forced on the item, is
    // not taken.
    QListWidgetItem* heading = list->item(0);
    EXPECT_FALSE(heading->flags() & Qt::ItemIsUserCheckable);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(heading).topLeft() + QPoint(8, 8));
    heading->setCheckState(Qt::Checked);
    EXPECT_FALSE(tab->addShareController()->listForTable().first().checked);
    list->item(1)->setCheckState(Qt::Checked);  // Gamma Gems
    for (auto* button : popover->findChildren<QPushButton*>())
        if (button->accessibleName() == "Add") QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(sharedProducts(), QStringList(before) << "Gamma Gems");

    // Products handed in from anywhere make shares only for candidates: never for
    // the hidden app nor a second one of a shared product.
    tab->selectItem(w.acme);
    tab->addSharesForProducts({inWindow<TVKProduct>(gamma), acme->shares().first()->product()});
    EXPECT_EQ(sharedProducts(), QStringList(before) << "Gamma Gems");
}

}  // namespace
