// The ranking pane alone at 680 points wide, the narrowest it is under the Analysis graph. The
// pane first loads the data folder's own rankings for the selection; the shots then
// apply rows made here for the account's first products and for competitors made in
// a scratch context that is never saved.
#include "tools/screen_gallery/gallery_analysis_rankings.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/analysis/ranking_table_view.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/kit/popover.h"
#include "tools/screen_gallery/gallery_details.h"

#include "common/catalogue/store_front.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "desktop/kit/silk_buttons.h"
#include "platform/foundation/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Keeps the event loop running for at least the given time, so that layout and paint catch up
// before a grab.
void settle(int ms = 80) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Waits until the pane has applied more loads than the given count. Read that count before
// starting the reload: with 3 read beforehand, the wait ends at 4, even if the load finishes
// within the call that starts it. After 60 seconds it gives up and returns false.
bool waitForLoad(const TVKRankingDetailSummaryViewController& pane, int applied) {
    QElapsedTimer timer;
    timer.start();
    while (pane.loadsApplied() <= applied) {
        if (timer.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    settle();
    return true;
}

// One chart line for a product. The category is UTF-8 text, since the names below contain en
// dashes.
struct Chart {
    const char* category;
    qint64 rank;
    qint64 sortableRank;  // -1: the chart has no ranking that day
};

// Builds rows in the form the pane takes from a load, one for each chart. The rankingId joins
// name, store front and category, as in "Daybook United States Games – iPhone – Free", so the
// charts of one product need different categories to stay apart.
QList<QVariantMap> rowsFor(const platform::store::ManagedObjectPtr& object, const QString& name, const QString& storeFront,
                           const QList<Chart>& charts) {
    QList<QVariantMap> rows;
    for (const Chart& c : charts) {
        QVariantMap row{{"productId", QVariant::fromValue(object->objectId())},
                        {"category", QString::fromUtf8(c.category)},
                        {"rank", c.rank},
                        {"rankingId", name + " " + storeFront + " " + QString::fromUtf8(c.category)},
                        {"storeFrontName", storeFront},
                        {"productName", name}};
        // A chart without a ranking leaves the key out instead of storing -1. Zero still counts as
        // a value: the Puzzle row below keeps its 0, while the Top Grossing row has no such key.
        if (c.sortableRank >= 0) row.insert("sortableRank", c.sortableRank);
        rows << row;
    }
    return rows;
}

}  // namespace

// Puts one pane through four selections with made-up rows, then through adding a competitor. It
// needs an account with at least two products that are not in-app purchases; otherwise it returns
// without an image.
void addAnalysisRankingShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                             const platform::store::ObjectId& accountId) {
    // Two levels below the document's context: what is inserted in the lower one stays there
    // unless it is saved, and the rollback at the end discards it.
    const ManagedObjectContextPtr window = tvk_mainThreadChildContext(document.managedObjectContext());
    const ManagedObjectContextPtr scratch = tvk_mainThreadChildContext(window);
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(scratch, accountId));
    if (!account) return;
    QList<std::shared_ptr<TVKProduct>> products;
    for (const auto& p : account->products())
        if (!p->isInAppPurchase() && products.size() < 2) products << p;
    if (products.size() < 2) return;

    QWidget host;
    // Owned by the host, which goes first.
    auto& pane = *new TVKRankingDetailSummaryViewController(document.services(), scratch, &host);
    // Lets the host be shown, and so laid out, without a window appearing on the screen. It has to
    // be set before show().
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(&pane);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    // The 680 points for the pane plus a margin of 16 on each side make 712.
    host.resize(712, 900);
    host.show();

    const StoreFront* us = StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
    const platform::Date end = platform::Clock::current().now();
    // Thirty days of 24 hours, 2,592,000 seconds, counted back from now rather than from a day
    // start.
    const platform::Date start = end.addingSeconds(-30 * 86400);
    // Takes one shot of a selection. The real load has to finish before the made-up result is
    // applied, or it would arrive later and replace those rows. If the load times out, the shot is
    // left out. The optional step runs after apply(), because it works on the tables that the new
    // rows produce.
    auto shoot = [&](const std::shared_ptr<ProductGroup>& group, const TVKRankingDetailLoadResult& result, const QString& state,
                     const QString& caption, const std::function<void()>& before = {}) {
        const int applied = pane.loadsApplied();
        pane.reloadDataForProductGroup(group, us, start, end);
        if (!waitForLoad(pane, applied)) return;
        pane.apply(result);
        if (before) before();
        settle();
        // The height follows the pane's content: a size hint of 500 gives 32 + 500 = 532. The top
        // margin is doubled to stand for the bottom one too, so the two must stay equal.
        host.resize(712, layout->contentsMargins().top() * 2 + pane.sizeHint().height());
        settle();
        writer.addImage(QStringLiteral("analysis_rankings"), state, caption, host.grab().toImage());
    };

    const QString first = products[0]->nameToDisplay(), second = products[1]->nameToDisplay();
    // Both competitors belong to the first product and stay in the scratch context for the later
    // shots, which depend on them.
    auto rival = tvk_insertIntoContext<TVKCompetitiveProduct>(scratch);
    rival->setName(QStringLiteral("Pocket Planner Pro"));
    rival->setProduct(products[0]);
    auto other = tvk_insertIntoContext<TVKCompetitiveProduct>(scratch);
    other->setName(QStringLiteral("Daybook"));
    other->setProduct(products[0]);

    TVKRankingDetailLoadResult full;
    // The group key comes from the first row, so the list must not be empty and its rows must
    // belong to one group.
    const auto add = [](TVKRankingRowGroups& groups, const QList<QVariantMap>& rows) {
        groups.insert(ranking_detail::groupKey(rows.first()), rows);
    };
    // The four charts cover ordinary ranks, a rank of zero and a chart with no ranking.
    add(full.own, rowsFor(products[0], first, "United States",
                          {{"Games \u2013 iPhone \u2013 Free", 12, 12},
                           {"Top Free \u2013 iPhone", 48, 48},
                           {"Puzzle \u2013 iPad \u2013 Free", 0, 0},
                           {"Games \u2013 iPad \u2013 Top Grossing", 0, -1}}));
    add(full.own, rowsFor(products[1], second, "United States", {{"Entertainment \u2013 iPhone \u2013 Paid", 7, 7}}));
    add(full.competitors, rowsFor(rival, rival->name(), "United States",
                                  {{"Games \u2013 iPhone \u2013 Free", 3, 3}, {"Top Free \u2013 iPhone", 21, 21}}));
    add(full.competitors, rowsFor(other, other->name(), "United States", {{"Games \u2013 iPhone \u2013 Free", 140, 140}}));

    shoot(ProductGroup::productGroupWithProducts({products[0], products[1]}), full, QStringLiteral("products_and_competitors"),
          QStringLiteral("two products and two competitors, one chart unticked"), [&] {
              if (!pane.rankTables().isEmpty()) pane.rankTables().first()->tickBoxes().at(1)->click();
          });

    // Copies only the own rows; the competitors stay empty.
    TVKRankingDetailLoadResult ownOnly;
    ownOnly.own = full.own;
    shoot(ProductGroup::productGroupWithProducts({products[0], products[1]}), ownOnly,
          QStringLiteral("products_without_competitors"), QStringLiteral("two products without competitors"));

    // This shot and the next apply the same empty result. What differs is the product: the first
    // one has the two competitors made above, the second was given none.
    shoot(ProductGroup::productGroupWithProducts({products[1]}), {}, QStringLiteral("no_rankings_no_competitor"),
          QStringLiteral("one product without rankings or competitors: \"Add a Competitor...\""));
    shoot(ProductGroup::productGroupWithProducts({products[0]}), {}, QStringLiteral("competitors_not_ranked"),
          QStringLiteral("one product whose two followed competitors have no rankings yet"));

    // "Add a Competitor..." opens the product's configuration pop-over; its "+" adds the
    // competitor whose store address was copied, named and pictured by the store's
    // lookup (a stand-in here). Its saves stop one level below the scratch context.
    const ManagedObjectContextPtr deeper = tvk_mainThreadChildContext(scratch);
    // Fetched again through the deeper context, so that changes made in the pop-over land there
    // and not directly in the scratch context.
    auto alone = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(deeper, products[0]->objectId()));
    const int applied = pane.loadsApplied();
    if (alone) pane.reloadDataForProductGroup(ProductGroup::productGroupWithProducts({alone}), us, start, end);
    // Without the product no reload was started, so the null test comes first and spares the
    // 60-second wait.
    if (alone && waitForLoad(pane, applied)) {
        pane.apply({});
        settle();
        pane.addCompetitorButton()->click();
        // The controller and its pop-over are there only if the click opened one; otherwise both
        // shots are skipped.
        if (TVKConfigureProductController* configure = pane.configureProductController(); configure && configure->popover()) {
            settle(150);
            writer.addImage(QStringLiteral("analysis_rankings"), QStringLiteral("add_competitor_opened"),
                            QStringLiteral("\u201CAdd a Competitor...\u201D clicked: the product's configuration pop-over"),
                            gallery_common::grabWithPopup(&host, configure->popover()));
            // Has to be in place before the competitor is added, so that name and icon come from
            // this lookup.
            configure->setCompetitorLookup(galleryCompetitorLookup());
            const QString address = QStringLiteral("https://apps.example.com/us/app/rival-racer/id310633997");
            // The address is passed in directly, so the shot does not depend on what the clipboard
            // holds.
            configure->addCompetitor(&address);
            // A longer pause than elsewhere, to let the lookup's answer and the icon reach the
            // pop-over.
            settle(400);
            writer.addImage(QStringLiteral("analysis_rankings"), QStringLiteral("add_competitor_added"),
                            QStringLiteral("a competitor added in that pop-over, with the name and icon the store's "
                                           "lookup gave it"),
                            gallery_common::grabWithPopup(&host, configure->popover()));
            configure->popover()->close();
            settle();
        }
    }

    host.hide();
    // The deeper context goes first, then the scratch one, which also drops the competitors and
    // whatever the pop-over saved into it.
    deeper->rollback();
    scratch->rollback();
}
