/*
 * Checks which observers hear a notification, in what order and on which thread, and how long a
 * registration lasts. addObserver returns a token that owns the registration, so the tests keep
 * each token in a variable for as long as its observer should hear posts. post calls the matching
 * observers on the posting thread before it returns, which lets most tests read their results
 * straight afterwards without waiting.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderToMatchingObservers) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QStringList heard;
    // Builds a labelled observer. The inner lambda copies who, because the parameter is gone by
    // the time a notification arrives.
    auto record = [&heard](const char* who) {
        return [&heard, who](const Notification& n) { heard << QString("%1:%2").arg(who, n.name); };
    };
    auto t1 = center.addObserver("Ping", record("byName"));
    // A null name matches every name, just as a null sender matches every sender. Senders are
    // compared by address, so the two ints serve only as identities.
    auto t2 = center.addObserver(QString(), &senderA, record("bySenderA"));
    auto t3 = center.addObserver("Ping", &senderB, record("byNameAndSenderB"));
    auto t4 = center.addObserver(QString(), nullptr, record("everything"));
    auto t5 = center.addObserver("Pong", record("otherName"));

    center.post("Ping", &senderA);
    // The third observer wants senderB and the fifth wants "Pong", so both stay silent.
    EXPECT_EQ(heard, QStringList({"byName:Ping", "bySenderA:Ping", "everything:Ping"}));

    heard.clear();
    center.post("Pong", &senderB);
    EXPECT_EQ(heard, QStringList({"everything:Pong", "otherName:Pong"}));

    heard.clear();
    center.post("Ping", &senderB);
    EXPECT_EQ(heard, QStringList({"byName:Ping", "byNameAndSenderB:Ping", "everything:Ping"}));

    // An empty (not null) name is a name like any other.
    heard.clear();
    // Only the observer without name or sender matches, since this post carries no sender either.
    center.post(QString(""));
    EXPECT_EQ(heard, QStringList({"everything:"}));
}

TEST(NotificationCenter, CarriesObjectAndUserInfo) {
    NotificationCenter center;
    // Stays empty if the observer is not called, which the check below tells apart from a
    // notification with empty fields.
    std::optional<Notification> got;
    auto token = center.addObserver("N", [&](const Notification& n) { got = n; });
    int sender = 0;
    center.post("N", &sender, QVariant(42), QVariantMap{{"k", "v"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->object, QVariant(42));
    EXPECT_EQ(got->sender, &sender);
    EXPECT_EQ(got->userInfo.value("k"), "v");
}

TEST(NotificationCenter, TokenRemovesObserverWhenDestroyedOrReset) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("N", [&](const Notification&) { ++calls; });
        EXPECT_TRUE(token.isActive());
        center.post("N");

        // Moving keeps the one registration; the moved-from token owns nothing.
        NotificationCenter::Token moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        // Resetting the moved-from token must leave the registration alone, so the next post still
        // raises calls from 1 to 2.
        token.reset();
        center.post("N");
        EXPECT_EQ(calls, 2);

        // Assigning over a live token removes its old registration.
        moved = center.addObserver("Other", [&](const Notification&) { calls += 100; });
        center.post("N");
        EXPECT_EQ(calls, 2);
    }
    // The inner scope has destroyed the token, so the "Other" registration is gone as well.
    center.post("Other");
    EXPECT_EQ(calls, 2);

    // A token that outlives its center is inert.
    NotificationCenter::Token orphan;
    {
        NotificationCenter shortLived;
        orphan = shortLived.addObserver("N", [](const Notification&) {});
    }
    EXPECT_FALSE(orphan.isActive());
    // Must not reach into the destroyed center.
    orphan.reset();
}

TEST(NotificationCenter, CallbacksMayRemoveAddAndPostDuringDelivery) {
    NotificationCenter center;
    QStringList heard;
    // Declared ahead of the callbacks, which capture these tokens by reference in order to reset
    // or fill them during delivery.
    NotificationCenter::Token first, second, self, late;

    first = center.addObserver("N", [&](const Notification&) {
        heard << "first";
        second.reset();  // not yet called: must not be called now
        // An observer added during a delivery is not part of it, so "late" is missing from the
        // first result and heard only on the second post.
        late = center.addObserver("N", [&](const Notification&) { heard << "late"; });
        // Delivered at once, inside the running delivery, which puts "nested" between "first" and
        // "self".
        center.post("Nested");
    });
    second = center.addObserver("N", [&](const Notification&) { heard << "second"; });
    self = center.addObserver("N", [&](const Notification&) {
        heard << "self";
        self.reset();  // an observer may remove itself while it runs
    });
    auto nested = center.addObserver("Nested", [&](const Notification&) { heard << "nested"; });

    center.post("N");
    EXPECT_EQ(heard, QStringList({"first", "nested", "self"}));

    heard.clear();
    // Removed so that the second post does not add another observer. With second and self already
    // gone, only late remains.
    first.reset();
    center.post("N");
    EXPECT_EQ(heard, QStringList({"late"}));
}

TEST(NotificationCenter, PostFromWorkerDeliversOnThatThread) {
    NotificationCenter center;
    std::atomic<QThread*> deliveredOn{nullptr};
    auto token = center.addObserver("N", [&](const Notification&) { deliveredOn = QThread::currentThread(); });
    QThread* worker = nullptr;
    std::thread t([&] {
        worker = QThread::currentThread();
        center.post("N");
        // Delivered before post returned.
        EXPECT_EQ(deliveredOn.load(), worker);
    });
    t.join();
    // Rules out a delivery passed to the test's own thread.
    EXPECT_NE(deliveredOn.load(), QThread::currentThread());
}

TEST(NotificationCenter, ThrowingObserverDoesNotStopTheOthers) {
    NotificationCenter center;
    int after = 0;
    auto bad = center.addObserver("N", [](const Notification&) { throw std::runtime_error("boom"); });
    auto good = center.addObserver("N", [&](const Notification&) { ++after; });
    // The throwing observer registered first, so after reaches 1 only if delivery goes on past the
    // exception.
    EXPECT_NO_THROW(center.post("N"));
    EXPECT_EQ(after, 1);
}

TEST(NotificationCenter, ConcurrentRegistrationAndPosting) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    auto steady = center.addObserver("N", [&](const Notification&) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Each pass adds and removes a registration while other threads post, so the list
                // of observers changes during deliveries.
                auto token = center.addObserver("N", [](const Notification&) {});
                center.post("N");
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 500 posts. The steady observer must hear each one exactly once, despite the
    // changes around it.
    EXPECT_EQ(delivered.load(), 2000);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    // Compares addresses, so two equal but separate centers would fail.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
