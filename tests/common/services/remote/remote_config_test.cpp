// The remote addresses: the build's settings, the environment's over them, and the
// rule each address is read by.
#include "common/services/remote/remote_config.h"

#include "platform/net/http_request.h"

#include <gtest/gtest.h>

namespace {

// The map starts empty instead of copying the running process's environment, so a variable set on
// the developer's machine can't change a result. A name listed twice keeps its last value, since
// insert replaces.
QProcessEnvironment environment(const QList<std::pair<QString, QString>>& variables) {
    QProcessEnvironment made;
    for (const auto& [name, value] : variables) made.insert(name, value);
    return made;
}

}  // namespace

TEST(RemoteConfig, TheBuildsSettingsPassTheirOwnRules) {
    const RemoteConfig built = RemoteConfig::builtIn();
    EXPECT_EQ(built.serviceUrl.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(built.check());
    // An empty environment, or empty variables, leave every setting as built.
    const auto same = RemoteConfig::fromEnvironment(environment({{RemoteConfig::kServiceUrlVariable, "  "}}));
    // An assertion that ends the test here, because the lines below dereference the optional.
    ASSERT_TRUE(same.has_value());
    // The service variable is present but holds two spaces, while the other four are absent; both
    // cases must fall back to the built-in value.
    EXPECT_EQ(same->serviceUrl, built.serviceUrl);
    EXPECT_EQ(same->rankingUrl, built.rankingUrl);
    EXPECT_EQ(same->publicStoreUrl, built.publicStoreUrl);
    EXPECT_EQ(same->pressIconUrl, built.pressIconUrl);
    EXPECT_EQ(same->storeWebHost, built.storeWebHost);
}

// All five values differ, so a variable wired to the wrong setting shows up as a mismatch. The
// sixth name belongs to no setting: its ftp address would be refused if it were read, yet the
// result must still hold a value.
TEST(RemoteConfig, EveryVariableReplacesItsSettingAlone) {
    const auto config = RemoteConfig::fromEnvironment(environment({
        {RemoteConfig::kServiceUrlVariable, "http://127.0.0.1:8080/api/"},
        {RemoteConfig::kRankingUrlVariable, "http://rankings.example/"},
        {RemoteConfig::kPublicStoreUrlVariable, "https://store.example/base/"},
        {RemoteConfig::kPressIconUrlVariable, "https://press.example/icons/"},
        {RemoteConfig::kStoreWebHostVariable, "links.example:8443"},
        {"TARVEK_OTHER_URL", "ftp://nowhere/"},
    }));
    ASSERT_TRUE(config.has_value());
    // Plain http passes here because the host is loopback; the ranking address below may use it
    // with a remote host.
    EXPECT_EQ(config->serviceUrl, QUrl("http://127.0.0.1:8080/api/"));
    EXPECT_EQ(config->rankingUrl, QUrl("http://rankings.example/"));
    EXPECT_EQ(config->publicStoreUrl, QUrl("https://store.example/base/"));
    EXPECT_EQ(config->pressIconUrl, QUrl("https://press.example/icons/"));
    // The port stays part of the host text.
    EXPECT_EQ(config->storeWebHost, QStringLiteral("links.example:8443"));

    // With one variable set, the service address must still equal the built-in one.
    const auto one = RemoteConfig::fromEnvironment(environment({{RemoteConfig::kRankingUrlVariable, "https://r.example/"}}));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->rankingUrl, QUrl("https://r.example/"));
    EXPECT_EQ(one->serviceUrl, RemoteConfig::builtIn().serviceUrl);
}

// The maker's service gets credentials: plain http only to this machine. The other
// addresses are any http or https address with a host; the web host is a host alone.
TEST(RemoteConfig, AnAddressThatBreaksItsRuleIsRefusedByName) {
    const struct {
        QString variable;
        const char* value;
        bool accepted;
    } cases[] = {
        {RemoteConfig::kServiceUrlVariable, "https://service.example.com/api/", true},
        {RemoteConfig::kServiceUrlVariable, "http://127.1.2.3/", true},
        {RemoteConfig::kServiceUrlVariable, "http://localhost:9/", true},
        {RemoteConfig::kServiceUrlVariable, "http://[::1]:9/", true},
        {RemoteConfig::kServiceUrlVariable, "http://service.example.com/api/", false},
        {RemoteConfig::kServiceUrlVariable, "http://10.0.0.1/", false},
        {RemoteConfig::kServiceUrlVariable, "http://127.0.0.1.example.com/", false},
        {RemoteConfig::kServiceUrlVariable, "ftp://127.0.0.1/", false},
        {RemoteConfig::kServiceUrlVariable, "not an address", false},
        {RemoteConfig::kRankingUrlVariable, "http://rankings.example/", true},
        {RemoteConfig::kRankingUrlVariable, "ftp://rankings.example/", false},
        {RemoteConfig::kPublicStoreUrlVariable, "file:///etc/", false},
        {RemoteConfig::kPressIconUrlVariable, "https:///icons/", false},
        {RemoteConfig::kStoreWebHostVariable, "links.example", true},
        {RemoteConfig::kStoreWebHostVariable, "links.example/other/path", false},
        {RemoteConfig::kStoreWebHostVariable, "user@links.example", false},
        {RemoteConfig::kStoreWebHostVariable, "links.example?x=1", false},
    };
    for (const auto& c : cases) {
        // The rows share the same assertions, so the trace tells which one failed.
        SCOPED_TRACE(c.variable.toStdString() + "=" + c.value);
        // Made anew for each row, so an earlier refusal can't satisfy the checks of a later one.
        platform::Error error;
        const auto config = RemoteConfig::fromEnvironment(environment({{c.variable, QString::fromUtf8(c.value)}}), &error);
        EXPECT_EQ(config.has_value(), c.accepted);
        // Accepted rows stop here, as the error is only checked for a refusal.
        if (c.accepted) continue;
        EXPECT_EQ(error.code(), platform::net::kHttpRefusedAddress);
        // The message must open with the variable's name, which tells the reader which setting to
        // correct.
        EXPECT_TRUE(error.localizedDescription().startsWith(c.variable)) << error.localizedDescription().toStdString();
    }
}
