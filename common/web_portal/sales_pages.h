#pragma once
// The sales and trends site: its sign-in, the vendor choice, the maintenance
// notice and the dashboard, from which the account's vendor number is read
// before the reports are fetched from the auto-ingestion endpoint.

#include "common/web_portal/page.h"

class SalesReportLoginPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;

private:
    bool m_hasLoadedPage = false;
    bool m_hasLoggedIn = false;
};

class VendorPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;
    bool isVendorPage();
};

class SalesTrendsWarningPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;
    bool isSalesTrendsWarningPage();
};

class SalesReportPage : public ConnectPage {
public:
    using ConnectPage::ConnectPage;
    void process() override;
    bool isSalesReportPage();
    void removeEmptyBodyNodes();

    // The vendor's name and number as the dashboard's HTML gives them (null texts
    // when absent).
    static QString vendorNameFromPage(const QString& html);
    static QString vendorNumberFromPage(const QString& html);

private:
    void storeVendor(const QString& name, const QString& number);

    bool m_hasLoadedSubPage = false;
    unsigned m_vendorRetries = 0;
};
