// The preferences' rounding switch reaches the product screens: flipped in the
// preferences window, the Details module's revenue figure is written again in whole
// units, and back with its cents when flipped off.
#include "preferences_test_support.h"

#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/graphs/xy_graph_view_controller.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "support/totals_fixture.h"

namespace {

using namespace prefs_test;

// Runs the Details module and the preferences window side by side on one document. The base
// fixture supplies the document, root, services and accounts; this class adds a main-queue context
// that takes in the saves of root, so rows written through inStore reach the module.
class RoundingInDetailsTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        context = document->mainQueueManagedObjectContext();
        mergeToken = context->mergeSavesOf(root);
    }
    void TearDown() override {
        // The module was built on this context, so it goes first. Then the merging stops, and only
        // after that does the base fixture take down its own part.
        module.reset();
        mergeToken = {};
        PreferencesTest::TearDown();
    }
    // The revenue figure of the Details module's header, as shown.
    QString headerRevenue() const {
        // Searching under the header keeps dollar amounts elsewhere in the module from matching.
        QWidget* header = module->view()->findChild<QWidget*>(QStringLiteral("detailsHeader"));
        for (auto* label : header->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1Char('$'))) return label->text();
        // With no dollar label yet the result is a null string, which equals no expected amount,
        // so a caller that polls just tries again.
        return QString();
    }

    ManagedObjectContextPtr context;
    platform::NotificationCenter::Token mergeToken;
    std::unique_ptr<TVKDetailsModule> module;
};

TEST_F(RoundingInDetailsTest, TheSwitchInThePreferencesRewritesTheRevenueShownInDetails) {
    // One app that earned $3.25 and $4.24 on two days.
    const ObjectId accountId = addAccount(QStringLiteral("Studio"), 0);
    inStore([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(c->existingObjectWithId(accountId));
        auto product = tvk_insertIntoContext<TVKProduct>(c);
        product->setName(QStringLiteral("Game"));
        product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
        product->setAppleIdentifier(QStringLiteral("400000001"));
        product->setConnectAccount(account);
        tvk_insertIntoContext<TVKProductTotals>(c)->setProduct(product);
        int day = 1;
        // The amounts give the same whole figure whichever way they are rounded: 3.25 + 4.24 =
        // 7.49, shown as $7, and 3 + 4 is 7 as well.
        for (const char* revenue : {"3.25", "4.24"}) {
            auto summary = tvk_insertIntoContext(QStringLiteral("TVKDailySummary"), c);
            summary->setValueForKey("product", platform::objectVariant(product));
            // The first pass dates its summary 1 March, the second 2 March. Start and end are the
            // same date, so each row covers one day.
            const platform::Date date = testing_support::pacific(2013, 3, day++);
            summary->setValueForKey("startDate", QVariant::fromValue(date));
            summary->setValueForKey("endDate", QVariant::fromValue(date));
            summary->setValueForKey("paidUnits", qint64(1));
            summary->setValueForKey("totalUnits", qint64(1));
            // Decimal text keeps the cents exact, which a binary double could not do for 4.24.
            summary->setValueForKey("totalRevenueInUSD",
                                    QVariant::fromValue(platform::Decimal::fromString(std::string_view(revenue))));
        }
        return 0;
    });
    QApplication::processEvents();

    ModuleContext moduleContext;
    moduleContext.services = &services;
    moduleContext.context = context;
    // The account is looked up again in the module's own context, because the object used inside
    // inStore belongs to another one.
    moduleContext.account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    module = std::make_unique<TVKDetailsModule>(moduleContext);
    module->view()->resize(1100, 700);
    module->view()->show();
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->currentProductModule());
    ASSERT_TRUE(analysis);
    // The whole history: both days.
    analysis->togglePresetTitle(KXGraphChoices::datePresetTitle(1));
    // The figure with cents must be on screen before the switch is touched; otherwise the later
    // change to $7 would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return headerRevenue() == "$7.49"; })) << headerRevenue().toStdString();

    KXPreferencesController& prefs = open();
    QCheckBox* rounding = nullptr;
    for (auto* box : prefs.panel()->findChildren<QCheckBox*>())
        if (box->accessibleName() == "Rounding") rounding = box;
    ASSERT_TRUE(rounding);
    // The clicks below only toggle, so the box has to start unchecked for the first to mean on and
    // the second off.
    EXPECT_FALSE(rounding->isChecked());
    rounding->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return headerRevenue() == "$7"; })) << headerRevenue().toStdString();
    // The graph's tooltips follow too.
    const auto tooltip = [&] {
        // The chart is fetched anew on each call. While there is no chart, plot set or formatter
        // the answer is an empty string, so the wait goes on polling instead of dereferencing
        // null.
        TVKPlotSet* set = analysis->currentChart() ? analysis->currentChart()->plotSet() : nullptr;
        return set && set->yDetailFormatter() ? set->yDetailFormatter()(platform::Decimal::fromString(std::string_view("4.24")))
                                              : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return tooltip() == "$4"; })) << tooltip().toStdString();
    rounding->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return headerRevenue() == "$7.49"; })) << headerRevenue().toStdString();
    // No wait here: once the header shows its cents again, the tooltip's formatter must already
    // have switched back too.
    EXPECT_EQ(tooltip(), "$4.24");
}

}  // namespace
