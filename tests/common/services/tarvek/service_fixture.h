#pragma once
// What the tests of the service client share: the loopback fake of the maker's
// service, a client pointed at it, and a signed-in service account.

#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "support/fake_http_service.h"
#include "support/groups_fixture.h"

namespace service_fixture {

class ServiceTest : public groups_fixture::ModelStore {
protected:
    FakeHttpService service;
    TarvekService client{service.url("/api/")};

    // An active account on the work context, its password in the memory keychain.
    std::shared_ptr<TVKTarvekAccount> signedIn(const QString& email = QStringLiteral("me@example.com"),
                                               const QString& password = QStringLiteral("pw"),
                                               const QString& credentials = QStringLiteral("c")) {
        return on([&] {
            auto account = TVKTarvekAccount::sharedAccountForContext(context, credentials, QStringLiteral("d"));
            EXPECT_TRUE(account->storeEmail(email, password));
            account->makeActive();
            return account;
        });
    }
};

}  // namespace service_fixture
