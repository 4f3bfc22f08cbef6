#pragma once
// The portal's earnings page: walks back through its month selection three
// months at a time, lists the reports shown with a script of our own, downloads
// those not stored yet through the page form and imports them as monthly
// financial reports. A page class the chain can be extended with.

#include "common/web_portal/page.h"

#include <QList>
#include <QString>
#include <QUrl>

class MonthlyFinancialReportPage : public ConnectPage {
public:
    struct ListedReport {
        QString dateString, region, reportIdentifier;
        friend bool operator==(const ListedReport&, const ListedReport&) = default;
    };
    struct MonthStep {
        bool done = false;  // the earliest months were reached
        long month = 0, year = 0;
    };

    using ConnectPage::ConnectPage;
    void process() override;
    bool isMonthlyFinancialReportPage();

    // Records at tabs, fields at commas: date, region, identifier.
    static QList<ListedReport> parseReportList(const QString& list);
    // Three months back from the selects' values.
    static MonthStep earlierMonths(long month, long year);
    // The part of a stored report's file name that names its month and region.
    static QString storedReportKey(const QString& fileName);
    // The report list script the page runs.
    static QString reportListScript();
    static QUrl downloadAddress(const QString& action, const QUrl& portal);

private:
    int numberOfMonthlyReports();
    void loadOrReselectMonth(bool earlier);
    bool hasMoreVendors();
    void switchToNextVendor();
    void downloadMonthlyFinancialReports();
    void doMonthlyReportDownload(const QList<ListedReport>& reports, const QUrl& address);
    void monthlyReportsDownloaded();

    bool m_hasDownloadedMonthlyFinancialReports = false;
    bool m_switchedToEarningsTab = false;
    bool m_currentMonthHasBeenReselected = false;
    bool m_hasCheckedForGapInMonths = false;
};
