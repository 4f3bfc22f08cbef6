// Every module's teardown in either order: its view goes with the window that holds
// it (a host window deleted first, as a bench or an embedding screen does) or with the
// module, and in between the module still hears the store and loads again.
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/stats/stats_module.h"

#include "desktop/modules/module_test_support.h"

#include "desktop/kit/theme/theme.h"

#include <QPointer>
#include <QVBoxLayout>

// A namespace of its own: the test sources are compiled in batches.
namespace module_teardown_test {

using namespace module_test;

class ModuleTeardown : public ModuleTest {
protected:
    ObjectId makeAccount() {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Main"));
            for (const char* name : {"Alpha", "Beta", "Gamma"}) {
                auto product = addProduct(c, account, QString::fromLatin1(name));
                product->totals()->setTotalRevenueWithIAds(dec("12.5"));
                product->totals()->setTotalUnits(4);
            }
            return permanentId(c, account);
        });
    }

    // Lets every load queued so far run and apply: the data model runs one operation
    // at a time and applies on the main queue in order, so a marker queued behind them
    // applies last. Twice, for loads that an applied load starts.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            auto applied = std::make_shared<bool>(false);
            auto token = services.dataModel->doWithManagedObjectContextOnThread(
                [applied](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                    state.applyOnMainQueue([applied] { *applied = true; });
                });
            ASSERT_TRUE(waitFor([&] { return *applied; }, 20000));
            QApplication::processEvents();
        }
    }
};

TEST_F(ModuleTeardown, EveryModuleOutlivesOrPrecedesTheWindowHoldingItsView) {
    const ObjectId accountId = makeAccount();
    struct Case {
        const char* name;
        std::unique_ptr<Module> (*make)(const ModuleContext&);
    };
    const Case cases[] = {{"Dashboard", makeDashboardModule},
                          {"Stats", makeStatsModule},
                          {"Details", makeDetailsModule},
                          {"Finances", makeFinancesModule}};
    for (const Case& c : cases) {
        for (const bool hostFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (hostFirst ? ", host window first" : ", module first"));
            for (const QString& key :
                 {TVKColorList::kGraphColorDefaultsKey, TVKDashboardBackgroundDefaults, TVKDetailsModule::kShowTotalsKey})
                defaults->remove(key);
            const auto account = inWindow<TVKConnectAccount>(accountId);
            ASSERT_TRUE(account);
            std::unique_ptr<Module> module = c.make(ModuleContext{&services, context, account});
            auto host = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(host.get());
            layout->setContentsMargins(0, 0, 0, 0);
            QPointer<QWidget> view = module->view();
            layout->addWidget(view);
            host->resize(1100, 800);
            host->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
            settle();

            if (hostFirst) {
                host.reset();
                EXPECT_FALSE(view) << "the host window takes the view with it";
                // The store changes while the module has no view: what listens to it
                // loads again, and so does a module told to.
                inStoreDo([&](const ManagedObjectContextPtr& c) {
                    auto stored = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId));
                    stored->setName(QStringLiteral("Renamed"));
                    addProduct(c, stored, QStringLiteral("Delta"));
                });
                module->reloadData();
                module->setConnectAccount(account);
                // And the preferences its view follows change.
                defaults->setValue(TVKColorList::kGraphColorDefaultsKey, qint64(2));
                defaults->setValue(TVKDashboardBackgroundDefaults, QStringLiteral("dashboard_background_2"));
                defaults->setValue(TVKDetailsModule::kShowTotalsKey, true);
                settle();
                module.reset();
            } else {
                module.reset();
                EXPECT_FALSE(view) << "the module takes its view with it";
                EXPECT_EQ(layout->count(), 0);
                host.reset();
            }
            QApplication::processEvents();
        }
    }
}

}  // namespace module_teardown_test
