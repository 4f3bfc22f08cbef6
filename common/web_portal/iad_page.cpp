/*
 * Works through the ad portal in two phases. process() is entered again as pages load and gets the
 * web view past a refresh page and the sign-in; workInBackground() then copies what it needs from
 * the scraper and talks to the portal's services from a queue. The publisher id is refreshed and
 * stored first, because the product query needs it, and the products found there drive the CSV
 * downloads and imports. Errors and progress return to the scraper through onMainThread, and
 * progressHalted() is asked before each product and again before its import.
 */
#include "common/web_portal/iad_page.h"

#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/web_portal/connect_web_scraper.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"
#include "platform/web/cookie_list.h"
#include "platform/web/portal_web_view.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Used for a product without a download date. Once this day lies 365 days or more back,
// rangeForProduct() replaces it with its one-year limit.
const QDate kFirstAdDay(2010, 5, 1);
// downloadReports() counts days in this zone, so the range asked for doesn't depend on where the
// program runs.
const QTimeZone& pacific() {
    static const QTimeZone zone("America/Los_Angeles");
    return zone;
}

// Fills in two time stamps five milliseconds apart: with now = 1000, GUEST_%1_0__%2__null becomes
// GUEST_995_0__1000__null.
QString requestId(const QString& format, qint64 now) { return format.arg(now - 5).arg(now); }

}  // namespace

// Scheme, host and port stay those of the settings; just the path is replaced.
QUrl IADPage::adAddress(const QString& path) const {
    QUrl url = link()->settings().adPortalAddress;
    url.setPath(path);
    return url;
}

// Hands out the copy made in workInBackground(), so background steps can name the account without
// reading the scraper.
QString IADPage::accountName() const { return m_accountName; }

void IADPage::process() {
    WebScraper* s = scraper();
    // On the first entry the page shown still belongs to an earlier step, so nothing on it is
    // examined; the load started here brings the next entry.
    if (!m_hasLoadedIADPage) {
        s->makeProgressIndeterminateWithMessage(QStringLiteral("Checking for new iAd reports..."));
        m_hasLoadedIADPage = true;
        s->loadPage(adAddress(QStringLiteral("/itcportal/")));
        return;
    }
    // A page that merely refreshes itself is left alone once, since its own refresh brings the
    // next load. The flag is set when such a page is seen, so a second one is not waited for.
    if (!m_hasRefreshed) {
        const QString html = s->currentPageContents();
        if (html.contains(QLatin1String("<meta http-equiv=\"REFRESH\""), Qt::CaseInsensitive)) {
            m_hasRefreshed = true;
            return;
        }
    }
    if (isLoginPage()) {
        doLogin();
        return;
    }
    if (s->progressHalted()) return;
    workInBackground();
}

// Up to the async call this runs on the main thread: the session id comes from the web view's
// cookies and the account from the scraper, so both are read before the queue takes over.
void IADPage::workInBackground() {
    auto self = std::static_pointer_cast<IADPage>(shared_from_this());
    const QString sessionId = getSessionId();
    m_account = connectScraper()->account();
    m_accountName = connectScraper()->accountName();
    // The closure owns the page through self and holds the value of backgroundWork() until it is
    // destroyed, so both last as long as the requests do.
    platform::ConcurrentQueue::global().async([self, sessionId, busy = link()->backgroundWork()] {
        WebScraper* s = self->scraper();
        // False means an error was already handed to the scraper, so finished() must not follow.
        if (!self->updatePublisherId()) return;
        QString publisherId;
        const auto& context = self->mainContext();
        const auto accountId = self->m_account;
        // The id is read from the store, not from the reply: if this reply held none, one saved
        // earlier still serves.
        context->performAndWait([&] {
            if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(accountId)))
                publisherId = account->iAdPublisherId();
        });
        QList<Product> products;
        if (!publisherId.isEmpty() && !sessionId.isEmpty()) products = self->getProductsWithIAds(publisherId, sessionId);
        // Asked before the empty list is judged, because a failed product query returns an empty
        // list too.
        if (self->progressHalted()) return;
        if (products.isEmpty()) {
            self->link()->onMainThread([s] { s->finished(); }, false);
            return;
        }
        self->downloadReports(products, publisherId);
    });
}

// Builds a GWT RPC call: 4 counts the strings that follow, 1|2|3|4 refers to them by position, and
// the closing 0 says that the method takes no arguments. Another string would need a new count and
// new positions.
QString IADPage::startupPayload(const PortalSettings& settings) {
    QUrl base = settings.adPortalAddress;
    base.setPath(QStringLiteral("/itcportal/itcportal/"));
    return QStringLiteral("5|0|4|%1|%2|%3|getStartupData|1|2|3|4|0|")
        .arg(base.toString(), settings.startupPolicyName, settings.startupServiceName);
}

// Same form with nine strings. After 1|2|3|4 comes the argument count 5, then string 5 five times
// as the argument type, then the values 6, 7, 8 and 9 and a 0 for null. The six texts go in with a
// single arg() call, so a percent sign inside one is not taken for a place marker.
QString IADPage::publisherPayload(const PortalSettings& settings, const QString& sessionId, const QString& publisherId,
                                  const QDate& fourteenDaysAgo) {
    QUrl base = settings.adPortalAddress;
    base.setPath(QStringLiteral("/itcportal/itcportal/"));
    return QStringLiteral(
               "5|0|9|%1|%2|%3|getDashBoardData|java.lang.String/2004016611|%4|%5|fourteenDays|%6|"
               "1|2|3|4|5|5|5|5|5|5|6|7|8|9|0|")
        .arg(base.toString(), settings.publisherPolicyName, settings.publisherServiceName, sessionId, publisherId,
             fourteenDaysAgo.toString(QStringLiteral("yyyy-MM-dd")));
}

// Takes the second string after the one holding the type name: in
// dto.OrganizationDTO/1","a","77","b" the two skips pass the separators before a and before 77,
// and the result is 77.
QString IADPage::publisherIdFromReply(const QString& reply) {
    qsizetype at = reply.indexOf(QLatin1String("dto.OrganizationDTO"));
    if (at < 0) return QString();
    const QLatin1String separator("\",\"");
    for (int skip = 0; skip < 2; ++skip) {
        at = reply.indexOf(separator, at);
        if (at < 0) return QString();
        at += separator.size();
    }
    // The id must be closed by another separator, so a reply that breaks off inside it gives a
    // null text and not half an id.
    const qsizetype end = reply.indexOf(separator, at);
    if (end < 0) return QString();
    return reply.mid(at, end - at);
}

// Cuts from the first quote after the table's type name to the next analytics type name, which
// keeps identifiers outside that stretch from counting as products. Both marks are required.
QString IADPage::tableFromReply(const QString& reply) {
    qsizetype at = reply.indexOf(QLatin1String(".dto.TableDTO"));
    if (at < 0) return QString();
    at = reply.indexOf(u'"', at);
    if (at < 0) return QString();
    const qsizetype end = reply.indexOf(QLatin1String("dto.SiteAnalyticsDTO"), at);
    if (end < 0) return QString();
    return reply.mid(at, end - at);
}

bool IADPage::tableContainsIdentifier(const QString& table, const QString& identifier) {
    // An empty pattern would match between two punctuation marks, and a product without an
    // identifier would seem to be listed.
    if (identifier.isEmpty()) return false;
    // A whole value: 12345 must not be found inside 123456.
    const QRegularExpression pattern(
        QStringLiteral("(?<![0-9A-Za-z])%1(?![0-9A-Za-z])").arg(QRegularExpression::escape(identifier)));
    return pattern.match(table).hasMatch();
}

// With today 10 March and a last download on 7 March the range is 6 to 9 March. A last download
// today gives an empty range, since yesterday is the last day asked for.
IADPage::Range IADPage::rangeForProduct(const QDate& lastDownloadDay, const QDate& today) {
    const QDate yesterday = today.addDays(-1);
    const QDate first = lastDownloadDay.isValid() ? lastDownloadDay : kFirstAdDay;
    if (first > yesterday) return {};
    // The two cases meet without a jump: 364 days back, less one more day, is the same start as
    // the fixed 365 days.
    const QDate from = first.daysTo(today) < 365 ? first.addDays(-1) : today.addDays(-365);
    return {from, yesterday};
}

// Asks for the cookies that apply to the publisher service's address, as that is where the id is
// sent. Without the cookie the text is null and workInBackground() skips the product query.
QString IADPage::getSessionId() {
    const QUrl url = adAddress(QStringLiteral("/itcportal/service/publisher"));
    for (const QNetworkCookie& cookie : scraper()->webView().cookies().cookiesForUrl(url))
        if (cookie.name() == "JSESSIONID") return QString::fromUtf8(cookie.value());
    return QString();
}

namespace {

// The returned hook adjusts the request that post() prepares. It keeps its own copy of the payload
// because it runs after this function has returned.
std::function<void(PortalRequest&)> rpcBody(const QString& payload) {
    return [payload](PortalRequest& request) {
        request.body = payload.toUtf8();
        request.setHeader("Content-type", "text/x-gwt-rpc; charset=UTF-8");
        request.removeHeader("Accept-Charset");
    };
}

}  // namespace

// Returns false when the request failed or the reply was empty, with the error passed on; the
// caller then stops. True doesn't promise a new id, just that the stored one may be used.
bool IADPage::updatePublisherId() {
    WebScraper* s = scraper();
    const qint64 now = qint64(link()->settings().now().unixMilliseconds());
    const PortalResponse response =
        link()->post(adAddress(QStringLiteral("/itcportal/service/startup")),
                     {{QStringLiteral("requestId"), requestId(QStringLiteral("GUEST_%1_0__%2__null"), now)}},
                     rpcBody(startupPayload(link()->settings())));
    const QString name = accountName();
    if (response.error) {
        const platform::Error error = response.error;
        link()->onMainThread(
            [s, error, name] {
                s->addError(error, QStringLiteral("Tarvek experienced an error while retrieving iAd information for the %1 "
                                                  "account.")
                                       .arg(name));
            },
            false);
        return false;
    }
    platform::Error decodeError;
    const QString reply = portal_post::decodedText(response, &decodeError);
    if (reply.isEmpty()) {
        link()->onMainThread(
            [s, name] {
                s->addError(platform::Error(), QStringLiteral("Tarvek found no iAd data for the %1 account.").arg(name));
            },
            false);
        return false;
    }
    // A failure inside the portal's service is logged and not fatal: the caller goes on with the
    // id already stored.
    if (reply.contains(QLatin1String("The call failed on the server"))) {
        qInfo() << "The iAd call failed.";
        return true;
    }
    const QString publisherId = publisherIdFromReply(reply);
    if (!publisherId.isEmpty()) {
        const auto& context = mainContext();
        const auto accountId = m_account;
        // The block has finished when performAndWait returns, so the caller's read that follows
        // finds the id set here.
        context->performAndWait([&] {
            if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(accountId))) {
                account->setIAdPublisherId(publisherId);
                tvk_saveWithParentOrLog(context);
            }
        });
    }
    return true;
}

// An empty list stands for a failed request, an unusable reply and an account without matching
// products alike; just the failed request is reported as an error.
QList<IADPage::Product> IADPage::getProductsWithIAds(const QString& publisherId, const QString& sessionId) {
    WebScraper* s = scraper();
    const qint64 now = qint64(link()->settings().now().unixMilliseconds());
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    const PortalResponse response =
        link()->post(adAddress(QStringLiteral("/itcportal/service/publisher")),
                     {{QStringLiteral("requestId"), requestId(QStringLiteral("GUEST_%1_2__%2__app_homepage"), now)}},
                     rpcBody(publisherPayload(link()->settings(), sessionId, publisherId, today.addDays(-14))));
    if (response.error) {
        const platform::Error error = response.error;
        const QString name = accountName();
        link()->onMainThread(
            [s, error, name] {
                s->addError(error, QStringLiteral("Tarvek experienced an error while retrieving the list of iAd apps for "
                                                  "the %1 account.")
                                       .arg(name));
            },
            false);
        return {};
    }
    platform::Error decodeError;
    const QString reply = portal_post::decodedText(response, &decodeError);
    if (reply.isEmpty()) return {};
    if (reply.contains(QLatin1String("The call failed on the server"))) {
        qInfo() << "The iAd call failed.";
        return {};
    }
    const QString table = tableFromReply(reply);
    if (table.isEmpty()) return {};
    QList<Product> products;
    const auto& context = mainContext();
    const auto accountId = m_account;
    // Starts from the stored products and looks them up in the table, so an app that the portal
    // lists but the store lacks is left out. Plain values are copied out, and the managed objects
    // stay inside the block.
    context->performAndWait([&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(accountId));
        if (!account) return;
        for (const auto& product : account->products()) {
            if (product->isInAppPurchase() || product->hidden()) continue;
            if (!tableContainsIdentifier(table, product->appleIdentifier())) continue;
            products.append({product->appleIdentifier(), product->objectId(), product->lastIAdDownloadDate()});
        }
    });
    return products;
}

// With a retry pointer a failed request is not reported: the flag is set and the caller may try
// again. With a null pointer the same failure goes to the scraper. A reply that can't be decoded
// is reported at once in both cases.
QString IADPage::downloadIAdReport(const Product& product, const QString& publisherId, const Range& range, bool* retry) {
    WebScraper* s = scraper();
    const QUrl url =
        portal_post::urlWithParameters(adAddress(QStringLiteral("/itcportal/generatecsv")),
                                       {{QStringLiteral("pageName"), QStringLiteral("app_overview")},
                                        {QStringLiteral("dashboardType"), QStringLiteral("publisher")},
                                        {QStringLiteral("publisherId"), publisherId},
                                        {QStringLiteral("siteId"), product.appleIdentifier},
                                        {QStringLiteral("dateRange"), QStringLiteral("customDateRange")},
                                        {QStringLiteral("searchTerms"), QStringLiteral("Search%20Country")},
                                        {QStringLiteral("adminFlag"), QStringLiteral("false")},
                                        {QStringLiteral("fromDate"), range.from.toString(QStringLiteral("MM/dd/yyyy"))},
                                        {QStringLiteral("toDate"), range.to.toString(QStringLiteral("MM/dd/yyyy"))},
                                        {QStringLiteral("dataType"), QStringLiteral("byDates")}});
    PortalRequest request;
    request.url = url;
    request.method = "GET";
    request.timeout = link()->settings().requestTimeout;
    request.setHeader("Accept-Charset", "utf-8;q=0.7");
    const PortalResponse response = link()->send(request, true);
    platform::Error error = response.error;
    QString text;
    if (!error) {
        text = portal_post::decodedText(response, &error);
    } else if (retry) {
        *retry = true;
        return QString();
    }
    if (error) {
        qInfo().noquote() << QStringLiteral("Failed to retrieve iAd report from url: %1").arg(url.toString(QUrl::RemoveQuery));
        link()->onMainThread([s, error] { s->requestFailedWithError(error); }, false);
        return QString();
    }
    // Text without this word counts as no report, so a page sent in place of the CSV is not
    // imported.
    return text.contains(QLatin1String("Impressions")) ? text : QString();
}

void IADPage::downloadReports(const QList<Product>& products, const QString& publisherId) {
    WebScraper* s = scraper();
    const QDate today = QDateTime::fromMSecsSinceEpoch(qint64(link()->settings().now().unixMilliseconds()), pacific()).date();
    // The import is stamped with the start of today in Pacific time, not with the moment of the
    // download.
    const platform::Date todayStart =
        platform::Date::fromUnixMilliseconds(double(QDateTime(today, QTime(0, 0), pacific()).toMSecsSinceEpoch()));
    auto helper = ReportImportHelper::helperForAccountWithId(m_account, mainContext(), link()->dataFolder());
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (progressHalted()) return;
        const Product& product = products[i];
        const double number = double(i), count = double(products.size());
        link()->onMainThread([s, number, count] { s->updateProgressCurrentValue(number, count); }, false);
        // The stored instant is turned into a Pacific day: 05:00 UTC on 8 March is still 7 March
        // there. A null date becomes an invalid day, which rangeForProduct() reads as never
        // downloaded.
        const QDate last =
            product.lastDownload.isNull()
                ? QDate()
                : QDateTime::fromMSecsSinceEpoch(qint64(product.lastDownload.unixMilliseconds()), pacific()).date();
        const Range range = rangeForProduct(last, today);
        if (range.isEmpty()) continue;
        bool retry = false;
        QString csv = downloadIAdReport(product, publisherId, range, &retry);
        // The second and last attempt passes no retry pointer, so its failure is reported.
        if (retry) csv = downloadIAdReport(product, publisherId, range, nullptr);
        // The run may have been stopped during the download; its text is then dropped and not
        // imported.
        if (progressHalted()) return;
        if (!csv.isEmpty()) helper->importIAdReport(csv, product.objectId, todayStart);
    }
    // Reached when the loop has run to its end; the early returns above leave finished() out.
    link()->onMainThread([s] { s->finished(); }, false);
}
