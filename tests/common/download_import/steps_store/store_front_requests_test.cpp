// The public store's addresses and fetches for one product: identifiers that cannot
// change the request, the identities sent, 403 answers, lookups with line breaks,
// and product pages that redirect.
#include "common/download_import/steps_store/download_icons_step.h"
#include "common/download_import/steps_store/download_reviews_step.h"
#include "common/download_import/steps_store/store_front_requests.h"
#include "common/services/public_store/itunes_version.h"
#include "common/services/public_store/public_store.h"

#include "store_steps_fixture.h"

#include <QJsonArray>

#include <functional>
#include <future>

namespace {

using namespace store_steps_fixture;

// Runs the work off the main thread (the fetches refuse it) and waits on the main loop.
template <class F>
auto offMain(F&& work) {
    // The async policy is required: a deferred future never reports ready, so the wait below would
    // run to its timeout, and get() would then run the work on the calling thread.
    auto future = std::async(std::launch::async, std::forward<F>(work));
    import_test::waitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    // Hands over the result, or rethrows here what the work threw on its own thread.
    return future.get();
}

class StoreRequestsTest : public StoreStepsTest {
protected:
    QUrl storeBase() const { return remotes->config().publicStoreUrl; }
};

// Each address is checked twice, as built and as it arrives at the fake server, because an
// identifier could be escaped properly in the one and still be altered on its way to the other.
TEST_F(StoreRequestsTest, IdentifiersAndCodesCannotChangeTheRequest) {
    const QString base = service.url(QStringLiteral("/")).toString();
    struct Case {
        QUrl url;
        QString expected;  // path and query as sent
    };
    // An unescaped & would start a second country parameter and an unescaped # would cut off the
    // rest, so 1&country=JP#x has to travel as the single value 1%26country%3DJP%23x. Slashes
    // become %2F, which keeps ../.. from climbing out of the path. The cases also fix the
    // variants: the product page takes the country in lower case and the feed in upper case, the
    // flag of the reviews page switches displayable-kind from 11 to 25, and the feed names its
    // page for page 3 but leaves it out for page 1.
    const Case cases[] = {
        {public_store::lookupUrl(storeBase(), QStringLiteral("US"), QStringLiteral("1&country=JP#x")),
         QStringLiteral("/lookup?country=US&id=1%26country%3DJP%23x")},
        {public_store::productPageUrl(storeBase(), QStringLiteral("US"), false, QStringLiteral("1/../../admin")),
         QStringLiteral("/us/app/id1%2F..%2F..%2Fadmin")},
        {public_store::reviewsPageUrl(storeBase(), QStringLiteral("143441"), QStringLiteral("7&page=9"), false, 2),
         QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews?s=143441&id=7%26page%3D9&displayable-kind=11&page=2&sort=4")},
        {public_store::reviewsPageUrl(storeBase(), QStringLiteral("143441"), QStringLiteral("7"), true, 1),
         QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews?s=143441&id=7&displayable-kind=25&page=1&sort=4")},
        {public_store::reviewFeedUrl(storeBase(), QStringLiteral("US"), QStringLiteral("7"), 1),
         QStringLiteral("/US/rss/customerreviews/id=7/sortBy=mostRecent/xml")},
        {public_store::reviewFeedUrl(storeBase(), QStringLiteral("US"), QStringLiteral("7/x"), 3),
         QStringLiteral("/US/rss/customerreviews/page=3/id=7%2Fx/sortBy=mostRecent/xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The base ends in a slash and each expected target begins with one, so one of the two is
        // chopped before they are joined.
        EXPECT_EQ(c.url.toString(QUrl::FullyEncoded).toStdString(), (base.chopped(1) + c.expected).toStdString());
        service.reset();
        offMain([&] { return public_store::fetch(c.url).statusCode; });
        // Fatal, because the next line reads the first request and there must be one.
        ASSERT_EQ(service.requests().size(), 1);
        EXPECT_EQ(service.requests()[0].target.toStdString(), c.expected.toStdString());
    }
    // A country code of dots makes no address.
    for (const QUrl& url : {public_store::productPageUrl(storeBase(), QStringLiteral(".."), true, QStringLiteral("42")),
                            public_store::reviewFeedUrl(storeBase(), QStringLiteral("."), QStringLiteral("42"), 1)})
        EXPECT_FALSE(public_store::isFetchableAddress(url));
    // Not the web: refused without a request.
    service.reset();
    EXPECT_EQ(offMain([] { return public_store::fetch(QUrl(QStringLiteral("file:///etc/passwd"))).error.code(); }),
              platform::net::kHttpRefusedAddress);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(StoreRequestsTest, AnIdentityFetchSendsItsHeadersAndTellsA403) {
    const StoreFront& us = store("US");
    service.setRoute("GET", QStringLiteral("/page"), store_fakes::html("refused but here", 403));
    service.setRoute("GET", QStringLiteral("/empty403"), store_fakes::html("", 403));
    struct Result {
        QByteArray body;
        bool forbidden = false;
    };
    // Body and flag are filled on the worker thread and come back together by value, so the test
    // reads them only after the fetch has ended.
    const auto fetch = [&](const char* path) {
        return offMain([&] {
            Result r;
            r.body = ITunesVersion::versionTen().dataFromUrl(service.url(QLatin1String(path)), us, "review", &r.forbidden);
            return r;
        });
    };
    // A 403 does not discard the answer: its body is returned and the flag is set beside it.
    Result withBody = fetch("/page");
    EXPECT_EQ(withBody.body, QByteArray("refused but here"));
    EXPECT_TRUE(withBody.forbidden);
    EXPECT_EQ(service.requests()[0].header("User-Agent"), ITunesVersion::versionTen().userAgent().toUtf8());
    EXPECT_EQ(service.requests()[0].header("X-Apple-Store-Front"), us.code().toUtf8() + "-1,12");
    Result empty = fetch("/empty403");
    // With nothing in the 403 the body is null, so only the flag tells a caller that the store
    // refused.
    EXPECT_TRUE(empty.body.isNull());
    EXPECT_TRUE(empty.forbidden);
}

TEST_F(StoreRequestsTest, ALookupWithLineBreaksInsideAValueIsRead) {
    const auto product = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"));
    // The \n is a real line break inside the JSON string, which strict JSON forbids. The lookup
    // has to cope with it and join Al and pha to Alpha.
    publicStore.setLookupAnswer(QStringLiteral("US"), QStringLiteral("1001"),
                                store_fakes::Answer(200, "{\"results\":[{\"trackName\":\"Al\npha\"}]}"));
    const auto name = offMain([&] {
        // Two needs are nested here: the fetch must be off the main thread, and the product
        // belongs to root, so it is used inside on(root).
        return on(root, [&] {
            const auto found = StoreFrontRequests(storeBase()).searchResultForProduct(store("US"), product);
            return found ? found->name() : QStringLiteral("none");
        });
    });
    EXPECT_EQ(name, QStringLiteral("Alpha"));
}

TEST_F(StoreRequestsTest, ProductPagesFollowAtMostTenWebRedirects) {
    const auto product = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"));
    // The image carries two different addresses. The test expects the one in src-swap, so a parser
    // that took src would return p.png and fail.
    const QString artwork = QStringLiteral(
                                "<html><body><div class=\"product\"><img class=\"artwork\" src=\"https://art.test/images/p.png\" "
                                "src-swap=\"%1\"/></div></body></html>")
                                .arg(service.url(QStringLiteral("/art/a.png")).toString());
    // Folds the outcome into one string: the icon address of a real page, "redirect" for a page
    // that still redirects, or "none" when no page came back.
    const auto page = [&]() {
        return offMain([&] {
            return on(root, [&] {
                const auto found = StoreFrontRequests(storeBase()).productPageForProduct(store("US"), product);
                return found ? (found->isRedirect() ? QStringLiteral("redirect") : found->iconURLString())
                             : QStringLiteral("none");
            });
        });
    };
    // Two hops, then the page with its artwork.
    publicStore.setPath(QStringLiteral("/us/app/id1001"), store_fakes::PublicStore::redirectTo(QStringLiteral("/hop/1")));
    // The first hop was given as a bare path and this one as a full address, so both forms of
    // redirect are covered.
    publicStore.setPath(QStringLiteral("/hop/1"), store_fakes::PublicStore::redirectTo(service.url("/hop/2").toString()));
    publicStore.setPath(QStringLiteral("/hop/2"), store_fakes::html(artwork.toUtf8()));
    EXPECT_EQ(page(), service.url(QStringLiteral("/art/a.png")).toString());
    // The last request is the one after both hops, so the identity has to be sent again on
    // redirects and not just on the first fetch.
    EXPECT_EQ(service.requests().last().header("User-Agent"), ITunesVersion::versionTen().userAgent().toUtf8());

    // A loop: the first page and ten redirects are fetched, the last still a redirect.
    service.reset();
    publicStore.setPath(QStringLiteral("/us/app/id1001"), store_fakes::PublicStore::redirectTo(QStringLiteral("/loop")));
    // The path leads to itself, so nothing but the limit on redirects can end the chase.
    publicStore.setPath(QStringLiteral("/loop"), store_fakes::PublicStore::redirectTo(QStringLiteral("/loop")));
    EXPECT_EQ(page(), QStringLiteral("redirect"));
    EXPECT_EQ(service.requests().size(), 11);

    // A redirect to a file is not followed.
    service.reset();
    publicStore.setPath(QStringLiteral("/us/app/id1001"),
                        store_fakes::PublicStore::redirectTo(QStringLiteral("file:///etc/passwd")));
    // A refused target gives no page at all, unlike the exhausted limit above, which still returns
    // the last redirect.
    EXPECT_EQ(page(), QStringLiteral("none"));
    EXPECT_EQ(service.requests().size(), 1);
}

// A report may name a product by anything: a megabyte of digits, or letters. The
// store is never asked about it, in no store front and by no step, and the step
// tells it once, cut; the other products are asked as before.
TEST_F(StoreRequestsTest, AProductTheStoreCannotKnowIsNeverAskedAbout) {
    // Sales in four countries give a step several store fronts to visit, so a refusal reported
    // once per store front would show up as a count above one.
    const QList<qint64> sales{country("US"), country("GB"), country("JP"), country("DE")};
    const QString megabyteOfDigits(1 << 20, u'7');
    addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), sales);
    addProduct(QStringLiteral("Long"), megabyteOfDigits, sales);
    addProduct(QStringLiteral("Lettered"), QStringLiteral("12ab"), sales);
    // Digits alone are not enough: this number exceeds the signed 64-bit maximum of
    // 9223372036854775807, though it would still fit an unsigned one.
    addProduct(QStringLiteral("Twenty digits"), QStringLiteral("12345678901234567890"), sales);
    const struct {
        const char* name;
        std::function<std::shared_ptr<ImportStep>()> make;
    } steps[] = {
        {"icons",
         [&] {
             auto step = DownloadIconsStep::stepWithForceUpdateIcons(true, std::weak_ptr<TVKDocument>());
             // The remotes must be set before the step runs, so that its requests reach the fake
             // service where they are counted.
             step->setRemotes(remotes);
             return std::shared_ptr<ImportStep>(step);
         }},
        {"reviews",
         [&] {
             // No ids are given, yet the checks below expect all four products to be considered.
             auto step = DownloadReviewsStep::stepWithProductIds({}, true, std::weak_ptr<TVKDocument>());
             step->setRemotes(remotes);
             return std::shared_ptr<ImportStep>(step);
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        service.reset();
        // Captured anew for each step, so the lines of the icons step cannot count towards those
        // of the reviews step.
        testing_support::CapturedLog log;
        ASSERT_TRUE(run(s.make()));
        bool alphaAsked = false;
        for (const auto& request : service.requests()) {
            EXPECT_LT(request.target.size(), 300);
            // Parts of the identifiers are searched for, so one that was shortened before being
            // sent is caught as well.
            EXPECT_FALSE(request.target.contains("777777") || request.target.contains("12ab") ||
                         request.target.contains("1234567890"))
                << request.target.left(200).toStdString();
            alphaAsked = alphaAsked || request.target.contains("1001");
        }
        // Without this a step that asked the store nothing would pass every check in the loop
        // above.
        EXPECT_TRUE(alphaAsked);
        // The report is cut but must keep enough of the identifier to be recognised, here at least
        // six of its sevens.
        EXPECT_EQ(log.count(QStringLiteral("777777")), 1) << log.lines().join('\n').left(3000).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("12ab")), 1);
        EXPECT_EQ(log.count(QStringLiteral("12345678901234567890")), 1);
        for (const QString& line : log.lines()) EXPECT_LE(line.size(), 300) << line.left(200).toStdString();
    }
}

}  // namespace
