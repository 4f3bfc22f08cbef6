#pragma once
// Where the remote services are: the maker's service, its ranking server, the
// public store (lookup, pages, feeds), the web folder of the press pictures and
// the public store's web host of product links. Made once at start from the
// build's settings with the environment's over them, then handed to whatever
// talks to those services (the step factory, the windows); nothing else holds an
// address for the whole process.
//
// The rules are checked where the addresses are read: the maker's service is
// https, or http only to a loopback host (credentials never travel in clear text
// to another machine); the others are http or https with a host.

#include "platform/foundation/error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

struct RemoteConfig {
    QUrl serviceUrl;
    QUrl rankingUrl;
    QUrl publicStoreUrl;
    QUrl pressIconUrl;
    QString storeWebHost;
    // The pause after each page of reviews read from the store's web pages, and how
    // often the ranking download asks whether its requests are prepared (tests and
    // runs against a local fake shorten both).
    std::chrono::milliseconds reviewPageDelay{500};
    std::chrono::milliseconds rankingPollInterval{3000};

    // The environment variables that replace the build's settings.
    static inline const QString kServiceUrlVariable = QStringLiteral("TARVEK_SERVICE_URL");
    static inline const QString kRankingUrlVariable = QStringLiteral("TARVEK_RANKING_URL");
    static inline const QString kPublicStoreUrlVariable = QStringLiteral("TARVEK_PUBLIC_STORE_URL");
    static inline const QString kPressIconUrlVariable = QStringLiteral("TARVEK_PRESS_ICON_URL");
    static inline const QString kStoreWebHostVariable = QStringLiteral("TARVEK_STORE_WEB_HOST");

    // The build's settings as they are.
    static RemoteConfig builtIn();
    // The build's settings, each replaced by its variable when that is set and not
    // empty. Nothing when an address breaks its rule (the error names the variable).
    static std::optional<RemoteConfig> fromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), platform::Error* error = nullptr);

    // Every address by its rule; the error names the first one refused.
    bool check(platform::Error* error = nullptr) const;
    // https, or http to a loopback host (localhost, 127.0.0.0/8, ::1).
    static bool acceptsServiceUrl(const QUrl& url, QString* problem = nullptr);
    // http or https with a host.
    static bool acceptsFetchUrl(const QUrl& url, QString* problem = nullptr);
};
