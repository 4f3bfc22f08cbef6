// What a save holds while it writes: a root's save that someone listens to hands the
// written values on instead of copying them, so an import's thousands of new rows are
// not held twice. Counted by the value vectors made on the saving thread.
#include "context_test_support.h"

#include "platform/store/managed_object_context.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace context_test;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEK_SAVE_COUNTS_ALLOCATIONS 0
#else
#define TARVEK_SAVE_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Allocations of exactly `saveCountedSize` bytes on a thread that counts them.
thread_local bool saveCountingHere = false;
std::atomic<size_t> saveCountedSize{0};
std::atomic<int> saveCountedAllocations{0};
}  // namespace

#if TARVEK_SAVE_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
    if (saveCountingHere && size == saveCountedSize.load()) ++saveCountedAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

class SaveMemory : public StoreFixture {
protected:
    // Saves the context; the vectors of a product row's size made on its queue meanwhile.
    int rowVectorsMadeBySaving(const std::shared_ptr<ManagedObjectContext>& context) {
        saveCountedSize = contextsModel()->entity("Product")->properties().size() * sizeof(QVariant);
        saveCountedAllocations = 0;
        const bool written = on(context, [&] {
            saveCountingHere = true;
            Error error;
            const bool ok = context->save(&error);
            saveCountingHere = false;
            return ok;
        });
        EXPECT_TRUE(written);
        return saveCountedAllocations.load();
    }
    int rowVectorsMadeBySavingRoot() { return rowVectorsMadeBySaving(root); }
    // Saved in the root: products named prefix + i with units i.
    void saveProducts(const QString& prefix, int count) {
        on(root, [&] {
            for (int i = 0; i < count; ++i) {
                auto p = root->insertNewObject("Product");
                p->setValueForKey("name", prefix + QString::number(i));
                p->setValueForKey("units", i);
            }
        });
        ASSERT_TRUE(save(root));
    }
};

TEST_F(SaveMemory, AHeardRootSaveHandsOnTheWrittenValuesWithoutCopyingThem) {
#if !TARVEK_SAVE_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    const EntityDescription* productEntity = contextsModel()->entity("Product");
    constexpr int kProducts = 1100;
    // Whether the root makes objects of what children push (someone hears its
    // objectsDidChange) or keeps them as rows.
    for (const bool rootWatched : {false, true}) {
        SCOPED_TRACE(rootWatched ? "root watched" : "root not watched");
        auto& center = platform::NotificationCenter::defaultCenter();
        std::optional<platform::NotificationCenter::Token> watching;
        if (rootWatched) watching.emplace(center.addObserver(ObjectsDidChangeNotification, root.get(), [](const auto&) {}));
        std::shared_ptr<const ContextDidSave> saved;
        auto listening =
            center.addObserver(DidSaveNotification, root.get(), [&](const platform::Notification& n) { saved = didSaveOf(n); });
        const QString prefix = rootWatched ? QStringLiteral("W") : QStringLiteral("R");
        auto importer = child(root);
        on(importer, [&] {
            for (int i = 0; i < kProducts; ++i) {
                auto p = importer->insertNewObject("Product");
                p->setValueForKey("name", prefix + QString::number(i));
                p->setValueForKey("units", i);
            }
        });
        ASSERT_TRUE(save(importer));
        // One of them held in the root across its save keeps its values.
        const ManagedObjectPtr held = on(root, [&] {
            auto found = root->fetchObjects(request("Product", "name == %@", {prefix + QStringLiteral("7")}));
            return found && found->size() == 1 ? found->first() : nullptr;
        });
        ASSERT_TRUE(held);

        // At most the one held object's values are copied (1,100 rows before).
        EXPECT_LE(rowVectorsMadeBySavingRoot(), 1);

        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->inserted.size(), size_t(kProducts));
        const int nameAt = productEntity->propertyIndex("name");
        const int unitsAt = productEntity->propertyIndex("units");
        for (int i = 0; i < kProducts; ++i) {
            const SavedObject& s = saved->inserted[size_t(i)];
            ASSERT_EQ(s.values.size(), productEntity->properties().size());
            EXPECT_EQ(s.values[size_t(nameAt)].toString(), prefix + QString::number(s.values[size_t(unitsAt)].toInt()));
        }
        on(root, [&] {
            EXPECT_EQ(held->valueForKey("name").toString(), prefix + QStringLiteral("7"));
            EXPECT_EQ(held->valueForKey("units").toInt(), 7);
        });
    }
    reopen();
    on(root, [&] {
        EXPECT_EQ(root->count(request("Product")).value(), 2 * kProducts);
        auto last = root->fetchObjects(request("Product", "name == 'W1099'"));
        ASSERT_TRUE(last && last->size() == 1);
        EXPECT_EQ(last->first()->valueForKey("units").toInt(), 1099);
    });
}

// An import's save of thousands of changed products: what the save announces of each
// is what changed, not the whole object, and a context merging it still takes it in.
TEST_F(SaveMemory, AHeardSaveAnnouncesOfAnUpdateOnlyWhatChanged) {
#if !TARVEK_SAVE_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    const EntityDescription* productEntity = contextsModel()->entity("Product");
    constexpr int kProducts = 1100;
    saveProducts(QStringLiteral("U"), kProducts);
    // A context that shows one of them, merging the root's saves.
    auto viewer = child(root);
    const ManagedObjectPtr shown = on(viewer, [&] {
        auto found = viewer->fetchObjects(request("Product", "name == 'U7'"));
        return found && found->size() == 1 ? found->first() : nullptr;
    });
    ASSERT_TRUE(shown);
    auto merging = viewer->mergeSavesOf(root);
    std::shared_ptr<const ContextDidSave> saved;
    auto listening = platform::NotificationCenter::defaultCenter().addObserver(
        DidSaveNotification, root.get(), [&](const platform::Notification& n) { saved = didSaveOf(n); });
    auto importer = child(root);
    on(importer, [&] {
        auto all = importer->fetchObjects(request("Product"));
        ASSERT_TRUE(all && all->size() == kProducts);
        for (const ManagedObjectPtr& p : *all) p->setValueForKey("units", p->valueForKey("units").toInt() + 1000);
    });
    ASSERT_TRUE(save(importer));

    // 1,100 whole copies before; one buffer of the save's own may have the size.
    EXPECT_LE(rowVectorsMadeBySavingRoot(), 1);

    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->updated.size(), size_t(kProducts));
    const int unitsAt = productEntity->propertyIndex("units");
    for (const SavedObject& s : saved->updated) {
        ASSERT_EQ(s.changed, std::vector<int>({unitsAt}));
        ASSERT_EQ(s.values.size(), 1u);
        EXPECT_GE(s.values[0].toInt(), 1000);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return on(viewer, [&] { return shown->valueForKey("units").toInt(); }) == 1007; }, 60000));
    on(viewer, [&] { EXPECT_EQ(shown->valueForKey("name").toString(), "U7"); });
}

// A child's save of thousands of changed products pushes into its parent only the
// changed values of each, and the parent (another child, then the root) takes them in
// at their own places: nothing of the row's whole width is made on the saving queue.
TEST_F(SaveMemory, AChildsSaveOfUpdatesPushesOnlyTheChangedValues) {
#if !TARVEK_SAVE_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    constexpr int kProducts = 1100;
    saveProducts(QStringLiteral("C"), kProducts);
    auto middle = child(root);
    auto importer = child(middle);
    on(importer, [&] {
        auto all = importer->fetchObjects(request("Product"));
        ASSERT_TRUE(all && all->size() == kProducts);
        for (const ManagedObjectPtr& p : *all) {
            const int units = p->valueForKey("units").toInt();
            // Two values changed, set in the order opposite to the properties'.
            p->setValueForKey("units", units + 1000);
            if (units % 2) p->setValueForKey("name", QStringLiteral("D%1").arg(units));
        }
    });
    // Each child's save, counted on its own queue: a whole row's vector per product before.
    EXPECT_LE(rowVectorsMadeBySaving(importer), 1);
    on(middle, [&] {
        auto seen = middle->fetchObjects(request("Product", "units >= 1000"));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->size(), kProducts);
    });
    EXPECT_LE(rowVectorsMadeBySaving(middle), 1);
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        auto all = root->fetchObjects(request("Product"));
        ASSERT_TRUE(all && all->size() == kProducts);
        for (const ManagedObjectPtr& p : *all) {
            const int units = p->valueForKey("units").toInt() - 1000;
            ASSERT_GE(units, 0);
            EXPECT_EQ(p->valueForKey("name").toString(), QStringLiteral("%1%2").arg(units % 2 ? "D" : "C").arg(units));
        }
    });
}

// A child's changes to thousands of saved products reach the root as they are: the
// root does not read each product's old row only to mark it changed, yet whatever
// reads one there or below sees the old values under the new ones.
TEST_F(SaveMemory, AChildsUpdatesReachTheRootWithoutItsOldRowsBeingRead) {
    constexpr int kProducts = 1100;
    on(root, [&] {
        auto first = root->insertNewObject("Account");
        first->setValueForKey("name", QStringLiteral("first"));
        auto second = root->insertNewObject("Account");
        second->setValueForKey("name", QStringLiteral("second"));
        for (int i = 0; i < kProducts; ++i) {
            auto p = root->insertNewObject("Product");
            p->setValueForKey("name", QStringLiteral("P%1").arg(i));
            p->setValueForKey("units", i);
            p->setValueForKey("account", platform::objectVariant(first));
        }
    });
    ASSERT_TRUE(save(root));
    reopen();
    auto accountNamed = [](const std::shared_ptr<ManagedObjectContext>& c, const QString& name) {
        auto found = c->fetchObjects(request("Account", "name == %@", {name}));
        return found && found->size() == 1 ? found->first() : nullptr;
    };
    auto productNamed = [](const std::shared_ptr<ManagedObjectContext>& c, const QString& name) {
        auto found = c->fetchObjects(request("Product", "name == %@", {name}));
        return found && found->size() == 1 ? found->first() : nullptr;
    };
    // Every product gets 1,000 more units; P0 moves to the second account.
    auto pushUpdates = [&] {
        auto importer = child(root);
        on(importer, [&] {
            auto all = importer->fetchObjects(request("Product"));
            ASSERT_TRUE(all && all->size() == kProducts);
            for (const ManagedObjectPtr& p : *all) p->setValueForKey("units", p->valueForKey("units").toInt() + 1000);
            auto moved = productNamed(importer, QStringLiteral("P0"));
            ASSERT_TRUE(moved);
            moved->setValueForKey("account", platform::objectVariant(accountNamed(importer, QStringLiteral("second"))));
        });
        ASSERT_TRUE(save(importer));
        on(root, [&] {
            const auto updated = root->updatedObjects();
            EXPECT_EQ(updated.size(), kProducts);
            EXPECT_EQ(std::count_if(updated.cbegin(), updated.cend(), [](const auto& o) { return o->isFault(); }), kProducts);
        });
    };

    // Taken back: the root reads the saved values again.
    pushUpdates();
    on(root, [&] {
        auto p5 = productNamed(root, QStringLiteral("P5"));
        ASSERT_TRUE(p5);
        EXPECT_EQ(p5->valueForKey("units").toInt(), 1005);
        root->rollback();
        EXPECT_EQ(p5->valueForKey("units").toInt(), 5);
        EXPECT_EQ(productNamed(root, QStringLiteral("P6"))->valueForKey("units").toInt(), 6);
        EXPECT_EQ(root->count(request("Product", "account.name == 'first'")).value(), kProducts);
    });

    pushUpdates();
    // What a context below sees: the fetched rows, the to-many lists, the counts.
    auto viewer = child(root);
    on(viewer, [&] {
        auto p7 = productNamed(viewer, QStringLiteral("P7"));
        ASSERT_TRUE(p7);
        EXPECT_EQ(p7->valueForKey("units").toInt(), 1007);
        EXPECT_EQ(viewer->count(request("Product", "units >= 1000")).value(), kProducts);
        EXPECT_EQ(accountNamed(viewer, QStringLiteral("first"))->objectsForKey("products").size(), kProducts - 1);
        EXPECT_EQ(context_test::namesOf(accountNamed(viewer, QStringLiteral("second"))->objectsForKey("products")),
                  QStringList{"P0"});
    });
    // And the root itself: a value read, a refresh that keeps the changes, its own count.
    on(root, [&] {
        auto p8 = productNamed(root, QStringLiteral("P8"));
        ASSERT_TRUE(p8);
        EXPECT_EQ(p8->valueForKey("name").toString(), "P8");
        // Two still holding only their changes: one looked up, one refreshed keeping them.
        QList<ManagedObjectPtr> faults = root->updatedObjects();
        faults.removeIf([](const ManagedObjectPtr& o) { return !o->isFault(); });
        ASSERT_GE(faults.size(), 2);
        auto looked = root->existingObjectWithId(faults[0]->objectId());
        ASSERT_TRUE(looked);
        root->refreshObject(faults[1], true);
        for (const ManagedObjectPtr& p : {looked, faults[1]})
            EXPECT_EQ(p->valueForKey("units").toInt(), p->valueForKey("name").toString().mid(1).toInt() + 1000);
        EXPECT_EQ(root->count(request("Product", "account.name == 'second'")).value(), 1);
    });
    ASSERT_TRUE(save(root));
    reopen();
    on(root, [&] {
        auto all = root->fetchObjects(request("Product"));
        ASSERT_TRUE(all && all->size() == kProducts);
        for (const ManagedObjectPtr& p : *all) {
            const int i = p->valueForKey("name").toString().mid(1).toInt();
            ASSERT_EQ(p->valueForKey("units").toInt(), i + 1000);
            ASSERT_EQ(p->objectForKey("account")->valueForKey("name").toString(), i == 0 ? "second" : "first");
        }
    });
}

// Contexts that read the same long texts of the store (a catalogue's names of
// thousands of characters) hold one copy of them between them, and a text written
// since is read as written.
TEST_F(SaveMemory, ContextsReadingTheSameLongTextsShareOneCopy) {
    constexpr int kProducts = 1100;
    const auto longName = [](int i, const QString& mark) { return (mark + QString::number(i)).leftJustified(4096, u'n'); };
    on(root, [&] {
        for (int i = 0; i < kProducts; ++i) {
            auto p = root->insertNewObject("Product");
            p->setValueForKey("name", longName(i, QStringLiteral("A")));
            p->setValueForKey("units", i);
        }
    });
    ASSERT_TRUE(save(root));
    reopen();
    // The names each reader holds, by units.
    const auto namesRead = [&](const std::shared_ptr<ManagedObjectContext>& reader, QList<ManagedObjectPtr>* held) {
        QHash<int, QString> names;
        on(reader, [&] {
            auto all = reader->fetchObjects(request("Product"));
            ASSERT_TRUE(all && all->size() == kProducts);
            *held = *all;
            for (const ManagedObjectPtr& p : *all)
                names.insert(p->valueForKey("units").toInt(), p->valueForKey("name").toString());
        });
        return names;
    };
    auto first = child(root), second = child(root);
    QList<ManagedObjectPtr> heldByFirst, heldBySecond;
    const QHash<int, QString> one = namesRead(first, &heldByFirst);
    const QHash<int, QString> other = namesRead(second, &heldBySecond);
    ASSERT_EQ(one.size(), kProducts);
    int shared = 0;
    for (auto it = one.cbegin(); it != one.cend(); ++it) {
        ASSERT_EQ(it.value(), longName(it.key(), QStringLiteral("A")));
        ASSERT_EQ(other.value(it.key()), it.value());
        if (other.value(it.key()).constData() == it.value().constData()) ++shared;
    }
    EXPECT_EQ(shared, kProducts);

    // Renamed and saved: the next reader reads the new names, not the old ones kept.
    on(first, [&] {
        for (const ManagedObjectPtr& p : heldByFirst)
            p->setValueForKey("name", longName(p->valueForKey("units").toInt(), QStringLiteral("B")));
    });
    ASSERT_TRUE(save(first));
    ASSERT_TRUE(save(root));
    QList<ManagedObjectPtr> heldByThird;
    const QHash<int, QString> renamed = namesRead(child(root), &heldByThird);
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) ASSERT_EQ(it.value(), longName(it.key(), QStringLiteral("B")));
}

}  // namespace
