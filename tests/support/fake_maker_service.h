#pragma once
// The maker's web service as the download run meets it, on the loopback fake:
// sign-in, one connect account with a background request that runs for one poll,
// a report index with reports and payments (filtered by the dates sent, as the
// service does), a report download where report 6 is gone (404), report 7 fails
// once (500) and report 8 keeps failing while told to, exchange rates, notices,
// and the iAd figures of one product.
//
//     MakerServiceFake maker;
//     config.serviceUrl = maker.apiUrl();  // a RemoteConfig, for RemoteServices

#include "support/fake_http_service.h"

#include <QJsonArray>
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

    // The file name and text of report n.
    static QString reportFileName(int n);
    static QString reportText(int n);

    int downloadsOf(qint64 report) const;
    int requestsTo(const QString& path) const { return m_http.requestCount(QStringLiteral("/api/") + path); }

private:
    FakeHttpService::Answer index(const FakeHttpService::Request& request);
    FakeHttpService::Answer report(const FakeHttpService::Request& request);
    FakeHttpService::Answer rates(const FakeHttpService::Request& request);
    FakeHttpService::Answer poll(const FakeHttpService::Request& request);
    FakeHttpService::Answer iAds(const FakeHttpService::Request& request);

    FakeHttpService m_http;
    mutable QMutex m_lock;
    bool m_eightFails = true;
    int m_reportDelayMs = 0;
    int m_polls = 0;
    QMap<qint64, int> m_downloads;
    QJsonArray m_rates, m_notices, m_iAdDays;
};
