#pragma once
// The maker's web service as the download run meets it, on the loopback fake:
// sign-in, one connect account with a background request that runs for one poll,
// a report index with reports and payments (filtered by the dates sent, as the
// service does), a report download where report 6 is gone (404), report 7 fails
// once (500) and report 8 keeps failing while told to, exchange rates, notices,
// and the iAd figures of one product.
//
// It keeps its users: the one above (kEmail, with the connect account "Main") and
// any a test adds or a sign-up ("users") makes, each with its own connect accounts,
// which "connect_accounts" lists, creates, updates and deletes. The reports and ad
// figures belong to the first connect account of the user asking. A sign-up is
// refused naming "email" (no "@", or taken) and/or "password" (not 8 to 128
// characters); a store account whose password is kRefusedPortalPassword is refused.
//
//     MakerServiceFake maker;
//     config.serviceUrl = maker.apiUrl();  // a RemoteConfig, for RemoteServices

#include "support/fake_http_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>

class MakerServiceFake {
public:
    static inline const QString kEmail = QStringLiteral("me@example.com");
    static inline const QString kPassword = QStringLiteral("secret pw");
    static inline const QString kAccountUuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000A11D");
    static inline const QString kVendorId = QStringLiteral("80012345");
    static inline const QString kVendorName = QStringLiteral("Vendor Co");
    static constexpr qint64 kBackgroundRequestId = 901;
    // Reports 1 to 4 and 7 import; 5 is no report (it becomes a bad one); 6 is
    // gone; 8 fails while reportEightFails.
    static constexpr qint64 kBadReport = 5;
    static constexpr qint64 kGoneReport = 6;
    static constexpr qint64 kRetriedReport = 7;
    static constexpr qint64 kFailingReport = 8;
    static constexpr int kReports = 8;
    // The update time of report n: kFirstUpdate + 100 n.
    static constexpr double kFirstUpdate = 1400000000;
    static inline const QString kIAdProduct = QStringLiteral("400000000");
    // The store-portal password the service cannot verify.
    static inline const QString kRefusedPortalPassword = QStringLiteral("refused pw");

    // A connect-account record as the service lists it.
    static QJsonObject connectAccount(qint64 id, const QString& name, const QString& uuid, const QString& userName);

    MakerServiceFake();

    FakeHttpService& http() { return m_http; }
    QUrl apiUrl() const { return m_http.url(QStringLiteral("/api/")); }

    void setReportEightFails(bool fails);
    // Every report download answers this late (a run that lasts long enough to cancel).
    void setReportDelayMs(int ms);
    // The records of "currency/download" (sent when dated after "from_date_timestamp").
    void setRates(const QJsonArray& rates);
    void setNotices(const QJsonArray& notices);
    void setIAdDays(const QJsonArray& days);
    // A further report, listed (updated at kFirstUpdate + 100 id) and served from now
    // on: a monthly financial report whose id a payment's records name, say.
    void addReport(qint64 id, const QString& fileName, const QString& type, const QString& text);

    // The file name and text of report n.
    static QString reportFileName(int n);
    static QString reportText(int n);

    // A user of the service with these connect accounts (records without "id" get one).
    void addUser(const QString& email, const QString& password, const QJsonArray& connectAccounts = {});
    bool hasUser(const QString& email) const;
    // The user's connect accounts as the service holds them, each with its
    // "password" when one was sent.
    QJsonArray connectAccountsOf(const QString& email) const;
    void setNews(const QJsonArray& news);

    int downloadsOf(qint64 report) const;
    int requestsTo(const QString& path) const { return m_http.requestCount(QStringLiteral("/api/") + path); }

    // The fake's own answer to the list of reports (for a handler that fails some of them).
    FakeHttpService::Answer index(const FakeHttpService::Request& request);

private:
    FakeHttpService::Answer report(const FakeHttpService::Request& request);
    FakeHttpService::Answer rates(const FakeHttpService::Request& request);
    FakeHttpService::Answer poll(const FakeHttpService::Request& request);
    FakeHttpService::Answer iAds(const FakeHttpService::Request& request);
    FakeHttpService::Answer signUp(const FakeHttpService::Request& request);
    FakeHttpService::Answer verify(const FakeHttpService::Request& request);
    FakeHttpService::Answer listAccounts(const FakeHttpService::Request& request);
    FakeHttpService::Answer createAccounts(const FakeHttpService::Request& request);
    FakeHttpService::Answer updateAccount(const FakeHttpService::Request& request);
    FakeHttpService::Answer deleteAccount(const FakeHttpService::Request& request);

    struct User {
        QString password;
        qint64 id = 0;
        QJsonArray accounts;
    };
    // The user of the request's Basic credentials; null when they match none. Under m_lock.
    User* userOf(const FakeHttpService::Request& request);
    // The uuid the user's reports and ad figures are listed under. Under m_lock.
    QString reportAccountUuid(const FakeHttpService::Request& request);

    FakeHttpService m_http;
    mutable QMutex m_lock;
    bool m_eightFails = true;
    int m_reportDelayMs = 0;
    int m_polls = 0;
    QMap<qint64, int> m_downloads;
    QJsonArray m_rates, m_notices, m_iAdDays, m_news;
    QMap<QString, User> m_users;  // by e-mail
    struct ExtraReport {
        QString fileName, type, text;
    };
    QMap<qint64, ExtraReport> m_extraReports;  // by id
    qint64 m_nextId = 100;
};
