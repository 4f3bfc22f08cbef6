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

}  // namespace
