// The Analysis tab in the Details module on the data folder's first account.
// Generated folders hold no ad days, rankings or events: the shots add a few to a
// scratch child of the root that is never saved, and the tab's background loads run
// over that scratch context (a data model of its own), so nothing reaches the file
// whatever the other screens save.
#include "tools/screen_gallery/gallery_analysis.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/details/details_module.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/document/data_model.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Waits until the tab's graph count stops changing. The count is compared about every 300 ms, with
// the event loop running in between so that background loads can deliver their results.
void settle(KXProductDashboardViewController* tab) {
    QElapsedTimer timer;
    timer.start();
    int seen = -1;
    // Until no graph has come for a moment (at most 20 s).
    while (timer.elapsed() < 20000) {
        const int count = tab ? tab->graphCount() : 0;
        // The first pass has nothing to compare with, and the second comes at about 300 ms, before
        // the 400 ms minimum, so the earliest exit is near 600 ms. At 20 s the loop ends without
        // an error and the shot shows whatever is there.
        if (count == seen && timer.elapsed() > 400) break;
        seen = count;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
}

// Ad days, rankings in two charts and two events for the product, in the scratch
// context's unsaved changes.
void addSampleData(const ManagedObjectContextPtr& scratch, const platform::store::ObjectId& productId,
                   const platform::Date& lastDay) {
    // The block runs on the scratch context's queue and is finished when the call returns. That
    // makes it sound to capture the arguments by reference, and the caller may reload straight
    // afterwards.
    scratch->performAndWait([&] {
        auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(scratch, productId));
        if (!product) return;
        const auto calendar = tvk_pacificUSCalendar();
        // Days are counted from the start of the day in the Pacific calendar, and stepped with the
        // same calendar, because a day on which the clocks change does not have 24 hours.
        const platform::Date last = tvk_dateForStartOfDayWithDate(calendar, lastDay);
        product->setLastRankingServerUpdateDate(last.addingSeconds(9 * 3600));
        for (int back = 0; back < 60; ++back) {
            const platform::Date day = kxf_dateByAddingDays(last, -back, calendar);
            auto ad = tvk_insertIntoContext<TVKIAdDayData>(scratch);
            ad->setProduct(product);
            ad->setDate(day);
            // A fixed pattern instead of random numbers, so every run draws the same curve: 20,
            // 27, 34, 26 and so on, always from 20 to 34.
            ad->setRevenue(platform::Decimal::fromInt64(20 + (back * 7) % 15));
            // Stays between 4000 and 4899, below the 5000 requests of the same day.
            ad->setImpressions(4000 + (back * 131) % 900);
            ad->setRequests(5000);
            // The bases keep the two charts apart: ranks run from 12 to 28 in the first and from
            // 40 to 56 in the second, so their lines never cross.
            for (const auto& [genre, base] : {std::pair{QStringLiteral("6014"), 12}, std::pair{QStringLiteral("6016"), 40}}) {
                auto ranking = tvk_insertIntoContext(QStringLiteral("TVKAppRankingDay"), scratch);
                ranking->setValueForKey("product", platform::objectVariant(product));
                ranking->setValueForKey("date", QVariant::fromValue(day));
                ranking->setValueForKey("countryIdentifier", QVariant::fromValue(qint64(840)));
                ranking->setValueForKey("rank", QVariant::fromValue(qint64(base + (back * 5) % 17)));
                ranking->setValueForKey("genreId", genre);
                ranking->setValueForKey("appType", "iPhone");
                ranking->setValueForKey("saleType", "Free");
            }
        }
        // Both events lie less than a month before the last day, so they fall within the 1 Month
        // preset used for the revenue shot.
        for (const auto& [back, name] :
             {std::pair{20, QStringLiteral("Version 2.0")}, std::pair{6, QStringLiteral("Price drop")}}) {
            auto event = tvk_insertIntoContext<TVKEvent>(scratch);
            event->setProduct(product);
            event->setStart(kxf_dateByAddingDays(last, -back, calendar).addingSeconds(12 * 3600));
            event->setName(name);
        }
    });
}

}  // namespace

void addAnalysisShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                      const platform::store::ObjectId& accountId) {
    // The tab's data model reads from this context, and the samples go into it too. The account
    // and product come from a separate context below, so the product is handed over by object id
    // and not as an object.
    const ManagedObjectContextPtr scratch = tvk_backgroundThreadChildContext(document.managedObjectContext());
    AppServices services = document.services();
    services.dataModel = std::make_shared<TVKDataModel>(scratch);
    const ManagedObjectContextPtr context =
        tvk_mainThreadChildContext(tvk_mainThreadChildContext(document.mainQueueManagedObjectContext()));
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return;
    std::shared_ptr<TVKProduct> first;
    // Picks the first name in sort order among products that are not in-app purchases, so the
    // choice does not hang on the order in which the account lists them.
    for (const auto& product : account->products())
        if (!product->isInAppPurchase() && (!first || product->name() < first->name())) first = product;
    if (!first) return;

    ModuleContext moduleContext;
    // The module gets a pointer to this local copy, so the copy must outlive it; being declared
    // earlier, it is destroyed later.
    moduleContext.services = &services;
    moduleContext.context = context;
    moduleContext.account = account;
    TVKDetailsModule module(moduleContext);
    QWidget* view = module.view();
    view->resize(1180, 760);
    view->show();
    module.setSelectedApps({first->objectId()});
    module.selectTab(TVKDetailsModule::kAnalysisTab);
    auto* tab = dynamic_cast<KXProductDashboardViewController*>(module.tabAt(TVKDetailsModule::kAnalysisTab));
    if (!tab) return;
    // The tab is given time to load before maxDate is read, because the samples are laid out
    // backwards from that date. The graphs loaded so far know nothing of them, hence the reload
    // that follows.
    settle(tab);
    addSampleData(scratch, first->objectId(), tab->maxDate());
    tab->reloadData();
    settle(tab);

    // Settles before each grab, so callers can change the tab and take the shot at once. The tab
    // keeps its settings from shot to shot, so each block below sets only what differs from the
    // one before.
    const auto shot = [&](const QString& state, const QString& caption) {
        settle(tab);
        writer.addImage("analysis", state, caption, view->grab().toImage());
    };
    tab->chooseProperty("totalSales");
    tab->setChartIndex(0);
    tab->chooseCalculationItem({{"graphCalculation", 0}});
    const char* scopes[] = {"daily", "weekly", "monthly", "yearly"};
    // Runs from yearly down to daily so that the tab is left on daily reports, which the
    // cumulative and rolling average shots rely on.
    for (int scope = 3; scope >= 0; --scope) {
        tab->chooseReportTypeItem({{"index", scope}});
        // The new report type is allowed to load before a preset is chosen for it.
        settle(tab);
        tab->togglePresetTitle(scope == 3 ? "All" : scope == 0 ? "1 Month" : "1 Year");
        shot(QStringLiteral("sales_%1").arg(scopes[scope]),
             QStringLiteral("Total Sales, standard, %1 reports, bar graph").arg(scopes[scope]));
    }
    tab->togglePresetTitle("3 Months");
    tab->chooseCalculationItem({{"graphCalculation", 3}});
    tab->setChartIndex(1);
    shot("sales_cumulative", "Total Sales, cumulative, daily, line graph");
    tab->chooseCalculationItem({{"graphCalculation", 2}, {"averageScope", 7}});
    tab->setChartIndex(2);
    shot("sales_rolling_average", "Total Sales, rolling average of 7 days, area graph");
    tab->chooseReportTypeItem({{"index", "trend"}});
    tab->setChartIndex(0);
    shot("sales_trend", "Total Sales, trend (no range bar, no presets)");
    // Goes back from the trend to daily reports, which the revenue and ad shots need.
    tab->chooseReportTypeItem({{"index", 0}});
    tab->chooseProperty("totalRevenue");
    tab->togglePresetTitle("1 Month");
    shot("revenue_events", "Total Revenue of one product, daily, its events as markers under the axis");
    tab->chooseProperty("iAdRevenue");
    shot("iad_revenue", "iAd Revenue, daily");
    tab->chooseProperty("iAdImpressions");
    tab->setChartIndex(1);
    shot("iad_impressions", "iAd Impressions, daily, line graph");
    tab->chooseProperty("rankings");
    shot("rankings", "the ranking graph with the ranking pane");
    tab->chooseProperty("totalRevenue");
    settle(tab);
    // The last settle lets running loads end before the samples are dropped, on the scratch
    // context's own queue. The early returns above all come before any sample is added, so they
    // have nothing to undo.
    scratch->performAndWait([&] { scratch->rollback(); });
}
