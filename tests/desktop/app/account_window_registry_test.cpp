// The account windows of a document over a real store, with windows that are not
// drawn: what a window the factory cannot make leaves behind, which window a widget
// belongs to, and the registry's end.
#include "desktop/app/account_window_registry.h"

#include "fake_account_window.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using app_test::FakeWindow;
using platform::store::ObjectId;

// Builds a document over a temporary directory and a registry whose window factory hands out fakes
// instead of real windows. The tests add accounts through the store, open windows through the
// registry, then compare what the registry lists, stores and signals with what the fakes hold. The
// fakes are recorded as plain pointers while the registry owns them, so a test may use a recorded
// one only until it is deleted.
class AccountWindowRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults"));
        document = std::make_shared<TVKDocument>(dir.filePath("Data.tarvek"), *defaults);
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
        registry = std::make_unique<AccountWindowRegistry>(*document, *defaults);
        // The flag is read at each call, not when the factory is set, so a test can turn refusal
        // on and off between two windows. A null result stands for a window that could not be
        // made.
        registry->setWindowFactory([this](const ObjectId& account) -> std::unique_ptr<AccountWindow> {
            if (refuseWindows) return nullptr;
            auto window = std::make_unique<FakeWindow>(account, &destroyed);
            // Recorded before ownership passes to the caller. Entries are not removed, so indexes
            // follow the order of creation even after a window closes.
            made << window.get();
            return window;
        });
    }

    // The block has finished when performAndWait returns, so the id is set by then. The first call
    // also creates the active owner; later calls find it and add their account to the same one.
    ObjectId addAccount(const QString& name) {
        ObjectId id;
        root->performAndWait([&] {
            auto owner = TVKTarvekAccount::sharedAccountForContext(root);
            if (!owner) {
                owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
                owner->setActive(true);
            }
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(name);
            account->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            owner->addConnectAccountsObject(account);
            EXPECT_TRUE(tvk_save(root));
            id = account->objectId();
        });
        return id;
    }

    // Runs the event loop while it waits, and returns false if the count is not reached within
    // five seconds.
    bool waitForWindows(std::size_t count) {
        return QTest::qWaitFor([&] { return registry->windowControllers().size() == count; }, 5000);
    }

    // Members are destroyed in reverse order: the registry goes before the document and the
    // defaults it was built on, and the directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    std::unique_ptr<AccountWindowRegistry> registry;
    QList<FakeWindow*> made;
    int destroyed = 0;
    bool refuseWindows = false;
};

TEST_F(AccountWindowRegistryTest, AnIdNoWindowTookWaitsForTheNextWindow) {
    addAccount("A");
    registry->createAccountWindow();
    ASSERT_TRUE(waitForWindows(1));
    const QString id = made[0]->persistentId();
    made[0]->close();
    EXPECT_EQ(registry->windowIds(), QStringList{id});

    refuseWindows = true;
    registry->createAccountWindow();
    // The window count is zero before and after a refusal, so there is no change to wait for; a
    // fixed pause gives the attempt time to run.
    QTest::qWait(100);
    EXPECT_TRUE(registry->windowControllers().empty());
    EXPECT_EQ(registry->windowIds(), QStringList{id});

    refuseWindows = false;
    registry->createAccountWindow();
    ASSERT_TRUE(waitForWindows(1));
    // The refused attempt recorded nothing, so the last entry is the second window made, and it
    // carries the first one's id.
    EXPECT_EQ(made.last()->persistentId(), id);
    EXPECT_TRUE(registry->windowIds().isEmpty());
}

TEST_F(AccountWindowRegistryTest, AnAccountIsShownInTheWindowThatHoldsTheWidgetAlone) {
    const ObjectId a = addAccount("A");
    const ObjectId b = addAccount("B");
    registry->createWindowForAccountId(a, {});
    registry->createWindowForAccountId(a, {});
    // Declared after the registry is filled, so it leaves scope before its parent window is
    // deleted and is not deleted twice.
    QWidget inside(made[0]->window());
    QWidget elsewhere;
    QSignalSpy changed(registry.get(), &AccountWindowRegistry::windowsChanged);

    registry->setConnectAccountForWindow(b, &elsewhere);
    EXPECT_EQ(changed.count(), 0);
    registry->setConnectAccountForWindow(b, &inside);
    EXPECT_EQ(made[0]->connectAccountId(), b);
    EXPECT_EQ(made[1]->connectAccountId(), a);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(registry->windowControllersForAccountID(a), QList<AccountWindow*>{made[1]});
}

TEST_F(AccountWindowRegistryTest, AWindowClosedJustBeforeTheEndGoesWithTheRegistryNotAfterIt) {
    const ObjectId a = addAccount("A");
    registry->createWindowForAccountId(a, {});
    registry->createWindowForAccountId(a, {});
    made[0]->close();
    ASSERT_EQ(registry->windowControllers().size(), 1u);
    EXPECT_EQ(destroyed, 0);  // its deletion waits for the event loop
    registry.reset();
    // Both are gone now: the closed one's deferred deletion no longer outlives what it
    // was given (the defaults it writes its frame to, in the application).
    EXPECT_EQ(destroyed, 2);
    // Delivers any deferred deletion still queued; a count that stays at 2 shows that neither
    // window is destroyed again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(AccountWindowRegistryTest, AtItsEndTheWindowsGoWithoutBeingClosedOrSaved) {
    const ObjectId a = addAccount("A");
    registry->createWindowForAccountId(a, {});
    registry->createWindowForAccountId(a, {});
    registry->saveOpenWindows();
    const QVariant saved = defaults->value(AccountWindowRegistry::kOpenWindowPref);
    ASSERT_EQ(saved.toList().size(), 2);
    QSignalSpy changed(registry.get(), &AccountWindowRegistry::windowsChanged);
    // A spy keeps its own record, so its count can still be read after the window it watched is
    // gone.
    QSignalSpy firstClosing(made[0], &AccountWindow::windowWillClose);
    QSignalSpy secondClosing(made[1], &AccountWindow::windowWillClose);
    registry.reset();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(firstClosing.count() + secondClosing.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The list is what the last save left, for the next launch.
    EXPECT_EQ(defaults->value(AccountWindowRegistry::kOpenWindowPref), saved);
}

}  // namespace
