// The account header: which figure and caption it shows for what a module gave, the
// account's totals and their fallbacks, and which store changes sum them again; and
// the revenue-and-units sum behind it and the other modules' headers.
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/common/product_totals_sum.h"

#include "module_test_support.h"
#include "support/totals_fixture.h"

#include "common/download_import/import_manager.h"
#include "common/download_import/import_step_factory.h"
#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_review.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/store/predicate.h"

using module_test::dec;
using module_test::ObjectId;

namespace {

class AccountHeader : public module_test::ModuleTest {
protected:
    // Two accounts: "A" with an app (10.50, 7 units), a hidden app (2, 3 units) and an
    // in-app purchase (1.25, 5 units); "B" with one app (100, 1 unit).
    void SetUp() override {
        ModuleTest::SetUp();
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto a = tvk_insertIntoContext<TVKConnectAccount>(c);
            a->setName("A");
            const auto set = [](const std::shared_ptr<TVKProduct>& p, const char* revenue, qint64 units) {
                p->totals()->setTotalRevenueWithIAds(dec(revenue));
                p->totals()->setTotalUnits(units);
            };
            appA = addProduct(c, a, "App");
            set(appA, "10.50", 7);
            auto hidden = addProduct(c, a, "Hidden");
            hidden->setHiddenApp(true);
            set(hidden, "2", 3);
            auto purchase = addProduct(c, a, "Coins", TVKProduct::kTypeInAppPurchase);
            set(purchase, "1.25", 5);
            auto b = tvk_insertIntoContext<TVKConnectAccount>(c);
            b->setName("B");
            auto appB = addProduct(c, b, "Other");
            set(appB, "100", 1);
            auto empty = tvk_insertIntoContext<TVKConnectAccount>(c);
            empty->setName("Empty");
            accountA = permanentId(c, a);
            accountB = permanentId(c, b);
            accountEmpty = permanentId(c, empty);
            appAId = permanentId(c, appA);
            appBId = permanentId(c, appB);
        });
    }

    // Changes the cached totals of a product in the background, as a rebuild does.
    void setTotalUnits(const ObjectId& product, qint64 units) {
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, product));
            p->totals()->setTotalUnits(units);
        });
    }

    ObjectId accountA, accountB, accountEmpty, appAId, appBId;
    std::shared_ptr<TVKProduct> appA;
};

TEST_F(AccountHeader, SumsEveryProductOfTheAccountAndFallsBackWithoutAccountOrProducts) {
    TVKAccountHeaderController header(defaults.get());
    header.setHeaderTitle("Dashboard");
    header.setAccount(inWindow<TVKConnectAccount>(accountA));
    // In-app purchases and hidden products count.
    EXPECT_EQ(header.displayRevenueString(), "$14");
    EXPECT_EQ(header.displayUnitsString(), "15");
    EXPECT_EQ(header.displayRevenueTitle(), "total revenue");
    EXPECT_EQ(header.displayUnitsTitle(), "total sales");

    header.setAccount(nullptr);
    EXPECT_EQ(header.displayRevenueString(), "$0");
    EXPECT_EQ(header.displayUnitsString(), "0");

    header.setAccount(inWindow<TVKConnectAccount>(accountEmpty));
    EXPECT_FALSE(header.totalRevenue().has_value());
    EXPECT_EQ(header.displayRevenueString(), "$0");
    EXPECT_EQ(header.displayUnitsString(), "");
}

// The sum is exact (no currency rounding), follows the predicate across accounts and
// tells "nothing to sum" apart from zero.
TEST_F(AccountHeader, TheProductTotalsSumIsExactAndNoneWhenNothingMatches) {
    const auto predicate = [](const char* format, const QVariant& argument) {
        return *platform::store::Predicate::parse(QString::fromLatin1(format), {argument});
    };
    const auto account = [&](const ObjectId& id) { return platform::objectVariant(inWindow<TVKConnectAccount>(id)); };
    struct Case {
        const char* name;
        platform::store::Predicate totals;
        std::optional<const char*> revenue;
        std::optional<qint64> units;
    };
    const QList<Case> cases = {
        {"every product of A", predicate("product.connectAccount == %@", account(accountA)), "13.75", 15},
        {"products of two accounts",
         predicate("product IN %@", QVariantList{platform::objectVariant(inWindow<TVKProduct>(appAId)),
                                                 platform::objectVariant(inWindow<TVKProduct>(appBId))}),
         "110.50", 8},
        {"an account without products", predicate("product.connectAccount == %@", account(accountEmpty)), std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const TVKProductTotalsSum sum = tvk_sumProductTotals(context, c.totals);
        EXPECT_EQ(sum.revenue.has_value(), c.revenue.has_value()) << c.name;
        if (sum.revenue && c.revenue) {
            EXPECT_EQ(*sum.revenue, dec(*c.revenue)) << c.name;
        }
        EXPECT_EQ(sum.units, c.units) << c.name;
    }
    EXPECT_FALSE(tvk_sumProductTotals(nullptr, cases[0].totals).revenue.has_value());
}

TEST_F(AccountHeader, ShowsTheModulesOwnFiguresUnlessToldToShowTheTotals) {
    // Given texts (a null QString is "not given") and the switch -> the four texts shown.
    struct Case {
        const char* name;
        QString revenue, revenueTitle, units, unitsTitle;
        bool showTotals;
        QString wantRevenue, wantRevenueTitle, wantUnits, wantUnitsTitle;
    };
    const QString none;
    const QList<Case> cases = {
        {"all four given", "$5", "revenue in range", "12", "sales in range", false, "$5", "revenue in range", "12",
         "sales in range"},
        {"all four given, totals on", "$5", "revenue in range", "12", "sales in range", true, "$14", "total revenue", "15",
         "total sales"},
        {"empty texts count", "", "", "", "", false, "", "", "", ""},
        {"units caption without figure", none, none, none, "sales in range", false, "$14", "total revenue", "", "sales in range"},
        {"revenue caption without figure", none, "revenue in range", none, none, false, "$14", "revenue in range", "15",
         "total sales"},
        {"nothing given", none, none, none, none, false, "$14", "total revenue", "15", "total sales"},
    };
    for (const Case& c : cases) {
        TVKAccountHeaderController header(defaults.get());
        header.setAccount(inWindow<TVKConnectAccount>(accountA));
        header.setRevenueString(c.revenue);
        header.setRevenueTitle(c.revenueTitle);
        header.setUnitsString(c.units);
        header.setUnitsTitle(c.unitsTitle);
        header.setShowProductTotals(c.showTotals);
        EXPECT_EQ(header.displayRevenueString(), c.wantRevenue) << c.name;
        EXPECT_EQ(header.displayRevenueTitle(), c.wantRevenueTitle) << c.name;
        EXPECT_EQ(header.displayUnitsString(), c.wantUnits) << c.name;
        EXPECT_EQ(header.displayUnitsTitle(), c.wantUnitsTitle) << c.name;
    }
}

TEST_F(AccountHeader, SumsAgainOnlyWhenProductTotalsOrTheAccountsProductsChange) {
    TVKAccountHeaderController header(defaults.get());
    header.setAccount(inWindow<TVKConnectAccount>(accountA));
    int changes = 0;
    QObject::connect(&header, &TVKAccountHeaderController::changed, [&] { ++changes; });

    // A rebuild of the totals, saved elsewhere, reaches the window's context.
    setTotalUnits(appAId, 107);
    ASSERT_TRUE(module_test::waitFor([&] { return header.displayUnitsString() == "115"; }))
        << header.displayUnitsString().toStdString();
    EXPECT_GE(changes, 1);

    // A change of anything else (a review read, a product renamed) costs nothing.
    const int sums = header.recalculationCount();
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, appAId));
        p->setDisplayName("Renamed");
        auto review = tvk_insertIntoContext<TVKReview>(c);
        review->setProduct(p);
    });
    QTest::qWait(50);
    inWindow<TVKProduct>(appAId);
    QTest::qWait(50);
    EXPECT_EQ(header.recalculationCount(), sums);

    // A new product of the account does.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto a = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountA));
        addProduct(c, a, "New")->totals()->setTotalUnits(5);
    });
    ASSERT_TRUE(module_test::waitFor([&] { return header.displayUnitsString() == "120"; }))
        << header.displayUnitsString().toStdString();

    // An account of another window's context: the watch moves there, and changes in
    // the first context no longer sum.
    auto otherContext = document->mainQueueManagedObjectContext();
    auto otherMerge = otherContext->mergeSavesOf(root);
    auto keepA = inWindow<TVKProduct>(appAId);
    const int beforeUnsaved = header.recalculationCount();
    keepA->totals()->setTotalUnits(200);  // an unsaved change in the first context
    ASSERT_TRUE(module_test::waitFor([&] { return header.recalculationCount() > beforeUnsaved; }));
    header.setAccount(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(otherContext, accountB)));
    EXPECT_EQ(header.displayUnitsString(), "1");
    const int afterSwitch = header.recalculationCount();
    keepA->totals()->setTotalUnits(300);
    QTest::qWait(100);
    EXPECT_EQ(header.recalculationCount(), afterSwitch);
    // As on the dashboard, whose widgets hold each product and its totals.
    auto keepB = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(otherContext, appBId));
    auto keepBTotals = keepB->totals();
    ASSERT_EQ(keepBTotals->totalUnits(), 1);
    setTotalUnits(appBId, 9);
    ASSERT_TRUE(module_test::waitFor([&] { return header.displayUnitsString() == "9"; }));
}

}  // namespace

namespace {

// An account of the active service account whose catalogue is rebuilt in parts (the
// rebuild saves every 1,024 records): each product sold 1 unit for $2.
class AccountHeaderLargeCatalogue : public module_test::ModuleTest {
protected:
    static constexpr int kProducts = 1100;

    void SetUp() override {
        ModuleTest::SetUp();
        const platform::Date day = testing_support::pacific(2024, 3, 10);
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(c);
            owner->setActive(true);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName("Large");
            account->setTarvekAccount(owner);
            account->setLastSaleDate(day);
            auto rate = tvk_insertIntoContext<TVKCurrencyExchangeRate>(c);
            rate->setCurrencyCode("EUR");
            rate->setCurrencyIdentifier(2);
            rate->setDate(testing_support::pacific(2012, 1, 1));
            rate->setRateToUSD(dec("1.25"));
            for (int i = 0; i < kProducts; ++i) {
                auto product = addProduct(c, account, QStringLiteral("Product %1").arg(i));
                auto sale = tvk_insertIntoContext<TVKDailySummary>(c);
                sale->setProduct(product);
                sale->setStartDate(day);
                sale->setEndDate(day);
                sale->setPaidUnits(1);
                sale->setTotalUnitsWithRevenue(1);
                sale->setTotalRevenueInUSD(dec("2"));
                if (i < 3) held << permanentId(c, product);
            }
            accountId = permanentId(c, account);
        });
        ImportStepFactory factory;
        factory.calculateDailyData = ImportStepFactory::standard().calculateDailyData;
        manager = ImportManager::managerForDocument(document, factory);
    }
    void TearDown() override {
        if (manager) module_test::waitFor([&] { return !manager->downloadInProgress(); }, 60000);
        ModuleTest::TearDown();
    }

    // Reload Reports: the totals rebuilt alone, as after a change of the display currency.
    void rebuild() {
        manager->reloadReports();
        ASSERT_TRUE(module_test::waitFor([&] { return !manager->downloadInProgress(); }, 60000));
    }
    void selectCurrency(const char* code) {
        defaults->setValue(CurrencyConverter::kSelectedCurrencyKey, QString::fromLatin1(code));
        platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification, this);
    }

    QList<ObjectId> held;
    ObjectId accountId;
    std::shared_ptr<ImportManager> manager;
};

// The records most of a rebuild's saves write are in no window's context: the header
// follows the rebuild to its last save all the same, never shows a figure summed half
// way, and shows a new display currency's sign only with the figures summed in it.
TEST_F(AccountHeaderLargeCatalogue, FollowsEveryRebuildToItsEndInTheSelectedCurrencyAndNeverShowsAMix) {
    TVKAccountHeaderController header(defaults.get());
    header.setAccount(inWindow<TVKConnectAccount>(accountId));
    // As on the dashboard, whose widgets hold a few products and their totals.
    QList<std::shared_ptr<TVKProductTotals>> widgets;
    for (const ObjectId& id : held) {
        widgets << inWindow<TVKProduct>(id)->totals();
        ASSERT_TRUE(widgets.last());
        widgets.last()->totalUnits();
    }
    QStringList shown;
    const auto figures = [&] { return header.displayRevenueString() + " / " + header.displayUnitsString(); };
    QObject::connect(&header, &TVKAccountHeaderController::changed, [&] {
        if (shown.isEmpty() || shown.last() != figures()) shown << figures();
    });
    const QString before = figures();

    const struct {
        const char* currency;  // none: as it was
        QString figures;
    } roads[] = {{nullptr, "$2,200 / 1,100"}, {"EUR", "\u20ac1,760 / 1,100"}, {"USD", "$2,200 / 1,100"}};
    QString last = before;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.figures.toStdString());
        shown.clear();
        if (road.currency) selectCurrency(road.currency);
        ASSERT_NO_FATAL_FAILURE(rebuild());
        ASSERT_TRUE(module_test::waitFor([&] { return figures() == road.figures; }, 20000)) << figures().toStdString();
        // The figures in between were the whole ones from before or after.
        for (const QString& figure : shown) EXPECT_TRUE(figure == last || figure == road.figures) << figure.toStdString();
        last = road.figures;
    }
}

}  // namespace
