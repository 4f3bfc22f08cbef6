// The entity classes over a store of the application's model: typed values of every
// kind, typed relationships with their inverses, the classes of fetched objects, and
// the passwords the account classes keep in the keychain.
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"

#include "platform/keychain/memory_keychain.h"
#include "platform/store/context_test_support.h"
#include "support/model_store.h"
#include "support/test_helpers.h"

#include <limits>

#include <thread>
#include <vector>

using namespace context_test;
using platform::Date;
using platform::Decimal;

namespace {

using LogCapture = testing_support::CapturedLog;

// Compares pointers, so it finds the very object and not another one with equal values. T and U
// may differ as long as their pointers can be compared, for instance a list of a base class
// searched for a derived object.
template <class T, class U>
bool contains(const QList<std::shared_ptr<T>>& list, const std::shared_ptr<U>& object) {
    for (const auto& o : list)
        if (o == object) return true;
    return false;
}

// Adds nothing to the store fixture. It gives the suite its name and is the base AccountPasswords
// builds on.
class EntityClasses : public testing_support::RealModelStore {};

// Goes through TVK_ENTITY_CLASSES once, collecting the entity names on the way, and then holds
// that list against the model's own. An ASSERT inside the lambda leaves just the lambda, so the
// comparison after it still runs and shows which names were reached.
TEST_F(EntityClasses, EveryEntityHasItsRegisteredClass) {
    // Registration is once-only and may race with itself.
    std::vector<std::thread> threads;
    // Four overlapping calls must leave the same result as one. They are joined before the first
    // insertion, because the checks below need the registration finished.
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { registerTarvekEntityClasses(); });
    for (auto& t : threads) t.join();

    EXPECT_EQ(model->versionName(), QStringLiteral("Tarvek 3M7"));
    QStringList classes;
    on(context, [&] {
// The braces give each expansion its own entity and object, so the names can repeat. #Class puts
// the class into the failure message, since the line number is the same for the whole list. An
// abstract entity is looked up and listed but not inserted, because it can have no objects of its
// own.
#define CHECK_CLASS(Class)                                           \
    {                                                                \
        classes << Class::tvk_entityName();                          \
        const auto* entity = model->entity(Class::tvk_entityName()); \
        ASSERT_NE(entity, nullptr) << #Class;                        \
        if (!entity->isAbstract()) {                                 \
            auto object = tvk_insertIntoContext<Class>(context);     \
            ASSERT_NE(object, nullptr) << #Class;                    \
            EXPECT_EQ(object->entity(), entity);                     \
        }                                                            \
    }
        TVK_ENTITY_CLASSES(CHECK_CLASS)
#undef CHECK_CLASS
    });
    QStringList entities;
    for (const auto* e : model->entities()) entities << e->name();
    // Both are lists, so the order counts too: a class added to TVK_ENTITY_CLASSES has to stand at
    // the place its entity has in model->entities().
    EXPECT_EQ(classes, entities);
    saveAll();
}

TEST_F(EntityClasses, TypedValuesOfEveryKindSurviveTheStore) {
    // 20 digits before the point and 18 after it make 38, far more than the 17 or so a double can
    // carry. The text is checked right after parsing, so a later mismatch points to the store and
    // not to fromString.
    const auto amount = Decimal::fromString(QStringView(u"12345678901234567890.123456789012345678"));
    ASSERT_EQ(amount.toString(), QStringLiteral("12345678901234567890.123456789012345678"));
    const Date sold = testing_support::utc(2024, 2, 29, 8);
    on(context, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        // Model defaults: the finders' flags start present, the unset ones read false.
        EXPECT_EQ(product->hiddenAppValue(), std::optional<bool>(false));
        EXPECT_TRUE(product->downloadRankings());
        // A flag has two getters. The plain one folds absent into false, so it can't tell an unset
        // flag from one set to false; the one ending in Value can. Here hiddenApp holds false and
        // pinnedToDashboard holds nothing, yet both would read false through the plain getter.
        EXPECT_FALSE(product->pinnedToDashboard());
        EXPECT_EQ(product->pinnedToDashboardValue(), std::nullopt);

        EXPECT_TRUE(product->setName(QStringLiteral("Täglich – 日本")));
        EXPECT_TRUE(product->setProductTypeIdentifier(7));
        EXPECT_TRUE(product->setPreferredStoreCountryIdentifier(143441));
        // 4.25 is exact in binary, so it can be compared for equality after the round trip without
        // a tolerance.
        EXPECT_TRUE(product->setStarRating(4.25));
        EXPECT_TRUE(product->setFirstSaleDate(sold));
        // The length is given because the data contains a zero byte: measured as a C string it
        // would end after 4 bytes instead of 6.
        EXPECT_TRUE(product->setIconData(QByteArray("\x89PNG\0\x01", 6)));
        EXPECT_TRUE(product->setPinnedToDashboard(true));
        EXPECT_TRUE(product->setDownloadReviews(false));
        EXPECT_TRUE(product->setGraphColor(QStringLiteral("#ff0000")));
        EXPECT_TRUE(product->setGraphColor(QString()));  // back to absent

        auto payment = tvk_insertIntoContext<TVKPayment>(context);
        EXPECT_TRUE(payment->setAmount(amount));
        // The largest qint64, 9223372036854775807, has no exact double, so a detour through
        // floating point anywhere on the way to the file and back would change it.
        EXPECT_TRUE(payment->setTarvekId(std::numeric_limits<qint64>::max()));
        EXPECT_TRUE(payment->setReconciled(true));
        // Taking back a value that was already set must leave the attribute absent, not false. The
        // checks after reopening read it through both getters.
        EXPECT_TRUE(payment->setReconciled(std::nullopt));
    });
    // Saving has to come before open, or the new root would find nothing to read. The object
    // pointers are local to the lambda above, so the checks below can't reach the old objects by
    // accident.
    saveAll();
    open();  // a new root: everything below comes from the file

    on(context, [&] {
        // An empty predicate matches every product. That is unambiguous here because just one was
        // inserted.
        auto product = tvk_findFirstInContext<TVKProduct>(context, QString(), {});
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->name(), QStringLiteral("Täglich – 日本"));
        EXPECT_EQ(product->productTypeIdentifier(), std::optional<qint64>(7));
        EXPECT_EQ(product->preferredStoreCountryIdentifier(), std::optional<qint64>(143441));
        EXPECT_EQ(product->starRating(), std::optional<double>(4.25));
        EXPECT_EQ(product->firstSaleDate(), sold);
        EXPECT_TRUE(product->lastSaleDate().isNull());
        EXPECT_EQ(product->iconData(), QByteArray("\x89PNG\0\x01", 6));
        EXPECT_TRUE(product->pinnedToDashboard());
        EXPECT_FALSE(product->downloadReviews());
        EXPECT_EQ(product->downloadReviewsValue(), std::optional<bool>(false));
        EXPECT_TRUE(product->graphColor().isNull());
        EXPECT_TRUE(product->displayName().isNull());
        EXPECT_EQ(product->totals(), nullptr);
        EXPECT_TRUE(product->reviews().isEmpty());
        // Absent numbers stay absent, they never read as 0.
        EXPECT_EQ(product->firstIAdSaleDate(), Date());
        EXPECT_FALSE(product->forceUpdateAllReviews());
        EXPECT_EQ(product->forceUpdateAllReviewsValue(), std::nullopt);

        // The decimal goes into the predicate as a value and not as text, so the fetch also checks
        // that a stored amount can be searched for. Finding the row shows that the amount is
        // present, which is why it can be dereferenced below. Its text is compared as well, so
        // that each of the 38 digits counts.
        auto payment = tvk_findFirstInContext<TVKPayment>(context, "amount == %@", {QVariant::fromValue(amount)});
        ASSERT_NE(payment, nullptr);
        EXPECT_EQ(payment->amount()->toString(), amount.toString());
        EXPECT_EQ(payment->tarvekId(), std::optional<qint64>(std::numeric_limits<qint64>::max()));
        EXPECT_EQ(payment->reconciledValue(), std::nullopt);
        EXPECT_FALSE(payment->reconciled());
        EXPECT_EQ(payment->currencyCode(), QString());
    });
}

// The first half sets one side of each relationship and reads the other side before anything is
// saved. The second half reads the same graph back after reopening, when the objects come from the
// file.
TEST_F(EntityClasses, RelationshipsAreTypedAndKeepTheirInverses) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto app = tvk_insertIntoContext<TVKProduct>(context);
        auto purchase = tvk_insertIntoContext<TVKProduct>(context);
        auto vendor = tvk_insertIntoContext<TVKVendor>(context);
        auto collection = tvk_insertIntoContext<TVKCollection>(context);
        auto daily = tvk_insertIntoContext<TVKDailySummary>(context);
        auto weekly = tvk_insertIntoContext<TVKWeeklySummary>(context);
        auto ranking = tvk_insertIntoContext<TVKAppRankingDay>(context);
        app->setName("App");
        purchase->setName("Purchase");

        // To-one set, to-many follows (and the other way round).
        EXPECT_TRUE(app->setConnectAccount(account));
        EXPECT_TRUE(account->addProductsObject(purchase));
        EXPECT_EQ(purchase->connectAccount(), account);
        // With two products in the set, membership and size are checked instead of the whole list,
        // so the test doesn't depend on their order. Sets with a single member are compared as
        // lists.
        EXPECT_TRUE(contains(account->products(), app));
        EXPECT_EQ(account->products().size(), 2);
        EXPECT_TRUE(purchase->setParent(app));
        EXPECT_EQ(app->inAppPurchases(), QList<std::shared_ptr<TVKProduct>>{purchase});
        EXPECT_EQ(app->parent(), nullptr);

        EXPECT_TRUE(account->addVendorsObject(vendor));
        EXPECT_EQ(vendor->connectAccount(), account);
        // Removing from the to-many side has to clear the vendor's to-one as well, or the vendor
        // would still point to an account that no longer lists it.
        EXPECT_TRUE(account->removeVendorsObject(vendor));
        EXPECT_EQ(vendor->connectAccount(), nullptr);
        EXPECT_TRUE(account->vendors().isEmpty());

        // Many-to-many.
        EXPECT_TRUE(collection->addProductsObject(app));
        EXPECT_TRUE(app->addCollectionsObject(collection));  // already there: no duplicate
        EXPECT_EQ(app->collections(), QList<std::shared_ptr<TVKCollection>>{collection});
        EXPECT_EQ(collection->products().size(), 1);

        // A sub-entity's inherited to-one lands in the set of its own kind only.
        EXPECT_TRUE(daily->setProduct(app));
        EXPECT_TRUE(weekly->setProduct(app));
        EXPECT_TRUE(ranking->setProduct(app));
        EXPECT_TRUE(ranking->setRank(3));
        EXPECT_TRUE(ranking->setMaxRank(3));
        EXPECT_EQ(app->dailySummaries(), QList<std::shared_ptr<TVKDailySummary>>{daily});
        EXPECT_EQ(app->weeklySummaries(), QList<std::shared_ptr<TVKWeeklySummary>>{weekly});
        EXPECT_TRUE(app->monthlySummaries().isEmpty());
        EXPECT_EQ(app->dailyRankings(), QList<std::shared_ptr<TVKAppRankingDay>>{ranking});
        EXPECT_TRUE(app->hourlyRankings().isEmpty());
        // The assignment compiles because the daily class derives from the summary class, and
        // product is then read through the base.
        std::shared_ptr<TVKReportSummary> asSummary = daily;
        EXPECT_EQ(asSummary->product(), app);
    });
    saveAll();
    open();

    on(context, [&] {
        // Fetched objects, and objects reached through relationships, are of their classes.
        auto app = tvk_findFirstInContext<TVKProduct>(context, "name == %@", {"App"});
        ASSERT_NE(app, nullptr);
        auto account = app->connectAccount();
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->products().size(), 2);
        ASSERT_EQ(app->inAppPurchases().size(), 1);
        EXPECT_EQ(app->inAppPurchases()[0]->name(), QStringLiteral("Purchase"));
        // The way to the purchase and back must end at the same pointer. Within one context a row
        // is represented by one object, not by a fresh copy for each access.
        EXPECT_EQ(app->inAppPurchases()[0]->parent(), app);
        ASSERT_EQ(app->collections().size(), 1);
        EXPECT_TRUE(contains(app->collections()[0]->products(), app));
        ASSERT_EQ(app->dailyRankings().size(), 1);
        EXPECT_EQ(app->dailyRankings()[0]->maxRank(), std::optional<qint64>(3));
        EXPECT_EQ(app->dailyRankings()[0]->minRank(), std::nullopt);

        // A fetch on the abstract parent answers each row as its own sub-entity's class.
        auto summaries = tvk_findInContext<TVKReportSummary>(context, "product == %@", {platform::objectVariant(app)});
        ASSERT_TRUE(summaries);
        ASSERT_EQ(summaries->size(), 2);
        int daily = 0, weekly = 0;
        for (const auto& s : *summaries) {
            // A successful cast adds 1 and a failed one 0. With 2 rows, a count of 1 for each
            // class means that one row is daily and the other weekly.
            daily += std::dynamic_pointer_cast<TVKDailySummary>(s) != nullptr;
            weekly += std::dynamic_pointer_cast<TVKWeeklySummary>(s) != nullptr;
            EXPECT_EQ(s->product(), app);
        }
        EXPECT_EQ(daily, 1);
        EXPECT_EQ(weekly, 1);
        // The row was inserted as TVKAppRankingDay and is fetched here through TVKRanking, so the
        // object must still pass as a TVKAppRanking.
        auto rankings = tvk_findInContext<TVKRanking>(context, QString(), {});
        ASSERT_TRUE(rankings);
        ASSERT_EQ(rankings->size(), 1);
        EXPECT_NE(std::dynamic_pointer_cast<TVKAppRanking>((*rankings)[0]), nullptr);
    });
}

// Each test gets a keychain of its own; the test entry point's one is put back.
class AccountPasswords : public EntityClasses {
protected:
    // The test's keychain becomes the shared one before the store is set up, so whatever the setup
    // does with the shared keychain already reaches this one and not the previous.
    void SetUp() override {
        previous = platform::Keychain::shared();
        platform::Keychain::setShared(keychain);
        EntityClasses::SetUp();
    }
    // The reverse order of SetUp: the store is taken down while the test's keychain is still the
    // shared one, and the previous one returns last.
    void TearDown() override {
        EntityClasses::TearDown();
        platform::Keychain::setShared(previous);
    }
    // GoogleTest builds a new fixture object for each test, so the keychain starts out empty every
    // time. It is held as a MemoryKeychain because the tests need its switches for refused writes
    // and failed reads, and its count.
    std::shared_ptr<platform::MemoryKeychain> keychain = std::make_shared<platform::MemoryKeychain>();
    // Keeps the replaced keychain alive until TearDown hands it back.
    std::shared_ptr<platform::Keychain> previous;
};

TEST_F(AccountPasswords, ConnectAccountKeepsItsPasswordUnderItsUuid) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto other = tvk_insertIntoContext<TVKConnectAccount>(context);
        EXPECT_EQ(account->name(), QStringLiteral("Connect Account"));
        // The uuid exists straight after insertion, without a setter call. As it is also the key
        // in the keychain, two accounts with the same one would overwrite each other's password.
        EXPECT_FALSE(account->uuid().isEmpty());
        EXPECT_NE(account->uuid(), other->uuid());
        EXPECT_EQ(account->passwordStoreUsername(), account->uuid());
        EXPECT_TRUE(account->password().isNull());

        EXPECT_TRUE(account->storeUsername(QStringLiteral("seller@example.com"), QStringLiteral("s3cret")));
        EXPECT_EQ(account->userName(), QStringLiteral("seller@example.com"));
        EXPECT_EQ(account->password(), QStringLiteral("s3cret"));
        // Reads the item past the account class, which pins the service name and the key. Changing
        // either would leave passwords that were stored under the old pair unfound.
        EXPECT_EQ(keychain->readPassword(QStringLiteral("TarvekReportDownloader"), account->uuid()),
                  std::optional<QString>(QStringLiteral("s3cret")));
        EXPECT_TRUE(other->password().isNull());

        // setPassword keeps the user name; no password is stored as the empty text.
        EXPECT_TRUE(account->setPassword(QString()));
        EXPECT_EQ(account->userName(), QStringLiteral("seller@example.com"));
        EXPECT_EQ(account->password(), QStringLiteral(""));
        // Qt treats a null and an empty QString as equal, so the comparison above would also pass
        // if there were no password. Only isNull tells the stored empty text from a missing item.
        EXPECT_FALSE(account->password().isNull());
        EXPECT_TRUE(account->storeUsername(QString(), QStringLiteral("next")));
        EXPECT_TRUE(account->userName().isNull());
        EXPECT_EQ(account->password(), QStringLiteral("next"));

        // A refused write is the caller's failure, logged without the password, and
        // changes neither the password nor the user name.
        keychain->setRefusesWrites(true);
        // The capture starts here, so its count covers the failures alone: 1 line after the
        // refused write, 2 after the failed read. The successful read in between must add none.
        LogCapture log;
        platform::Error error;
        EXPECT_FALSE(account->storeUsername(QStringLiteral("new-user"), QStringLiteral("hunter2-Zq"), &error));
        EXPECT_EQ(error.domain(), platform::Keychain::kErrorDomain);
        // The user name was cleared by the previous call, so null means that the new one wasn't
        // taken over. Name and password change together or not at all.
        EXPECT_TRUE(account->userName().isNull());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith("TVKConnectAccount couldn't store password. Error: "))
            << log.lines()[0].toStdString();
        EXPECT_FALSE(log.lines()[0].contains("hunter2"));
        EXPECT_FALSE(error.debugString().contains("hunter2"));
        keychain->setRefusesWrites(false);
        EXPECT_EQ(account->password(), QStringLiteral("next"));

        // A failed read returns null just as a missing item does. The log line is what tells the
        // two apart.
        keychain->setFailsReads(true);
        EXPECT_TRUE(account->password().isNull());
        ASSERT_EQ(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()[1].startsWith("TVKConnectAccount couldn't get password. Error: "));
        keychain->setFailsReads(false);

        // Without a uuid there is no item of its own to use.
        account->setUuid(QString());
        EXPECT_TRUE(account->password().isNull());
        EXPECT_FALSE(account->storeUsername(QStringLiteral("x"), QStringLiteral("y")));
        // The one item is still there under the account's former uuid. The three accepted writes
        // replaced one another under that key, the refused ones left nothing, and the other
        // account stored no password.
        EXPECT_EQ(keychain->count(), 1);
    });
}

// Here the key is the e-mail, which the user can change, so a new address means another keychain
// item. This makes the order of the changes matter more than for an account with a fixed uuid.
TEST_F(AccountPasswords, ServiceAccountKeepsItsPasswordUnderItsEmail) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKTarvekAccount>(context);
        EXPECT_TRUE(account->tarvekPassword().isNull());
        EXPECT_TRUE(account->storeEmail(QStringLiteral("me@example.com"), QStringLiteral("pw-1")));
        EXPECT_EQ(account->email(), QStringLiteral("me@example.com"));
        EXPECT_EQ(account->tarvekPassword(), QStringLiteral("pw-1"));
        EXPECT_EQ(keychain->readPassword(QStringLiteral("TarvekWebServices"), QStringLiteral("me@example.com")),
                  std::optional<QString>(QStringLiteral("pw-1")));

        keychain->setRefusesWrites(true);
        LogCapture log;
        platform::Error error;
        EXPECT_FALSE(account->storeEmail(QStringLiteral("new@example.com"), QStringLiteral("hunter2-Zq"), &error));
        EXPECT_EQ(error.code(), platform::Keychain::kRefused);
        // Had the e-mail changed despite the refused write, the password would now be looked up
        // under an address that has no item, and the working one would be out of reach.
        EXPECT_EQ(account->email(), QStringLiteral("me@example.com"));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith("TVKTarvekAccount couldn't store password. Error: "));
        EXPECT_FALSE(log.lines()[0].contains("hunter2"));
        keychain->setRefusesWrites(false);
        EXPECT_EQ(account->tarvekPassword(), QStringLiteral("pw-1"));

        keychain->setFailsReads(true);
        EXPECT_TRUE(account->tarvekPassword().isNull());
        ASSERT_EQ(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()[1].startsWith("TVKTarvekAccount couldn't get password. Error: "));
        keychain->setFailsReads(false);

        // Signing out stores the empty text under the e-mail.
        EXPECT_TRUE(account->storeEmail(account->email(), QString()));
        EXPECT_EQ(account->tarvekPassword(), QStringLiteral(""));
    });
}

}  // namespace
