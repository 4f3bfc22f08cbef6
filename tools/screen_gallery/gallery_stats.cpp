// The Stats module in a window of its own at 1120 × 1060: every range of the data
// folder's account (its cached totals rebuilt in a context never saved); then states
// applied from results made here: the free products only (the revenue widgets emptied), no sales at all,
// and rankings of the account's first products in three chart categories, each
// category shown in turn. The ranking rows are made in a scratch context, never saved.
#include "tools/screen_gallery/gallery_stats.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/modules/stats/stats_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"

#include "common/analytics/calculations.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ranking.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The module's part of the smallest account window: less the sidebar and the bottom bar.
const QSize kMinimumModuleSize(TVKAccountWindowController::kMinimumWidth - KXMainViewController::kSidebarWidth,
                               TVKAccountWindowController::kMinimumHeight - KXMainViewController::kBottomBarHeight);

void settle(int ms = 80) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool waitForLoad(TVKStatsModel* model, int applied) {
    QElapsedTimer timer;
    timer.start();
    while (model->loadsApplied() <= applied) {
        if (timer.elapsed() > 120000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    settle();
    return true;
}

// Rankings of the products in three lists: risers, fallers, an entry and a drop.
QList<TVKAppRankingSummary> madeSummaries(const ManagedObjectContextPtr& scratch,
                                          const QList<std::shared_ptr<TVKProduct>>& products) {
    struct Line {
        int product;
        qint64 country;
        const char* genre;
        const char* saleType;
        qint64 rank, change;
    };
    static const Line lines[] = {
        {0, 840, "6014", "Free", 12, 30},         {1, 840, "6014", "Free", 48, 152},  {2, 276, "6014", "Free", 3, 397},
        {0, 392, "6014", "Free", 90, -41},        {3, 826, "6014", "Free", 0, -120},  {4, 250, "6014", "Free", 220, -8},
        {1, 840, "6016", "Paid", 7, 2},           {2, 124, "6016", "Paid", 150, -60}, {0, 36, "6016", "Paid", 25, 0},
        {5, 840, "6017", "Top Grossing", 61, 19},
    };
    QList<TVKAppRankingSummary> out;
    for (const Line& l : lines) {
        if (l.product >= products.size()) continue;
        auto r = std::dynamic_pointer_cast<TVKRanking>(tvk_insertIntoContext("TVKAppRankingDay", scratch));
        r->setValueForKey("product", platform::objectVariant(products[l.product]));
        r->setValueForKey("countryIdentifier", QVariant::fromValue(l.country));
        r->setValueForKey("genreId", QString(l.genre));
        r->setValueForKey("appType", "iPhone");
        r->setValueForKey("saleType", QString(l.saleType));
        out << TVKAppRankingSummary(*r, l.rank, l.change);
    }
    return out;
}

}  // namespace

void addStatsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document, const platform::store::ObjectId& accountId) {
    const ManagedObjectContextPtr context = tvk_mainThreadChildContext(document.managedObjectContext());
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return;
    TVKStatsViewController stats({&document.services(), context, account});
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stats.view());
    host.resize(1120, 1060);
    host.show();
    TVKStatsModel* model = stats.model();
    if (!waitForLoad(model, 0)) return;

    // A generated folder has reports but no cached totals: they are rebuilt in a
    // context that is never saved, and each range is loaded there by the module's own
    // load, then shown.
    QList<TVKStatsLoadResult> results;
    const ManagedObjectContextPtr work = tvk_backgroundThreadChildContext(document.managedObjectContext());
    work->performAndWait([&] {
        auto owner = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(work, accountId));
        if (!owner) return;
        auto converter = std::make_shared<CurrencyConverter>(std::make_shared<ContextRateSource>(work),
                                                             ContextRateSource::schedulerForContext(work));
        Calculations::calculationsWithAccount(owner, converter)->fullRebuild();
        for (int range : TVKStatsDateRanges::dateRanges()) results << tvk_loadStats(work, {accountId, range});
        work->rollback();
    });
    for (const TVKStatsLoadResult& result : results) {
        const int range = result.dateRange;
        const int applied = model->loadsApplied();
        model->setSelectedDateRange(range);
        if (!waitForLoad(model, applied)) return;
        model->apply(result);
        settle();
        writer.addImage("stats", QStringLiteral("range_%1").arg(range),
                        QStringLiteral("%1 on the data folder's account").arg(TVKStatsDateRanges::titleForDateRange(range)),
                        host.grab().toImage());
    }
    if (results.isEmpty()) return;
    const TVKStatsLoadResult loaded = results.first();

    TVKStatsLoadResult freeOnly = loaded;
    freeOnly.topGrossing.reset();
    freeOnly.revenuePie.reset();
    freeOnly.revenue = platform::Decimal();
    model->apply(freeOnly);
    settle();
    writer.addImage("stats", "free_only", "free products only: Top Sales, the units pie, no revenue", host.grab().toImage());

    TVKStatsLoadResult none;
    none.dateRange = 0;
    model->apply(none);
    settle();
    writer.addImage("stats", "no_sales", "an account without sales: the empty cards and nothing ranked", host.grab().toImage());

    const ManagedObjectContextPtr scratch = tvk_mainThreadChildContext(context);
    QList<std::shared_ptr<TVKProduct>> products;
    for (const auto& p : account->products())
        if (!p->isInAppPurchase() && products.size() < 6)
            products << std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(scratch, p->objectId()));
    TVKStatsLoadResult ranked = loaded;
    ranked.rankingSummaries = madeSummaries(scratch, products);
    model->apply(ranked);
    settle();
    const QStringList categories = model->rankings().userCategories();
    for (int i = 0; i < categories.size(); ++i) {
        stats.setSelectedCategoryName(categories[i]);
        settle();
        writer.addImage("stats", QStringLiteral("rankings_%1").arg(i + 1), QStringLiteral("Rankings: %1").arg(categories[i]),
                        host.grab().toImage());
    }
    // The smallest account window leaves the module less room than the grid needs:
    // it scrolls, to the last card's corner.
    host.resize(kMinimumModuleSize);
    settle();
    writer.addImage("stats", "minimum_window", "the smallest window: the grid scrolls", host.grab().toImage());
    if (auto* area = host.findChild<QScrollArea*>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        settle();
        writer.addImage("stats", "minimum_window_scrolled", "the smallest window, scrolled to the last card",
                        host.grab().toImage());
    }
    scratch->rollback();
    host.hide();
}
