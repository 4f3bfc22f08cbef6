/*
 * Takes a run through the sales and trends site as a chain of page objects, from the sign-in
 * through the vendor check and the maintenance notice to the dashboard, whose vendor number is
 * stored on the account before the auto-ingest page takes over. Each process() looks at the
 * document now shown and then starts a load, ends the run with an error or makes the next page
 * current. A step can run again on a later document, so member flags and a counter remember what
 * it has already done. The page tests run scripts whose failure ends the run, so progressHalted()
 * is asked before moving on.
 */
#include "common/web_portal/sales_pages.h"

#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_vendor.h"
#include "common/web_portal/auto_ingest_page.h"
#include "common/web_portal/connect_web_scraper.h"
#include "platform/store/managed_object_context.h"
#include "platform/web/portal_web_view.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

void SalesReportLoginPage::process() {
    ConnectWebScraper* s = connectScraper();
    if (!m_hasLoadedPage) {
        m_hasLoadedPage = true;
        s->loadPage(s->settings().reportingSiteAddress);
        return;
    }
    // The flag is set before doLogin() so that later visits skip the holiday logout below; a run
    // that has signed in here would otherwise log out again.
    if (needsRelogin()) {
        m_hasLoggedIn = true;
        doLogin();
        return;
    }
    if (s->progressHalted()) return;
    if (hasSessionExpired()) {
        // Clearing the flag makes the next visit open the reporting site afresh, instead of taking
        // the login page's successor for it.
        m_hasLoadedPage = false;
        loadLoginPage();
        return;
    }
    if (s->closedForTheHolidays && !m_hasLoggedIn) {
        m_hasLoadedPage = false;
        logout();
        return;
    }
    if (s->progressHalted()) return;
    s->authenticationSuccessful();
    s->setCurrentPageAndContinue(std::make_shared<VendorPage>(s));
}

bool VendorPage::isVendorPage() { return scraper()->pageContainsText(QStringLiteral("defaultVendorPage:dummy1")); }

void VendorPage::process() {
    WebScraper* s = scraper();
    if (isVendorPage()) {
        // The portal wants a vendor chosen by hand; nothing here would move the
        // run on, so it ends instead of waiting for ever.
        s->addError(platform::Error(),
                    QStringLiteral("Tarvek found the vendor selection page of the sales and trends site and cannot "
                                   "choose a vendor by itself. Please log in to the sales and trends site manually, "
                                   "choose a default vendor and try again."));
        return;
    }
    // isVendorPage() is false both for another page and for a failed script, and a failed script
    // has already ended the run.
    if (s->progressHalted()) return;
    s->setCurrentPageAndContinue(std::make_shared<SalesTrendsWarningPage>(s));
}

bool SalesTrendsWarningPage::isSalesTrendsWarningPage() {
    return scraper()->pageContainsText(QStringLiteral("Maintenance Notice"));
}

void SalesTrendsWarningPage::process() {
    WebScraper* s = scraper();
    if (isSalesTrendsWarningPage()) {
        const QString address = s->getAddressForLinkContaining(QStringLiteral("continue"));
        // The address is null when no link matches. After the load this page is still current, so
        // the next document is searched for the notice again.
        if (!address.isEmpty()) {
            s->loadPage(QUrl(address));
            return;
        }
        s->addError(platform::Error(),
                    QStringLiteral("Tarvek found a maintenance notice when logging into the sales/trend reports "
                                   "section of iTunes Connect. It couldn't be bypassed. %1")
                        .arg(s->settings().supportSentence(QStringLiteral("Please tell %1 about this problem."))));
        return;
    }
    if (s->progressHalted()) return;
    s->setCurrentPageAndContinue(std::make_shared<SalesReportPage>(s));
}

bool SalesReportPage::isSalesReportPage() {
    return scraper()->pageContainsText(QStringLiteral("Dashboard")) && scraper()->pageContainsText(QStringLiteral("Sales"));
}

void SalesReportPage::removeEmptyBodyNodes() {
    scraper()->runScript(QStringLiteral(
        "$A(document.body.children).forEach(function(el){"
        "if(el.innerHTML == '' || el.innerHTML.indexOf('@font-face') >= 0) el.parentNode.removeChild(el);}); true"));
}

// Takes what stands between the first '>' after the marker and the next '</', so attributes after
// the marker are skipped and HTML entities stay encoded. If a piece is missing the text is null.
QString SalesReportPage::vendorNameFromPage(const QString& html) {
    // Plain searches, once over the page: a lazy pattern gave up on a name of
    // millions of characters (and the vendor went nameless).
    static const QString marker = QStringLiteral("displayVendorName\"");
    const qsizetype at = html.indexOf(marker);
    if (at < 0) return QString();
    const qsizetype start = html.indexOf(u'>', at + marker.size());
    if (start < 0) return QString();
    const qsizetype end = html.indexOf(QLatin1String("</"), start + 1);
    if (end < 0) return QString();
    return html.mid(start + 1, end - start - 1);
}

// Unlike the name, the number must follow the marker's '>' at once and be digits up to the '</';
// anything else gives a null text, which process() treats as not there yet.
QString SalesReportPage::vendorNumberFromPage(const QString& html) {
    static const QRegularExpression pattern(QStringLiteral("displayVendorNumber\">(\\d+?)</"));
    const QRegularExpressionMatch match = pattern.match(html);
    return match.hasMatch() ? match.captured(1) : QString();
}

void SalesReportPage::storeVendor(const QString& name, const QString& number) {
    const auto& context = mainContext();
    const auto accountId = connectScraper()->account();
    if (!context) return;
    outside_names::Cuts cuts;
    // The returns inside leave the block only. A number the account already has changes nothing,
    // not even the stored name.
    context->performAndWait([&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(accountId));
        if (!account) return;
        for (const auto& vendor : account->vendors())
            if (vendor->appleIdentifier() == number) return;
        auto vendor = tvk_insertIntoContext<TVKVendor>(context);
        // The page's text is outside input: a name of megabytes is kept to its start,
        // and the cut told in the log with the driver's other messages.
        vendor->setName(cuts.bound(name, QStringLiteral("vendor name")));
        vendor->setAppleIdentifier(number);
        account->addVendorsObject(vendor);
    });
    cuts.log("SalesReportPage");
}

void SalesReportPage::process() {
    ConnectWebScraper* s = connectScraper();
    removeEmptyBodyNodes();
    if (s->progressHalted()) return;
    if (isSalesReportPage()) {
        const QString html = s->currentPageContents();
        const QString number = vendorNumberFromPage(html);
        if (!number.isEmpty()) {
            storeVendor(vendorNameFromPage(html), number);
        } else if (m_vendorRetries <= 24) {
            // The counter lets 0 to 24 through, so there are at most 25 retries, about 12.5
            // seconds at the default 500 ms. After them the run goes on without storing a vendor.
            // The delay must stay below pageLoadTimeout, as the page wait runs meanwhile.
            s->runScript(QStringLiteral("setup();"));
            ++m_vendorRetries;
            QPointer<WebScraper> guard(s);
            std::weak_ptr<Page> self = weak_from_this();
            QTimer::singleShot(s->settings().vendorRetryDelay, s, [guard, self] {
                auto page = self.lock();
                // The timer holds weak references only, and a retry for a page that is no longer
                // current is dropped.
                if (!guard || !page || guard->currentPage() != page) return;
                guard->webView().deliver([guard] {
                    if (guard) guard->continueProcessing();
                });
            });
            return;
        }
        if (s->progressHalted()) return;
        s->setCurrentPageAndContinueTo(std::make_shared<AutoIngestPage>(s), s->settings().connectPortalAddress);
        return;
    }
    if (s->progressHalted()) return;
    // One page that is not the dashboard is let pass while the next load is awaited; the second
    // ends the run.
    if (!m_hasLoadedSubPage) {
        m_hasLoadedSubPage = true;
        return;
    }
    s->presentWrongPageErrorToUserForPage(QStringLiteral("Sales Trends"));
}
