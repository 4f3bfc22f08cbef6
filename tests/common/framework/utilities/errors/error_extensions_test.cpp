/*
 * Checks the helpers that build platform::Error values, read their extra entries back and post
 * them to observers. What a builder is given ends up in the error's userInfo, where the kxf_
 * readers find it, and re-describing an error yields a further value that remembers the
 * description it replaced. The posting test goes through the default NotificationCenter, so its
 * observer is held by a token that lives only as long as an inner block.
 */
#include "common/framework/utilities/errors/error_extensions.h"

#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <QThread>

#include <optional>

using platform::Error;
using platform::Notification;
using platform::NotificationCenter;

TEST(PostedErrors, UserInfoHoldsOnlyWhatWasGiven) {
    // Null strings leave no entry behind, which is why the fatal flag is the sole one here and the
    // log message reads back as null.
    const Error bare = kxf_errorWithDomain("com.example.test", 7, QString(), QString(), true);
    EXPECT_EQ(bare.userInfo(), QVariantMap({{KXErrorIsFatalKey, true}}));
    EXPECT_EQ(bare.domain(), "com.example.test");
    EXPECT_EQ(bare.code(), 7);
    EXPECT_TRUE(kxf_logMessage(bare).isNull());

    const Error full = kxf_errorWithDomain("com.example.test", -2, "For $APPLICATION_NAME users", "details");
    EXPECT_EQ(full.localizedDescription(), "For $APPLICATION_NAME users");
    EXPECT_EQ(kxf_logMessage(full), "details");
    EXPECT_FALSE(kxf_isFatal(full));
    // Description, log message and fatal flag: the flag has its entry even when it is false.
    EXPECT_EQ(full.userInfo().size(), 3);

    // An empty description is a description.
    EXPECT_TRUE(kxf_errorWithDescription("").userInfo().contains(Error::kLocalizedDescriptionKey));
}

TEST(PostedErrors, FatalFlag) {
    const Error generic = kxf_errorWithDescription("Something failed");
    EXPECT_EQ(generic.domain(), KXErrorDomain);
    EXPECT_EQ(generic.code(), 0);
    EXPECT_FALSE(kxf_isFatal(generic));
    EXPECT_TRUE(kxf_isFatal(kxf_errorWithDomain("d", 1, "x", QString(), true)));
    EXPECT_FALSE(kxf_isFatal(Error::make("d", 1, "made elsewhere")));  // no entry: not fatal
    EXPECT_FALSE(kxf_isFatal(Error()));
}

TEST(PostedErrors, NewDescriptionKeepsThePreviousOne) {
    const Error first = kxf_errorWithDomain("d", 3, "one", "log", true);
    // Each call keeps one step of history. Going from "two" to "three" overwrites the remembered
    // "one".
    const Error second = kxf_errorWithNewLocalizedDescription(first, "two");
    const Error third = kxf_errorWithNewLocalizedDescription(second, "three");
    EXPECT_EQ(third.localizedDescription(), "three");
    EXPECT_EQ(kxf_originalLocalizedDescription(third), "two");  // the second-last, not the first
    EXPECT_EQ(kxf_originalLocalizedDescription(second), "one");
    EXPECT_TRUE(kxf_originalLocalizedDescription(first).isNull());
    // Everything else is carried over.
    EXPECT_EQ(third.domain(), "d");
    EXPECT_EQ(third.code(), 3);
    EXPECT_EQ(kxf_logMessage(third), "log");
    EXPECT_TRUE(kxf_isFatal(third));

    // Without a description of its own, the generic one is what is kept.
    const Error plain("d", 9);
    EXPECT_EQ(kxf_originalLocalizedDescription(kxf_errorWithNewLocalizedDescription(plain, "new")), plain.localizedDescription());
    // A null error stays null: a new description alone does not make an error out of it.
    EXPECT_TRUE(kxf_errorWithNewLocalizedDescription(Error(), "new").isNull());
}

TEST(PostedErrors, PostReachesObserversSynchronouslyWithTheSameError) {
    const Error error = kxf_errorWithDomain("d", 5, "shown", "logged", true);
    std::optional<Notification> got;
    QThread* deliveredOn = nullptr;
    {
        auto token = NotificationCenter::defaultCenter().addObserver(KXErrorNotification, [&](const Notification& n) {
            got = n;
            deliveredOn = QThread::currentThread();
        });
        kxf_post(error);
        ASSERT_TRUE(got.has_value());  // before kxf_post returned
        EXPECT_EQ(got->name, "KXErrorNotification");
        EXPECT_EQ(got->object.value<Error>(), error);
        EXPECT_TRUE(got->userInfo.isEmpty());
        EXPECT_EQ(deliveredOn, QThread::currentThread());

        // Emptied first, or the notification from the previous post would still be there and hide
        // whether a new one arrived.
        got.reset();
        kxf_post(Error());  // no error, no post
        EXPECT_FALSE(got.has_value());
    }
    // The token went out of scope with the block above, and the lambda holding references to its
    // locals went out of use with it.
    kxf_post(error);  // no observer: nothing happens
}
