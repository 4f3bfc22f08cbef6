// The service account against the real Secret Service (the private keyring of
// scripts/with-keyring) and the loopback fake of the maker's service: signing in
// keeps the password in the keyring only, requests authenticate with it, and
// signing out leaves it empty.
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/keychain/secret_service_keychain.h"
#include "support/fake_http_service.h"
#include "support/model_store.h"

#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Answer = FakeHttpService::Answer;

namespace {

// Each test gets a model store, a real keyring client with a 30 second limit and a loopback HTTP
// service, with the keyring installed as the process-wide shared keychain.
class ServiceAccountKeyringTest : public testing_support::RealModelStore {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsSet("TARVEK_KEYCHAIN_CHILD") ||
            qEnvironmentVariableIsSet("TARVEK_KEYCHAIN_LOCKED_CHILD"))
            GTEST_SKIP() << "needs the private keyring of scripts/with-keyring";
        // The shared keychain is swapped before the base SetUp, so whatever the store sets up
        // there already finds the keyring in place.
        previous = platform::Keychain::shared();
        platform::Keychain::setShared(keyring);
        RealModelStore::SetUp();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp. A null previous means nothing was
        // swapped or set up, so there is nothing to undo.
        if (!previous) return;
        RealModelStore::TearDown();
        platform::Keychain::setShared(previous);
    }

    std::shared_ptr<platform::SecretServiceKeychain> keyring = std::make_shared<platform::SecretServiceKeychain>(30s);
    std::shared_ptr<platform::Keychain> previous;
    FakeHttpService service;
    // Built from the URL of the service, so it has to stay declared after it: members are
    // initialised in declaration order.
    TarvekService client{service.url("/api/")};
};

}  // namespace

TEST_F(ServiceAccountKeyringTest, SignInRequestsAndSignOutWithThePasswordInTheKeyring) {
    // A fresh address for each run keeps a keyring entry left by an earlier run from satisfying
    // the password checks.
    const QString email = QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";
    service.setRoute("POST", "/api/users/verify",
                     Answer(200, R"({"success":true,"credentials":"77,k","credentials_digest":"dg","connect_accounts":[]})"));
    service.setRoute("GET", "/api/connect_accounts", Answer(200, R"({"success":true,"connect_accounts":[]})"));

    bool verified = false;
    QJsonObject answer;
    testing_support::on(context, [&] {
        client.validateLogin(email, "keyring pw", [&](bool success, const QJsonValue& result, const platform::Error&) {
            verified = success;
            answer = result.toObject();
        });
    });
    // Waits on the success flag, so a refused login also ends here, after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return verified; }, 10000));

    const auto account = testing_support::on(context, [&] {
        auto a = TVKTarvekAccount::sharedAccountForContext(context, answer["credentials"].toString(),
                                                           answer["credentials_digest"].toString());
        EXPECT_TRUE(a->storeEmail(email, "keyring pw"));
        a->makeActive();
        EXPECT_TRUE(a->loggedIn());
        return a;
    });
    // Read straight from the keyring, not through the account, to show that storeEmail wrote it
    // there.
    EXPECT_EQ(keyring->readPassword("TarvekWebServices", email), std::optional<QString>("keyring pw"));

    bool answered = false;
    testing_support::on(context, [&] {
        client.getPath("connect_accounts", {}, account,
                       [&](bool, const QJsonValue&, const platform::Error&) { answered = true; });
    });
    // Any answer ends this wait, even a failure; what matters is the request that the service
    // recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    EXPECT_EQ(service.requests().last().basicCredentials(), email + ":keyring pw");

    testing_support::on(context, [&] {
        account->logout();
        EXPECT_FALSE(account->loggedIn());
    });
    // The expected optional holds an empty string, which is not equal to std::nullopt.
    EXPECT_EQ(keyring->readPassword("TarvekWebServices", email), std::optional<QString>(""));
}
