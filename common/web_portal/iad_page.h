#pragma once
// The ad-network publisher portal: learns the account's publisher id, finds the
// products that carry ads and imports each one's daily figures since its last
// download. The last page of a run.

#include "common/web_portal/page.h"
#include "common/web_portal/portal_settings.h"

#include "platform/foundation/date.h"
#include "platform/store/object_id.h"

#include <QDate>
#include <QList>
#include <QString>

class IADPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;

    // The publisher id in a start-up reply (a null text when absent).
    static QString publisherIdFromReply(const QString& reply);
    // The product table of a publisher reply (empty when absent).
    static QString tableFromReply(const QString& reply);
    // Whether the identifier occurs in the table as a whole value.
    static bool tableContainsIdentifier(const QString& table, const QString& identifier);
    // The days to ask for: from the day before the last download (or 365 days
    // before today when that lies a year or more back) to the end of yesterday;
    // none when the last download lies after yesterday.
    struct Range {
        QDate from, to;
        bool isEmpty() const { return !from.isValid(); }
    };
    static Range rangeForProduct(const QDate& lastDownloadDay, const QDate& pacificToday);
    static QString startupPayload(const PortalSettings& settings);
    static QString publisherPayload(const PortalSettings& settings, const QString& sessionId, const QString& publisherId,
                                    const QDate& fourteenDaysAgo);

private:
    struct Product {
        QString appleIdentifier;
        platform::store::ObjectId objectId;
        platform::Date lastDownload;
    };
    bool updatePublisherId();
    QString getSessionId();
    QList<Product> getProductsWithIAds(const QString& publisherId, const QString& sessionId);
    void downloadReports(const QList<Product>& products, const QString& publisherId);
    QString downloadIAdReport(const Product& product, const QString& publisherId, const Range& range, bool* retry);
    QUrl adAddress(const QString& path) const;
    QString accountName() const;
    void workInBackground();

    bool m_hasLoadedIADPage = false;
    bool m_hasRefreshed = false;
    // The account of the background work, taken on the main thread before it starts.
    platform::store::ObjectId m_account;
    QString m_accountName;
};
