// A rebuild of the cached totals asked to stop (a quit), and the run around it: the
// rebuild returns within a group of products, its step saves none of its unsaved
// work, and the store says its totals are out of date from before the run's first
// step (the rebuild's own when it runs alone) until a rebuild has written them all,
// so the next start rebuilds them.
#include "common/analytics/calculations.h"
#include "common/download_import/cache_steps.h"
#include "common/download_import/import_manager.h"

#include "common/document/tvk_document.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/store/context_notifications.h"
#include "platform/store/context_test_support.h"
#include "support/totals_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace interrupted_rebuild {

using context_test::on;
using testing_support::pacific;

constexpr int kProducts = 100;
// The rebuild's groups of products (Calculations::fullRebuild).
constexpr int kGroup = 8;

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

// A sale of `units` on the account's last sale day for the product. On the context's queue.
void addSale(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKProduct>& product, qint64 units) {
    auto day = tvk_insertIntoContext(QStringLiteral("TVKDailySummary"), context);
    day->setValueForKey(QStringLiteral("product"), platform::objectVariant(product));
    day->setValueForKey(QStringLiteral("startDate"), QVariant::fromValue(pacific(2024, 3, 10)));
    day->setValueForKey(QStringLiteral("endDate"), QVariant::fromValue(pacific(2024, 3, 10)));
    day->setValueForKey(QStringLiteral("paidUnits"), QVariant::fromValue(units));
    day->setValueForKey(QStringLiteral("totalUnitsWithRevenue"), QVariant::fromValue(units));
}

// An import as far as the totals care: a sale for every product of the store.
class SalesStep : public ImportStep {
public:
    qint64 units = 2;
    // Quits right after its work is done, before the rebuild that follows begins.
    bool quitAfter = false;

protected:
    void runStep() override {
        for (const auto& product :
             tvk_findInContext<TVKProduct>(context(), QString(), {}).value_or(QList<std::shared_ptr<TVKProduct>>()))
            addSale(context(), product, units);
        done();
        // Reaches the manager before the step's saves ask for the next step.
        if (quitAfter) cancel();
    }
};

// A host that cancels the step at its first report of progress, as a quit does
// while it works.
class QuittingHost : public ImportStepHost {
public:
    std::shared_ptr<ImportStep> step;
    void nextStep() override {}
    void cancelImport() override {}
    void makeProgressIndeterminateWithMessage(const QString&) override { step->setStepCancelled(true); }
    std::shared_ptr<MessageLog> messageLog() override { return nullptr; }
};

class InterruptedRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = std::make_shared<TVKDocument>(dir.filePath(QStringLiteral("Data.tarvek")));
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
        // An account of the active service account whose products sold 1 unit each.
        on(root, [&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Main"));
            account->setTarvekAccount(owner);
            account->setLastSaleDate(pacific(2024, 3, 10));
            for (int i = 0; i < products; ++i) {
                auto product = tvk_insertIntoContext<TVKProduct>(root);
                product->setName(QStringLiteral("Product %1").arg(i, 4, 10, QLatin1Char('0')));
                product->setConnectAccount(account);
                tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(product);
                addSale(root, product, 1);
            }
            ASSERT_TRUE(root->save());
        });
        rebuildOnly.calculateDailyData = ImportStepFactory::standard().calculateDailyData;
    }
    void TearDown() override {
        for (const auto& manager : managers) waitFor([&] { return !manager->downloadInProgress(); });
        QTest::qWait(50);
    }

    // A manager of the document, as a start of the application makes it.
    std::shared_ptr<ImportManager> start(const ImportStepFactory& factory) {
        managers << ImportManager::managerForDocument(document, factory);
        return managers.last();
    }
    // The whole-history units of each product as the root holds them (-1: none).
    QList<qint64> totalUnits() {
        return on(root, [&] {
            QList<qint64> units;
            auto products = tvk_findInContext<TVKProduct>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKProduct>>());
            std::sort(products.begin(), products.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
            for (const auto& product : products)
                units << (product->totals() ? product->totals()->valueForKey("totalUnits").toLongLong() : -1);
            return units;
        });
    }
    bool totalsOutOfDate() {
        return on(root, [&] { return tvk_totalsOutOfDate(root); });
    }
    QList<qint64> each(qint64 units) const { return QList<qint64>(products, units); }

    int products = kProducts;
    QTemporaryDir dir;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    std::shared_ptr<TVKConnectAccount> account;
    ImportStepFactory rebuildOnly;
    QList<std::shared_ptr<ImportManager>> managers;
};

// Told to stop before its first group, or after some groups, the rebuild leaves the
// rest undone and does not say it imported; untold, it does all.
TEST_F(InterruptedRebuildTest, ARebuildToldToStopReturnsWithinAGroupOfProducts) {
    const struct {
        const char* name;
        int groupsBeforeStop;  // -1: never told
    } cases[] = {{"at once", 0}, {"partway", 3}, {"never", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A child, as the cache step's: what it changed is dropped with it.
            const auto context = tvk_backgroundThreadChildContext(root);
            context->performAndWait([&] {
                const auto inContext =
                    std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, account->objectId()));
                ASSERT_TRUE(inContext);
                const std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(context);
                Calculations calculations(inContext, converter);
                int asked = 0;
                if (c.groupsBeforeStop >= 0) calculations.setShouldStop([&] { return asked++ >= c.groupsBeforeStop; });
                calculations.updateCacheWithFullRebuild(true);

                qsizetype rebuilt = 0;
                for (const auto& totals : tvk_findInContext<TVKProductTotals>(context, QString(), {})
                                              .value_or(QList<std::shared_ptr<TVKProductTotals>>()))
                    if (totals->valueForKey("totalUnits").toLongLong() == 1) ++rebuilt;
                const bool hasImported = tvk_findFirstInContext<TVKProperty>(context, QStringLiteral("name == %@"),
                                                                             {Calculations::kHasImportedPropertyName}) != nullptr;
                if (c.groupsBeforeStop < 0) {
                    EXPECT_EQ(rebuilt, kProducts);
                    EXPECT_FALSE(calculations.stopped());
                    EXPECT_TRUE(hasImported);
                } else {
                    EXPECT_LE(rebuilt, (c.groupsBeforeStop + 1) * kGroup);
                    EXPECT_TRUE(calculations.stopped());
                    EXPECT_FALSE(hasImported);
                }
            });
        }
    }
}

// A quit while the cache step works: none of the totals are changed in its context,
// the step never ends (so nothing of it is saved), and the root keeps its figures.
TEST_F(InterruptedRebuildTest, ACancelledCacheStepChangesNoTotalsAndSavesNothing) {
    const auto step = CalculateDailyDataStep::stepWithFullRebuild(true, document);
    const auto host = std::make_shared<QuittingHost>();
    host->step = step;
    step->setContext(tvk_backgroundThreadChildContext(root));
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return step->stepCancelled(); }));
    // The step's work is over once its queue is free.
    const qsizetype changed = on(step->context(), [&] {
        qsizetype count = 0;
        for (const auto& object : step->context()->updatedObjects())
            if (std::dynamic_pointer_cast<TVKProductTotals>(object)) ++count;
        return count;
    });
    EXPECT_LE(changed, kGroup);
    EXPECT_FALSE(step->hasCompleted());
    EXPECT_EQ(totalUnits(), each(0));
}

// The store says its totals are out of date from before an import until the rebuild
// that follows has written them: a quit between the two leaves the mark, and the next
// start rebuilds the totals from what the import kept; a start that finds no mark
// runs nothing.
TEST_F(InterruptedRebuildTest, AnInterruptedRunLeavesTheTotalsMarkedAndTheNextStartRebuildsThem) {
    ImportStepFactory factory = rebuildOnly;
    const auto sales = ImportStep::stepWithDocument<SalesStep>(document);
    sales->quitAfter = true;
    const auto first = start(factory);
    first->addStep(sales);
    first->addStep(factory.calculateDailyData(document, false));
    first->startImport();
    ASSERT_TRUE(waitFor([&] { return !first->downloadInProgress(); }));
    ASSERT_TRUE(first->importStopped());
    // The sales were kept, the totals not rebuilt: marked so.
    EXPECT_EQ(totalUnits(), each(0));
    EXPECT_TRUE(totalsOutOfDate());

    const auto next = start(factory);
    EXPECT_FALSE(next->reimportIfNecessary());  // no re-import: a rebuild
    ASSERT_TRUE(waitFor([&] { return !next->downloadInProgress(); }));
    EXPECT_EQ(totalUnits(), each(3));
    EXPECT_FALSE(totalsOutOfDate());

    const auto third = start(factory);
    third->reimportIfNecessary();
    EXPECT_FALSE(third->downloadInProgress());
}

// A run that ends takes the mark away in the save that writes the totals.
TEST_F(InterruptedRebuildTest, ARunThatEndsLeavesNoMark) {
    const auto manager = start(rebuildOnly);
    manager->addStep(ImportStep::stepWithDocument<SalesStep>(document));
    manager->addStep(rebuildOnly.calculateDailyData(document, false));
    manager->startImport();
    ASSERT_TRUE(waitFor([&] { return !manager->downloadInProgress(); }));
    EXPECT_FALSE(manager->importStopped());
    EXPECT_EQ(totalUnits(), each(3));
    EXPECT_FALSE(totalsOutOfDate());
}

// A catalogue whose rebuild saves in parts (Calculations saves every 1,024 records).
class InterruptedLargeRebuildTest : public InterruptedRebuildTest {
protected:
    void SetUp() override {
        products = 1100;
        InterruptedRebuildTest::SetUp();
    }
};

// A rebuild that runs alone (Reload Reports, a change of the display currency) and is
// stopped after its first save in parts: the store holds new totals beside old ones
// and says so, and the next start rebuilds them whole.
TEST_F(InterruptedLargeRebuildTest, ALoneRebuildStoppedAfterItsFirstSaveLeavesTheStoreMarkedAndTheNextStartMakesItWhole) {
    ImportStepFactory factory = rebuildOnly;
    // New sales since the totals were last built (those read 0): the rebuild has work.
    on(root, [&] {
        for (const auto& product :
             tvk_findInContext<TVKProduct>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKProduct>>()))
            addSale(root, product, 4);
        ASSERT_TRUE(root->save());
    });
    std::shared_ptr<ImportStep> rebuild;
    factory.calculateDailyData = [&](const ImportStepFactory::Document& doc, bool full) {
        return rebuild = rebuildOnly.calculateDailyData(doc, full);
    };
    const auto first = start(factory);
    // A quit right after the rebuild's first save: heard on the rebuild's own queue, so
    // it stops at its next group of products.
    std::weak_ptr<ImportManager> weakFirst = first;
    const auto stopper = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::DidSaveNotification, [&, weakFirst](const platform::Notification& notification) {
            const auto saved = platform::store::didSaveOf(notification);
            if (!saved || notification.sender == root.get() || !rebuild || rebuild->stepCancelled()) return;
            if (std::none_of(saved->updated.begin(), saved->updated.end(), [](const platform::store::SavedObject& o) {
                    return o.entity && o.entity->name() == QLatin1String("TVKProductTotals");
                }))
                return;
            rebuild->setStepCancelled(true);
            platform::DispatchQueue::main().async([weakFirst] {
                if (const auto manager = weakFirst.lock()) manager->cancelImport();
            });
        });
    first->reloadReports();
    ASSERT_TRUE(waitFor([&] { return !first->downloadInProgress(); }));
    ASSERT_TRUE(first->importStopped());
    ASSERT_TRUE(rebuild && !rebuild->hasCompleted());
    // What the rebuild saved along the way stays: old and new totals side by side.
    const QList<qint64> stopped = totalUnits();
    EXPECT_GE(stopped.count(5), 1024);
    EXPECT_GE(stopped.count(0), 1);
    EXPECT_TRUE(totalsOutOfDate());

    const auto next = start(rebuildOnly);
    EXPECT_FALSE(next->reimportIfNecessary());
    ASSERT_TRUE(waitFor([&] { return !next->downloadInProgress(); }));
    EXPECT_EQ(totalUnits(), each(5));
    EXPECT_FALSE(totalsOutOfDate());
}

}  // namespace interrupted_rebuild
