#pragma once
// What the tests of the store steps share: a store of the application's model with
// an active service account, one connect account and products made on the root; the
// loopback fake of the public store and the ranking server, the clients pointed at
// it; and a host that runs one step and records its progress.

#include "common/download_import/import_step.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/public_store.h"
#include "common/services/ranking/ranking_service.h"
#include "common/services/remote/remote_services.h"
#include "common/catalogue/store_front.h"

#include "support/groups_fixture.h"
#include "support/import_test_support.h"
#include "support/store_fakes.h"

#include <QMutex>

namespace store_steps_fixture {

class RecordingHost : public ImportStepHost {
public:
    void nextStep() override { ended = true; }
    void cancelImport() override {}
    void makeProgressIndeterminateWithMessage(const QString& m) override { record(m); }
    void updateProgressMessage(const QString& m) override { record(m); }
    void updateProgressCurrentValue(quint64 v) override { record(QStringLiteral("current %1").arg(v)); }
    std::shared_ptr<MessageLog> messageLog() override { return nullptr; }
    QStringList messages() {
        QMutexLocker locker(&mutex);
        return recorded;
    }
    std::atomic<bool> ended{false};

private:
    void record(const QString& m) {
        QMutexLocker locker(&mutex);
        recorded << m;
    }
    QMutex mutex;
    QStringList recorded;
};

// Lets the main queue's blocks of the test run.
inline void drainMainQueue() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class StoreStepsTest : public groups_fixture::ModelStore {
protected:
    void SetUp() override {
        ModelStore::SetUp();
        RemoteConfig config = RemoteConfig::builtIn();
        config.publicStoreUrl = service.url(QStringLiteral("/"));
        config.rankingUrl = service.url(QStringLiteral("/"));
        config.reviewPageDelay = std::chrono::milliseconds(0);
        config.rankingPollInterval = std::chrono::milliseconds(20);
        remotes = std::make_shared<const RemoteServices>(config);
        on(root, [&] {
            account = tvk_insertIntoContext<TVKTarvekAccount>(root);
            account->setActive(true);
            account->setEmail(QStringLiteral("seller@example.com"));
            connectAccount = tvk_insertIntoContext<TVKConnectAccount>(root);
            connectAccount->setTarvekAccount(account);
            ASSERT_TRUE(tvk_save(root));
        });
    }
    void TearDown() override {
        drainMainQueue();
        ModelStore::TearDown();
    }

    // The clients of the steps, on the fake.
    RemoteServicesPtr remotes;

    static const StoreFront& store(const char* code) { return *StoreFront::storeFrontForCountryCode(QLatin1String(code)); }
    static qint64 country(const char* code) { return *store(code).countryIdentifier(); }

    std::shared_ptr<TVKProduct> addProduct(const QString& name, const QString& appleIdentifier, const QList<qint64>& sales = {}) {
        return on(root, [&] {
            auto product = tvk_insertIntoContext<TVKProduct>(root);
            product->setName(name);
            product->setAppleIdentifier(appleIdentifier);
            product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
            product->setHiddenApp(false);
            product->setRemovedFromStore(false);
            product->setConnectAccount(connectAccount);
            product->setCountryIdentifiersWithSales(sales);
            EXPECT_TRUE(tvk_save(root));
            return product;
        });
    }

    // A large catalogue: `count` products of the connect account, identifiers from
    // `firstIdentifier` on, selling where given; made in one save.
    void addProducts(int count, qint64 firstIdentifier, const QList<qint64>& sales = {}) {
        on(root, [&] {
            for (int n = 0; n < count; ++n) {
                auto product = tvk_insertIntoContext<TVKProduct>(root);
                product->setName(QStringLiteral("Product %1").arg(n));
                product->setAppleIdentifier(QString::number(firstIdentifier + n));
                product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
                product->setHiddenApp(false);
                product->setRemovedFromStore(false);
                product->setConnectAccount(connectAccount);
                product->setCountryIdentifiersWithSales(sales);
            }
            ASSERT_TRUE(tvk_save(root));
        });
    }

    // Runs the step on a fresh child of the root until it asks for the next step.
    bool run(const std::shared_ptr<ImportStep>& step, int timeoutMs = 20000) {
        host = std::make_shared<RecordingHost>();
        step->setContext(tvk_backgroundThreadChildContext(root));
        step->runStepWithImportManager(host);
        const bool ended = import_test::waitFor([&] { return host->ended.load(); }, timeoutMs);
        drainMainQueue();
        return ended;
    }

    FakeHttpService service;
    store_fakes::PublicStore publicStore{service};
    store_fakes::RankingServer rankingServer{service};
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<TVKTarvekAccount> account;
    std::shared_ptr<TVKConnectAccount> connectAccount;
};

}  // namespace store_steps_fixture
