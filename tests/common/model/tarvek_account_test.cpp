// The service account: finding or creating it from a sign-in answer, the stored
// credentials, which account is active, signing out with its announcement, and
// failures recorded as de-duplicated notices.
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/object_id.h"
#include "support/groups_fixture.h"
#include "support/manual_clock.h"

#include <QJsonArray>
#include <QTest>
#include <QThread>

using groups_fixture::LogCapture;
using AccountPtr = std::shared_ptr<TVKTarvekAccount>;

namespace {

// Exercises the account object against a test store, a test keychain and, for the notices, a
// manual clock. An account is found or created from the sign-in answer, then given credentials, an
// e-mail with its password, and the active flag; loggedIn() is true only once all of these are
// present. The e-mail lives on the account and the password in the keychain, so the tests look at
// both after a change. Work on the objects runs inside on(), while announcements are awaited
// outside it.
class TarvekAccounts : public groups_fixture::ModelStore {
protected:
    // A failed search gives an empty list here, so it shows up as a wrong number of notices.
    QList<std::shared_ptr<TVKUserNotification>> notices() {
        return tvk_findInContext<TVKUserNotification>(context, QString(), {})
            .value_or(QList<std::shared_ptr<TVKUserNotification>>{});
    }
};

}  // namespace

TEST_F(TarvekAccounts, ASignInAnswerFindsTheAccountOfItsIdOrMakesOne) {
    on([&] {
        LogCapture log;
        // The id is the part before the first comma, 4711, and the stored credentials are both
        // strings joined by a semicolon. The account is no longer new and the context has no
        // changes, so the call has already saved it.
        const AccountPtr first = TVKTarvekAccount::sharedAccountForContext(context, "4711,abc,9", "dig-1");
        ASSERT_TRUE(first);
        EXPECT_FALSE(tvk_isNew(first));
        EXPECT_EQ(first->tarvekId(), QStringLiteral("4711"));
        EXPECT_EQ(first->credentials(), QByteArray("4711,abc,9;dig-1"));
        EXPECT_FALSE(context->hasChanges());

        // The same id gives the same object with its credentials replaced. Only the id takes part
        // in the search, since everything after the comma differs.
        const AccountPtr again = TVKTarvekAccount::sharedAccountForContext(context, "4711,new", "dig-2");
        EXPECT_EQ(again, first);
        EXPECT_EQ(first->credentials(), QByteArray("4711,new;dig-2"));
        const AccountPtr other = TVKTarvekAccount::sharedAccountForContext(context, "12,x", "d");
        EXPECT_NE(other, first);
        EXPECT_EQ(tvk_countInContext(TVKTarvekAccount::tvk_entityName(), context), 2u);

        // Credentials without a field keep the id and say the format changed.
        other->storeCredentials(QString(), QStringLiteral("d"));
        EXPECT_EQ(other->tarvekId(), QStringLiteral("12"));
        EXPECT_EQ(other->credentials(), QByteArray(";d"));
        EXPECT_EQ(log.count("Tarvek credentials appear to be invalid or credentials format has changed."), 1);
    });
}

TEST_F(TarvekAccounts, OneActiveAccountAndSignedInOnlyWithEmailCredentialsAndActive) {
    on([&] {
        QList<AccountPtr> accounts;
        for (int i = 0; i < 3; ++i) {
            auto account = tvk_insertIntoContext<TVKTarvekAccount>(context);
            // Setting the flag directly does not touch the other accounts, so all three are active
            // at first. makeActive() is what clears the rest, and it leaves the saving to its
            // caller.
            account->setActive(true);
            accounts << account;
        }
        accounts[1]->makeActive();
        EXPECT_FALSE(accounts[0]->active());
        EXPECT_TRUE(accounts[1]->active());
        EXPECT_FALSE(accounts[2]->active());
        EXPECT_TRUE(context->hasChanges());  // not saved
        EXPECT_EQ(TVKTarvekAccount::sharedAccountForContext(context), accounts[1]);

        const AccountPtr& account = accounts[1];
        // Adds one condition at a time: the account is already active, then gets credentials, and
        // only the e-mail finally makes it signed in.
        EXPECT_FALSE(account->loggedIn());
        account->storeCredentials("1,a", "d");
        EXPECT_FALSE(account->loggedIn());
        ASSERT_TRUE(account->storeEmail("me@example.com", "pw"));
        EXPECT_TRUE(account->loggedIn());
        EXPECT_FALSE(accounts[0]->loggedIn());

        // A keychain that refuses the password leaves the account as it was: signed out
        // when it had no e-mail, under its old e-mail otherwise.
        keychain->setRefusesWrites(true);
        LogCapture log;
        platform::Error error;
        // The password has to be stored before the e-mail is changed. Otherwise a refusal would
        // leave an e-mail on the account with no password belonging to it.
        EXPECT_FALSE(accounts[0]->storeEmail("new@example.com", "pw2", &error));
        EXPECT_EQ(error.code(), platform::Keychain::kRefused);
        EXPECT_TRUE(accounts[0]->email().isEmpty());
        // With credentials and the active flag in place, the missing e-mail is the only reason
        // left for being signed out.
        accounts[0]->storeCredentials("2,b", "d");
        accounts[0]->makeActive();
        EXPECT_FALSE(accounts[0]->loggedIn());
        EXPECT_FALSE(account->storeEmail("other@example.com", "pw3"));
        EXPECT_EQ(account->email(), QStringLiteral("me@example.com"));
        EXPECT_EQ(account->tarvekPassword(), QStringLiteral("pw"));
    });
}

TEST_F(TarvekAccounts, LogoutClearsTheEmailLeavesAnEmptyPasswordAndAnnouncesOnTheMainThread) {
    const AccountPtr account = on([&] {
        auto a = TVKTarvekAccount::sharedAccountForContext(context, "7,k", "d");
        a->storeEmail("me@example.com", "secret");
        a->makeActive();
        // Saved up front, so that the signed-out state found in the root later must come from
        // logout() itself.
        tvk_saveWithParent(context);
        return a;
    });
    // The observer writes to these three by reference. They are declared before the token so that
    // they outlive it.
    int posts = 0;
    bool offMain = false;
    QVariant announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        TVKActiveAccountChangedNotification, [&](const platform::Notification& n) {
            offMain = offMain || QThread::currentThread() != qApp->thread();
            announced = n.object;
            ++posts;
        });
    on([&] {
        EXPECT_TRUE(account->loggedIn());
        account->logout();
        EXPECT_FALSE(account->loggedIn());
        EXPECT_TRUE(account->email().isEmpty());
        // Credentials and active flag survive signing out; the cleared e-mail alone makes
        // loggedIn() false.
        EXPECT_EQ(account->credentials(), QByteArray("7,k;d"));
        EXPECT_TRUE(account->active());
        EXPECT_FALSE(context->hasChanges());
    });
    // The keychain entry is still there with an empty password. A removed entry would give an
    // empty optional instead.
    EXPECT_EQ(keychain->readPassword(TVKTarvekAccount::kPasswordService, "me@example.com"),
              std::optional<QString>(QStringLiteral("")));
    // The announcement reaches the main thread through its event loop, which qWaitFor keeps
    // running for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts == 1; }, 5000));
    EXPECT_FALSE(offMain);
    // The notification carries the object id and not the account, so an observer can look the
    // account up in its own context.
    EXPECT_EQ(announced.value<platform::store::ObjectId>(), account->objectId());
    // The root has the signed-out account by the time observers hear of it.
    on(root, [&] {
        auto stored = TVKTarvekAccount::sharedAccountForContext(root);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->email().isEmpty());
    });
}

// Five failures leave three notices: the repeated offline error and the repeated vendor error each
// refresh the notice already there, and the time-out has a message of its own.
TEST_F(TarvekAccounts, RepeatedFailuresRefreshOneNoticePerKindAndMessage) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    const auto t0 = clock.now();
    on([&] {
        auto account = tvk_insertIntoContext<TVKTarvekAccount>(context);
        const auto offline = platform::Error::make("Net", 1, "The network is offline.");
        account->noteError(offline, {});
        // Moves the clock so that a refreshed notice can be told from an untouched one: its date
        // must be the later of the two.
        clock.setNow(t0.addingSeconds(60));
        account->noteError(offline, {});
        // An empty error with a vendor list is recorded as a server error, with the list as
        // compact JSON for its message.
        account->noteError({}, QJsonArray{"bad vendor"});
        account->noteError({}, QJsonArray{"bad vendor"});
        account->noteError(platform::Error::make("Net", 2, "Timed out."), {});

        auto all = notices();
        ASSERT_EQ(all.size(), 3);
        // The search asks for no order, so sorting by message fixes the positions: "The" comes
        // before "Tim", and "[" sorts after the capital letters.
        std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a->message() < b->message(); });
        EXPECT_EQ(all[0]->errorType(), QStringLiteral("Connection Error"));
        EXPECT_EQ(all[0]->message(), QStringLiteral("The network is offline."));
        EXPECT_EQ(all[0]->clientDate(), t0.addingSeconds(60));
        EXPECT_EQ(all[1]->message(), QStringLiteral("Timed out."));
        EXPECT_EQ(all[2]->errorType(), QStringLiteral("Server Error"));
        EXPECT_EQ(all[2]->message(), QStringLiteral(R"(["bad vendor"])"));
        for (const auto& notice : all) {
            EXPECT_EQ(notice->tarvekAccount(), account);
            EXPECT_EQ(notice->severity(), 1);
        }
    });
}
