// The Details module on a large catalogue: the product list's purchase lines, the
// header's review count and the Reviews tab's reviews read the store once for the
// whole list or group, so twice the products never means twice the store's
// statements on the window's context; and the module, opened on all of them, makes
// their group once.
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/details_query.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/product_list_model.h"
#include "desktop/modules/details/reviews_query.h"

#include "desktop/modules/module_test_support.h"

#include "common/model/model_registration.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "platform/store/managed_object_context.h"
#include "support/store_work.h"

#include <QApplication>
#include <QDir>

namespace {

using module_test::ObjectId;

class DetailsLargeCatalogue : public module_test::ModuleTest {
protected:
    // An account of `size` apps; every 100th has two in-app purchases and a review.
    ObjectId makeAccount(int size) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            for (int i = 0; i < size; ++i) {
                auto app = addProduct(c, account, QStringLiteral("App %1").arg(i, 5, 10, QChar('0')));
                if (i % 100 != 0) continue;
                for (int p = 0; p < 2; ++p)
                    addProduct(c, account, QStringLiteral("Coins %1 %2").arg(i).arg(p), TVKProduct::kTypeInAppPurchase)
                        ->setParent(app);
                tvk_insertIntoContext<TVKReview>(c)->setProduct(app);
            }
            return permanentId(c, account);
        });
    }
};

TEST_F(DetailsLargeCatalogue, TheListsPurchaseLinesAndTheGroupsReviewsReadTheStoreOnceForAllRows) {
    QHash<int, ObjectId> accounts;
    for (const int size : {1100, 2200}) accounts.insert(size, makeAccount(size));

    testing_support::StoreWork work;
    const auto traced =
        work.openRoot(QDir(dir.filePath(QStringLiteral("Data.tarvek"))).filePath(QStringLiteral("Tarvek.storedata")),
                      tvk_currentManagedObjectModel());
    ASSERT_TRUE(traced);
    QHash<int, qint64> listStatements, totalsStatements, reviewsStatements;
    for (const int size : {1100, 2200}) {
        // A fresh window context for each, as a window opening the list has.
        const auto window = platform::store::ManagedObjectContext::makeChild(traced, platform::store::ConcurrencyType::MainQueue);
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(window, accounts.value(size)));
        ASSERT_TRUE(account);

        qint64 before = work.statements();
        QObject list;
        TVKProductListModel model(account, nullptr, nullptr, false, nullptr, &list);
        model.buildRows();
        QStringList lines;
        for (int row = 0; row < model.rows().size(); ++row)
            if (const QString line = model.purchasesLine(row); !line.isNull()) lines << line;
        listStatements.insert(size, work.statements() - before);
        EXPECT_EQ(lines.size(), size / 100);
        EXPECT_EQ(lines.value(0), QStringLiteral("2 in-app purchases ›"));

        QList<std::shared_ptr<TVKProduct>> apps;
        for (const auto& row : model.rows())
            if (auto app = std::dynamic_pointer_cast<TVKProduct>(row.object)) apps << app;
        before = work.statements();
        const TVKDetailsTotals totals = tvk_detailsTotals(window, apps);
        totalsStatements.insert(size, work.statements() - before);
        EXPECT_EQ(totals.reviewCount, size / 100);

        // All of them as the Reviews tab shows them.
        const auto group = ProductGroup::productGroupWithProducts(apps);
        before = work.statements();
        const QStringList versions = reviews::versionsOfGroup(group);
        const reviews::VersionReviews shown = reviews::reviewsOfVersion(group, versions, std::nullopt);
        reviewsStatements.insert(size, work.statements() - before);
        EXPECT_EQ(shown.reviews.size(), size / 100);
    }
    // Once per row, the list asked 1,100 more times, and the header and the tab as many.
    EXPECT_LE(listStatements.value(2200), listStatements.value(1100) + 2)
        << listStatements.value(1100) << " then " << listStatements.value(2200);
    EXPECT_LE(totalsStatements.value(2200), totalsStatements.value(1100) + 2)
        << totalsStatements.value(1100) << " then " << totalsStatements.value(2200);
    EXPECT_LE(reviewsStatements.value(2200), reviewsStatements.value(1100) + 2)
        << reviewsStatements.value(1100) << " then " << reviewsStatements.value(2200);
}

// The list tells its selection as it is built, restored and shown; each time made a
// group of the whole catalogue again, each reading every product.
TEST_F(DetailsLargeCatalogue, OpeningTheModuleOnAllProductsMakesTheirGroupOnce) {
    const ObjectId accountId = makeAccount(1100);
    ModuleContext moduleContext;
    moduleContext.services = &services;
    moduleContext.context = context;
    moduleContext.account = inWindow<TVKConnectAccount>(accountId);
    TVKDetailsModule module(moduleContext);
    QWidget* view = module.view();
    view->resize(1100, 700);
    view->show();
    QApplication::processEvents();
    ASSERT_TRUE(module.productGroup());
    EXPECT_EQ(module.productGroup()->sources().size(), 1100);
    EXPECT_EQ(module.currentList()->selectedRows(), QList<int>({0}));
    EXPECT_EQ(module.groupsMade(), 1);

    // Another selection still makes its own group, and coming back the whole one again.
    module.currentList()->selectRowsByUser({1});
    EXPECT_EQ(module.productGroup()->sources().size(), 1);
    module.currentList()->selectRowsByUser({0});
    EXPECT_EQ(module.productGroup()->sources().size(), 1100);
    EXPECT_EQ(module.groupsMade(), 3);
}

}  // namespace
