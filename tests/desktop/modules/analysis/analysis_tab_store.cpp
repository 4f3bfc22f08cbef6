/*
 * Gives the Analysis tab's tests a filled analytics store, and works out from it the plot values
 * the tab should draw. One gtest fixture, held inside Impl, lives as long as the SampleStore and
 * owns the data behind it. Products are written through the fixture's own context and then saved,
 * and expected values come from running a graph calculation on an analyzer of the same fixture.
 * Both pass their work on that context as a block to the fixture's on().
 */
#include "analysis_tab_store.h"

#include "common/analytics/plots/graph_calculation.h"
#include "support/analytics_fixture.h"

namespace analysis_tab_test {

namespace {
// Makes the base's members public, so that SampleStore can drive the fixture from outside a test.
class Fixture : public testing_support::AnalyticsStoreFixture {
public:
    // The empty body makes the class concrete, which lets Impl hold one as a plain member.
    void TestBody() override {}
    using AnalyticsStoreFixture::analyzer;
    using AnalyticsStoreFixture::context;
    using AnalyticsStoreFixture::defaults;
    using AnalyticsStoreFixture::on;
    using AnalyticsStoreFixture::root;
    using AnalyticsStoreFixture::sample;
    using AnalyticsStoreFixture::saveAll;
    using AnalyticsStoreFixture::SetUp;
    using AnalyticsStoreFixture::TearDown;
};
}  // namespace

struct SampleStore::Impl {
    Fixture fixture;
};

SampleStore::SampleStore() : d(std::make_unique<Impl>()) {
    // gtest does not run this fixture, so the constructor and destructor make the calls it would
    // make around a test.
    d->fixture.SetUp();
    const auto s = d->fixture.sample();
    a = s.a->objectId();
    b = s.b->objectId();
    c = s.c->objectId();
    // The same currency expected() gives its analyzer, so that both sides count in dollars.
    d->fixture.defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "USD");
}

SampleStore::~SampleStore() { d->fixture.TearDown(); }

ManagedObjectContextPtr SampleStore::root() const { return d->fixture.root; }

platform::UserDefaults& SampleStore::defaults() const { return d->fixture.defaults; }

platform::store::ObjectId SampleStore::addProduct(const QString& name, int days, qint64 units,
                                                  const platform::store::ObjectId& parent) {
    // Filled inside the block and read after it, so on() has to have run the block before it
    // returns.
    platform::store::ObjectId id;
    d->fixture.on([&] {
        testing_support::AnalyticsBuilder builder(d->fixture.context);
        auto product = builder.product(name);
        if (!parent.isNull()) {
            product->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
            product->setParent(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(d->fixture.context, parent)));
        } else {
            product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
        }
        // With 3 days and 10 units, March 1, 2 and 3 each get 10 units and $10; 0 days leaves the
        // product without reports.
        for (int day = 1; day <= days; ++day)
            builder.daily(product, testing_support::pacific(2013, 3, day),
                          {{"paidUnits", units},
                           {"totalUnits", units},
                           {"totalRevenueInUSD", QVariant::fromValue(platform::Decimal::fromInt64(units))}});
        platform::Error error;
        d->fixture.context->obtainPermanentIds({product}, &error);
        id = product->objectId();
    });
    d->fixture.saveAll();
    return id;
}

PlottedValues SampleStore::expected(const TVKAnalysisGraphRequest& request) const {
    PlottedValues out;
    d->fixture.on([&] {
        auto analyzer = d->fixture.analyzer("USD");
        QList<const StoreFront*> fronts;
        if (request.storeFront) fronts << request.storeFront;
        TVKGraphCalculation calculation =
            request.ranking ? TVKGraphCalculation::rankingsCalculation(*analyzer, fronts, {}, request.calculation)
                            : TVKGraphCalculation::salesCalculation(*analyzer, {}, request.calculation);
        // These three settings are passed on for sales only; a ranking request's values for them
        // have no effect here.
        if (!request.ranking) {
            calculation.setDataScope(request.dataScope);
            calculation.setSumInAppPurchases(request.sumInAppPurchases);
            calculation.setRollingAverageScope(request.rollingAverageScope);
        }
        calculation.setProductIds(request.productIds);
        calculation.setPropertyToGraph(request.summaryKey);
        calculation.setStartDate(request.startDate);
        calculation.setEndDate(request.endDate);
        calculation.setSkipEvents(request.skipEvents);
        const auto set = calculation.runCalculation();
        // Without a plot set the map stays empty, so a caller should check for that before
        // comparing.
        if (!set) return;
        for (const auto& plot : set->plots())
            for (auto it = plot->values().constBegin(); it != plot->values().constEnd(); ++it) {
                // Keys are built as in the test's plotted(), so the two maps can be compared
                // directly.
                const double x = it.key().isDate() ? it.key().date().referenceSeconds() : it.key().number().toDouble();
                out[plot->name()][x] = it.value().toDouble();
            }
    });
    return out;
}

}  // namespace analysis_tab_test
