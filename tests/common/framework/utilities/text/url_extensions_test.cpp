#include "common/framework/utilities/text/url_extensions.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using Params = QList<QPair<QString, QString>>;

// A reply that carries only a status code, enough for the forbidden test.
class StatusReply : public QNetworkReply {
public:
    explicit StatusReply(QVariant status) {
        if (status.isValid()) setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace

TEST(UrlExtensions, ParametersAreEncodedAndKeptInOrder) {
    const QUrl url = kxf_URLWithString("https://example.com/api/v2/reports",
                                       Params{{"vendor", "80000000"}, {"date", "2013-07-01"}, {"name", "A b/é"}});
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.toEncoded(), "https://example.com/api/v2/reports?vendor=80000000&date=2013-07-01&name=A%20b%2F%C3%A9");
}

// A value that holds "&", "=", "?" or "#" must stay one value: it can neither
// add a parameter, nor change another, nor cut the query short.
TEST(UrlExtensions, ValuesCannotInjectParameters) {
    const Params params{{"user", "bob&admin=1"}, {"q", "a=b?c#frag"}, {"k&x=1", "v"}, {"admin", "0"}};
    const QUrl url = kxf_URLWithString("https://example.com/search", params);
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.fragment().isEmpty());

    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 4) << url.toEncoded().toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].first, params[i].first);
        EXPECT_EQ(items[i].second, params[i].second);
    }
    EXPECT_EQ(query.allQueryItemValues("admin"), QStringList{"0"});
    EXPECT_EQ(url.toEncoded(), "https://example.com/search?user=bob%26admin%3D1&q=a%3Db%3Fc%23frag&k%26x%3D1=v&admin=0");
}

TEST(UrlExtensions, BaseFormsAndInvalidBases) {
    // A base that already has a query, or a fragment, keeps them in their places.
    EXPECT_EQ(kxf_URLWithString("https://example.com/p?a=1#top", Params{{"b", "2"}}).toEncoded(),
              "https://example.com/p?a=1&b=2#top");
    EXPECT_EQ(kxf_URLWithString("https://example.com/p", Params{}).toEncoded(), "https://example.com/p");
    // Characters that cannot stand in an address are escaped in the base.
    EXPECT_EQ(kxf_URLWithString("https://example.com/my app/é", Params{{"x", "1"}}).toEncoded(),
              "https://example.com/my%20app/%C3%A9?x=1");
    // A map: parameters in key order, numbers and booleans as text.
    EXPECT_EQ(kxf_URLWithString("http://127.0.0.1:8080/", QVariantMap{{"z", true}, {"a", 12}, {"m", 1.5}}).toEncoded(),
              "http://127.0.0.1:8080/?a=12&m=1.5&z=1");

    for (const char* bad : {"", "no scheme", "/relative/path", "http://[::1", "https://exa mple.com:port/"})
        EXPECT_FALSE(kxf_URLWithString(bad, Params{{"a", "b"}}).isValid()) << bad;
}

TEST(UrlExtensions, ForbiddenIsOnlyHttp403) {
    struct Case {
        QVariant status;
        bool forbidden;
    } cases[] = {{403, true}, {401, false}, {404, false}, {200, false}, {QVariant(), false}, {"403", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(tvk_isForbidden(c.status), c.forbidden) << c.status.toString().toStdString();
        StatusReply reply(c.status);
        EXPECT_EQ(tvk_isForbidden(&reply), c.forbidden) << c.status.toString().toStdString();
    }
    EXPECT_FALSE(tvk_isForbidden(static_cast<const QNetworkReply*>(nullptr)));
}
