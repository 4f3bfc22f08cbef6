/*
 * Tests a store that holds one object per key and thread. A lookup with an initializer makes the
 * object on first use and then returns the same pointer; a lookup without one returns null if
 * nothing is there. The store owns the objects and destroys them when their thread ends. Each test
 * uses its own keys, because entries made on the shared test thread stay after a test returns.
 */
#include "common/framework/utilities/threads/thread_local_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Atomic, because objects are made and destroyed on different threads.
std::atomic<int> g_alive{0};

struct Counted {
    explicit Counted(int v) : value(v) { ++g_alive; }
    ~Counted() { --g_alive; }
    int value;
};

}  // namespace

TEST(ThreadLocalCache, MakesOncePerThreadAndKeepsUntilTheThreadEnds) {
    // A plain int is enough: the second thread is joined before the test reads it again.
    int made = 0;
    auto make = [&] {
        ++made;
        return std::make_unique<Counted>(made);
    };
    const QString key = QStringLiteral("ThreadLocalCacheTest.once");
    EXPECT_EQ(kxf_threadLocalObjectForKey<Counted>(key), nullptr);  // the lookup form makes nothing
    Counted* first = kxf_threadLocalObjectForKey<Counted>(key, make);
    Counted* again = kxf_threadLocalObjectForKey<Counted>(key, make);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(kxf_threadLocalObjectForKey<Counted>(key), first);

    const int aliveBefore = g_alive;
    Counted* other = nullptr;
    std::thread([&] {
        // What the first thread stored under this key is not visible here.
        EXPECT_EQ(kxf_threadLocalObjectForKey<Counted>(key), nullptr);
        other = kxf_threadLocalObjectForKey<Counted>(key, make);
        EXPECT_EQ(g_alive, aliveBefore + 1);
    }).join();
    // Only the address is compared. The object behind other was destroyed with its thread and must
    // not be read.
    EXPECT_NE(other, first);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(g_alive, aliveBefore);  // the other thread's object ended with it
    EXPECT_EQ(first->value, 1);
}

TEST(ThreadLocalCache, NeverReplacesAndAnswersNullForAnotherType) {
    const QString key = QStringLiteral("ThreadLocalCacheTest.typed");
    int* number = kxf_threadLocalObjectForKey<int>(key, [] { return 7; });
    ASSERT_NE(number, nullptr);
    // The key already holds an int, so asking for a QString answers null and the stored 7 stays,
    // as the next checks show.
    EXPECT_EQ(kxf_threadLocalObjectForKey<QString>(key, [] { return QStringLiteral("x"); }), nullptr);
    EXPECT_EQ(kxf_threadLocalObjectForKey<int>(key), number);
    EXPECT_EQ(*number, 7);
}

TEST(ThreadLocalCache, AnInitializerMayUseTheStore) {
    const QString outer = QStringLiteral("ThreadLocalCacheTest.outer");
    const QString inner = QStringLiteral("ThreadLocalCacheTest.inner");
    QString* made = kxf_threadLocalObjectForKey<QString>(outer, [&] {
        // Adds a second entry while the first is still being made, so the store must cope with
        // changing during an initializer.
        const QString* part = kxf_threadLocalObjectForKey<QString>(inner, [] { return QStringLiteral("in"); });
        return *part + QStringLiteral("+out");
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, "in+out");
    // The inner entry remains in its own right after the outer one is built.
    EXPECT_EQ(*kxf_threadLocalObjectForKey<QString>(inner), "in");
}
