// Change announcements, saves merged into other contexts, per-key observation, the
// refresh and fault hooks, key access by name, and fetches through changed relations.
#include "context_test_support.h"

#include "platform/store/context_notifications.h"

#include <QMutex>
#include <QSet>
#include <QTest>

using namespace context_test;
using platform::Notification;
using platform::NotificationCenter;

namespace {

// What one context announced, as sorted names (read on the context's queue).
struct ChangeLog {
    struct Entry {
        QStringList inserted, updated, deleted, refreshed;
    };
    void watch(const std::shared_ptr<ManagedObjectContext>& context) {
        token = NotificationCenter::defaultCenter().addObserver(
            ObjectsDidChangeNotification, context.get(), [this](const Notification& n) {
                const auto changes = objectsDidChangeOf(n);
                ASSERT_TRUE(changes);
                Entry e{namesOf(changes->inserted), namesOf(changes->updated), namesOf(changes->deleted),
                        namesOf(changes->refreshed)};
                QMutexLocker locker(&lock);
                entries.push_back(e);
            });
    }
    std::vector<Entry> taken() {
        QMutexLocker locker(&lock);
        return std::exchange(entries, {});
    }
    size_t size() {
        QMutexLocker locker(&lock);
        return entries.size();
    }
    QMutex lock;
    std::vector<Entry> entries;
    NotificationCenter::Token token;
};

class Notifications : public StoreFixture {
protected:
    // Saved: account "Main" with products A (units 10), B (20), C (30).
    void seed() {
        on(root, [&] {
            auto main = root->insertNewObject("Account");
            main->setValueForKey("name", "Main");
            int units = 10;
            for (const char* name : {"A", "B", "C"}) {
                auto p = root->insertNewObject("Product");
                p->setValueForKey("name", name);
                p->setValueForKey("units", units);
                units += 10;
                p->setValueForKey("account", platform::objectVariant(main));
            }
        });
        ASSERT_TRUE(save(root));
    }
    static ManagedObjectPtr product(const std::shared_ptr<ManagedObjectContext>& c, const QString& name) {
        auto found = c->fetchObjects(request("Product", "name == %@", {name}));
        return found && !found->isEmpty() ? found->first() : nullptr;
    }
    // A private child changes A's name to A2, deletes B, inserts D; then it and the
    // root save.
    void changeElsewhere() {
        auto other = child(root);
        on(other, [&] {
            product(other, "A")->setValueForKey("name", "A2");
            other->deleteObject(product(other, "B"));
            other->insertNewObject("Product")->setValueForKey("name", "D");
        });
        ASSERT_TRUE(save(other));
        ASSERT_TRUE(save(root));
    }
};

TEST_F(Notifications, ChangesAreAnnouncedTogetherOnTheContextsQueue) {
    seed();
    auto c = child(root);
    ChangeLog log;
    log.watch(c);
    on(c, [&] {
        c->insertNewObject("Product")->setValueForKey("name", "New");
        auto a = product(c, "A");
        a->setValueForKey("units", 11);
        a->setValueForKey("units", 12);  // the same object once
        c->deleteObject(product(c, "B"));
        auto gone = c->insertNewObject("Product");  // inserted and deleted unheard: nothing
        gone->setValueForKey("name", "Gone");
        c->deleteObject(gone);
        EXPECT_EQ(log.size(), 0u);  // announced after this turn of the queue
    });
    on(c, [] {});
    auto entries = log.taken();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].inserted, QStringList({"New"}));
    EXPECT_EQ(entries[0].updated, QStringList({"A"}));
    EXPECT_EQ(entries[0].deleted, QStringList({"B"}));
    EXPECT_TRUE(entries[0].refreshed.isEmpty());

    // Changes made and saved in one block are announced before the save pushes them.
    on(c, [&] {
        product(c, "C")->setValueForKey("units", 31);
        EXPECT_TRUE(c->save());
        EXPECT_EQ(log.size(), 1u);
    });
    entries = log.taken();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].updated, QStringList({"C"}));
    on(c, [] {});
    EXPECT_EQ(log.size(), 0u);  // nothing twice

    // Rolled-back values come back as refreshed objects.
    on(c, [&] {
        product(c, "A")->setValueForKey("units", 99);
        c->processPendingChanges();
        log.taken();
        c->rollback();
        c->processPendingChanges();
    });
    entries = log.taken();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].refreshed, QStringList({"A"}));
    EXPECT_TRUE(entries[0].updated.isEmpty());
}

TEST_F(Notifications, TheRootAnnouncesAChildsSaveAndEverySaveReportsItsIds) {
    seed();
    ChangeLog rootLog;
    rootLog.watch(root);
    QMutex lock;
    std::vector<std::pair<const void*, std::shared_ptr<const ContextDidSave>>> saves;
    auto saveToken = NotificationCenter::defaultCenter().addObserver(DidSaveNotification, [&](const Notification& n) {
        QMutexLocker locker(&lock);
        saves.emplace_back(n.sender, didSaveOf(n));
    });

    auto c = child(root);
    ObjectId aId, bId, newId;
    on(c, [&] {
        auto fresh = c->insertNewObject("Account");
        fresh->setValueForKey("name", "Fresh");
        auto a = product(c, "A");
        a->setValueForKey("name", "A2");
        aId = a->objectId();
        auto b = product(c, "B");
        bId = b->objectId();
        c->deleteObject(b);
        c->processPendingChanges();
        ASSERT_TRUE(c->save());
        newId = fresh->objectId();
    });
    EXPECT_FALSE(newId.isTemporary());
    // The root heard during the child's save, with the child's sets.
    auto entries = rootLog.taken();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].inserted, QStringList({"Fresh"}));
    EXPECT_EQ(entries[0].updated, QStringList({"A2"}));
    EXPECT_EQ(entries[0].deleted, QStringList({"B"}));

    ASSERT_TRUE(save(root));
    QMutexLocker locker(&lock);
    ASSERT_EQ(saves.size(), 2u);
    for (const auto& [sender, saved] : saves) {
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->insertedIds(), QList<ObjectId>({newId}));
        EXPECT_EQ(saved->updatedIds(), QList<ObjectId>({aId}));
        EXPECT_EQ(saved->deleted, QList<ObjectId>({bId}));
        EXPECT_EQ(saved->storeUuid, root->storeUuid());
    }
    EXPECT_EQ(saves[0].first, c.get());
    EXPECT_EQ(saves[1].first, root.get());
    // The changed values travel with the ids; only the name of A changed.
    const SavedObject& a = saves[1].second->updated.front();
    EXPECT_EQ(a.changed, std::vector<int>({a.entity->propertyIndex("name")}));
    ASSERT_EQ(a.values.size(), 1u);
    EXPECT_EQ(a.values[0].toString(), "A2");
}

TEST_F(Notifications, AMainQueueContextMergesTheRootsSaves) {
    seed();
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    auto a = product(ui, "A"), b = product(ui, "B"), c = product(ui, "C");
    const ObjectId bId = b->objectId();
    c->setValueForKey("units", 33);  // unsaved here; must survive the merge
    ChangeLog log;
    log.watch(ui);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 1; }));  // C's own change
    log.taken();

    auto other = child(root);
    on(other, [&] {
        auto oc = product(other, "C");
        oc->setValueForKey("name", "C2");
        oc->setValueForKey("units", 300);
    });
    ASSERT_TRUE(save(other));
    ASSERT_TRUE(save(root));
    changeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }));
    auto entries = log.taken();
    ASSERT_EQ(entries.size(), 2u);  // one per root save
    EXPECT_EQ(entries[0].refreshed, QStringList({"C2"}));
    EXPECT_EQ(entries[1].refreshed, QStringList({"A2"}));
    EXPECT_EQ(entries[1].deleted, QStringList({"B"}));
    EXPECT_EQ(entries[1].inserted, QStringList({"D"}));

    EXPECT_EQ(a->valueForKey("name").toString(), "A2");
    EXPECT_EQ(c->valueForKey("name").toString(), "C2");
    EXPECT_EQ(c->valueForKey("units").toLongLong(), 33);  // its own change wins
    EXPECT_TRUE(c->isUpdated());
    EXPECT_EQ(b->context(), nullptr);
    Error error;
    EXPECT_EQ(ui->existingObjectWithId(bId, &error), nullptr);
    EXPECT_EQ(namesOf(ui->fetchObjects(request("Product")).value()), QStringList({"A2", "C2", "D"}));
    EXPECT_EQ(namesOf(a->objectForKey("account")->objectsForKey("products")), QStringList({"A2", "C2"}));  // D has no account
    // Rolling back C goes to the merged values, not to those before the merge.
    ui->rollback();
    EXPECT_EQ(c->valueForKey("units").toLongLong(), 300);
    EXPECT_EQ(c->valueForKey("name").toString(), "C2");
}

// Nobody listens to the window's changes: the merge still brings the objects it holds
// up to date, and what the save inserted is found by fetching.
TEST_F(Notifications, AnUnobservedContextMergesTheRootsSavesIntoWhatItHolds) {
    seed();
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    auto a = product(ui, "A"), b = product(ui, "B");
    auto account = a->objectForKey("account");
    EXPECT_EQ(namesOf(account->objectsForKey("products")), QStringList({"A", "B", "C"}));
    changeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->context() == nullptr; }));
    EXPECT_EQ(a->valueForKey("name").toString(), "A2");
    EXPECT_FALSE(a->hasChanges());
    auto d = product(ui, "D");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->valueForKey("name").toString(), "D");
    EXPECT_EQ(namesOf(ui->fetchObjects(request("Product")).value()), QStringList({"A2", "C", "D"}));
    EXPECT_EQ(namesOf(account->objectsForKey("products")), QStringList({"A2", "C"}));
}

// An import's rows (inserted without objects) reach a window that merges the root's
// saves by fetching: the root and the window make no object of them and announce
// only what was inserted as objects, and lists the window holds take them in.
TEST_F(Notifications, AnImportsRowsReachAWatchedWindowByFetchingAndAreNotMadeObjects) {
    seed();
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    auto account = product(ui, "A")->objectForKey("account");
    EXPECT_EQ(namesOf(account->objectsForKey("products")), QStringList({"A", "B", "C"}));
    ChangeLog windowLog, rootLog;
    windowLog.watch(ui);
    rootLog.watch(root);  // as the document watches the root

    const EntityDescription* productEntity = contextsModel()->entity("Product");
    auto importer = child(root);
    int rootObjects = 0;
    on(root, [&] { rootObjects = root->registeredObjectCount(); });
    on(importer, [&] {
        for (const char* name : {"R1", "R2"}) {
            RowValues row = ManagedObjectContext::defaultRowValues(productEntity);
            row[size_t(productEntity->propertyIndex("name"))] = QString::fromLatin1(name);
            row[size_t(productEntity->propertyIndex("account"))] = QVariant::fromValue(account->objectId());
            ASSERT_FALSE(importer->insertRow(productEntity, std::move(row)).isNull());
        }
        importer->insertNewObject("Product")->setValueForKey("name", "O");
    });
    ASSERT_TRUE(save(importer));
    on(root, [&] { EXPECT_EQ(root->registeredObjectCount(), rootObjects + 1); });  // O alone
    ASSERT_TRUE(save(root));
    const int windowObjects = ui->registeredObjectCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowLog.size() >= 1; }));
    const auto entries = windowLog.taken();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].inserted, QStringList({"O"}));
    QStringList heardByRoot;
    for (const auto& entry : rootLog.taken()) heardByRoot << entry.inserted;
    EXPECT_EQ(heardByRoot, QStringList({"O"}));
    EXPECT_LE(ui->registeredObjectCount(), windowObjects + 1);

    EXPECT_EQ(namesOf(ui->fetchObjects(request("Product", "name == 'R1' OR name == 'R2'")).value()), QStringList({"R1", "R2"}));
    EXPECT_EQ(namesOf(account->objectsForKey("products")), QStringList({"A", "B", "C", "R1", "R2"}));
}

// A product class with a dependent key and the refresh and fault hooks.
class WatchedProduct : public ManagedObject {
public:
    static inline std::atomic<int> refreshes{0}, faults{0};

protected:
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override {
        if (key == QLatin1String("displayName")) return {"name", "rating"};
        return {};
    }
    void awakeFromRefresh() override { ++refreshes; }
    void willTurnIntoFault() override { ++faults; }
};

struct WatchedProducts {
    WatchedProducts() {
        registerManagedObjectClass("Product", [] { return new WatchedProduct; });
        WatchedProduct::refreshes = 0;
        WatchedProduct::faults = 0;
    }
    ~WatchedProducts() { registerManagedObjectClass("Product", nullptr); }
};

// A save of thousands of new objects reaches a watched window a part at a time: each
// is announced once with its saved values, and no announcement has them all alive at
// once beside the save's own values.
TEST_F(Notifications, AMergeOfThousandsOfInsertedObjectsAnnouncesThemAPartAtATime) {
    seed();
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    constexpr int kNew = 2500;
    QSet<QString> heard;
    int announcements = 0, mostAlive = 0, wrongValues = 0;
    auto watching =
        NotificationCenter::defaultCenter().addObserver(ObjectsDidChangeNotification, ui.get(), [&](const Notification& n) {
            const auto changes = objectsDidChangeOf(n);
            if (!changes || changes->inserted.isEmpty()) return;
            ++announcements;
            mostAlive = std::max(mostAlive, ui->registeredObjectCount());
            for (const ManagedObjectPtr& o : changes->inserted) {
                const QString name = o->valueForKey("name").toString();
                if (heard.contains(name) || o->valueForKey("units").toInt() != name.mid(1).toInt()) ++wrongValues;
                heard.insert(name);
            }
        });
    auto importer = child(root);
    on(importer, [&] {
        for (int i = 0; i < kNew; ++i) {
            auto p = importer->insertNewObject("Product");
            p->setValueForKey("name", QStringLiteral("N%1").arg(i));
            p->setValueForKey("units", i);
        }
    });
    ASSERT_TRUE(save(importer));
    ASSERT_TRUE(save(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= kNew; }, 60000));
    EXPECT_EQ(heard.size(), kNew);
    EXPECT_EQ(wrongValues, 0);
    EXPECT_GE(announcements, 3);
    // A part and the few objects the window held before (all 2,500 at once before).
    EXPECT_LE(mostAlive, 1100);
}

TEST_F(Notifications, KeysAndDependentKeysAreObservedThroughSettersAndMerges) {
    WatchedProducts classes;
    seed();
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    auto a = product(ui, "A");
    QStringList heard;
    auto icon = a->observeKey(
        "icon", [&](const QString& key) { heard << key + "=" + QString::fromLatin1(a->valueForKey(key).toByteArray()); });
    auto display = a->observeKey("displayName", [&](const QString& key) { heard << key; });
    EXPECT_TRUE(icon.isActive());

    a->setValueForKey("icon", QByteArray("x"));
    a->setValueForKey("icon", QByteArray("x"));  // no change, no call
    a->setValueForKey("rating", 2.5);
    a->setValueForKey("units", 1);  // nobody watches units
    EXPECT_EQ(heard, QStringList({"icon=x", "displayName"}));
    heard.clear();
    ASSERT_TRUE(ui->save());
    ASSERT_TRUE(save(root));
    QTest::qWait(20);  // the root's save merges back: nothing differs
    EXPECT_TRUE(heard.isEmpty());

    // A merge bringing a new name reports the dependent key, after the value is in.
    changeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList({"displayName"}));
    EXPECT_EQ(a->valueForKey("name").toString(), "A2");
    EXPECT_GE(WatchedProduct::refreshes.load(), 1);

    heard.clear();
    icon.reset();
    display = KeyObservation();
    a->setValueForKey("icon", QByteArray("y"));
    a->setValueForKey("name", "A3");
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(Notifications, RefreshingAndResettingRunTheHooks) {
    WatchedProducts classes;
    seed();
    auto c = child(root);
    ManagedObjectPtr a, b;
    on(c, [&] {
        a = product(c, "A");
        b = product(c, "B");
        // Without merging: the change goes and the object is a fault again.
        a->setValueForKey("units", 99);
        c->refreshObject(a, false);
        EXPECT_FALSE(c->hasChanges());
        EXPECT_EQ(WatchedProduct::faults.load(), 1);
        EXPECT_TRUE(a->isFault());
        EXPECT_EQ(a->valueForKey("units").toLongLong(), 10);
        b->setValueForKey("name", "B-here");
    });
    // The parent changes A's name and B's units after the child read them.
    on(root, [&] {
        product(root, "A")->setValueForKey("name", "A-root");
        product(root, "B")->setValueForKey("units", 200);
    });
    on(c, [&] {
        EXPECT_EQ(a->valueForKey("name").toString(), "A");
        EXPECT_EQ(b->valueForKey("units").toLongLong(), 20);
        QStringList heard;
        auto token = b->observeKey("units", [&](const QString& key) { heard << key; });
        c->refreshObject(b, true);  // its own change stays over the parent's values
        EXPECT_EQ(heard, QStringList({"units"}));
        EXPECT_EQ(b->valueForKey("units").toLongLong(), 200);
        EXPECT_EQ(b->valueForKey("name").toString(), "B-here");
        EXPECT_TRUE(b->isUpdated());
        EXPECT_EQ(WatchedProduct::refreshes.load(), 1);

        const int faultsBefore = WatchedProduct::faults.load();
        c->refreshAllObjects();  // A, unobserved and unchanged, turns into a fault
        EXPECT_TRUE(a->isFault());
        EXPECT_FALSE(b->isFault());
        EXPECT_EQ(WatchedProduct::faults.load(), faultsBefore + 1);
        EXPECT_EQ(a->valueForKey("name").toString(), "A-root");

        const int beforeReset = WatchedProduct::faults.load();
        c->reset();
        EXPECT_EQ(WatchedProduct::faults.load(), beforeReset + 2);  // every live object
        EXPECT_EQ(a->context(), nullptr);
    });
    a.reset();
    b.reset();
    on(root, [&] { root->rollback(); });
    // A deletion merged in lets the object go with the hook.
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    auto merging = ui->mergeSavesOf(root);
    auto gone = product(ui, "B");
    const int before = WatchedProduct::faults.load();
    on(root, [&] { root->deleteObject(product(root, "B")); });
    ASSERT_TRUE(save(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone->context() == nullptr; }));
    EXPECT_GE(WatchedProduct::faults.load(), before + 1);
}

TEST_F(Notifications, KeysByNameIncludingObjectIdAcrossToOnes) {
    seed();
    on(root, [&] {
        auto a = product(root, "A");
        auto account = a->objectForKey("account");
        EXPECT_EQ(a->valueForKey("objectID").value<ObjectId>(), a->objectId());
        EXPECT_EQ(a->valueForKeyPath("account.objectID").value<ObjectId>(), account->objectId());
        EXPECT_EQ(a->valueForKeyPath("account.name").toString(), "Main");
        EXPECT_FALSE(a->valueForKeyPath("detail.objectID").isValid());  // no detail
        const EntityDescription* entity = a->entity();
        EXPECT_EQ(entity->attributeType("price"), AttributeType::Decimal);
        EXPECT_EQ(entity->attributeType("released"), AttributeType::Date);
        EXPECT_EQ(entity->attributeType("account"), AttributeType::Undefined);  // a relationship
        EXPECT_EQ(entity->attributeType("nope"), AttributeType::Undefined);
    });
}

// Unchanged products are found through their account's pending new name, in the
// context that renamed it and below it; the old name no longer finds them.
TEST_F(Notifications, FetchesRetestObjectsWhoseRelatedObjectsChanged) {
    seed();
    auto middle = child(root);
    auto leaf = child(middle);
    on(middle, [&] { middle->fetchObjects(request("Account"))->first()->setValueForKey("name", "Renamed"); });
    for (const auto& c : {middle, leaf}) {
        on(c, [&] {
            auto renamed = request("Product", "account.name == %@", {"Renamed"});
            EXPECT_EQ(namesOf(c->fetchObjects(renamed).value()), QStringList({"A", "B", "C"}));
            EXPECT_EQ(c->count(renamed).value(), 3);
            EXPECT_EQ(c->fetchObjectIds(renamed)->size(), 3);
            auto old = request("Product", "account.name == %@ AND units > %@", {"Main", 0});
            EXPECT_EQ(c->count(old).value(), 0);
            auto sorted = request("Product", "account.name == 'Renamed' OR units > 25");
            sorted.sortDescriptors = {SortDescriptor{"units", false, false}};
            sorted.fetchLimit = 2;
            QStringList names;
            const auto found = c->fetchObjects(sorted);
            ASSERT_TRUE(found);
            for (const auto& o : *found) names << o->valueForKey("name").toString();
            EXPECT_EQ(names, QStringList({"C", "B"}));
        });
    }
    on(root, [&] { EXPECT_EQ(root->count(request("Product", "account.name == 'Renamed'")).value(), 0); });
}

}  // namespace
