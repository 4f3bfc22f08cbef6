#pragma once
// The portal's pages as the driver meets them, served on 127.0.0.1 by a fake
// on its own thread: the start page (holiday page, sign-in form or home page,
// by the session), the sales and trends site (sign-in, dashboard), the
// auto-ingestion endpoint (the reports it is given, else "no reports"), and the
// ad portal (its start page, the start-up and publisher services and the CSV).
// A session is a cookie set by a successful sign-in.

#include "support/fake_http_service.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

class PortalPages {
public:
    PortalPages();

    QUrl base() const { return m_service.url(QStringLiteral("/")); }
    FakeHttpService& service() { return m_service; }

    // Set before the run (read on the fake's thread).
    QString user = QStringLiteral("dev@example.com");
    QString password;
    bool holiday = true;  // the start page without a session is the holiday page
    QString vendorNumber = QStringLiteral("80012345");
    QString vendorName = QStringLiteral("Acme Apps");  // shown on the dashboard; null: none shown
    int endpointDelayMs = 0;  // every answer of the auto-ingestion endpoint waits this long
    // Reports the endpoint answers with: "Daily/20120115" -> the report's text.
    QHash<QString, QByteArray> reports;
    // Reports the endpoint answers with as they are given (bodies of any size).
    QHash<QString, FakeHttpService::Answer> rawReports;
    QString publisherId = QStringLiteral("PUB77");
    QStringList adProducts;  // apple identifiers listed by the publisher service
    QByteArray adCsv;  // answered for every product
    int adCsvDelayMs = 0;
    bool adRefresh = false;  // the ad portal's first page refreshes itself once
    QString signInAction = QStringLiteral("/portal/signin");  // where the start page's form posts
    QUrl signInRedirect;  // when valid: the start page without a session redirects there
    QString afterSignIn;  // the page a successful portal sign-in answers; the home page when empty
    bool sessionOnSignIn = true;  // a successful sign-in sets the session cookie
    bool signOutForm = true;  // a stale session's page carries the sign-out form
    bool dashboardHasNumber = true;
    bool vendorChoice = false;  // the sales site asks for a vendor to be chosen
    // The sales site's next page is a maintenance notice (once): with a
    // "continue" link, or without one.
    enum class Maintenance { None, WithLink, WithoutLink } maintenance = Maintenance::None;
    // The earnings page: its reports per month window ("month/year" of the
    // selects, the month a value 0-11) as "date,region,identifier", the selects'
    // start, and each report's file name and text by identifier.
    QHash<QString, QStringList> earnings;
    int startMonth = 4, startYear = 1;
    QHash<QString, QPair<QByteArray, QByteArray>> financialReports;

    // What arrived (under the lock).
    QStringList signInPasswords() const;
    QStringList endpointPasswords() const;
    int endpointRequests() const;
    QStringList endpointDates(const QString& type) const;
    QStringList earningsWindowsShown() const;
    QStringList financialDownloads() const;

    static QByteArray page(const QString& body);

    // The portal's sign-in form, posting to the address.
    static FakeHttpService::Answer signInPage(const QString& action);

private:
    bool hasSession(const FakeHttpService::Request& request) const;

    FakeHttpService m_service;
    mutable QMutex m_mutex;
    QStringList m_signInPasswords;
    QStringList m_endpointPasswords;
    int m_endpointRequests = 0;
    QStringList m_endpointDates;
    QStringList m_windowsShown;
    QStringList m_financialDownloads;
    QByteArray earningsPage(int month, int year) const;
};
