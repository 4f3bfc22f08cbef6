/*
 * Takes images of the date pop-overs, the date-range bar and the events section, and hands each
 * one to the writer under one group. Pop-over controllers come first, one after another in a
 * throwaway host; a single range bar is then moved through three states; last comes an events
 * section for one product. The dates all derive from one clock reading, cut to a day start in the
 * Pacific calendar. The events part changes objects in a nested context and ends with a rollback.
 * It stands last because it returns early when the account has no suitable product.
 */
#include "tools/screen_gallery/gallery_analysis_dates.h"

#include "tools/gallery_common/gallery_writer.h"

#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/silk_table.h"
#include "desktop/modules/analysis/date_popover_views.h"
#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/date_selection_controller.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

using platform::Date;

namespace {

// Runs the event loop for at least 120 ms, so that layout, paint and queued work finish before a
// grab. The 2 ms sleep keeps the loop from spinning when no events are waiting.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Settles first, so callers can change a widget and grab it at once.
QImage grab(QWidget* widget) {
    settle();
    return widget->grab().toImage();
}

// Cuts to the day start before adding days, both in the same calendar, so the result is a day
// start too. The Pacific day can differ from the local one: 02:00 UTC on 10 March is still 9 March
// there.
Date pacificDay(const Date& date, int dayOffset = 0) {
    const auto c = tvk_pacificUSCalendar();
    return kxf_dateByAddingDays(tvk_dateForStartOfDayWithDate(c, date), dayOffset, c);
}

// A bar with fixed bounds and no saved settings.
struct Owner : KXDateSelectionViewDelegate {
    // Both must be set before the bar asks for its limits, so the caller fills them in before
    // building the controller.
    Date min, max;
    Date minDateForDateSelection() override { return min; }
    Date maxDateForDateSelection() override { return max; }
    void dateSelectorSetStartDate(KXDateSelectionViewController*, const Date&, const Date&) override {}
    QString userDefaultPrefixForDateSelection() override { return QString(); }
};

// The pop-over of the controller opened from a button in a plain host, drawn as a child.
QImage popoverShot(TVKDatePopoverViewController& controller) {
    // The host is shown before the pop-over opens, so the button already has its place in a
    // visible window to open from.
    QWidget host;
    host.setAutoFillBackground(true);
    host.resize(420, 240);
    auto* button = new QPushButton(QStringLiteral("Dates"), &host);
    button->setGeometry(170, 8, 80, 26);
    host.show();
    TVKPopover* popover = showDatePopoverWithControl(controller, button, false);
    // A child is cut off at its parent's edge, so the host grows to fit with 12 pixels to spare. A
    // pop-over at x 60, 400 wide, has right() 459 and gives a host 471 wide; a narrower one leaves
    // the width at 420. The height follows the pop-over without a lower limit.
    if (popover) host.resize(std::max(420, popover->geometry().right() + 12), popover->geometry().bottom() + 12);
    return grab(&host);
}

}  // namespace

void addAnalysisDateShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                          const platform::store::ObjectId& accountId) {
    const QString group = QStringLiteral("analysis_dates");
    const auto calendar = tvk_pacificUSCalendar();
    // With the clock at 14:30 on 15 May 2024 Pacific time, today is 15 May 00:00, max the end of
    // that day and min 15 May 2021 00:00.
    const Date today = pacificDay(platform::Clock::current().now());
    const Date max = tvk_dateForEndOfDayWithDate(calendar, today);
    const Date min = kxf_dateBySubtractingYears(today, 3, calendar);

    {
        // This controller starts without dates and gets its range from the preset; the others are
        // given theirs when built and then call updateDates().
        TVKDailyPopoverViewController days(Date(), Date(), min, max);
        days.setSelectedPreset(2);
        writer.addImage(group, QStringLiteral("day_popover"), QStringLiteral("day pop-over, preset 1 Week"), popoverShot(days));
        TVKWeeklyPopoverViewController weeks(kxf_dateBySubtractingDays(today, 60, calendar), max, min, max);
        weeks.updateDates();
        writer.addImage(group, QStringLiteral("week_popover"), QStringLiteral("week pop-over"), popoverShot(weeks));
        TVKMonthlyPopoverViewController months(kxf_dateBySubtractingMonths(today, 5, calendar), max, min, max);
        months.updateDates();
        writer.addImage(group, QStringLiteral("month_popover"), QStringLiteral("month pop-over"), popoverShot(months));
        // The single-month form has no end month, hence the empty second date. The switch is set
        // before updateDates() so that the update already works with one month.
        TVKMonthlyPopoverViewController month(kxf_dateBySubtractingMonths(today, 2, calendar), Date(), min, max);
        month.setDoesNotSupportToMonths(true);
        month.updateDates();
        writer.addImage(group, QStringLiteral("single_month_popover"), QStringLiteral("month pop-over, one month"),
                        popoverShot(month));
        TVKYearlyPopoverViewController years(min, max, min, max);
        years.updateDates();
        writer.addImage(group, QStringLiteral("year_popover"), QStringLiteral("year pop-over"), popoverShot(years));
    }

    {
        // Declared first and so destroyed last: the defaults and settings that use the file are
        // gone before the directory is removed.
        QTemporaryDir scratch;
        platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
        TVKDocumentSettings settings(defaults);
        Owner owner;
        owner.min = min;
        owner.max = max;
        KXDateSelectionViewController bar(&owner, settings);
        // Declared after the bar, so the host and its child view are destroyed while the bar still
        // exists.
        QWidget host;
        host.setAutoFillBackground(true);
        host.resize(520, 36);
        auto* view = new KXDateSelectionView(bar, &host);
        view->setGeometry(host.rect());
        host.show();
        bar.setSelectedPreset(2);
        bar.reloadData();
        writer.addImage(group, QStringLiteral("range_bar_days"), QStringLiteral("range bar, the last week"), grab(&host));
        // The same bar serves all three shots, so each change of unit needs a reload before the
        // next step or grab. Stepping back comes after the reload, when the bar already counts in
        // months.
        bar.setDataScope(2);
        bar.reloadData();
        bar.scrollBack();
        writer.addImage(group, QStringLiteral("range_bar_months"), QStringLiteral("range bar, months, stepped back"),
                        grab(&host));
        bar.setDataScope(0);
        bar.reloadData();
        // Grabbing the host draws only its own children, so the pop-over must become one before it
        // opens. The host grows from 36 to 240 pixels to make room below; the view keeps its
        // height, as no layout manages it.
        view->setPopoversAsChildren(true);
        host.resize(520, 240);
        view->showDateSelectionView();
        writer.addImage(group, QStringLiteral("range_bar_open"), QStringLiteral("range bar with its day pop-over"), grab(&host));
    }

    // Events made in a context below the window's, never saved.
    const ManagedObjectContextPtr context =
        tvk_mainThreadChildContext(tvk_mainThreadChildContext(document.mainQueueManagedObjectContext()));
    // Looked up in this context so that the products and events reached from it belong here as
    // well. If the lookup fails, the account is null and the loop below runs over an empty list.
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    std::shared_ptr<TVKProduct> app;
    // Takes the product whose name sorts first, leaving out in-app purchases, so the choice does
    // not hang on the order of products(): of "Beta" and "Alpha" it is "Alpha" either way.
    for (const auto& product : account ? account->products() : QList<std::shared_ptr<TVKProduct>>())
        if (!product->isInAppPurchase() && (!app || product->name() < app->name())) app = product;
    if (!app) return;
    // Clears the product's own events for the empty shot; the rollback at the end brings them
    // back.
    for (const auto& event : app->events()) tvk_delete(event);
    ProductGroup productGroup({app});
    ProductEventsSection section(nullptr, context);
    section.resize(560, 200);
    section.setHeightConstraint(200);
    section.setProductGroup(&productGroup, 0);
    section.show();
    writer.addImage(group, QStringLiteral("events_empty"), QStringLiteral("events section, no events"), grab(&section));
    // With today at 15 May, 70 days ago puts the first event on 6 March.
    const struct {
        const char* name;
        int daysAgo;
        qint64 type;
    } samples[] = {{"Version 2.0", 70, 6}, {"Price drop to 0.99", 41, 8}, {"Featured on the front page", 12, 2}};
    for (const auto& sample : samples) {
        auto event = tvk_insertIntoContext<TVKEvent>(context);
        event->setName(QString::fromUtf8(sample.name));
        event->setStart(kxf_dateBySubtractingDays(today, sample.daysAgo, calendar));
        event->setType(sample.type);
        event->setProduct(app);
    }
    // The events were added after the section got its product group, so it has to read them again
    // before a row can be selected. Row 1 is the second of the three.
    section.reloadEvents();
    section.table()->selectRow(1);
    writer.addImage(group, QStringLiteral("events"), QStringLiteral("events section, three events, one selected"),
                    grab(&section));
    // Drops the three sample events and undoes the deletions above.
    context->rollback();
}
