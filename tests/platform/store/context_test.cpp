// Contexts: the chain of pending changes, saving up to the file, ids, relationships,
// delete rules, memory and queue confinement.
#include "context_test_support.h"

#include "platform/foundation/decimal.h"
#include "platform/store/store_error.h"

#include "support/child_test_process.h"
#include "support/store_file_alone.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <semaphore>

using namespace context_test;
using platform::Date;
using platform::Decimal;

namespace {

class Contexts : public StoreFixture {
protected:
    // Saved: account "Main" with products A (units 10), B (20), C (30); account "Side".
    void seed() {
        on(root, [&] {
            auto main = root->insertNewObject("Account");
            main->setValueForKey("name", "Main");
            auto side = root->insertNewObject("Account");
            side->setValueForKey("name", "Side");
            int units = 10;
            for (const char* name : {"A", "B", "C"}) {
                auto p = root->insertNewObject("Product");
                p->setValueForKey("name", name);
                p->setValueForKey("units", units);
                units += 10;
                ASSERT_TRUE(p->setValueForKey("account", platform::objectVariant(main)));
            }
        });
        ASSERT_TRUE(save(root));
    }
    ManagedObjectPtr product(const std::shared_ptr<ManagedObjectContext>& c, const QString& name) {
        auto found = c->fetchObjects(request("Product", "name == %@", {name}));
        return found && !found->isEmpty() ? found->first() : nullptr;
    }
};

TEST_F(Contexts, ValuesIdsAndUrisSurviveSavingAndReopening) {
    const QString digits38 = "-1234567890123456789012345678.9012345678";
    QString uri;
    auto importer = child(root);
    on(importer, [&] {
        auto p = importer->insertNewObject("Product");
        EXPECT_TRUE(p->objectId().isTemporary());
        EXPECT_EQ(p->valueForKey("units").toLongLong(), 0);  // model default
        EXPECT_TRUE(p->setValueForKey("price", QVariant::fromValue(Decimal::fromString(digits38))));
        EXPECT_TRUE(p->setValueForKey("rating", 4.5));
        EXPECT_TRUE(p->setValueForKey("released", QVariant::fromValue(Date::fromReferenceSeconds(86400))));
        EXPECT_TRUE(p->setValueForKey("icon", QByteArray("\x00\x01", 2)));
        EXPECT_TRUE(p->setValueForKey("name", "Exact"));
        Error error;
        EXPECT_FALSE(p->setValueForKey("units", "many", &error));
        EXPECT_EQ(error.code(), InvalidValue);
        EXPECT_FALSE(p->setValueForKey("nope", 1, &error));
        EXPECT_EQ(error.code(), UnknownKey);
        auto a = importer->insertNewObject("Account");
        a->setValueForKey("name", "Owner");
        p->setValueForKey("account", platform::objectVariant(a));
        EXPECT_TRUE(importer->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(p->objectId().isTemporary());  // permanent before it left the child
        uri = p->objectId().uriRepresentation();
        EXPECT_FALSE(importer->hasChanges());
    });
    EXPECT_TRUE(on(root, [&] { return root->hasChanges(); }));
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        const ObjectId id = root->objectIdForUri(uri);
        ASSERT_FALSE(id.isNull());
        Error error;
        auto p = root->objectForUri(uri, &error);
        ASSERT_TRUE(p) << error.localizedDescription().toStdString();
        EXPECT_EQ(p->valueForKey("price").value<Decimal>().toString(), digits38);
        EXPECT_EQ(p->valueForKey("rating").toDouble(), 4.5);
        EXPECT_EQ(p->valueForKey("released").value<Date>().referenceSeconds(), 86400);
        EXPECT_EQ(p->valueForKey("icon").toByteArray(), QByteArray("\x00\x01", 2));
        EXPECT_EQ(p->valueForKeyPath("account.name").toString(), "Owner");
        EXPECT_TRUE(root->objectIdForUri("x-tarvek://00000000-0000-0000-0000-000000000000/Product/p1").isNull());
        EXPECT_TRUE(root->objectIdForUri("not a uri").isNull());
    });
}

TEST_F(Contexts, ChildFetchSeesEveryAncestorsPendingChangesAndCounts) {
    seed();
    auto middle = child(root);
    auto leaf = child(middle);
    on(root, [&] { product(root, "A")->setValueForKey("units", 100); });  // root: A now 100
    on(middle, [&] {
        auto d = middle->insertNewObject("Product");  // middle: new D with 50
        d->setValueForKey("name", "D");
        d->setValueForKey("units", 50);
    });
    on(leaf, [&] {
        leaf->deleteObject(product(leaf, "B"));  // leaf: B gone
        product(leaf, "C")->setValueForKey("units", 1);  // leaf: C no longer matches
    });

    auto big = request("Product", "units > %@", {15});
    big.sortDescriptors = {SortDescriptor{"units", false, false}};
    on(leaf, [&] {
        auto found = leaf->fetchObjects(big);
        ASSERT_TRUE(found);
        QStringList names;
        for (const auto& o : *found) names << o->valueForKey("name").toString();
        EXPECT_EQ(names, QStringList({"A", "D"}));  // ordered by pending values
        EXPECT_EQ(leaf->count(big).value(), 2);
        EXPECT_EQ(leaf->count(request("Product")).value(), 3);  // A, C, D
        auto limited = big;
        limited.fetchLimit = 1;
        limited.fetchOffset = 1;
        EXPECT_EQ(namesOf(leaf->fetchObjects(limited).value()), QStringList({"D"}));
        EXPECT_EQ(leaf->fetchObjectIds(big)->size(), 2);
    });
    on(middle, [&] { EXPECT_EQ(namesOf(middle->fetchObjects(big).value()), QStringList({"A", "B", "C", "D"})); });
    on(root, [&] {
        EXPECT_EQ(namesOf(root->fetchObjects(big).value()), QStringList({"A", "B", "C"}));
        // Without pending changes of the entity the store answers alone, limits included.
        auto accounts = request("Account");
        accounts.fetchLimit = 1;
        EXPECT_EQ(root->count(accounts).value(), 1);
    });
    // The to-many read in the leaf follows the same overlay.
    on(leaf, [&] {
        auto main = leaf->fetchObjects(request("Account", "name == 'Main'"))->first();
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"A", "C"}));
    });
}

TEST_F(Contexts, ThreeDeepChainSavedWithParentsReachesTheFile) {
    seed();
    auto middle = ManagedObjectContext::makeChild(root, ConcurrencyType::PrivateQueue);
    auto leaf = child(middle);
    on(leaf, [&] {
        auto p = leaf->insertNewObject("Product");
        p->setValueForKey("name", "Deep");
        p->setValueForKey("account", platform::objectVariant(leaf->fetchObjects(request("Account", "name == 'Side'"))->first()));
        product(leaf, "A")->setValueForKey("name", "A2");
        leaf->deleteObject(product(leaf, "C"));
    });
    ASSERT_TRUE(save(leaf));
    EXPECT_FALSE(on(leaf, [&] { return leaf->hasChanges(); }));
    EXPECT_TRUE(on(middle, [&] { return middle->hasChanges(); }));
    ASSERT_TRUE(save(middle));
    ASSERT_TRUE(save(root));
    leaf.reset();
    middle.reset();
    reopen();
    on(root, [&] {
        EXPECT_EQ(namesOf(root->fetchObjects(request("Product")).value()), QStringList({"A2", "B", "Deep"}));
        auto deep = product(root, "Deep");
        EXPECT_EQ(deep->valueForKeyPath("account.name").toString(), "Side");
        auto side = deep->objectForKey("account");
        EXPECT_EQ(namesOf(side->objectsForKey("products")), QStringList({"Deep"}));
    });
}

TEST_F(Contexts, RollbackRestoresAndResetForgets) {
    seed();
    auto c = child(root);
    on(c, [&] {
        auto a = product(c, "A");
        auto b = product(c, "B");
        a->setValueForKey("units", 99);
        c->deleteObject(b);
        auto fresh = c->insertNewObject("Product");
        EXPECT_TRUE(c->hasChanges());
        c->rollback();
        EXPECT_FALSE(c->hasChanges());
        EXPECT_EQ(a->valueForKey("units").toLongLong(), 10);
        EXPECT_FALSE(b->isDeleted());
        EXPECT_EQ(fresh->context(), nullptr);
        EXPECT_EQ(c->count(request("Product")).value(), 3);

        a->setValueForKey("units", 98);
        c->reset();
        EXPECT_FALSE(c->hasChanges());
        EXPECT_EQ(a->context(), nullptr);
        EXPECT_EQ(product(c, "A")->valueForKey("units").toLongLong(), 10);
    });
}

TEST_F(Contexts, RollbackRestoresEverySlotHoweverItWasWritten) {
    seed();
    on(root, [&] {
        auto detail = root->insertNewObject("Detail");
        detail->setValueForKey("text", "d");
        product(root, "C")->setValueForKey("detail", platform::objectVariant(detail));
    });
    ASSERT_TRUE(save(root));
    auto c = child(root);
    // What each product's account, units and detail read as saved.
    auto expectSaved = [&](const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(c->hasChanges());
        for (const char* name : {"A", "B", "C"}) {
            auto p = product(c, QString::fromLatin1(name));
            EXPECT_EQ(p->valueForKeyPath("account.name").toString(), "Main") << name;
            EXPECT_EQ(p->valueForKey("units").toLongLong(), 10 * (name[0] - 'A' + 1)) << name;
        }
        EXPECT_EQ(product(c, "C")->valueForKeyPath("detail.text").toString(), "d");
        EXPECT_EQ(product(c, "C")->valueForKeyPath("detail.product.name").toString(), "C");
        EXPECT_EQ(product(c, "A")->objectForKey("detail"), nullptr);
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"an attribute written twice",
         [&] {
             product(c, "A")->setValueForKey("units", 1);
             product(c, "A")->setValueForKey("units", 2);
         }},
        {"a to-one",
         [&] {
             auto side = c->fetchObjects(request("Account", "name == 'Side'"))->first();
             product(c, "A")->setValueForKey("account", platform::objectVariant(side));
         }},
        {"a one-to-one moving its partner",
         [&] { product(c, "A")->setValueForKey("detail", product(c, "C")->valueForKey("detail")); }},
        {"a to-many setting and clearing its members' to-ones",
         [&] {
             auto side = c->fetchObjects(request("Account", "name == 'Side'"))->first();
             side->setValueForKey("products", QVariantList{platform::objectVariant(product(c, "B"))});
             auto main = c->fetchObjects(request("Account", "name == 'Main'"))->first();
             main->setValueForKey("products", QVariantList{platform::objectVariant(product(c, "C"))});
         }},
        {"a deletion nullifying the inverse", [&] { c->deleteObject(product(c, "C")->objectForKey("detail")); }},
    };
    for (const auto& [what, change] : changes) {
        on(c, [&] {
            change();
            EXPECT_TRUE(c->hasChanges()) << what;
            c->rollback();
            expectSaved(what);
        });
    }
    // A merged save moves the saved value under an unsaved change; rolling back
    // reaches the merged value.
    auto other = child(root);
    on(c, [&] { product(c, "A")->setValueForKey("units", 50); });
    on(other, [&] { product(other, "A")->setValueForKey("units", 70); });
    std::optional<platform::Notification> saved;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(DidSaveNotification, other.get(),
                                                                           [&](const platform::Notification& n) { saved = n; });
    ASSERT_TRUE(save(other));
    ASSERT_TRUE(saved);
    on(c, [&] {
        c->mergeChangesFromContextDidSaveNotification(*saved);
        EXPECT_EQ(product(c, "A")->valueForKey("units").toLongLong(), 50);
        c->rollback();
        EXPECT_EQ(product(c, "A")->valueForKey("units").toLongLong(), 70);
    });
    // A parent takes a child's update as its own change and rolls it back.
    on(c, [&] { product(c, "B")->setValueForKey("units", 5); });
    ASSERT_TRUE(save(c));
    on(root, [&] {
        EXPECT_EQ(product(root, "B")->valueForKey("units").toLongLong(), 5);
        root->rollback();
        EXPECT_EQ(product(root, "B")->valueForKey("units").toLongLong(), 20);
    });
}

TEST_F(Contexts, InversesFollowEveryKindOfRelationship) {
    seed();
    auto c = child(root);
    on(c, [&] {
        auto main = c->fetchObjects(request("Account", "name == 'Main'"))->first();
        auto side = c->fetchObjects(request("Account", "name == 'Side'"))->first();
        auto a = product(c, "A"), b = product(c, "B"), cc = product(c, "C");
        // To-one sets the inverse to-many.
        EXPECT_EQ(main->objectsForKey("products").size(), 3);
        a->setValueForKey("account", platform::objectVariant(side));
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"B", "C"}));
        EXPECT_EQ(namesOf(side->objectsForKey("products")), QStringList({"A"}));
        // To-many sets the inverse to-ones.
        side->setValueForKey("products", QVariantList{platform::objectVariant(b)});
        EXPECT_EQ(a->objectForKey("account"), nullptr);
        EXPECT_EQ(b->objectForKey("account"), side);
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"C"}));
        // Many-to-many keeps both lists.
        auto tag = c->insertNewObject("Tag");
        tag->setValueForKey("name", "t");
        tag->addObject("accounts", main);
        tag->addObject("accounts", side);
        EXPECT_EQ(main->objectsForKey("tags"), QList<ManagedObjectPtr>({tag}));
        side->removeObject("tags", tag);
        EXPECT_EQ(tag->objectsForKey("accounts"), QList<ManagedObjectPtr>({main}));
        // One-to-one: the detail moves and its first product lets go.
        auto detail = c->insertNewObject("Detail");
        a->setValueForKey("detail", platform::objectVariant(detail));
        EXPECT_EQ(detail->objectForKey("product"), a);
        cc->setValueForKey("detail", platform::objectVariant(detail));
        EXPECT_EQ(a->objectForKey("detail"), nullptr);
        EXPECT_EQ(detail->objectForKey("product"), cc);
        // A to-one without declared inverse still fills the sub-entity's to-many.
        auto day = c->insertNewObject("DailySummary");
        day->setValueForKey("product", platform::objectVariant(cc));
        EXPECT_EQ(cc->objectsForKey("dailySummaries"), QList<ManagedObjectPtr>({day}));
        EXPECT_EQ(cc->valueForKeyPath("detail.product.name").toString(), "C");
    });
    ASSERT_TRUE(save(c));
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        auto main = root->fetchObjects(request("Account", "name == 'Main'"))->first();
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"C"}));
        EXPECT_EQ(namesOf(main->objectsForKey("tags")), QStringList({"t"}));
        EXPECT_EQ(product(root, "C")->valueForKeyPath("detail.product.name").toString(), "C");
        EXPECT_EQ(product(root, "A")->objectForKey("detail"), nullptr);
        EXPECT_EQ(product(root, "C")->objectsForKey("dailySummaries").size(), 1);
        EXPECT_EQ(root->count(request("Product", "account == nil")).value(), 1);
    });
}

TEST_F(Contexts, DeleteRulesCascadeNullifyDenyAndNoAction) {
    seed();
    auto c = child(root);
    on(c, [&] {
        auto a = product(c, "A"), b = product(c, "B");
        auto detail = c->insertNewObject("Detail");
        a->setValueForKey("detail", platform::objectVariant(detail));
        auto review = c->insertNewObject("Review");
        review->setValueForKey("product", platform::objectVariant(b));
        auto note = c->insertNewObject("Note");
        note->setValueForKey("product", platform::objectVariant(a));
        auto tag = c->insertNewObject("Tag");
        auto main = a->objectForKey("account");
        tag->addObject("accounts", main);
        Error error;
        ASSERT_TRUE(c->save(&error));

        // Deny: B has a review, so the account (cascading to B) stays whole.
        EXPECT_FALSE(c->deleteObject(main, &error));
        EXPECT_FALSE(c->hasChanges());
        EXPECT_FALSE(a->isDeleted());
        // Nullify: the review lets go of its product once the review goes.
        EXPECT_TRUE(c->deleteObject(review));
        EXPECT_TRUE(b->objectsForKey("reviews").isEmpty());
        // Cascade: account -> products -> detail; the tag's list drops the account;
        // noAction leaves the note pointing at its deleted product.
        EXPECT_TRUE(c->deleteObject(main, &error)) << error.localizedDescription().toStdString();
        EXPECT_TRUE(a->isDeleted() && b->isDeleted() && detail->isDeleted());
        EXPECT_TRUE(tag->objectsForKey("accounts").isEmpty());
        EXPECT_EQ(note->valueForKey("product").isValid(), true);
        EXPECT_EQ(c->count(request("Product")).value(), 0);
        EXPECT_EQ(c->count(request("Detail")).value(), 0);
        note->setValueForKey("product", QVariant());
    });
    ASSERT_TRUE(save(c));
    ASSERT_TRUE(save(root));
    on(root, [&] {
        EXPECT_EQ(root->count(request("Product")).value(), 0);
        EXPECT_EQ(root->count(request("Account")).value(), 1);
        EXPECT_EQ(root->count(request("Review")).value(), 0);
        EXPECT_EQ(root->fetchObjects(request("Tag"))->first()->objectsForKey("accounts").size(), 0);
    });
}

TEST_F(Contexts, UnchangedObjectsAreHeldWeaklyChangedOnesStrongly) {
    auto c = child(root);
    on(c, [&] {
        for (int i = 0; i < 50; ++i) c->insertNewObject("Product")->setValueForKey("units", i);
        EXPECT_EQ(c->registeredObjectCount(), 50);  // nobody holds them, yet they wait for the save
        ASSERT_TRUE(c->save());
        EXPECT_EQ(c->registeredObjectCount(), 0);
        auto all = c->fetchObjects(request("Product"));
        EXPECT_EQ(c->registeredObjectCount(), 50);
        all.reset();
        EXPECT_EQ(c->registeredObjectCount(), 0);
    });
    on(root, [&] { EXPECT_EQ(root->registeredObjectCount(), 50); });  // inserted, not yet written
    ASSERT_TRUE(save(root));
    on(root, [&] { EXPECT_EQ(root->registeredObjectCount(), 0); });
}

TEST_F(Contexts, ObjectsTheRootKeepsAfterASaveNeverShowOldValues) {
    seed();
    auto units = [&](const std::shared_ptr<ManagedObjectContext>& c, const QString& name) {
        return on(c, [&] {
            auto p = product(c, name);
            return p ? p->valueForKey("units").toLongLong() : qint64(-1);
        });
    };
    // Child A changes X (product "A") and the account, pushes, and the root writes them.
    auto first = child(root);
    on(first, [&] {
        product(first, "A")->setValueForKey("units", 11);
        first->fetchObjects(request("Account", "name == 'Main'"))->first()->setValueForKey("name", "Main2");
    });
    ASSERT_TRUE(save(first));
    ASSERT_TRUE(save(root));
    // Nobody else holds them: the root keeps what its save updated.
    EXPECT_EQ(on(root, [&] { return root->registeredObjectCount(); }), 2);
    // The kept account's product list is read in the root.
    on(root, [&] {
        auto main = root->fetchObjects(request("Account", "name == 'Main2'"))->first();
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"A", "B", "C"}));
    });

    // Child B, fetching after that save, changes X again and moves it to the other account.
    auto second = child(root);
    on(second, [&] {
        auto a = product(second, "A");
        EXPECT_EQ(a->valueForKey("units").toLongLong(), 11);
        a->setValueForKey("units", 12);
        a->setValueForKey("account",
                          platform::objectVariant(second->fetchObjects(request("Account", "name == 'Side'"))->first()));
    });
    ASSERT_TRUE(save(second));
    EXPECT_EQ(units(root, "A"), 12);
    on(root, [&] {
        auto main = root->fetchObjects(request("Account", "name == 'Main2'"))->first();
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"B", "C"}));
        EXPECT_EQ(product(root, "A")->valueForKeyPath("account.name").toString(), "Side");
    });
    ASSERT_TRUE(save(root));
    EXPECT_EQ(units(child(root), "A"), 12);

    // An unsaved change in the root rolls back to the last saved value.
    on(root, [&] {
        auto a = product(root, "A");
        a->setValueForKey("units", 99);
        a->setValueForKey("name", "Z");
        root->rollback();
        EXPECT_EQ(a->valueForKey("units").toLongLong(), 12);
        EXPECT_EQ(a->valueForKey("name").toString(), "A");
        EXPECT_FALSE(root->hasChanges());
    });

    // Reset lets go of the kept objects; a fresh fetch reads the file.
    ManagedObjectPtr before = on(root, [&] { return product(root, "A"); });
    on(root, [&] {
        root->reset();
        EXPECT_EQ(before->context(), nullptr);
        before.reset();
        EXPECT_EQ(root->registeredObjectCount(), 0);
        auto a = product(root, "A");
        EXPECT_EQ(a->valueForKey("units").toLongLong(), 12);
        EXPECT_EQ(a->valueForKeyPath("account.name").toString(), "Side");
    });

    // A kept object deleted in a child is gone once the root writes.
    on(first, [&] { product(first, "B")->setValueForKey("units", 21); });
    ASSERT_TRUE(save(first));
    ASSERT_TRUE(save(root));
    on(second, [&] { EXPECT_TRUE(second->deleteObject(product(second, "B"))); });
    ASSERT_TRUE(save(second));
    EXPECT_EQ(units(root, "B"), -1);
    ASSERT_TRUE(save(root));
    on(root, [&] { EXPECT_EQ(root->count(request("Product")).value(), 2); });
    first.reset();
    second.reset();
    reopen();
    on(root, [&] {
        EXPECT_EQ(namesOf(root->fetchObjects(request("Product")).value()), QStringList({"A", "C"}));
        EXPECT_EQ(product(root, "A")->valueForKey("units").toLongLong(), 12);
        EXPECT_EQ(namesOf(root->fetchObjects(request("Account")).value()), QStringList({"Main2", "Side"}));
    });
}

// A child that pushes without waiting: the root is busy when it saves, yet
// everything that reaches the root afterwards finds the changes applied.
TEST_F(Contexts, PushesWithoutWaitingAreAppliedBeforeAnythingQueuedLater) {
    seed();
    auto importer = child(root);
    importer->setPushesWithoutWaiting(true);
    on(importer, [&] {
        auto p = importer->insertNewObject("Product");
        p->setValueForKey("name", "D");
        p->setValueForKey("units", 40);
        product(importer, "A")->setValueForKey("units", 11);
        EXPECT_TRUE(importer->deleteObject(product(importer, "C")));
        // Permanent ids now, so the save itself needs nothing from the root.
        EXPECT_TRUE(importer->obtainPermanentIds({p}));
    });
    std::mutex gate;
    gate.lock();
    root->perform([&] { std::lock_guard<std::mutex> held(gate); });  // the root is busy
    on(importer, [&] {
        platform::Error error;
        EXPECT_TRUE(importer->save(&error));  // returns while the root is still busy
        EXPECT_FALSE(importer->hasChanges());
    });
    gate.unlock();
    // A fetch from another child, the importer's own next fetch and the root itself.
    auto other = child(root);
    on(other, [&] {
        EXPECT_EQ(namesOf(other->fetchObjects(request("Product")).value()), QStringList({"A", "B", "D"}));
        EXPECT_EQ(product(other, "A")->valueForKey("units").toLongLong(), 11);
    });
    on(importer, [&] { EXPECT_EQ(product(importer, "D")->valueForKey("units").toLongLong(), 40); });
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        EXPECT_EQ(namesOf(root->fetchObjects(request("Product")).value()), QStringList({"A", "B", "D"}));
        EXPECT_EQ(product(root, "A")->valueForKey("units").toLongLong(), 11);
    });
}

// Rows a child pushes into a root that nobody asks about stay snapshots until the
// root's save writes them; whatever asks for them finds them as pending objects.
TEST_F(Contexts, RowsPushedIntoTheRootAnswerAsObjectsWhenAskedAndAreWrittenOnce) {
    seed();
    auto importer = child(root);
    QList<ObjectId> ids;
    QList<ManagedObjectPtr> held;  // the importer's objects, so it never asks the root
    auto push = [&](int first, int count) {
        on(importer, [&] {
            for (int i = first; i < first + count; ++i) {
                auto p = importer->insertNewObject("Product");
                p->setValueForKey("name", QStringLiteral("P%1").arg(i));
                p->setValueForKey("units", i);
                p->setValueForKey("account",
                                  platform::objectVariant(importer->fetchObjects(request("Account", "name == 'Side'"))->first()));
                held << p;
            }
        });
        ASSERT_TRUE(save(importer));
        for (int i = first; i < first + count; ++i) ids << held[i]->objectId();
    };
    push(0, 4);
    on(root, [&] {
        EXPECT_TRUE(root->hasChanges());
        EXPECT_EQ(root->registeredObjectCount(), 0);  // no object made for them yet
        // Asked by id: an inserted object with the pushed values.
        auto p1 = root->existingObjectWithId(ids[1]);
        ASSERT_TRUE(p1);
        EXPECT_EQ(p1->valueForKey("name").toString(), "P1");
        EXPECT_EQ(root->insertedObjects().size(), 4);
        EXPECT_EQ(p1->valueForKeyPath("account.name").toString(), "Side");
    });
    // Another child reads one through the root; a later push changes and deletes others.
    auto reader = child(root);
    on(reader, [&] { EXPECT_EQ(reader->existingObjectWithId(ids[2])->valueForKey("units").toLongLong(), 2); });
    push(4, 2);
    on(importer, [&] {
        held[4]->setValueForKey("units", 40);
        EXPECT_TRUE(importer->deleteObject(held[5]));
    });
    ASSERT_TRUE(save(importer));
    on(root, [&] {
        auto side = root->fetchObjects(request("Account", "name == 'Side'"))->first();
        EXPECT_EQ(namesOf(side->objectsForKey("products")), QStringList({"P0", "P1", "P2", "P3", "P4"}));
    });
    // The root's didSave names every row it wrote.
    std::shared_ptr<const ContextDidSave> saved;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        DidSaveNotification, root.get(), [&](const platform::Notification& n) { saved = didSaveOf(n); });
    ASSERT_TRUE(save(root));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->inserted.size(), 5u);
    // Pushed and rolled back in the root: never written.
    push(6, 3);
    on(root, [&] {
        root->rollback();
        EXPECT_FALSE(root->hasChanges());
    });
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        EXPECT_EQ(root->count(request("Product")).value(), 8);
        EXPECT_EQ(namesOf(root->fetchObjects(request("Product", "account.name == 'Side'")).value()),
                  QStringList({"P0", "P1", "P2", "P3", "P4"}));
        EXPECT_EQ(root->fetchObjects(request("Product", "name == 'P4'"))->first()->valueForKey("units").toLongLong(), 40);
    });
}

TEST_F(Contexts, RowsInsertedWithoutObjectsTravelAsObjectsWouldAndAreMadeOnlyWhenAsked) {
    seed();
    auto c = child(root);
    const EntityDescription* productEntity = contextsModel()->entity("Product");
    const EntityDescription* dailyEntity = contextsModel()->entity("DailySummary");
    auto rowOf = [&](const EntityDescription* entity, const QVariantMap& values) {
        RowValues row = ManagedObjectContext::defaultRowValues(entity);
        for (auto it = values.cbegin(); it != values.cend(); ++it) row[size_t(entity->propertyIndex(it.key()))] = it.value();
        return row;
    };
    std::shared_ptr<const ContextDidSave> childSaved;
    auto heardSave = platform::NotificationCenter::defaultCenter().addObserver(
        DidSaveNotification, c.get(), [&](const platform::Notification& n) { childSaved = didSaveOf(n); });
    ObjectId first, row, last, daily;
    on(c, [&] {
        auto main = c->fetchObjects(request("Account", "name == 'Main'"))->first();
        EXPECT_EQ(main->objectsForKey("products").size(), 3);  // read before: mended by the row
        auto fresh = c->insertNewObject("Account");  // temporary until the save
        fresh->setValueForKey("name", "Fresh");
        first = c->insertNewObject("Product")->objectId();
        const int objects = c->registeredObjectCount();
        Error error;
        row = c->insertRow(
            productEntity,
            rowOf(productEntity, {{"name", "R"}, {"price", "1.50"}, {"account", QVariant::fromValue(main->objectId())}}), &error);
        ASSERT_FALSE(row.isNull()) << error.localizedDescription().toStdString();
        EXPECT_FALSE(row.isTemporary());  // a row's key is taken when it is inserted
        daily = c->insertRow(dailyEntity, rowOf(dailyEntity, {{"units", 7}, {"product", QVariant::fromValue(row)}}));
        const ObjectId second = c->insertRow(
            productEntity, rowOf(productEntity, {{"name", "S"}, {"account", QVariant::fromValue(fresh->objectId())}}));
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(c->registeredObjectCount(), objects);  // no object for the rows
        last = c->insertNewObject("Product")->objectId();
        EXPECT_EQ(namesOf(main->objectsForKey("products")), QStringList({"A", "B", "C", "R"}));
        EXPECT_EQ(c->count(request("Product", "account == %@", {platform::objectVariant(fresh)})).value(), 1);
        // Asked by id, a row becomes an inserted object with its values in their kinds.
        auto made = c->existingObjectWithId(row);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->valueForKey("price").value<Decimal>(), Decimal::fromString(QStringLiteral("1.5")));
        EXPECT_TRUE(made->valueForKey("active").toBool());  // the default
        EXPECT_EQ(c->insertedObjects().size(), 6);
    });
    ASSERT_TRUE(save(c));
    ASSERT_TRUE(childSaved);
    EXPECT_EQ(childSaved->inserted.size(), 6u);
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        // Rows have their keys from the insert, objects from the save (in the order
        // made); references to rows and to objects new in the same save name their
        // permanent ids.
        QList<qint64> keys;
        for (const char* name : {"R", "S"})
            keys << root->fetchObjects(request("Product", "name == %@", {QString::fromLatin1(name)}))
                        ->first()
                        ->objectId()
                        .primaryKey();
        auto products = root->fetchObjects(request("Product", "name == nil")).value();
        ASSERT_EQ(products.size(), 2);
        keys << products[0]->objectId().primaryKey() << products[1]->objectId().primaryKey();
        std::sort(keys.begin() + 2, keys.end());
        EXPECT_LT(keys[0], keys[1]);
        EXPECT_LT(keys[1], keys[2]);
        EXPECT_LT(keys[2], keys[3]);
        EXPECT_EQ(root->fetchObjects(request("Product", "name == 'S'"))->first()->valueForKeyPath("account.name").toString(),
                  "Fresh");
        auto r = root->fetchObjects(request("Product", "name == 'R'"))->first();
        EXPECT_EQ(r->valueForKeyPath("account.name").toString(), "Main");
        EXPECT_EQ(r->valueForKey("price").value<Decimal>(), Decimal::fromString(QStringLiteral("1.50")));
        const auto summaries = r->objectsForKey("dailySummaries");
        ASSERT_EQ(summaries.size(), 1);
        EXPECT_EQ(summaries.first()->valueForKey("units").toLongLong(), 7);
    });

    // Refused rows leave nothing behind.
    auto d = child(root);
    on(d, [&] {
        auto a = product(d, "A");
        const struct {
            const char* what;
            const EntityDescription* entity;
            RowValues values;
        } refused[] = {
            {"abstract entity", contextsModel()->entity("Summary"),
             ManagedObjectContext::defaultRowValues(contextsModel()->entity("Summary"))},
            {"values of another shape", productEntity, RowValues(2)},
            {"attribute of the wrong kind", productEntity, rowOf(productEntity, {{"units", QVariant(QStringList{"x"})}})},
            {"a to-many value", productEntity, rowOf(productEntity, {{"reviews", QVariantList{}}})},
            {"an object instead of an id", productEntity, rowOf(productEntity, {{"account", platform::objectVariant(a)}})},
            {"an id of another entity", dailyEntity, rowOf(dailyEntity, {{"product", QVariant::fromValue(daily)}})},
            {"one half of a one-to-one", productEntity,
             rowOf(productEntity, {{"detail", QVariant::fromValue(d->insertNewObject("Detail")->objectId())}})},
        };
        d->rollback();
        for (const auto& r : refused) {
            Error error;
            EXPECT_TRUE(d->insertRow(r.entity, r.values, &error).isNull()) << r.what;
            EXPECT_EQ(error.code(), InvalidValue) << r.what;
            EXPECT_FALSE(d->hasChanges()) << r.what;
        }
        // A row rolled back is gone, and the lists it joined forget it.
        auto main = d->fetchObjects(request("Account", "name == 'Main'"))->first();
        EXPECT_EQ(main->objectsForKey("products").size(), 4);
        EXPECT_FALSE(
            d->insertRow(productEntity, rowOf(productEntity, {{"account", QVariant::fromValue(main->objectId())}})).isNull());
        EXPECT_EQ(main->objectsForKey("products").size(), 5);
        d->rollback();
        EXPECT_FALSE(d->hasChanges());
        EXPECT_EQ(main->objectsForKey("products").size(), 4);
    });

    // Someone hearing objectsDidChange gets the row as an inserted object.
    std::shared_ptr<const ObjectsDidChange> changed;
    auto heardChange = platform::NotificationCenter::defaultCenter().addObserver(
        ObjectsDidChangeNotification, d.get(), [&](const platform::Notification& n) { changed = objectsDidChangeOf(n); });
    on(d, [&] {
        const ObjectId id = d->insertRow(productEntity, rowOf(productEntity, {{"name", "Heard"}}));
        d->processPendingChanges();
        ASSERT_TRUE(changed);
        ASSERT_EQ(changed->inserted.size(), 1);
        EXPECT_EQ(changed->inserted.first()->objectId(), id);
        EXPECT_EQ(changed->inserted.first()->valueForKey("name").toString(), "Heard");
    });
}

// The vectors of written rows come back to the importing child for new rows: each
// comes empty, whatever entity it held, and what is made from it is written whole.
TEST_F(Contexts, RowVectorsOfWrittenRowsComeBackEmptyForNewRows) {
    seed();
    auto importer = child(root);
    importer->setPushesWithoutWaiting(true);
    const EntityDescription* productEntity = contextsModel()->entity("Product");
    const EntityDescription* dailyEntity = contextsModel()->entity("DailySummary");
    auto fill = [&](const EntityDescription* entity, const QVariantMap& values) {
        RowValues row = importer->rowValuesToFill();
        EXPECT_TRUE(row.empty());
        const RowValues defaults = ManagedObjectContext::defaultRowValues(entity);
        row.assign(defaults.cbegin(), defaults.cend());
        for (auto it = values.cbegin(); it != values.cend(); ++it) row[size_t(entity->propertyIndex(it.key()))] = it.value();
        return row;
    };
    // Products (the wider rows) and an update of A, written by the root.
    on(importer, [&] {
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(
                importer->insertRow(productEntity, fill(productEntity, {{"name", QStringLiteral("P%1").arg(i)}, {"units", i}}))
                    .isNull());
        product(importer, "A")->setValueForKey("units", 12);
    });
    ASSERT_TRUE(save(importer));
    ASSERT_TRUE(save(root));
    // They are emptied on a thread of their own: one comes back with room soon.
    bool recycled = false;
    for (int attempt = 0; attempt < 200 && !recycled; ++attempt) {
        on(importer, [&] { recycled = importer->rowValuesToFill().capacity() > 0; });
        if (!recycled) QThread::msleep(10);
    }
    EXPECT_TRUE(recycled);
    on(importer, [&] {
        auto b = product(importer, "B");
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(
                importer
                    ->insertRow(dailyEntity, fill(dailyEntity, {{"units", i}, {"product", QVariant::fromValue(b->objectId())}}))
                    .isNull());
        product(importer, "C")->setValueForKey("units", 33);  // its snapshot in a vector that held another row
    });
    ASSERT_TRUE(save(importer));
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        EXPECT_EQ(root->count(request("Product")).value(), 53);
        EXPECT_EQ(product(root, "P49")->valueForKey("units").toLongLong(), 49);
        EXPECT_EQ(product(root, "A")->valueForKey("units").toLongLong(), 12);
        auto c = product(root, "C");
        EXPECT_EQ(c->valueForKey("units").toLongLong(), 33);
        EXPECT_EQ(c->valueForKeyPath("account.name").toString(), "Main");
        const auto summaries = product(root, "B")->objectsForKey("dailySummaries");
        ASSERT_EQ(summaries.size(), 50);
        qint64 units = 0;
        for (const ManagedObjectPtr& s : summaries) units += s->valueForKey("units").toLongLong();
        EXPECT_EQ(units, 49 * 50 / 2);
    });
}

TEST_F(Contexts, ObtainedPermanentIdsAndLookupsById) {
    auto c = child(root);
    on(c, [&] {
        auto p = c->insertNewObject("Product");
        const ObjectId temporary = p->objectId();
        ASSERT_TRUE(c->obtainPermanentIds({p}));
        EXPECT_FALSE(p->objectId().isTemporary());
        EXPECT_EQ(c->existingObjectWithId(p->objectId()), p);
        Error error;
        EXPECT_EQ(c->existingObjectWithId(temporary, &error), nullptr);
        EXPECT_EQ(error.code(), RowNotFound);
        auto q = c->insertNewObject("Product");
        ASSERT_TRUE(c->obtainPermanentIds({q}));
        EXPECT_EQ(q->objectId().primaryKey(), p->objectId().primaryKey() + 1);
    });
    ASSERT_TRUE(save(c));
    ASSERT_TRUE(save(root));
    on(root, [&] { EXPECT_EQ(root->count(request("Product")).value(), 2); });
}

TEST_F(Contexts, DictionaryFetchesAggregateSavedData) {
    seed();
    auto c = child(root);
    on(c, [&] {
        FetchRequest r = request("Product");
        r.propertiesToFetch = {FetchProperty::aggregate({"total", "sum:", "units", AttributeType::Integer})};
        auto rows = c->fetchDictionaries(r);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->first().value("total").toLongLong(), 60);

        // Rows handed over on the store's queue, gathered while this one waits.
        FetchRequest each = request("Product");
        each.propertiesToFetch = {FetchProperty::key("units")};
        each.readsTableInOrder = true;
        qint64 total = 0, seen = 0;
        each.rowHandler = [&](const QVariantList& values) {
            total += values.value(0).toLongLong();
            ++seen;
        };
        auto none = c->fetchDictionaries(each);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->isEmpty());
        EXPECT_EQ(seen, 3);
        EXPECT_EQ(total, 60);
    });
}

// The end of the store's life while a query's context still holds the root: the
// file alone holds what was saved, nothing stays beside it, and what reaches the
// store afterwards fails with the reason instead of touching a closed file.
TEST_F(Contexts, AClosedStoreLeavesItsFileWholeAndRefusesWhatComesAfter) {
    seed();
    const auto query = child(root);
    Error error;
    ASSERT_TRUE(root->closeStore(&error)) << error.debugString().toStdString();
    const QString path = dir.filePath(QStringLiteral("Contexts.storedata"));
    expectNothingBesideTheStore(path);
    EXPECT_EQ(numberInStoreFileAlone(path, "SELECT COUNT(*) FROM Product"), 3);

    on(query, [&] {
        Error fetchError;
        EXPECT_FALSE(query->fetchObjects(request("Product"), &fetchError));
        EXPECT_EQ(fetchError.code(), qint64(platform::store::StoreClosed));
        query->insertNewObject("Product")->setValueForKey("name", "D");
        EXPECT_TRUE(query->save());  // into the root, which keeps it unsaved
    });
    on(root, [&] {
        Error saveError;
        EXPECT_FALSE(root->save(&saveError));
        EXPECT_EQ(saveError.code(), qint64(platform::store::StoreClosed));
    });
    EXPECT_TRUE(root->closeStore(&error));  // a second close has nothing to do
    EXPECT_EQ(numberInStoreFileAlone(path, "SELECT COUNT(*) FROM Product"), 3);
}

TEST_F(Contexts, WorkFromTheContextsQueueOnlyAndNoThrowAcrossIt) {
    seed();
    auto c = child(root);
    const qint64 before = ManagedObjectContext::confinementViolations();
    on(c, [&] { EXPECT_EQ(c->count(request("Product")).value(), 3); });
    EXPECT_EQ(ManagedObjectContext::confinementViolations(), before);
    // Tests stop on a stray call; the application counts and logs it.
    EXPECT_TRUE(ManagedObjectContext::confinementViolationsFatal());
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the queues' threads are running
    EXPECT_DEATH(c->hasChanges(), "hasChanges called off the context's queue");
    ManagedObjectContext::setConfinementViolationsFatal(false);
    c->hasChanges();  // the test thread is not the context's queue
    ManagedObjectContext::setConfinementViolationsFatal(true);
    const qint64 stray = 1;
    EXPECT_EQ(ManagedObjectContext::confinementViolations(), before + stray);

    // A main-queue child works from the main thread without hops of its own.
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    EXPECT_TRUE(ui->queue().isCurrent());
    EXPECT_EQ(ui->count(request("Product")).value(), 3);
    EXPECT_EQ(ManagedObjectContext::confinementViolations(), before + stray);

    // Failures come back as errors.
    on(c, [&] {
        Error error;
        EXPECT_FALSE(c->fetchObjects(request("Nope"), &error));
        EXPECT_EQ(error.code(), InvalidFetchRequest);
        EXPECT_FALSE(c->insertNewObject("Summary", &error));  // abstract
    });
    // A context let go inside its own block stops cleanly.
    std::atomic<bool> ran{false};
    auto lone = child(root);
    lone->perform([held = lone, &ran]() mutable {
        held.reset();
        ran = true;
    });
    lone.reset();
    for (int i = 0; i < 200 && !ran; ++i) QThread::msleep(5);
    EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// An entity class with the two lifecycle hooks: a new account gets a name and a
// uuid, a fetched one counts its wake-ups.
class HookedAccount : public ManagedObject {
public:
    static inline std::atomic<int> fetches{0};

protected:
    void awakeFromInsert() override {
        setValueForKey("name", "New Account");
        setValueForKey("uuid", "fixed-uuid");
    }
    void awakeFromFetch() override { ++fetches; }
};

}  // namespace

TEST_F(Contexts, EntityClassHooksRunOnInsertAndOnLoad) {
    registerManagedObjectClass("Account", [] { return new HookedAccount; });
    auto importer = child(root);
    on(importer, [&] {
        auto a = importer->insertNewObject("Account");
        ASSERT_TRUE(dynamic_cast<HookedAccount*>(a.get()));
        EXPECT_EQ(a->valueForKey("name").toString(), "New Account");
        EXPECT_EQ(a->valueForKey("uuid").toString(), "fixed-uuid");
        EXPECT_TRUE(importer->save());
    });
    ASSERT_TRUE(save(root));
    reopen();
    const int before = HookedAccount::fetches.load();
    on(root, [&] {
        auto found = root->fetchObjects(request("Account"));
        ASSERT_TRUE(found && found->size() == 1);
        EXPECT_EQ(found->first()->valueForKey("name").toString(), "New Account");
    });
    EXPECT_GE(HookedAccount::fetches.load(), before + 1);
    registerManagedObjectClass("Account", nullptr);
}

namespace {

// Classes registered for products partway through a test.
class MarkedProduct : public ManagedObject {};
class OtherMarkedProduct : public ManagedObject {};

}  // namespace

// Each thread keeps the factories it looked up: a registration made after that
// thread (or another) made objects of the entity must still reach its next object.
TEST_F(Contexts, AClassRegisteredOrDroppedAfterObjectsWereMadeReachesTheNextObjectOnEveryThread) {
    seed();
    struct Restore {
        ~Restore() { registerManagedObjectClass("Product", nullptr); }
    } restore;
    // Two private queues (a thread each) and one on this thread.
    const std::vector<std::shared_ptr<ManagedObjectContext>> contexts = {
        child(root), child(root), ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue)};
    // The class of the next inserted and the next fetched product of every context.
    const auto classes = [&] {
        QStringList out;
        for (const auto& c : contexts) {
            on(c, [&] {
                c->reset();  // fetched objects are made anew
                const ManagedObjectPtr inserted = c->insertNewObject("Product");
                const ManagedObjectPtr fetched = product(c, "A");
                for (const ManagedObjectPtr& o : {inserted, fetched}) {
                    if (!o) out << "none";
                    else if (dynamic_cast<MarkedProduct*>(o.get())) out << "marked";
                    else if (dynamic_cast<OtherMarkedProduct*>(o.get())) out << "other";
                    else out << "plain";
                }
                c->rollback();
            });
        }
        return out.join(u' ').toStdString();
    };
    const auto all = [](const char* name) { return QStringList(6, QString::fromLatin1(name)).join(u' ').toStdString(); };
    EXPECT_EQ(classes(), all("plain"));
    registerManagedObjectClass("Product", [] { return new MarkedProduct; });
    EXPECT_EQ(classes(), all("marked"));
    // Another entity's registration leaves the product's class as it is.
    registerManagedObjectClass("Account", nullptr);
    EXPECT_EQ(classes(), all("marked"));
    registerManagedObjectClass("Product", [] { return new OtherMarkedProduct; });
    EXPECT_EQ(classes(), all("other"));
    registerManagedObjectClass("Product", nullptr);
    EXPECT_EQ(classes(), all("plain"));
}

namespace {

// A death test's child dies without cleaning up, so whatever it makes must lie
// where its parent removes it.
TEST(DeathTestChild, LeavesNothingInTheTemporaryFolder) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert("TMPDIR", temporary.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Contexts.WorkFromTheContextsQueueOnly*"});
    const bool ended = child.waitForFinished(120000);
    if (!ended) child.kill();
    ASSERT_TRUE(ended);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The child half of the next test: the root's last owner is a block on the root's
// own queue that lets go only once the application object has ended (a save queued
// for the parent as a test ends does that when the machine is busy).
TEST(RootContextAtExit, ChildReleasesTheRootFromItsOwnQueueAfterTheApplicationObject) {
    if (qEnvironmentVariableIsEmpty("TARVEK_ROOT_EXIT_CHILD")) GTEST_SKIP() << "run by the next test";
    // Ends after the application object (a static made after it began).
    static struct Late {
        QTemporaryDir dir;
        std::binary_semaphore started{0}, gate{0};
        std::atomic<bool> released{false};
        ~Late() {
            gate.release();
            const QString log = dir.filePath(QStringLiteral("Contexts.storedata-wal"));
            // The store is closed (which removes its log) once the root has gone.
            bool closed = false;
            for (int i = 0; i < 2000 && !closed; ++i) {
                closed = released && !QFileInfo::exists(log);
                if (!closed) QThread::msleep(10);
            }
            std::printf("root released %d, store closed %d\n", int(released.load()), int(closed));
            std::fflush(stdout);
        }
    } late;
    Error error;
    auto store = SqliteStore::open(late.dir.filePath(QStringLiteral("Contexts.storedata")), contextsModel(), {}, &error);
    ASSERT_TRUE(store) << error.localizedDescription().toStdString();
    auto root = ManagedObjectContext::makeRoot(std::move(store));
    on(root, [&] {
        root->insertNewObject("Account")->setValueForKey("name", "Main");
        EXPECT_TRUE(root->save(&error)) << error.localizedDescription().toStdString();
    });
    ASSERT_TRUE(QFileInfo::exists(late.dir.filePath(QStringLiteral("Contexts.storedata-wal"))));
    root->perform([held = root]() mutable {
        late.started.release();
        late.gate.acquire();
        held.reset();
        late.released = true;
    });
    late.started.acquire();  // a block not yet begun when the application object ends is dropped
}

TEST(RootContextAtExit, ARootReleasedFromItsOwnQueueAfterTheApplicationObjectCloses) {
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert("TARVEK_ROOT_EXIT_CHILD", "1");
    environment.insert("TARVEK_TEST_STATIC_EXIT", "1");  // the static destructors are what is tested
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RootContextAtExit.Child*"});
    const bool ended = child.waitForFinished(60000);
    if (!ended) child.kill();
    ASSERT_TRUE(ended) << "the process hangs at its end";
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.contains("root released 1, store closed 1")) << out.toStdString();
}

}  // namespace
