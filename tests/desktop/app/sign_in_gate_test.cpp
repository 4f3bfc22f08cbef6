// The sign-in check before a download, over a real store and the maker's service on
// the loopback fake: what each end of the sign-in sheet does with the command, and
// the signed-in state the automatic downloads read.
#include "desktop/app/sign_in_gate.h"

#include "desktop/shell/app_services.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include "support/fake_maker_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs a SignInGate over a fresh document whose store holds one active account without
// credentials, with the service address pointed at a loopback fake. Hooks stand in for the sign-in
// sheet and count what the gate does, while signing in means writing credentials through the
// document's root context. One test follows a command through the ways the sheet can end, the
// other the signed-in flag the gate keeps.
class SignInGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults"));
        document = std::make_shared<TVKDocument>(dir.filePath("Data.tarvek"), *defaults);
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
        root->performAndWait([&] {
            tvk_insertIntoContext<TVKTarvekAccount>(root)->setActive(true);
            EXPECT_TRUE(tvk_save(root));
        });
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        remotes = std::make_shared<const RemoteServices>(config);
        maker.http().setHandler("POST", "/api/users/verify", [](const FakeHttpService::Request&) {
            return FakeHttpService::Answer(200, R"({"success":true,"connect_accounts":[]})");
        });
    }

    // Changes the store alone and tells no gate, which is what the second test relies on.
    void signIn() {
        root->performAndWait([&] {
            auto account = TVKTarvekAccount::sharedAccountForContext(root);
            account->setCredentials("77,k");
            EXPECT_TRUE(account->storeEmail(MakerServiceFake::kEmail, MakerServiceFake::kPassword));
            EXPECT_TRUE(tvk_save(root));
        });
    }

    // Members are destroyed in reverse order, so the document goes before the defaults it was
    // given, and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    MakerServiceFake maker;
    std::shared_ptr<const RemoteServices> remotes;
    AppServices services;
};

TEST_F(SignInGateTest, SignedOutTheCommandRunsOnlyAfterASignInAsTheSameAccount) {
    struct Case {
        const char* name;
        bool signedIn, sameAccount;
        int commands, accountChanges;
    };
    // With another account the user is signed in, yet the command count stays 0 and the account
    // change count becomes 1.
    for (const Case& c : {Case{"cancelled", false, true, 0, 0}, Case{"the same account", true, true, 1, 0},
                          Case{"another account", true, false, 0, 1}}) {
        SCOPED_TRACE(c.name);
        QWidget mainWindow;
        int sheets = 0, commands = 0, accountChanges = 0;
        SignInGate::Hooks hooks;
        hooks.mainWindow = [&] { return &mainWindow; };
        // Credentials are saved before done runs, so the gate finds the account signed in when it
        // is called back.
        hooks.showLogIn = [&](QWidget* window, std::function<void(bool, bool)> done) {
            ++sheets;
            EXPECT_EQ(window, &mainWindow);
            if (c.signedIn) signIn();
            done(c.signedIn, c.sameAccount);
        };
        hooks.serviceAccountChanged = [&] { ++accountChanges; };
        // A new gate for each case, since a gate keeps the signed-in state it has once read.
        SignInGate gate(*document, services, remotes, hooks);
        gate.checkAuthorizationAndCall([&] { ++commands; });
        // Where 0 commands are expected the wait below would succeed at once, so 200 ms are given
        // for a stray command to show up.
        QTest::qWait(c.commands ? 0 : 200);
        EXPECT_TRUE(QTest::qWaitFor([&] { return commands == c.commands; }, 5000));
        EXPECT_EQ(sheets, 1);
        EXPECT_EQ(accountChanges, c.accountChanges);
        // Signed out again for the next case.
        root->performAndWait([&] {
            TVKTarvekAccount::sharedAccountForContext(root)->logout();
            EXPECT_TRUE(tvk_save(root));
        });
    }
}

TEST_F(SignInGateTest, TheSignedInStateIsReadOnceThenTold) {
    SignInGate gate(*document, services, remotes, {});
    // This first read fixes the answer at false; the sign-in below leaves it there until
    // setSignedIn.
    EXPECT_FALSE(gate.signedIn());
    signIn();
    EXPECT_FALSE(gate.signedIn());  // no fetch on the main thread at every arming
    gate.setSignedIn(true);
    EXPECT_TRUE(gate.signedIn());
}

}  // namespace
