/*
 * Starts a portal run for one account and puts the account's name in front of its progress
 * messages. Both entry points take the login data first, then set the first page and only then
 * start the run, because pages read the account and login back from the scraper. They differ in
 * that first page and in the earnings address.
 */
#include "common/web_portal/connect_web_scraper.h"

#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/web_portal/login_pages.h"
#include "common/web_portal/monthly_financial_report_page.h"
#include "platform/store/managed_object_context.h"

void ConnectWebScraper::scrapePagesForAccount(const platform::store::ObjectId& account, const QString& userName,
                                              const QString& password, WebScraperDelegate* delegate) {
    takeAccount(account, userName, password);
    setCurrentPage(std::make_shared<LoginPage>(this));
    scrapePagesWithDelegate(delegate);
}

void ConnectWebScraper::scrapeMonthlyFinancialReportsForAccount(const platform::store::ObjectId& account, const QString& userName,
                                                                const QString& password, WebScraperDelegate* delegate,
                                                                const QUrl& earningsAddress) {
    takeAccount(account, userName, password);
    setCurrentPage(std::make_shared<MonthlyFinancialReportPage>(this));
    scrapePagesWithDelegate(delegate, earningsAddress);
}

// The name is read once, inside the context's block. Without a context or a matching account,
// m_accountName stays as it was.
void ConnectWebScraper::takeAccount(const platform::store::ObjectId& account, const QString& userName, const QString& password) {
    m_account = account;
    m_userName = userName;
    m_password = password;
    if (m_context) {
        m_context->performAndWait([&] {
            if (auto object = std::dynamic_pointer_cast<TVKConnectAccount>(m_context->existingObjectWithId(account)))
                m_accountName = object->name();
        });
    }
}

QString ConnectWebScraper::prefixed(const QString& message) const {
    // Both values go in with one arg call, so a "%2" in an account name is not taken for the
    // message's place. The result reads like "My shop - Updating daily reports".
    return QStringLiteral("%1 - %2").arg(kxf_trimToLengthWithEllipses(m_accountName, 30), message);
}

void ConnectWebScraper::makeProgressIndeterminateWithMessage(const QString& message) {
    WebScraper::makeProgressIndeterminateWithMessage(prefixed(message));
}

void ConnectWebScraper::updateProgressMessage(const QString& message) { WebScraper::updateProgressMessage(prefixed(message)); }
