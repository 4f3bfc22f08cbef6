#pragma once
// Where the portal lives and how a run of the driver behaves. The application
// fills it from its settings; the tests and the bench tool point every address
// at loopback pages and shorten the waits.

#include "platform/foundation/date.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

struct PortalSettings {
    QUrl connectPortalAddress;  // the portal's start (sign-in) page
    QUrl reportingSiteAddress;  // the sales and trends site
    QUrl autoIngestionAddress;  // ".../autoingestion.tft"
    QUrl adPortalAddress;  // scheme and host of the ad portal
    QString supportAddress = QStringLiteral("support@tarvek.app");
    // The ad portal's remote-procedure names (fixed by that portal).
    QString startupPolicyName = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    QString publisherPolicyName = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    QString startupServiceName = QStringLiteral("portal.client.StartupService");
    QString publisherServiceName = QStringLiteral("portal.client.PublisherService");

    std::chrono::milliseconds pageLoadTimeout{60000};
    std::chrono::milliseconds requestTimeout{60000};
    std::chrono::milliseconds vendorRetryDelay{500};
    int scriptTimeoutMs = 10000;
    // The pages one run may load: a portal that sends the driver round its pages
    // for ever (a sign-in that leads back to itself) ends the run with an error.
    int maxPageLoads = 500;

    bool bypassMainPage = false;
    bool logWebRequests = false;
    // Opens the debug console on the driver's web view (the "showWebConsole" setting).
    bool showWebConsole = false;
    bool forceReportRedownload = false;
    bool verboseLogging = false;

    // The clock of the report dates; now when unset.
    std::function<platform::Date()> clock;
    platform::Date now() const { return clock ? clock() : platform::Date::now(); }

    // The hosts whose pages get the script bridge.
    QStringList portalHosts() const {
        QStringList hosts;
        for (const QUrl& url : {connectPortalAddress, reportingSiteAddress, adPortalAddress})
            if (!url.host().isEmpty() && !hosts.contains(url.host(), Qt::CaseInsensitive)) hosts << url.host();
        return hosts;
    }
    // "the sentence asking the user to contact support".
    QString supportSentence(const QString& lead = QStringLiteral("Please contact %1 if the problem persists.")) const {
        return lead.arg(supportAddress);
    }
};
