// The access helpers over a store of the contexts' test model.
#include "common/model/managed_object_extensions.h"

#include "platform/store/context_test_support.h"
#include "support/model_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

using namespace context_test;

namespace {

// Log lines written while it lives (from any thread).
using LogCapture = testing_support::CapturedLog;

// An entity class as the model's classes are made: a typed view named like its entity.
class Product : public ManagedObject {
public:
    // The typed helpers, such as tvk_findInContext<Product>, are handed no entity name and have to
    // take it from the class. It must equal the name SetUp registers the class under.
    static QString tvk_entityName() { return QStringLiteral("Product"); }
    QString name() const { return valueForKey(QStringLiteral("name")).toString(); }
};

// Each test starts from three saved products: P1, P2 and P3 with units 10, 20 and 30, of which P1
// and P3 are active. The counts, sums and orders expected below are worked out from these values,
// so a change here moves them all.
class Helpers : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        registerManagedObjectClass("Product", [] { return new Product; });
        context = tvk_backgroundThreadChildContext(root);
        on(context, [&] {
            for (int i = 1; i <= 3; ++i) {
                auto p = tvk_insertIntoContext("Product", context);
                p->setValueForKey("name", QStringLiteral("P%1").arg(i));
                p->setValueForKey("units", i * 10);
                p->setValueForKey("active", i != 2);
            }
            // An ASSERT inside the lambda leaves the lambda alone, so SetUp would still go on to
            // save root after a failure here.
            ASSERT_TRUE(tvk_save(context));
        });
        // Saving the child hands its changes to root; it takes this second save to bring them to
        // the store.
        ASSERT_TRUE(save(root));
    }
    void TearDown() override {
        // The class registration is made by a free function and does not end with the fixture, so
        // it is taken back by hand.
        registerManagedObjectClass("Product", nullptr);
        // The child context is let go before the base fixture takes down what the child was built
        // on.
        context.reset();
        StoreFixture::TearDown();
    }
    ManagedObjectContextPtr context;
};

TEST_F(Helpers, FindsFirstsAndCounts) {
    on(context, [&] {
        EXPECT_EQ(tvk_findFirstInContext("Product", context, "name == %@", {"none"}), nullptr);
        EXPECT_NE(tvk_findFirstInContext("Product", context, QString(), {}), nullptr);  // no format: any object
        EXPECT_EQ(tvk_countInContext("Product", context), 3u);
        EXPECT_EQ(tvk_countInContext("Product", context, *Predicate::parse("active == YES")), 2u);
        EXPECT_TRUE(tvk_hasEntitiesInContext("Product", context));
        EXPECT_FALSE(tvk_hasEntitiesInContext("Tag", context));

        // Units of at least 20 leave P2 and P3, and the descending sort puts P3 (30) first. The
        // list from namesOf reads P2, P3 all the same, so it does not show the order; the check on
        // the first element does.
        auto sorted =
            tvk_findInContext("Product", context, {"account"}, {SortDescriptor{"units", false, false}}, "units >= %@", {20});
        ASSERT_TRUE(sorted);
        EXPECT_EQ(namesOf(*sorted), QStringList({"P2", "P3"}));
        EXPECT_EQ(sorted->first()->valueForKey("name").toString(), "P3");

        // Entity classes: the registered class, found by its entity name.
        auto typed = tvk_findInContext<Product>(context, "units < %@", {15});
        // Only P1, with 10 units, lies below 15. The assertion also guards the first() that
        // follows, on both an empty optional and an empty list.
        ASSERT_TRUE(typed && typed->size() == 1);
        EXPECT_EQ(typed->first()->name(), "P1");

        // A format that cannot be parsed comes back as an empty optional with the error filled in,
        // which sets it apart from a search that matched nothing.
        Error error;
        EXPECT_FALSE(tvk_findInContext("Product", context, "units >>> 1", {}, &error));
        EXPECT_FALSE(error.isNull());
    });
}

TEST_F(Helpers, FailuresAreLoggedWithTheirTextsAndAnsweredEmpty) {
    on(context, [&] {
        LogCapture log;
        EXPECT_EQ(tvk_countInContext("Nothing", context), std::nullopt);  // a failure, not "none"
        EXPECT_FALSE(tvk_findAllInContext("Nothing", context));
        tvk_deleteAllFromContext("Nothing", context);
        // The lines are copied out here, before the failing count further down can add its own.
        // They stand in the order of the three calls, so each index below belongs to one call.
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith("Error with fetch request for count: "));
        EXPECT_TRUE(lines[1].startsWith("Error in NSManagedObject.findAll for Nothing: "));
        EXPECT_TRUE(lines[2].startsWith("Error with fetch request for deletion: "));
        // The deletion that failed has marked nothing in the context.
        EXPECT_FALSE(context->hasChanges());

        // The error reaches a caller that asks for it; no context is no count either.
        Error error;
        EXPECT_EQ(tvk_countInContext("Nothing", context, *Predicate::parse("name == %@", {"x"}), &error), std::nullopt);
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(tvk_countInContext("Product", nullptr), std::nullopt);
        // A known entity without a match is a count of 0; nullopt is kept for counts that could
        // not be made.
        EXPECT_EQ(tvk_countInContext("Product", context, *Predicate::parse("name == %@", {"none"})), 0u);
    });
}

TEST_F(Helpers, ObjectsForIdsSkipsGoneObjectsAndUrisCheckTheEntity) {
    QList<ObjectId> ids;
    QString uri;
    on(context, [&] {
        const auto all = tvk_findAllInContext("Product", context);
        ASSERT_TRUE(all);
        // The fetch asks for no order, so the checks below compare with positions in ids and not
        // with product names.
        for (const auto& p : *all) ids << p->objectId();
        uri = ids.first().uriRepresentation();
        // The middle object is the one deleted, so the survivors ids[0] and ids[2] also show that
        // the result keeps the order asked for and closes the gap.
        auto gone = tvk_existingObjectWithId(context, ids[1]);
        tvk_delete(gone);
        ASSERT_TRUE(tvk_save(context));
    });
    on(context, [&] {
        LogCapture log;
        const auto objects = tvk_objectsForIds(ids, context);
        EXPECT_EQ(objects.size(), 2);
        EXPECT_EQ(objects[0]->objectId(), ids[0]);
        EXPECT_EQ(objects[1]->objectId(), ids[2]);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith("Error retrieving object for id: " + ids[1].debugString() + " ("));

        EXPECT_EQ(tvk_objectForUri<Product>(uri, context)->objectId(), ids[0]);
        Error error;
        // The URI leads to a Product while a Tag is asked for, so the answer is null even though
        // the object exists.
        EXPECT_EQ(tvk_objectForUri("Tag", uri, context, &error), nullptr);
        // The capture already holds the line about the skipped id, hence last() here.
        EXPECT_EQ(log.lines().last(), "tvk_objectForUri: expected class Tag, got class Product");
        EXPECT_EQ(tvk_managedObjectIDForURIRepresentation(context, uri), ids[0]);
    });
}

TEST_F(Helpers, AggregatesSingleAndGrouped) {
    on(context, [&] {
        EXPECT_EQ(tvk_aggregate("Product", "sum:", context, "units", AttributeType::Integer, Predicate()).value().toLongLong(),
                  60);
        EXPECT_EQ(tvk_aggregate("Product", "max:", context, "units", AttributeType::Integer, *Predicate::parse("active == YES"))
                      .value()
                      .toLongLong(),
                  30);
        // The optional is filled, since value() would throw otherwise, but the QVariant in it is
        // invalid: a sum over no rows is not 0, and it is not a failure either.
        EXPECT_FALSE(tvk_aggregate("Product", "sum:", context, "units", AttributeType::Integer,
                                   *Predicate::parse("units > 100"))
                         .value()
                         .isValid());  // no match: no value
        // Grouping by "active" gives one map per distinct value, holding that value and the sum
        // under the name "total". The loop looks for the active group because the order of the
        // groups is not relied on: P1 and P3 give 10 + 30 = 40, P2 alone makes up the other.
        auto groups =
            tvk_aggregate("Product", "sum:", context, "units", AttributeType::Integer, Predicate(), {"active"}, "total");
        ASSERT_TRUE(groups);
        ASSERT_EQ(groups->size(), 2);
        qint64 activeTotal = 0;
        for (const QVariantMap& g : *groups)
            if (g.value("active").toBool()) activeTotal = g.value("total").toLongLong();
        EXPECT_EQ(activeTotal, 40);
    });
}

TEST_F(Helpers, SavesIdsAndNewObjects) {
    on(context, [&] {
        EXPECT_TRUE(tvk_save(context));  // nothing to save
        auto fetched = tvk_findFirstInContext("Product", context, "name == 'P1'", {});
        EXPECT_FALSE(tvk_isNew(fetched));
        auto fresh = tvk_insertIntoContext<Product>(context);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(tvk_isNew(fresh));
        // A permanent id is enough to end being new; the object has not been saved yet at this
        // point.
        EXPECT_TRUE(tvk_obtainPermanentIdsForObjects(context, {fresh}));
        EXPECT_FALSE(tvk_isNew(fresh));
        EXPECT_FALSE(tvk_isNew(nullptr));

        // The loose object has the entity's attributes, with units reading 0 before it is set, but
        // belongs to no context. Setting its account is refused, and saving the context leaves it
        // out.
        auto loose = tvk_newContextlessEntityFromContext("Product", context);
        EXPECT_EQ(loose->context(), nullptr);
        EXPECT_TRUE(loose->setValueForKey("name", "loose"));
        EXPECT_EQ(loose->valueForKey("units").toLongLong(), 0);
        EXPECT_FALSE(loose->setValueForKey("account", QVariant::fromValue(ObjectId())));
        EXPECT_EQ(std::dynamic_pointer_cast<Product>(loose), nullptr);  // a plain object

        fresh->setValueForKey("name", "P4");
        EXPECT_TRUE(tvk_saveWithParent(context));
    });
    EXPECT_FALSE(on(root, [&] { return root->hasChanges(); }));  // the parent's save ran after ours
    // Counting after a reopen shows what reached the store: the three products of SetUp and P4,
    // without the loose one.
    reopen();
    on(root, [&] { EXPECT_EQ(tvk_countInContext("Product", root), 4u); });
}

TEST_F(Helpers, PerformBlockHoldsTheContextWeakly) {
    // The blocks run on the queues of their contexts, the second one away from the test's thread,
    // so both results are atomic.
    std::atomic<int> calls{0};
    std::atomic<bool> gotNull{false};
    auto ui = tvk_mainThreadChildContext(root);
    EXPECT_EQ(ui->concurrencyType(), ConcurrencyType::MainQueue);
    tvk_performBlock(ui, [&](const ManagedObjectContextPtr& c) {
        gotNull = !c;
        ++calls;
    });
    ui.reset();  // gone before the main queue runs the block
    // The main queue moves only while events are processed. The loop stops at the first call and
    // gives up after 100 rounds, so a block that never runs fails the expectation below and does
    // not hang the test.
    for (int i = 0; i < 100 && calls == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(gotNull);

    tvk_performBlock(context, [&](const ManagedObjectContextPtr& c) {
        gotNull = !c;
        ++calls;
    });
    // An empty block on the same queue waits for the one posted before it. Without it the counts
    // could be read too early, and the posted block could outlive the locals it refers to.
    on(context, [] {});
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(gotNull);
}

}  // namespace
