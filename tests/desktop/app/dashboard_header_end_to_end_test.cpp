// The Dashboard header of an account window on a catalogue whose rebuild saves in
// parts (more than 1,024 products), as a person reads it after each road that
// rebuilds the totals: a download, Reload Reports, a change of the display currency
// there and back, and the rebuild a start runs by itself on a store marked out of
// date. Each time the header's figures are the sums of the stored totals, with the
// selected currency's sign.
#include "application_fixture.h"

#include "desktop/modules/common/account_header.h"
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"

#include "common/download_import/cache_steps.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_currency.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"
#include "common/money/context_rate_source.h"
#include "tools/report_generator/report_generator.h"

#include <QApplication>
#include <QDateTime>

// Named apart: unity batches put test files together.
namespace dashboard_header_road {

using namespace app_test;

// This must stay above 1,024: headerDisagrees() reports a catalogue of 1,024 products or fewer as
// a problem of its own, so a smaller number here fails each comparison even when the sums are
// right.
constexpr int kLargeProducts = 1100;
constexpr qint64 kLargeReport = 100;

struct DashboardHeaderRoad : ApplicationEndToEndTest {
    DashboardHeaderRoad() {
        // The first and last day are the same, so one daily report has to bring in the whole
        // catalogue. The file name and the contents are built from the same day and options, which
        // keeps them in agreement.
        report_generator::Options options;
        options.products = kLargeProducts;
        options.countries = 1;
        options.density = 1.0;
        options.vendorId = Maker::kVendorId;
        options.firstDay = options.lastDay = QDate(2012, 2, 1);
        maker.addReport(kLargeReport, report_generator::dailyFileName(options.firstDay, options), QStringLiteral("Daily"),
                        report_generator::dailySalesReport(options.firstDay, options));
        // The service's euro rate, older than every sale.
        maker.setRates({QJsonObject{{"currency_code", "EUR"}, {"rate_to_usd", "1.25"}, {"date", "2011-01-01T00:00:00Z"}}});
    }

    // Walks from the document's first window down to the dashboard's header and answers null when
    // a later step is not there yet, so a caller can poll it while the window is still being
    // built. The list of window controllers must not be empty, because front() is called on it
    // unchecked; the test waits for exactly one first.
    static TVKAccountHeaderController* dashboardHeader(TarvekDocument& document) {
        auto* window = dynamic_cast<TVKAccountWindowController*>(document.windowControllers().front().get());
        auto* main = window ? window->mainViewController() : nullptr;
        auto* dashboard =
            main ? dynamic_cast<TVKAccountDashboardController*>(main->viewControllerForModuleType(ModuleType::Dashboard))
                 : nullptr;
        return dashboard ? dashboard->headerController() : nullptr;
    }

    // What the header shows against the stored totals of the window's account, summed
    // here one by one, and the symbol of the currency the case selected. Empty when
    // they agree.
    static QString headerDisagrees(TarvekDocument& document, const QString& code) {
        TVKAccountHeaderController* header = dashboardHeader(document);
        if (!header || !header->account()) return QStringLiteral("no dashboard header");
        const platform::store::ObjectId account = header->account()->objectId();
        platform::Decimal revenue;
        qint64 units = 0, products = 0;
        QString symbol;
        const ManagedObjectContextPtr root = document.managedObjectContext();
        // The block has finished when performAndWait returns, so the sums it collects by reference
        // in the locals above can be used straight after it.
        root->performAndWait([&] {
            // A failed fetch becomes an empty list. It does not pass for agreement, since the
            // count then stays 0 and is reported below as "only 0 products".
            for (const auto& totals : tvk_findInContext<TVKProductTotals>(root, QStringLiteral("product.connectAccount == %@"),
                                                                          {QVariant::fromValue(account)})
                                          .value_or(QList<std::shared_ptr<TVKProductTotals>>())) {
                ++products;
                // Totals without a revenue or a unit count add nothing to the sums, but the
                // product has already been counted.
                if (const auto value = totals->totalRevenueWithIAds()) revenue = revenue + *value;
                units += totals->totalUnits().value_or(0);
            }
            symbol = tvk_currencyConverterForContext(root)->currencyForCode(code)->symbol();
        });
        QStringList problems;
        // Agreement on a small catalogue would say nothing about a rebuild that saves in parts, so
        // the size is checked along with the figures.
        if (products <= 1024) problems << QStringLiteral("only %1 products").arg(products);
        // The comparison is between formatted texts, not numbers, so a right sum shown with
        // another currency's symbol is a difference too.
        const QString wantRevenue = TVKCurrency::stringWithSymbol(symbol, revenue, true);
        if (header->displayRevenueString() != wantRevenue)
            problems << QStringLiteral("revenue %1, the store %2").arg(header->displayRevenueString(), wantRevenue);
        if (header->displayUnitsString() != tvk_formatUnitsAsString(units))
            problems << QStringLiteral("units %1, the store %2").arg(header->displayUnitsString()).arg(units);
        return problems.join(QStringLiteral("; "));
    }

    // Waits for the work to begin before waiting for it to end. With the second wait alone, a
    // command that has not started yet would look finished at once, and the header would be
    // compared too early. A failed wait leaves only this helper, so the caller must check for
    // fatal failures.
    static void runCommand(desktop::RunningApplication& running, const char* command) {
        running.delegate().performMenuCommand(QString::fromLatin1(command));
        ASSERT_SOON_WITHIN(running.delegate().downloadInProgress(), 20000);
        ASSERT_SOON_WITHIN(!running.delegate().downloadInProgress(), 120000);
    }

    // As the preferences' currency menu does it.
    void selectCurrency(desktop::RunningApplication& running, const char* code) {
        // The setting is written before the notification goes out, so whoever reads it on being
        // told finds the new code.
        appDefaults->setValue(CurrencyConverter::kSelectedCurrencyKey, QString::fromLatin1(code));
        platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification, this);
        ASSERT_SOON_WITHIN(running.delegate().downloadInProgress(), 20000);
        ASSERT_SOON_WITHIN(!running.delegate().downloadInProgress(), 120000);
    }
};

TEST_F(DashboardHeaderRoad, TheHeaderEqualsTheStoredSumsAfterEveryRebuildInTheSelectedCurrency) {
    signInBeforeStart();
    {
        // The application lives in this inner block and is destroyed at its end, before the next
        // block opens the same data folder by itself.
        auto running = start();
        ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
        TarvekDocument& document = *running->document();
        ASSERT_SOON(document.windowControllers().front()->window()->isVisible());
        ASSERT_SOON(dashboardHeader(document));

        // The order matters: the download comes first to bring in the products, and the last road
        // returns to dollars, which is the currency the second start below is checked in.
        const struct {
            const char* name;
            std::function<void()> road;
            const char* currency;
        } roads[] = {
            {"a download", [&] { runCommand(*running, "downloadReports:"); }, "USD"},
            {"Reload Reports", [&] { runCommand(*running, "reloadReports:"); }, "USD"},
            {"to euros", [&] { selectCurrency(*running, "EUR"); }, "EUR"},
            {"back to dollars", [&] { selectCurrency(*running, "USD"); }, "USD"},
        };
        for (const auto& r : roads) {
            SCOPED_TRACE(r.name);
            // The waits inside a road are fatal only to the helper they stand in. This carries
            // such a failure over to the test, which would otherwise go on to compare figures from
            // an unfinished rebuild.
            ASSERT_NO_FATAL_FAILURE(r.road());
            const QString code = QString::fromLatin1(r.currency);
            // Polled, because the header may be refreshed a little after the work is reported as
            // done. The message asks again, so it describes the state at the time of failure.
            ASSERT_SOON_WITHIN(headerDisagrees(document, code).isEmpty(), 20000) << headerDisagrees(document, code).toStdString();
        }
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }

    // A stopped rebuild's store: the last product's totals from another day, and the
    // mark that says they are not whole.
    {
        auto document = std::make_shared<TVKDocument>(dataFolder());
        const ManagedObjectContextPtr root = document->managedObjectContext();
        ASSERT_TRUE(root);
        root->performAndWait([&] {
            auto products = tvk_findInContext<TVKProduct>(root, QStringLiteral("totals != nil"), {})
                                .value_or(QList<std::shared_ptr<TVKProduct>>());
            ASSERT_GT(products.size(), 1024);
            // Sorting by primary key makes "last" the same product whatever order the fetch gives.
            // With more than 1,024 products it stands beyond the first 1,024.
            std::sort(products.begin(), products.end(),
                      [](const auto& a, const auto& b) { return a->objectId().primaryKey() < b->objectId().primaryKey(); });
            products.last()->totals()->setTotalUnits(999999);
            products.last()->totals()->setTotalRevenueWithIAds(platform::Decimal::fromInt64(999999));
            platform::Error error;
            ASSERT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
            ASSERT_TRUE(tvk_markTotalsOutOfDate(root, &error)) << error.debugString().toStdString();
        });
    }
    auto running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    TarvekDocument& document = *running->document();
    ASSERT_SOON(dashboardHeader(document));
    ASSERT_SOON_WITHIN(!running->delegate().downloadInProgress(), 120000);
    const ManagedObjectContextPtr root = document.managedObjectContext();
    // Unlike the commands above, nothing here waits for the rebuild to begin: the start runs it
    // unasked, and it may be over before the test looks. The cleared mark is what shows that it
    // has run to its end.
    ASSERT_SOON_WITHIN(!std::invoke([&] {
        bool marked = true;
        root->performAndWait([&] { marked = tvk_totalsOutOfDate(root); });
        return marked;
    }),
                       60000);
    // Comes after the wait for the mark, because the header and the store could also agree on the
    // figures planted above. Agreement counts only once the rebuild has replaced them.
    ASSERT_SOON_WITHIN(headerDisagrees(document, "USD").isEmpty(), 20000) << headerDisagrees(document, "USD").toStdString();
    EXPECT_FALSE(dashboardHeader(document)->displayUnitsString().contains("999,999"));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

}  // namespace dashboard_header_road
