#pragma once
// The scraper of one portal account: the entry point of a run. It starts on the
// sign-in page and keeps what the pages share (credentials, the account, the
// flags of the run), and prefixes every progress message with the account's name.

#include "common/web_portal/web_scraper.h"

#include "platform/store/object_id.h"

class ConnectWebScraper : public WebScraper {
    Q_OBJECT

public:
    using WebScraper::WebScraper;

    // Stores the account, user name and password, makes a new sign-in page the
    // current page and starts the run. The caller keeps the scraper alive until
    // the delegate hears of the end.
    void scrapePagesForAccount(const platform::store::ObjectId& account, const QString& userName, const QString& password,
                               WebScraperDelegate* delegate);

    // A run that starts on the portal's earnings page (the address of the home
    // page's "Financial Reports" link) and downloads the monthly financial
    // reports missing from the store, then goes on to the home page.
    void scrapeMonthlyFinancialReportsForAccount(const platform::store::ObjectId& account, const QString& userName,
                                                 const QString& password, WebScraperDelegate* delegate,
                                                 const QUrl& earningsAddress);

    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    const platform::store::ObjectId& account() const { return m_account; }
    QString accountName() const { return m_accountName; }

    bool triedToRelogin = false;
    bool closedForTheHolidays = false;
    bool isVendorDownload = false;

    void makeProgressIndeterminateWithMessage(const QString& message) override;
    void updateProgressMessage(const QString& message) override;

private:
    void takeAccount(const platform::store::ObjectId& account, const QString& userName, const QString& password);
    QString prefixed(const QString& message) const;

    QString m_userName;
    QString m_password;
    platform::store::ObjectId m_account;
    QString m_accountName;
};
