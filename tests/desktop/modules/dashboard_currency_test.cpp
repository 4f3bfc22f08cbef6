// The display currency has one home, the document's defaults (the preferences write
// there): the cached totals the Dashboard shows are converted with it, whatever the
// process-wide standard defaults hold.
#include "desktop/modules/dashboard/dashboard_model.h"

#include "module_test_support.h"

#include "common/analytics/calculations.h"
#include "common/model/context_defaults.h"
#include "common/model/tvk_product_totals.h"
#include "common/money/context_rate_source.h"

#include "support/analytics_fixture.h"

using module_test::ObjectId;
using module_test::waitFor;

namespace {

// Stores one account with a single day's sale and a rate, rebuilds its cached totals, and reads
// them back through the dashboard model. The fixture holds the process-wide currency at USD while
// the test sets the document's to EUR, so the two sources would give different amounts. The steps
// must come in this order, because the rebuild needs the stored sale and rate, and the model shows
// what the rebuild cached.
class DashboardCurrency : public module_test::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        platform::UserDefaults& standard = platform::UserDefaults::standard();
        // Kept because the standard defaults outlive the test; TearDown writes it back so later
        // tests don't inherit USD.
        standardCurrency = standard.value(CurrencyConverter::kSelectedCurrencyKey);
        standard.setValue(CurrencyConverter::kSelectedCurrencyKey, "USD");
    }
    void TearDown() override {
        platform::UserDefaults::standard().setValue(CurrencyConverter::kSelectedCurrencyKey, standardCurrency);
        ModuleTest::TearDown();
    }
    QVariant standardCurrency;
};

}  // namespace

TEST_F(DashboardCurrency, TheCachedTotalsAreConvertedWithTheDocumentsDefaults) {
    defaults->setValue(CurrencyConverter::kSelectedCurrencyKey, "EUR");
    const platform::Date day = testing_support::pacific(2013, 3, 9);
    const ObjectId accountId = inStore([&](const ManagedObjectContextPtr& c) {
        testing_support::AnalyticsBuilder b(c);
        auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
        account->setName("A");
        account->setLastSaleDate(day);
        auto product = addProduct(c, account, "Game");
        b.daily(
            product, day,
            {{"paidUnits", qint64(4)}, {"totalUnitsWithRevenue", qint64(4)}, {"totalRevenueInUSD", testing_support::decv("10")}});
        b.rate("EUR", 2, day, "1.25");  // 1 EUR = 1.25 USD
        // The id is what carries over to later blocks, which look the account up in their own
        // contexts.
        return permanentId(c, account);
    });
    // What the cache step does on its context, a child of the document's root.
    EXPECT_EQ(&tvk_userDefaultsForContext(tvk_backgroundThreadChildContext(root)), defaults.get());
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId));
        ASSERT_TRUE(account);
        std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(c);
        ASSERT_TRUE(converter->selectedCurrency());
        EXPECT_EQ(converter->selectedCurrency()->code(), "EUR");
        Calculations::calculationsWithAccount(account, converter)->fullRebuild();
    });

    TVKAccountDashboardModel model(services, context, inWindow<TVKConnectAccount>(accountId));
    model.setLoaded(true);
    model.reloadData();
    // The reload finishes later than the call, so the widgets are read only after a merge has been
    // counted.
    ASSERT_TRUE(waitFor([&] { return model.mergeCount() > 0; }));
    ASSERT_TRUE(model.widgets());
    ASSERT_EQ(model.widgets()->size(), 1);
    // 10 USD of revenue / 1.25 USD per euro = 8; converted with the standard defaults it would
    // have stayed 10.
    EXPECT_EQ(model.widgets()->first()->widgetData.value(0).value("value").toString().toStdString(), "€8");
}
