// Icons and genres from the store's lookup: the preferred store first, then among
// the stores with sales the United States, then the top stores; the press kit's
// pictures for the press account.
#include "common/download_import/steps_store/download_icons_step.h"
#include "common/services/public_store/press_kit.h"

#include "store_steps_fixture.h"
#include "support/test_helpers.h"

#include <QJsonArray>

#include <atomic>

namespace {

using namespace store_steps_fixture;

class IconsStepTest : public StoreStepsTest {
protected:
    QJsonObject record(const QString& art) {
        return {{"trackName", "Alpha"},
                {"genreIds", QJsonArray{"6014", "7012"}},
                {"artworkUrl512", QJsonValue()},
                {"artworkUrl100", service.url(art).toString()}};
    }
    QStringList lookups() {
        QStringList asked;
        for (const auto& request : service.requests())
            if (request.path == QLatin1String("/lookup")) asked << *request.param("country");
        return asked;
    }
    const QByteArray alphaIcon = testing_support::pngBytes(8, 8, Qt::red);
    const QByteArray betaIcon = testing_support::pngBytes(8, 8, Qt::blue);
    std::shared_ptr<DownloadIconsStep> makeStep(bool force = false) {
        auto step = DownloadIconsStep::stepWithForceUpdateIcons(force, std::weak_ptr<TVKDocument>());
        step->setRemotes(remotes);
        return step;
    }
};

TEST_F(IconsStepTest, ThePreferredStoreThenTheUnitedStatesThenTheTopStores) {
    // Preferred store Brazil (no record there), sales in Brazil, Japan, Germany and
    // the United States (which fails): found in the first top store, Japan.
    const auto alpha =
        addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("BR"), country("JP"), country("DE"), country("US")});
    on(root, [&] {
        alpha->setPreferredStoreCountryIdentifier(country("BR"));
        ASSERT_TRUE(tvk_save(root));
    });
    publicStore.setLookupAnswer(QStringLiteral("US"), QStringLiteral("1001"), store_fakes::Answer(500, "down"));
    publicStore.setLookup(QStringLiteral("JP"), QStringLiteral("1001"), record(QStringLiteral("/art/alpha.png")));
    publicStore.setPath(QStringLiteral("/art/alpha.png"), store_fakes::png(alphaIcon));
    // Found in its preferred store at once; one that nobody knows keeps nothing.
    const auto beta = addProduct(QStringLiteral("Beta"), QStringLiteral("1002"), {country("US")});
    on(root, [&] {
        beta->setPreferredStoreCountryIdentifier(country("GB"));
        ASSERT_TRUE(tvk_save(root));
    });
    publicStore.setLookup(QStringLiteral("GB"), QStringLiteral("1002"), record(QStringLiteral("/art/beta.png")));
    publicStore.setPath(QStringLiteral("/art/beta.png"), store_fakes::png(betaIcon));
    const auto gamma = addProduct(QStringLiteral("Gamma"), QStringLiteral("1003"), {country("BR")});

    ASSERT_TRUE(run(makeStep()));
    QStringList alphaAsked;
    for (const auto& request : service.requests())
        if (request.path == QLatin1String("/lookup") && request.param("id") == QStringLiteral("1001"))
            alphaAsked << *request.param("country");
    EXPECT_EQ(alphaAsked, (QStringList{"BR", "US", "JP"}));
    on(root, [&] {
        EXPECT_EQ(alpha->iconData(), alphaIcon);
        EXPECT_EQ(alpha->genres(), QStringLiteral("6014,7012"));
        EXPECT_EQ(beta->iconData(), betaIcon);
        EXPECT_TRUE(gamma->iconData().isEmpty());  // Brazil is no top store and has no record
    });

    // Without force only what lacks an icon or genres is asked for again: Gamma,
    // which sells only outside the top stores and so is never looked up.
    service.reset();
    ASSERT_TRUE(run(makeStep()));
    EXPECT_TRUE(lookups().isEmpty());
    service.reset();
    ASSERT_TRUE(run(makeStep(true)));
    EXPECT_EQ(lookups(), (QStringList{"BR", "US", "JP", "GB"}));
}

TEST_F(IconsStepTest, ArtworkIsFetchedOnlyFromWebAddresses) {
    const auto alpha = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    publicStore.setLookup(QStringLiteral("US"), QStringLiteral("1001"),
                          {{"genreIds", QJsonArray{"6014"}}, {"artworkUrl512", "file:///etc/passwd"}});
    ASSERT_TRUE(run(makeStep()));
    on(root, [&] {
        EXPECT_EQ(alpha->genres(), QStringLiteral("6014"));
        EXPECT_TRUE(alpha->iconData().isEmpty());
    });
}

// A 1 x 1 PNG whose header claims the size: decoded, it would take width x height x 4 bytes.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = testing_support::pngBytes(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    quint32 crc = 0xFFFFFFFFu;  // over the chunk's type and data
    for (int at = 12; at < 29; ++at) {
        crc ^= quint8(png[at]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

TEST_F(IconsStepTest, AnIconThatIsNoUsablePictureIsLeftOut) {
    struct Case {
        const char* name;
        store_fakes::Answer art;
        bool kept;
    };
    const QList<Case> cases = {
        {"a picture", store_fakes::png(alphaIcon), true},
        {"bytes that are no picture", store_fakes::png("PNGDATA"), false},
        {"a header claiming 60000 x 60000", store_fakes::png(pngClaiming(60000, 60000)), false},
        {"a header claiming 4096 x 1", store_fakes::png(pngClaiming(4096, 1)), false},
        {"a body of 64 MiB", store_fakes::png({}).generated(64 << 20), false},
    };
    QList<std::shared_ptr<TVKProduct>> products;
    for (int i = 0; i < cases.size(); ++i) {
        const QString id = QString::number(2001 + i), art = QStringLiteral("/art/%1.png").arg(id);
        products << addProduct(QString::fromUtf8(cases[i].name), id, {country("US")});
        publicStore.setLookup(QStringLiteral("US"), id, record(art));
        publicStore.setPath(art, cases[i].art);
    }
    ASSERT_TRUE(run(makeStep()));
    on(root, [&] {
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(products[i]->iconData(), cases[i].kept ? alphaIcon : QByteArray());
            EXPECT_EQ(products[i]->genres(), QStringLiteral("6014,7012"));  // the rest of the record is taken
        }
    });
}

TEST_F(IconsStepTest, ThePressAccountTakesItsPicturesFromThePressFolder) {
    on(root, [&] {
        account->setEmail(PressKit::pressAccountEmail());
        ASSERT_TRUE(tvk_save(root));
    });
    RemoteConfig config = remotes->config();
    config.pressIconUrl = service.url(QStringLiteral("/press/"));
    remotes = std::make_shared<const RemoteServices>(config);
    const QByteArray picture = store_fakes::fixture(QStringLiteral("../resources/press/Music+Masher.png"));
    ASSERT_FALSE(picture.isEmpty());
    service.setRoute("GET", QStringLiteral("/press/Music+Masher.png"), store_fakes::png(picture));
    const auto masher = addProduct(QStringLiteral("Music Masher"), QStringLiteral("PRESS001"), {country("US")});
    const auto tasks = addProduct(QStringLiteral("Generic Tasks"), QStringLiteral("PRESS002"), {country("US")});
    ASSERT_TRUE(run(makeStep()));
    EXPECT_TRUE(lookups().isEmpty());
    on(root, [&] {
        EXPECT_EQ(masher->iconData(), picture);
        EXPECT_EQ(masher->genres(), QStringLiteral("12006"));
        EXPECT_TRUE(tasks->iconData().isEmpty());  // the folder has no picture for it
        EXPECT_EQ(tasks->genres(), QStringLiteral("12006"));
    });
}

// A stop (a quit) is heard between products: with a catalogue of over a thousand,
// none of the rest is looked up, what was found is kept, and the bar counted the
// products on the way.
TEST_F(IconsStepTest, AStopBetweenProductsLooksUpNoMoreAndKeepsWhatWasFound) {
    constexpr int kProducts = 1100;
    constexpr int kStopAt = 150;
    addProducts(kProducts, 600000, {country("US")});
    const auto step = makeStep();
    // Every product is found; the quit comes with the answer of the kStopAt-th lookup.
    auto asked = std::make_shared<std::atomic<int>>(0);
    const QByteArray answer =
        store_fakes::json(QJsonObject{{"resultCount", 1}, {"results", QJsonArray{record("/art/icon.png")}}}).body;
    service.setHandler("GET", QStringLiteral("/lookup"), [asked, step, answer](const FakeHttpService::Request&) {
        if (++*asked == kStopAt) step->setStepCancelled(true);
        return FakeHttpService::Answer(200, answer);
    });
    publicStore.setPath(QStringLiteral("/art/icon.png"), store_fakes::png(alphaIcon));
    host = std::make_shared<RecordingHost>();
    step->setContext(tvk_backgroundThreadChildContext(root));
    step->runStepWithImportManager(host);
    auto idle = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(import_test::waitFor([&] { return asked->load() >= kStopAt; }, 120000));
    step->context()->perform([idle] { idle->store(true); });
    ASSERT_TRUE(import_test::waitFor([&] { return idle->load(); }, 120000));
    drainMainQueue();

    EXPECT_EQ(asked->load(), kStopAt);
    EXPECT_FALSE(host->ended.load());
    // What was found before the stop is in the store.
    EXPECT_EQ(on(root, [&] { return tvk_findInContext<TVKProduct>(root, QStringLiteral("genres != nil"), {})->size(); }),
              kStopAt);
    const QStringList shown = host->messages();
    EXPECT_TRUE(shown.contains(QStringLiteral("current 100"))) << shown.mid(0, 10).join('\n').toStdString();
}

// A product no store finds is asked for once a start, not again at the next
// download of the same start (the automatic one and the first launch's own); a
// forced update asks again.
TEST_F(IconsStepTest, AProductNoStoreFindsIsAskedForOnceUnlessForced) {
    addProduct(QStringLiteral("Nowhere"), QStringLiteral("1009"), {country("US")});
    ASSERT_TRUE(run(makeStep()));
    EXPECT_FALSE(lookups().isEmpty());
    service.reset();
    ASSERT_TRUE(run(makeStep()));
    EXPECT_TRUE(lookups().isEmpty()) << lookups().join(' ').toStdString();
    service.reset();
    ASSERT_TRUE(run(makeStep(true)));
    EXPECT_FALSE(lookups().isEmpty());
}

}  // namespace
