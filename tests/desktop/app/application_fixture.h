#pragma once
// The application started in-process as the process entry starts it, with the maker's
// service, the ranking server and the public store at loopback fakes; the helpers the
// end-to-end tests share to find controls by their accessible names and to download.

#include "desktop/app/app_startup.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"

#include "common/catalogue/store_front.h"
#include "common/document/tvk_document.h"
#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "common/model/entity_access.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/network_reachability.h"

#include "support/fake_maker_service.h"
#include "support/store_fakes.h"
#include "support/test_helpers.h"
#include "support/wait_for.h"

#include <QThreadPool>
#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace app_test {

using Maker = MakerServiceFake;

template <class Widget = QWidget>
Widget* findByAccessibleName(QWidget* root, const QString& name) {
    for (Widget* widget : root->findChildren<Widget*>())
        if (widget->accessibleName() == name && widget->isVisible()) return widget;
    return nullptr;
}

// The visible widget whose accessibility interface has that role and name, as a
// screen reader finds it.
template <class Widget = QWidget>
Widget* findByAccessibility(QWidget* root, QAccessible::Role role, const QString& name) {
    for (Widget* widget : root->findChildren<Widget*>()) {
        if (!widget->isVisible()) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (face && face->role() == role && face->text(QAccessible::Name) == name) return widget;
    }
    return nullptr;
}

inline bool waitFor(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

inline qint64 productCount(TVKDocument& document) {
    const ManagedObjectContextPtr root = document.managedObjectContext();
    qint64 count = -1;
    root->performAndWait([&] { count = tvk_countInContext(QStringLiteral("TVKProduct"), root).value_or(-1); });
    return count;
}

struct ApplicationEndToEndTest : ::testing::Test {
    static constexpr int kProducts = 3;  // of the maker's reports
    static QString productId(int p) { return QString::number(400000000 + p); }

    QTemporaryDir folder;
    Maker maker;
    FakeHttpService store;  // the ranking server and the public store
    store_fakes::PublicStore publicStore{store};
    store_fakes::RankingServer rankingServer{store};
    RemoteConfig config = RemoteConfig::builtIn();

    ApplicationEndToEndTest() {
        config.serviceUrl = maker.apiUrl();
        // Nothing leaves the machine: the store's addresses are the loopback fake's.
        config.rankingUrl = store.url();
        config.publicStoreUrl = store.url();
        config.reviewPageDelay = std::chrono::milliseconds(0);
        config.rankingPollInterval = std::chrono::milliseconds(20);
        serveProductsInTheStore();
    }

    // The ranking server and the public store know the maker's products, which sell
    // in the United States, Canada and Mexico: each is ranked, has its store record
    // and icon, and three review pages (four reviews) in each of those stores.
    void serveProductsInTheStore() {
        QJsonArray requestIds;
        for (int p = 0; p < kProducts; ++p) requestIds.append(100 + p);
        rankingServer.setLastUpdate(store_fakes::json({{"date", 1367366400}}));
        rankingServer.setPolls({store_fakes::json({{"success", true}, {"successful_request_ids", requestIds}})});
        for (int p = 0; p < kProducts; ++p) {
            const QString id = productId(p);
            rankingServer.setRequestIds(id, QJsonArray{100 + p});
            rankingServer.setResult(
                100 + p,
                store_fakes::json(QJsonObject{
                    {"success", true},
                    {"last_server_update_date", 1367366400},
                    {"product", id},
                    {"daily", QJsonObject{{"US-6014-freeapplications", QJsonObject{{"2013-04-30 00:00:00 -0700", 5}}}}}}));
            for (const char* code : {"US", "CA", "MX"}) {
                const QString storeFront = StoreFront::storeFrontForCountryCode(QLatin1String(code))->code();
                int page = 0;
                for (const char* name : {"reviews_with_ratings.html", "reviews_without_ratings.html", "reviews_last_page.html"})
                    publicStore.setReviewPage(storeFront, id, ++page,
                                              {store_fakes::html(store_fakes::fixture(
                                                  QStringLiteral("common/services/public_store/fixtures/") + name))});
            }
            const QString art = QStringLiteral("/art/%1.png").arg(id);
            publicStore.setLookup(QStringLiteral("US"), id,
                                  {{"trackName", QStringLiteral("Product %1").arg(p)},
                                   {"genreIds", QJsonArray{"6014"}},
                                   {"artworkUrl100", store.url(art).toString()}});
            publicStore.setPath(art, store_fakes::png(testing_support::pngBytes(4, 4, QColor(40 * p, 90, 160))));
        }
    }

    QString dataFolder() const { return folder.filePath(QStringLiteral("Data.tarvek")); }

    platform::UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    // The application's defaults: the case's own file, unless the case runs on the
    // user's standard ones (whose display currency it then sets back).
    platform::UserDefaults* appDefaults = &defaults;

    ~ApplicationEndToEndTest() override {
        // A closed application's data model ends on Qt's pool after the load it runs,
        // which reads these defaults: wait for the pool first, as the application
        // object's end does in the process.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "a load never ended";
        if (appDefaults != &defaults) {
            appDefaults->remove(CurrencyConverter::kSelectedCurrencyKey);
            appDefaults->synchronize();
        }
    }

    // As the process entry starts it, with the maker's service at the fake. The
    // automatic downloads stay quiet: the tests press the buttons themselves.
    std::unique_ptr<desktop::RunningApplication> start() {
        for (const QString& key : {TarvekAppDelegate::kAutoDownloadReportsKey, TarvekAppDelegate::kAutoDownloadRankingsKey,
                                   TarvekAppDelegate::kAutoDownloadReviewsKey})
            appDefaults->setValue(key, false);
        desktop::StartOptions options;
        options.dataFolder = dataFolder();
        options.remotes = config;
        options.defaults = appDefaults;
        options.reachability = std::make_unique<platform::net::FixedNetworkReachability>();
        options.listenForReopen = false;
        return desktop::RunningApplication::start(std::move(options));
    }

    // What the first launch leaves behind: the service account signed in, its
    // connect accounts known, the first launch finished.
    void signInBeforeStart() {
        QDir().mkpath(dataFolder());
        auto document = std::make_shared<TVKDocument>(dataFolder());
        ASSERT_TRUE(document->managedObjectContext());
        const auto remotes = std::make_shared<const RemoteServices>(config);
        std::optional<bool> signedIn;
        QString problem;
        service_sign_in::signInAndSyncAccounts(remotes->service(), document, Maker::kEmail, Maker::kPassword,
                                               [&](bool ok, const QString& why) { signedIn = ok, problem = why; });
        ASSERT_SOON_WITHIN(signedIn.has_value(), 20000);
        ASSERT_TRUE(*signedIn) << problem.toStdString();
        const ManagedObjectContextPtr root = document->managedObjectContext();
        root->performAndWait([&] {
            const auto account = TVKTarvekAccount::sharedAccountForContext(root);
            ASSERT_TRUE(account && account->loggedIn());
            account->setFirstLaunchFinished(true);
            platform::Error error;
            ASSERT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
        });
    }
};

// Presses the window's download button and waits for the run (reports, then the
// store's rankings and reviews) to end.
inline void downloadEverything(desktop::RunningApplication& running, QWidget* window) {
    auto* button = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Download All"));
    ASSERT_TRUE(button);
    ASSERT_SOON_WITHIN(button->isEnabled(), 20000);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_SOON_WITHIN(running.delegate().downloadInProgress(), 20000);
    ASSERT_SOON_WITHIN(!running.delegate().downloadInProgress(), 60000);
}

// Signed in and started, its one account window shown and everything downloaded.
inline void startDownloaded(ApplicationEndToEndTest& test, std::unique_ptr<desktop::RunningApplication>& running,
                            QWidget*& window) {
    test.signInBeforeStart();
    running = test.start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    window = running->document()->windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
}

}  // namespace app_test
