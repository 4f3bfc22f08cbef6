/*
 * Fills the account window's context with payments, partners and monthly reports, drives a
 * finances module through its tabs and writes a picture of each state. An account without data is
 * shown first, in a module of its own; the window's account then goes through reconciling,
 * partners and reports. The steps must keep their order, as each one starts from the tab and
 * selection left by the one before. Reconcile rows are put in by hand from the window's context,
 * while report rows are awaited from background loads. A rollback at the end takes the inserted
 * objects out of the context again.
 */
#include "tools/screen_gallery/gallery_finances.h"

#include "tools/gallery_common/gallery_writer.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "desktop/kit/folder_view.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/modules/finances/partner_splits_editor.h"
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/split_month_picker.h"
#include "desktop/modules/finances/reconcile_screen.h"
#include "desktop/modules/finances/reports_screen.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"

#include "platform/foundation/clock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <functional>

namespace {

// Also serves as a plain wait: several calls below drop the image and only want the events
// handled, for example while a pop-over opens.
QImage grabAfter(QWidget* widget, int settleMs = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < settleMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return widget->grab().toImage();
}

// Amounts are given as text because a value such as 980.10 has no exact binary floating-point
// form.
platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }

// The Reconcile tab reads the store in the background; the gallery's payments live
// only in the window's context, so its rows are built from that context once the
// background load has come back.
void loadReconcileFromWindow(TVKReconcileModel* model, const ManagedObjectContextPtr& context,
                             const std::shared_ptr<TVKConnectAccount>& account) {
    QElapsedTimer timer;
    timer.start();
    while (model->loadsApplied() == 0 && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Has to come after the background load, which would otherwise replace these rows when it
    // arrives. After five seconds without a load the rows are applied all the same, so the gallery
    // can't hang here.
    model->apply(reconcile::loadPayments(context, account->objectId(), platform::Clock::current().now()));
}

// Payments for every month of last year and the months of this year so far, a
// partner with half of the first product, and the monthly financial report each
// payment names.
void addPaymentsAndPartner(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKConnectAccount>& account) {
    const auto products = account->products();
    if (products.isEmpty()) return;
    const auto product = products.first();
    // Year and month are taken in Los Angeles time. Around New Year or the turn of a month they
    // can differ from those of the machine's own time zone.
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    const platform::Date now = platform::Clock::current().now();
    const int year = pacific.components(platform::CalendarUnit::Year, now).year.value_or(2014);
    const int month = pacific.components(platform::CalendarUnit::Month, now).month.value_or(1);
    const platform::Date start = pacific.dateFromComponents({.year = year - 1, .month = 1, .day = 1});
    product->setFirstSaleDate(start);

    auto partner = tvk_insertIntoContext<TVKPartner>(context);
    partner->setName(QStringLiteral("Northwind Studio"));
    partner->setContactName(QStringLiteral("Ada Park"));
    partner->setEmail(QStringLiteral("ada@northwind.example"));
    partner->setConnectAccount(account);
    auto share = tvk_insertIntoContext<TVKPartnerShare>(context);
    share->setPartner(partner);
    share->setProduct(product);
    // Each split type gets its own split with a share of one half, valid from the first month that
    // has a payment.
    for (qint64 type : {TVKPartnerSplit::kSalesSplitType, TVKPartnerSplit::kIAdSplitType}) {
        auto split = tvk_insertIntoContext<TVKPartnerSplit>(context);
        split->setSplitType(type);
        split->setCalculationType(0);
        split->setStartDate(start);
        split->setCalculationValue(dec("0.5"));
        split->setShare(share);
    }
    // A second partner without shares, so that the list also shows one that has nothing to share.
    auto other = tvk_insertIntoContext<TVKPartner>(context);
    other->setName(QStringLiteral("Bright Sound"));
    other->setConnectAccount(account);

    static const char* const kAmounts[] = {"1204.50", "980.10",  "1533.00", "1320.75", "1102.40", "1650.00",
                                           "1402.33", "1288.90", "1190.00", "1755.60", "2010.25", "2404.10"};
    // Covers last year and the months of this year that are over. In March that is 12 + 3 - 1 = 14
    // payments, the last of them for February; in January it is last year's twelve.
    const int months = 12 + month - 1;
    for (int i = 0; i < months; ++i) {
        // Moves to the first day of month i and then 14 days on. In the middle of the month, the
        // hour gained or lost by daylight saving can't push the date into a neighbouring month.
        const platform::Date earned = pacific.dateByAdding(platform::CalendarUnit::Month, i, start).addingSeconds(14 * 86400);
        auto report = tvk_insertIntoContext<TVKReport>(context);
        report->setType(QStringLiteral("Monthly Financial"));
        // The same number goes into the payment's record below, which names its report by it. Both
        // must be built from the same i.
        report->setTarvekId(880000 + i);
        report->setIsStub(true);
        auto line = tvk_insertIntoContext<TVKReportRecord>(context);
        line->setProduct(product);
        // The report's revenue equals the payment's amount for the same month. The twelve amounts
        // start over after a year, so i = 12 has 1204.50 again.
        line->setTotalRevenueInUSD(dec(kAmounts[i % 12]));
        line->setTotalUnitsWithRevenue(100 + i);
        report->addRecordsObject(line);
        auto payment = tvk_insertIntoContext<TVKPayment>(context);
        payment->setConnectAccount(account);
        payment->setCurrencyCode(QStringLiteral("USD"));
        payment->setAmount(dec(kAmounts[i % 12]));
        payment->setEarnedDate(earned);
        // 33 days after the middle of a month falls into the next one: earned on 15 January, paid
        // on 17 February.
        payment->setPaidOnDate(earned.addingSeconds(33 * 86400));
        // Every third payment is left open: i = 2, 5, 8 and 11, which are March, June, September
        // and December of last year.
        payment->setReconciled(i % 3 != 2);
        auto record = tvk_insertIntoContext<TVKPaymentRecord>(context);
        record->setMonthlyFinancialReportTarvekId(880000 + i);
        record->setPaymentAmount(dec(kAmounts[i % 12]));
        payment->addRecordsObject(record);
    }
}

}  // namespace

// Works on the window's own context, so the samples are visible to whatever else uses that window
// until the rollback on the last line. Without an account, nothing is inserted and no picture is
// taken.
void addFinancesShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window) {
    const ManagedObjectContextPtr context = window->managedObjectContext();
    const auto account = window->connectAccount();
    if (!account) return;
    const QString group = QStringLiteral("finances");

    // Empty: an account of its own without payments, partners or reports.
    {
        // Inserted into the same context as the samples, so the final rollback removes it too. Its
        // insertion is processed before the module for it is built.
        auto empty = tvk_insertIntoContext<TVKConnectAccount>(context);
        empty->setName(QStringLiteral("New Account"));
        empty->setUuid(QStringLiteral("00000000-0000-4000-8000-00000000f1a0"));
        context->processPendingChanges();
        TVKFinancesViewController module(ModuleContext{&window->services(), context, empty});
        QWidget* view = module.view();
        view->resize(1100, 760);
        view->show();
        loadReconcileFromWindow(module.reconcileController()->model(), context, empty);
        static const char* const kTabs[] = {"reconcile_empty", "partners_empty", "reports_empty"};
        // The loop index is both the tab and the position of its name, so kTabs must follow the
        // order of the module's tabs.
        for (int tab = 0; tab < 3; ++tab) {
            module.folderView()->setSelectedIndex(tab);
            writer.addImage(group, QString::fromLatin1(kTabs[tab]), QStringLiteral("1100 × 760, no data"), grabAfter(view));
        }
        view->hide();
    }

    addPaymentsAndPartner(context, account);
    // Announced now, before the module listens: its load comes from the window below.
    context->processPendingChanges();
    TVKFinancesViewController module(ModuleContext{&window->services(), context, account});
    QWidget* view = module.view();
    view->resize(1100, 760);
    view->show();
    module.folderView()->setSelectedIndex(0);
    auto* reconcile = module.reconcileController();
    loadReconcileFromWindow(reconcile->model(), context, account);
    reconcile->model()->setSelectedYearIndex(int(reconcile->model()->years().size()) - 2);
    reconcile->model()->setSelectedItem(0);
    writer.addImage(group, QStringLiteral("reconcile_payments"), QStringLiteral("last year's payments, some reconciled"),
                    grabAfter(view));
    reconcile->model()->setSelectedItem(int(reconcile->model()->items().size()) - 1);
    writer.addImage(group, QStringLiteral("reconcile_partner"), QStringLiteral("a partner's obligations beside each month"),
                    grabAfter(view));
    // The pop-over may be refused, and openPopover() may still give null after the wait; the
    // picture is skipped in both cases.
    if (reconcile->showPopover(TVKReconcileViewController::Action::Pay, 2)) {
        grabAfter(view, 100);
        if (auto* popover = reconcile->openPopover())
            writer.addImage(group, QStringLiteral("pay_popover"), QStringLiteral("confirming a payment to the partner"),
                            grabAfter(popover));
    }
    module.reloadData();  // closes the pop-over
    module.folderView()->setSelectedIndex(1);
    writer.addImage(group, QStringLiteral("partners"), QStringLiteral("partners with their shares and sums"), grabAfter(view));
    auto* partners = module.partnerController();
    // Each call replaces the selection before it, so the last share found stays selected and its
    // split is what the editor shows.
    for (const auto& partner : account->partners())
        for (const auto& share : partner->shares()) partners->selectItem(share->objectId());
    writer.addImage(group, QStringLiteral("split_editor"), QStringLiteral("a share selected: its split in the editor"),
                    grabAfter(view));
    auto* splits = partners->splitsEditor();
    splits->switchToComplexView();
    // A short wait puts the slide under way, and the picture is then taken straight from the view.
    // A further grabAfter would let the animation run on.
    grabAfter(view, 120);
    writer.addImage(group, QStringLiteral("split_editor_switching"), QStringLiteral("sliding to the dated splits"),
                    splits->view()->grab().toImage());
    // Ends the slide first, so that the split is added and edited in the view that was switched
    // to.
    splits->finishAnimation();
    splits->addSplit();
    // Acts on the last split in the list, counted after the addition.
    splits->setSplitValue(int(splits->splits().size()) - 1, QStringLiteral("0.35"));
    writer.addImage(group, QStringLiteral("split_editor_dated"), QStringLiteral("dated sales splits"), grabAfter(view));
    splits->selectSplitMonths(int(splits->splits().size()) - 1);
    if (auto* picker = splits->monthPicker(); picker && picker->popover()) {
        grabAfter(view, 100);
        writer.addImage(group, QStringLiteral("split_month_popover"), QStringLiteral("moving a split's start month"),
                        grabAfter(picker->popover()));
        picker->popover()->hide();
    }
    // Selects a partner this time and not a share. Partners without shares are passed over, and
    // the last one that has some stays selected.
    for (const auto& partner : account->partners())
        if (!partner->shares().isEmpty()) partners->selectItem(partner->objectId());
    // Field 1 is used below, so the form needs at least two rows.
    if (auto* form = partners->form(); form && form->rowCount() > 1) {
        // Focus comes before the text, so that the picture shows the field as it is being edited.
        form->fieldView(1)->setFocus();
        form->fieldView(1)->setText(QStringLiteral("+1 555 0142"));
        writer.addImage(group, QStringLiteral("partner_contact_editing"), QStringLiteral("editing a partner's phone"),
                        grabAfter(view));
        // Ends the editing, so that the field no longer has the focus in the pictures after this
        // one.
        form->fieldView(1)->clearFocus();
    }
    // The smallest account window leaves the module less room: the details give up width.
    view->resize(TVKAccountWindowController::kMinimumWidth - KXMainViewController::kSidebarWidth,
                 TVKAccountWindowController::kMinimumHeight - KXMainViewController::kBottomBarHeight);
    writer.addImage(group, QStringLiteral("partners_minimum_window"), QStringLiteral("the smallest window"), grabAfter(view));
    // Back to the usual size before the pop-over opens.
    view->resize(1100, 760);
    partners->addPartnerShare();
    if (auto* popover = partners->addSharePopover()) {
        grabAfter(view, 100);
        writer.addImage(group, QStringLiteral("add_share_popover"), QStringLiteral("candidates with check boxes"),
                        grabAfter(popover));
        popover->hide();
    }
    // The rows are made in the background: each picture waits for its load to come back.
    const auto rowsAfter = [&](const std::function<void()>& change) {
        // The count is read before the change is made, because a load could otherwise finish
        // before the waiting starts and be missed. That is why the change is passed in as a
        // function. After 60 seconds the wait gives up and the picture is taken with whatever rows
        // there are.
        const int before = module.reportController()->loadsApplied();
        change();
        QElapsedTimer waited;
        waited.start();
        while (module.reportController()->loadsApplied() == before && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    rowsAfter([&] { module.folderView()->setSelectedIndex(2); });
    writer.addImage(group, QStringLiteral("reports"), QStringLiteral("the newest daily report"), grabAfter(view));
    rowsAfter([&] { module.reportController()->selectReportType(QStringLiteral("Weekly")); });
    writer.addImage(group, QStringLiteral("reports_weekly"), QStringLiteral("a weekly report"), grabAfter(view));
    view->hide();
    // Drops the unsaved sample objects from the window's context, so that shots taken later in the
    // same window don't include them. The view is hidden beforehand, as its rows were made from
    // those objects.
    context->rollback();
}
