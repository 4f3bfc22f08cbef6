// The product lists without a window: the rows each kind of list shows, the
// collections a product can still join, the products a drop may bring, and the
// list model's commands as they reach the store and the other lists.
#include "desktop/modules/details/product_list_model.h"
#include "desktop/modules/details/product_list_query.h"

#include "desktop/modules/module_test_support.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"

namespace {

using module_test::ObjectId;

// Tests reach the stored objects by name: ids maps a name to its permanent id, and object() and
// as<T>() resolve it in the window's context. Products, collections and accounts share this one
// map, so their names must differ; "Alpha" and "alpha" do, since std::string compares case.
class ProductListQuery : public module_test::ModuleTest {
protected:
    // Account "Studio": apps "beta", "Alpha", "alpha", "Quiet" (hidden), the in-app
    // purchases "Coins" and "Gems" of "beta"; collections "zoo" (Alpha, Quiet) and
    // "Games" (beta); account "Other" with the app "Theirs".
    void SetUp() override {
        ModuleTest::SetUp();
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Studio"));
            // Names go in unsorted, and "Gems" before "Coins" below, so a sorted list cannot come
            // from the order of insertion alone.
            for (const char* name : {"beta", "Alpha", "alpha", "Quiet"}) ids[name] = permanentId(c, addProduct(c, account, name));
            auto beta = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids["beta"]));
            for (const char* name : {"Gems", "Coins"}) {
                // A purchase belongs to the account as well as to its parent, which is why the
                // account's own list has to leave it out.
                auto purchase = addProduct(c, account, name, TVKProduct::kTypeInAppPurchase);
                purchase->setParent(beta);
                ids[name] = permanentId(c, purchase);
            }
            std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids["Quiet"]))->setHiddenApp(true);
            // The members are looked up through ids, so the products must have been made before
            // this loop.
            for (const auto& [name, members] :
                 {std::pair{"zoo", QStringList{"Alpha", "Quiet"}}, std::pair{"Games", QStringList{"beta"}}}) {
                auto collection = tvk_insertIntoContext<TVKCollection>(c);
                collection->setName(name);
                collection->setConnectAccount(account);
                for (const QString& member : members)
                    collection->addProductsObject(
                        std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[member.toStdString()])));
                ids[name] = permanentId(c, collection);
            }
            ids["Studio"] = permanentId(c, account);
            auto other = tvk_insertIntoContext<TVKConnectAccount>(c);
            other->setName(QStringLiteral("Other"));
            ids["Theirs"] = permanentId(c, addProduct(c, other, "Theirs"));
        });
        // "Theirs" is the last object made, so the tests start once it can be found in the
        // window's context. If the wait fails, the fatal assertion in SetUp keeps the test body
        // from running.
        ASSERT_TRUE(module_test::waitFor([&] { return bool(object("Theirs")); }));
    }

    platform::store::ManagedObjectPtr object(const std::string& name) { return tvk_existingObjectWithId(context, ids[name]); }
    // Null when the object is missing or of another type, so a wrong name shows up as a failed
    // comparison or a null pointer.
    template <class T>
    std::shared_ptr<T> as(const std::string& name) {
        return std::dynamic_pointer_cast<T>(object(name));
    }
    // The rows as names; the two equal names of "Alpha" by their URI order.
    static QStringList names(const QList<TVKProductListRow>& rows) {
        QStringList out;
        for (const auto& row : rows) out << tvk_productListRowName(row);
        return out;
    }
    QString uri(const std::string& name) { return tvk_productListUri(object(name)); }

    std::map<std::string, ObjectId> ids;
};

TEST_F(ProductListQuery, EachListShowsItsOwnRowsSortedWithItsSpecialRow) {
    // "Alpha" and "alpha" compare equal: the lower URI comes first, on every build.
    const QStringList alphas = uri("Alpha") < uri("alpha") ? QStringList{"Alpha", "alpha"} : QStringList{"alpha", "Alpha"};
    // The "zoo" row combines two rules: of its members Alpha and Quiet the hidden one drops out,
    // and the single row left gets no "All Products" above it.
    const struct {
        const char* name;
        std::string source;
        bool collectionList;
        bool showHidden;
        QStringList rows;
    } cases[] = {
        {"the account's products, without purchases or hidden ones", "Studio", false, false,
         QStringList{"All Products"} + alphas + QStringList{"beta"}},
        {"hidden products shown", "Studio", false, true, QStringList{"All Products"} + alphas + QStringList{"beta", "Quiet"}},
        {"a product's in-app purchases", "beta", false, false, {"All Products", "Coins", "Gems"}},
        {"a collection's visible products: one row, no All Products", "zoo", false, false, {"Alpha"}},
        {"the account's collections, by name, then Add new collection",
         "Studio",
         true,
         false,
         {"Games", "zoo", "Add new collection"}},
        {"no source", "", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a source name passes a null source, which must give no rows even with
        // hidden products shown.
        const auto source = c.source.empty() ? nullptr : object(c.source);
        const auto rows = tvk_productListRows(source, c.collectionList, c.showHidden);
        EXPECT_EQ(names(rows), c.rows);
        // Names alone do not prove what a row is, so the types are checked too. Lists with one row
        // or none are skipped, having no special row, and so are collection lists, whose special
        // row comes last.
        if (rows.size() > 1 && !c.collectionList) {
            EXPECT_EQ(rows.first().type, TVKProductListRow::AllProducts);
            EXPECT_EQ(rows.last().type, TVKProductListRow::Product);
        }
    }
}

TEST_F(ProductListQuery, ACollectionMenuOffersOnlyCollectionsWithoutTheProductAndADropTakesOnlyTheAccountsOwn) {
    // "zoo" holds "Alpha" and is still offered for "alpha": membership goes by object, not by a
    // name compared without case. "beta" is in "Games", which leaves it one collection.
    QStringList without;
    for (const auto& collection : tvk_collectionsWithout(as<TVKConnectAccount>("Studio"), as<TVKProduct>("alpha")))
        without << collection->name();
    EXPECT_EQ(without, QStringList({"Games", "zoo"}));
    EXPECT_TRUE(tvk_collectionsWithout(as<TVKConnectAccount>("Studio"), as<TVKProduct>("beta")).size() == 1);

    // Another account's product, a collection, no URI at all and a repeat are left out.
    const auto products =
        tvk_productsOfAccount(context, as<TVKConnectAccount>("Studio"),
                              {uri("beta"), uri("Theirs"), uri("Games"), "not a uri", uri("beta"), uri("Coins")});
    // Of the six URIs two survive, in the order they were given. "Coins" counts because a purchase
    // carries the account itself.
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0], as<TVKProduct>("beta"));
    EXPECT_EQ(products[1], as<TVKProduct>("Coins"));
}

// What each command leaves in the store and tells the other lists, without a window.
TEST_F(ProductListQuery, TheModelsCommandsSaveAndAnnounceWithTheList) {
    // Stands in for the list controller: it owns both models as their parent, and its address is
    // the sender expected in the list's notifications.
    QObject list;
    auto listContext = std::make_shared<TVKProductListContext>(defaults.get(), TVKProductListContext::kDetailsAutosaveName);
    auto* products = new TVKProductListModel(object("Studio"), listContext, defaults.get(), false, services.alerts, &list);
    auto* collections = new TVKProductListModel(object("Studio"), listContext, defaults.get(), true, services.alerts, &list);
    // Rows are built before the observers are added, so nothing sent meanwhile ends up in `heard`.
    products->buildRows();
    collections->buildRows();

    struct Heard {
        QString name;
        // Kept as a bare address, to be compared and never dereferenced.
        const void* sender;
        QVariantMap userInfo;
    };
    QList<Heard> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::NotificationCenter::Token> tokens;
    for (const QString& name :
         {TVKProductListModel::kSelectionChangedNotification, TVKProductListModel::kCollectionAddedNotification,
          TVKProductListModel::kVisibilityChangedNotification})
        tokens.push_back(center.addObserver(name, [&heard](const platform::Notification& n) {
            heard.append({n.name, n.sender, n.userInfo});
        }));

    // A blank name keeps the stored one; a name is trimmed.
    EXPECT_FALSE(products->renameObject(object("beta"), "  "));
    EXPECT_TRUE(products->renameObject(object("beta"), " Bee "));
    EXPECT_EQ(as<TVKProduct>("beta")->nameToDisplay(), "Bee");

    products->toggleProductHidden(as<TVKProduct>("alpha"));
    // Exactly two entries also show that neither rename above sent one of the three notifications,
    // as `heard` has not been cleared since.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0].name, TVKProductListModel::kSelectionChangedNotification);
    EXPECT_EQ(heard[0].sender, &list);
    EXPECT_EQ(heard[1].name, TVKProductListModel::kVisibilityChangedNotification);
    // This one is sent in the name of the product, while the selection change before it came from
    // the list.
    EXPECT_EQ(heard[1].sender, as<TVKProduct>("alpha").get());

    // Dropped on "Add new collection": a new collection of the account's own products.
    heard.clear();
    // "Add new collection" is the last row: after "Games" and "zoo" it has index 2.
    const int addRow = int(collections->rows().size()) - 1;
    // The result is 1 for two URIs because "Theirs" belongs to the other account and is left out.
    EXPECT_EQ(collections->addDroppedProducts({uri("Alpha"), uri("Theirs")}, addRow), 1);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].name, TVKProductListModel::kCollectionAddedNotification);
    EXPECT_EQ(heard[0].sender, &list);
    // The notification carries the new collection as a URI string, which is turned into an id and
    // then into the object in the window's context.
    auto made = std::dynamic_pointer_cast<TVKCollection>(tvk_existingObjectWithId(
        context, tvk_managedObjectIDForURIRepresentation(context, heard[0].userInfo.value("collection").toString())));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), "Untitled");
    EXPECT_EQ(made->connectAccount(), as<TVKConnectAccount>("Studio"));
    EXPECT_EQ(made->products(), QList<std::shared_ptr<TVKProduct>>({as<TVKProduct>("Alpha")}));

    // Removing from a collection's own list rebuilds its rows.
    TVKProductListModel games(object("Games"), listContext, defaults.get(), false, services.alerts, nullptr);
    games.buildRows();
    // "Games" holds just "beta", and a single product gets no "All Products" row, so removing it
    // must leave the list empty.
    ASSERT_EQ(games.rows().size(), 1);
    games.removeFromCollection(as<TVKProduct>("beta"));
    EXPECT_TRUE(games.rows().isEmpty());

    // Every change reached the document's store.
    ASSERT_TRUE(module_test::waitFor([&] {
        bool kept = false;
        // Each try reads through a new child context of the root, so it sees what was saved there
        // and not the window context's own copies. Saving may take a while, hence the polling.
        const ManagedObjectContextPtr fresh = tvk_backgroundThreadChildContext(root);
        // Returns after the block has run, so `kept` is set before it is read. The null checks
        // inside make a lookup that fails count as not yet saved.
        fresh->performAndWait([&] {
            auto beta = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(fresh, ids["beta"]));
            auto alpha = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(fresh, ids["alpha"]));
            auto gamesThere = std::dynamic_pointer_cast<TVKCollection>(tvk_existingObjectWithId(fresh, ids["Games"]));
            kept = beta && beta->nameToDisplay() == "Bee" && alpha && alpha->hidden() && gamesThere &&
                   gamesThere->products().isEmpty();
        });
        return kept;
    }));
    // None of the commands above, the refused blank rename included, may have raised an alert.
    EXPECT_TRUE(services.alerts->recorded().isEmpty());
}

TEST_F(ProductListQuery, AnOpenSubListIsRecordedBesideTheListsOtherState) {
    auto listContext = std::make_shared<TVKProductListContext>(defaults.get(), TVKProductListContext::kDetailsAutosaveName);
    TVKProductListModel products(object("Studio"), listContext, defaults.get(), false, services.alerts, nullptr);
    products.buildRows();
    // The selection is stored first, so the next call must add its key to the saved state without
    // dropping this one.
    products.storeState({{TVKProductListContext::kSelectionKey, QStringList{uri("beta")}}});
    products.recordOpenSubList(TVKProductListContext::kInAppPurchaseKey, object("beta"));
    // Read back as the next start reads it.
    TVKProductListContext reread(defaults.get(), TVKProductListContext::kDetailsAutosaveName);
    // A second context over the same defaults shows that the state was written there and not just
    // held by the first. It is found under the model's serializedId().
    const QVariantMap state = reread.stateForKey(products.serializedId());
    EXPECT_EQ(state.value(TVKProductListContext::kSelectionKey).toStringList(), QStringList({uri("beta")}));
    EXPECT_EQ(state.value(TVKProductListContext::kInAppPurchaseKey).toString(), uri("beta"));
    EXPECT_EQ(products.objectForUri(uri("beta")), object("beta"));
    // "beta" has "Coins" and "Gems", hence 2; a product without purchases gets a null line and not
    // a count of zero.
    EXPECT_EQ(products.purchasesLine(products.rowOfObject(object("beta"))), "2 in-app purchases ›");
    EXPECT_TRUE(products.purchasesLine(products.rowOfObject(object("Alpha"))).isNull());
}

}  // namespace
