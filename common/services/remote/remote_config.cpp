/*
 * Builds the set of service addresses from compile-time settings, lays environment values over
 * them and checks the outcome before handing it out. The build is stopped by the preprocessor when
 * a required setting is not defined. The two pauses are not read from the environment and keep
 * their member defaults.
 */
#include "common/services/remote/remote_config.h"

#include "platform/net/http_request.h"


#include <type_traits>

#ifndef TARVEK_SERVICE_URL
#error "TARVEK_SERVICE_URL is set by the build"
#endif
#ifndef TARVEK_PUBLIC_STORE_URL
#error "TARVEK_PUBLIC_STORE_URL is set by the build"
#endif
#ifndef TARVEK_RANKING_URL
#error "TARVEK_RANKING_URL is set by the build"
#endif
#ifndef TARVEK_PRESS_ICON_URL
#error "The press settings are set by the build"
#endif

namespace {

// Returns false in every case, so a rule can store its reason and fail in one statement; the
// reason is optional.
bool refuse(QString* problem, const QString& why) {
    if (problem) *problem = why;
    return false;
}

}  // namespace

RemoteConfig RemoteConfig::builtIn() {
    RemoteConfig config;
    config.serviceUrl = QUrl(QStringLiteral(TARVEK_SERVICE_URL));
    config.rankingUrl = QUrl(QStringLiteral(TARVEK_RANKING_URL));
    config.publicStoreUrl = QUrl(QStringLiteral(TARVEK_PUBLIC_STORE_URL));
    config.pressIconUrl = QUrl(QStringLiteral(TARVEK_PRESS_ICON_URL));
    config.storeWebHost = QStringLiteral("itunes.apple.com");
    return config;
}

std::optional<RemoteConfig> RemoteConfig::fromEnvironment(const QProcessEnvironment& environment, platform::Error* error) {
    RemoteConfig config = builtIn();
    // Serves both kinds of setting, addresses and plain text. A value of blanks only counts as
    // unset. Strict parsing keeps a malformed address invalid, so that check() refuses it, where
    // tolerant parsing would try to repair it.
    const auto replace = [&](const QString& variable, auto& setting) {
        const QString value = environment.value(variable).trimmed();
        if (value.isEmpty()) return;
        if constexpr (std::is_same_v<std::decay_t<decltype(setting)>, QUrl>) setting = QUrl(value, QUrl::StrictMode);
        else setting = value;
    };
    replace(kServiceUrlVariable, config.serviceUrl);
    replace(kRankingUrlVariable, config.rankingUrl);
    replace(kPublicStoreUrlVariable, config.publicStoreUrl);
    replace(kPressIconUrlVariable, config.pressIconUrl);
    replace(kStoreWebHostVariable, config.storeWebHost);
    // Runs after all replacements, so it covers the build's own settings as well as the replaced
    // ones.
    if (!config.check(error)) return std::nullopt;
    return config;
}

bool RemoteConfig::check(platform::Error* error) const {
    // Names the variable even when the bad value came from the build, since that variable is what
    // can replace it.
    const auto refused = [&](const QString& variable, const QString& problem) {
        platform::setError(error, platform::Error::make(platform::net::kHttpErrorDomain, platform::net::kHttpRefusedAddress,
                                                        QStringLiteral("%1: %2").arg(variable, problem)));
        return false;
    };
    QString problem;
    if (!acceptsServiceUrl(serviceUrl, &problem)) return refused(kServiceUrlVariable, problem);
    if (!acceptsFetchUrl(rankingUrl, &problem)) return refused(kRankingUrlVariable, problem);
    if (!acceptsFetchUrl(publicStoreUrl, &problem)) return refused(kPublicStoreUrlVariable, problem);
    if (!acceptsFetchUrl(pressIconUrl, &problem)) return refused(kPressIconUrlVariable, problem);
    // A host (and port) alone: anything more would change the links' paths or queries.
    const QUrl host(QStringLiteral("http://") + storeWebHost, QUrl::StrictMode);
    // The scheme is put in front because "host:8080" alone would parse as scheme "host". With it,
    // "host:8080" passes, while "user@host", "host?x" and even "host/" are refused, the last for
    // its path "/".
    if (!host.isValid() || host.host().isEmpty() || !host.path().isEmpty() || !host.userInfo().isEmpty() || host.hasQuery() ||
        host.hasFragment())
        return refused(kStoreWebHostVariable, QStringLiteral("The store's web host is not a host name."));
    return true;
}

bool RemoteConfig::acceptsServiceUrl(const QUrl& url, QString* problem) {
    // Credentials travel with every request: https, or http to this machine only.
    return platform::net::acceptsSecureUrl(url, problem);
}

bool RemoteConfig::acceptsFetchUrl(const QUrl& url, QString* problem) {
    const QString scheme = url.scheme().toLower();
    // The host is tested separately because a URL can be valid without one.
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return true;
    return refuse(problem, QStringLiteral("The address %1 is no http or https address.").arg(url.toString()));
}
