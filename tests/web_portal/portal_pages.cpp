/*
 * Registers the canned answers of a small fake portal and builds the HTML they carry. The
 * constructor binds one handler to each method and path; a handler reads the public settings when
 * its request comes in and picks a page, an error text or a report. Sign-in hands out a cookie
 * that later page requests are checked against, while the auto-ingestion endpoint checks the
 * credentials in each request. The ad portal has a cookie of its own, which its start page must
 * set before its services answer. What arrived is noted under the mutex, and the getters return
 * copies of those notes to the test.
 */
#include "portal_pages.h"

#include "common/framework/utilities/files/gzip.h"

QByteArray PortalPages::page(const QString& body) {
    // A single arg() call does not scan the inserted text again, so a body that itself holds "%1"
    // or "80%" comes through unchanged.
    return QStringLiteral("<!DOCTYPE html><html><head><title>Portal</title></head><body>%1</body></html>").arg(body).toUtf8();
}

namespace {

FakeHttpService::Answer html(const QByteArray& body) {
    return FakeHttpService::Answer(200, body).withHeader("Content-Type", "text/html; charset=utf-8");
}

const char* kHome = "<h1>Welcome</h1><a href=\"/trends/\">Sales and Trends</a>";

}  // namespace

// The handlers capture this and look at the settings per request, so fields set after construction
// still take effect, and the object has to outlive the requests.
PortalPages::PortalPages() {
    using Answer = FakeHttpService::Answer;
    using Request = FakeHttpService::Request;
    m_service.setHandler("GET", QStringLiteral("/portal/"), [this](const Request& request) {
        // The order of the checks decides the page: a live session wins over a stale cookie, that
        // over the holiday page, and that over the redirect. With holiday left at true, neither
        // signInRedirect nor signInAction comes into play here, and a client without a session
        // gets in through /trends/ instead.
        if (hasSession(request)) return html(page(QString::fromUtf8(kHome)));
        if (request.header("cookie").contains("stale=1")) {
            // Signed in from an earlier run.
            return html(page(signOutForm ? QStringLiteral("<p>Signed in</p><form name=\"signOutForm\" method=\"post\" "
                                                          "action=\"/portal/signout\"></form>")
                                         : QStringLiteral("<p>Signed in, no way out</p>")));
        }
        if (holiday) return html(page(QStringLiteral("<div class=\"closed-holiday-bg\">We are closed.</div>")));
        if (signInRedirect.isValid()) return Answer::redirect(302, signInRedirect);
        return signInPage(signInAction);
    });
    // Shared by both sign-in addresses, which differ only in the page shown on success. The
    // password is noted before it is compared, so refused attempts show up in signInPasswords()
    // too.
    auto signIn = [this](const Request& request, const QString& success) {
        const QString given = request.param(QStringLiteral("theAccountPW")).value_or(QString());
        {
            QMutexLocker lock(&m_mutex);
            m_signInPasswords << given;
        }
        // A refusal is an ordinary 200 page without a cookie; only its text tells the client that
        // the sign-in failed. A missing account name counts as a wrong one.
        if (request.param(QStringLiteral("theAccountName")) != user || given != password)
            return html(page(QStringLiteral("Your Apple ID or password was entered incorrectly.")));
        if (!sessionOnSignIn) return html(page(success));
        // Path=/ makes the one cookie valid for /portal/ and /trends/ alike, and its text has to
        // match what hasSession() looks for.
        return html(page(success)).withHeader("Set-Cookie", "session=s1; Path=/");
    };
    m_service.setHandler("POST", QStringLiteral("/portal/signin"), [this, signIn](const Request& request) {
        return signIn(request, afterSignIn.isEmpty() ? QString::fromUtf8(kHome) : afterSignIn);
    });
    m_service.setHandler("POST", QStringLiteral("/portal/signout"), [](const Request&) {
        // An expiry date in the past makes the client drop the stale cookie, so its next start
        // page request no longer lands in the "Signed in" branch.
        return html(page(QStringLiteral("<p>Signed out</p>")))
            .withHeader("Set-Cookie", "stale=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    });
    // Both /trends/ handlers hold a copy of this lambda, but the maintenance state lives in the
    // object, so the notice is shown once in total and not once per handler.
    const auto dashboardPage = [this](const QString& withNumber) {
        if (maintenance != Maintenance::None) {
            const bool link = maintenance == Maintenance::WithLink;
            // Reset before the notice is returned: following the "continue" link back to /trends/
            // then reaches the real dashboard.
            maintenance = Maintenance::None;
            return QStringLiteral("<h1>Maintenance Notice</h1>%1")
                .arg(link ? QStringLiteral("<a href=\"/trends/\">continue</a>") : QString());
        }
        if (vendorChoice)
            return QStringLiteral("<form id=\"defaultVendorPage\"><input name=\"defaultVendorPage:dummy1\"></form>");
        const QString name =
            vendorName.isNull() ? QString() : QStringLiteral("<span id=\"displayVendorName\">%1</span>").arg(vendorName);
        // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the vendor
        // number or name is not taken for a placeholder.
        return dashboardHasNumber ? withNumber.arg(vendorNumber, name)
                                  : QStringLiteral(
                                        "<h1>Dashboard</h1><p>Sales</p><script>function setup() "
                                        "{ CorvaneScraper.log('dashboard setup'); }</script>");
    };
    const QString dashboard =
        QStringLiteral("<h1>Dashboard</h1><p>Sales</p><div>%2<span id=\"displayVendorNumber\">%1</span></div><div></div>");
    m_service.setHandler("GET", QStringLiteral("/trends/"), [this, dashboard, dashboardPage](const Request& request) {
        if (hasSession(request)) return html(page(dashboardPage(dashboard)));
        return signInPage(QStringLiteral("/trends/signin"));
    });
    m_service.setHandler("POST", QStringLiteral("/trends/signin"), [signIn, dashboard, dashboardPage](const Request& request) {
        // The page is built before signIn() compares the credentials, so a pending maintenance
        // notice is used up by this request whatever the outcome.
        return signIn(request, dashboardPage(dashboard));
    });

    m_service.setHandler("POST", QStringLiteral("/autoingestion.tft"), [this](const Request& request) {
        // Called on the spot, so that each early return inside, errors included, still passes
        // through the delay below.
        Answer answer = [&]() -> Answer {
            const QString type = request.param(QStringLiteral("DATETYPE")).value_or(QString());
            const QString date = request.param(QStringLiteral("REPORTDATE")).value_or(QString());
            {
                // Noted ahead of the checks: refused requests and repeats count as well. The lock
                // ends with this block, before any report is packed.
                QMutexLocker lock(&m_mutex);
                ++m_endpointRequests;
                m_endpointDates << type + u'/' + date;
                m_endpointPasswords << request.param(QStringLiteral("PASSWORD")).value_or(QString());
            }
            // Errors come as status 200 with an empty body, the reason being in the Errormsg
            // header. Credentials are checked first, then the vendor number, then whether there is
            // a report.
            if (request.param(QStringLiteral("USERNAME")) != user || request.param(QStringLiteral("PASSWORD")) != password)
                return Answer(200, "").withHeader("Errormsg", "Your Apple ID or password was entered incorrectly.");
            if (request.param(QStringLiteral("VNDNUMBER")) != vendorNumber)
                return Answer(200, "").withHeader("Errormsg", "Please enter a valid vendor number.");
            const QString key = type + u'/' + date;
            // A raw answer wins over a text report under the same key and goes out untouched,
            // neither packed nor given headers here.
            if (rawReports.contains(key)) return rawReports.value(key);
            if (!reports.contains(key))
                return Answer(200, "").withHeader("Errormsg", "There are no reports available to download for this selection.");
            // A daily report for 20120115 is named S_D_80012345_20120115.txt.gz with the default
            // vendor number; every other type shares the S_X prefix.
            const QString prefix = type == QLatin1String("Daily") ? QStringLiteral("S_D") : QStringLiteral("S_X");
            const QByteArray name = QStringLiteral("%1_%2_%3.txt.gz").arg(prefix, vendorNumber, date).toUtf8();
            return Answer(200, gzipDeflate(reports.value(key)))
                .withHeader("Content-Type", "application/a-gzip")
                .withHeader("Filename", name)
                .withHeader("Content-Disposition", "attachment;filename=" + name);
        }();
        if (endpointDelayMs > 0) answer = answer.delayed(endpointDelayMs);
        return answer;
    });

    m_service.setHandler("GET", QStringLiteral("/earnings/"), [](const Request&) {
        return html(
            page(QStringLiteral("<p>Summary, Earnings, Owed, Payments</p><a id=\"Earnings\" "
                                "href=\"/earnings/show\">Earnings</a>")));
    });
    m_service.setHandler("GET", QStringLiteral("/earnings/show"), [this](const Request& request) {
        // Without parameters the window is the configured start, "4/1" by default. Text that is
        // not a number becomes 0, which is the first month of the select.
        const int month = request.param(QStringLiteral("month")).value_or(QString::number(startMonth)).toInt();
        const int year = request.param(QStringLiteral("year")).value_or(QString::number(startYear)).toInt();
        {
            QMutexLocker lock(&m_mutex);
            m_windowsShown << QStringLiteral("%1/%2").arg(month).arg(year);
        }
        return html(earningsPage(month, year));
    });
    m_service.setHandler("POST", QStringLiteral("/earnings/show"), [this](const Request& request) {
        for (auto it = financialReports.cbegin(); it != financialReports.cend(); ++it) {
            // An image button submits the click position as name.x and name.y. The identifier is
            // thus part of the parameter's name, which is why each known report is tried in turn:
            // "r1" is served only for r1.x=62 with r1.y=115.
            if (request.param(it.key() + QStringLiteral(".x")) != QLatin1String("62") ||
                request.param(it.key() + QStringLiteral(".y")) != QLatin1String("115"))
                continue;
            {
                QMutexLocker lock(&m_mutex);
                m_financialDownloads << it.key();
            }
            return Answer(200, it.value().second)
                .withHeader("Content-Type", "text/plain; charset=utf-8")
                .withHeader("Content-Disposition", "attachment; filename=" + it.value().first);
        }
        return Answer(404, "no such report");
    });
    m_service.setHandler("GET", QStringLiteral("/itcportal/"), [this](const Request&) {
        // The refresh page sets no cookie, so a client that does not follow it is turned away by
        // the services below. It is written out in full because page() has a fixed head.
        if (adRefresh) {
            adRefresh = false;
            return html(
                QByteArray("<!DOCTYPE html><html><head><meta http-equiv=\"REFRESH\" content=\"0;url=/itcportal/\">"
                           "</head><body>Moving on</body></html>"));
        }
        return html(page(QStringLiteral("<h1>Ad portal</h1>"))).withHeader("Set-Cookie", "JSESSIONID=J42; Path=/itcportal");
    });
    m_service.setHandler("POST", QStringLiteral("/itcportal/service/startup"), [this](const Request& request) {
        if (!request.header("cookie").contains("JSESSIONID=J42")) return Answer(200, "//EX The call failed on the server");
        return Answer(200,
                      QStringLiteral("//OK[\"portal.dto.OrganizationDTO/1\",\"Acme\",\"%1\",\"y\"]").arg(publisherId).toUtf8())
            .withHeader("Content-Type", "application/json; charset=utf-8");
    });
    m_service.setHandler("POST", QStringLiteral("/itcportal/service/publisher"), [this](const Request& request) {
        // Here the session id is looked for in the body, not in the cookie header, next to the
        // publisher id that the startup answer gave.
        if (!request.body.contains("J42") || !request.body.contains(publisherId.toUtf8()))
            return Answer(200, "//EX The call failed on the server");
        QString rows;
        // Each identifier brings its own trailing comma, so the array stays well formed with no
        // products at all.
        for (const QString& id : adProducts) rows += QStringLiteral("\"%1\",").arg(id);
        return Answer(200,
                      QStringLiteral("//OK[\"portal.dto.TableDTO/2\",%1\"portal.dto.SiteAnalyticsDTO/3\"]").arg(rows).toUtf8())
            .withHeader("Content-Type", "application/json; charset=utf-8");
    });
    m_service.setHandler("GET", QStringLiteral("/itcportal/generatecsv"), [this](const Request& request) {
        // A denial also has status 200; the client can tell it from a CSV by the text/plain type.
        if (!request.header("cookie").contains("JSESSIONID=J42") ||
            !adProducts.contains(request.param(QStringLiteral("siteId")).value_or(QString())))
            return Answer(200, "Access to the specified resource is denied").withHeader("Content-Type", "text/plain");
        return Answer(200, adCsv).withHeader("Content-Type", "text/csv; charset=utf-8").delayed(adCsvDelayMs);
    });
}

// The input names are the ones signIn() reads, and the action decides which of the two sign-in
// handlers gets the form.
FakeHttpService::Answer PortalPages::signInPage(const QString& action) {
    return html(page(QStringLiteral("<form method=\"post\" action=\"%1\"><input name=\"theAccountName\">"
                                    "<input type=\"password\" name=\"theAccountPW\"><input type=\"submit\"></form>")
                         .arg(action)));
}

bool PortalPages::hasSession(const FakeHttpService::Request& request) const {
    return request.header("cookie").contains("session=s1");
}

QStringList PortalPages::signInPasswords() const {
    // The copy is made while the lock is held, so a request arriving meanwhile cannot change the
    // list under the reader.
    QMutexLocker lock(&m_mutex);
    return m_signInPasswords;
}

QStringList PortalPages::endpointPasswords() const {
    QMutexLocker lock(&m_mutex);
    return m_endpointPasswords;
}

int PortalPages::endpointRequests() const {
    QMutexLocker lock(&m_mutex);
    return m_endpointRequests;
}

QStringList PortalPages::endpointDates(const QString& type) const {
    QMutexLocker lock(&m_mutex);
    QStringList dates;
    for (const QString& entry : m_endpointDates)
        if (entry.startsWith(type + u'/')) dates << entry.mid(type.size() + 1);
    return dates;
}

QByteArray PortalPages::earningsPage(int month, int year) const {
    QString options, years, rows;
    for (int m = 0; m < 12; ++m)
        options += QStringLiteral("<option value=\"%1\"%2>%1</option>").arg(m).arg(m == month ? " selected" : "");
    // startYear is also the last year offered: the default 1 gives the values 0 and 1, and a later
    // year leaves nothing selected.
    for (int y = 0; y <= startYear; ++y)
        years += QStringLiteral("<option value=\"%1\"%2>%1</option>").arg(y).arg(y == year ? " selected" : "");
    // A window without earnings yields an empty list, hence an empty table and no error.
    for (const QString& record : earnings.value(QStringLiteral("%1/%2").arg(month).arg(year))) {
        const QStringList fields = record.split(u',');
        // value() gives an empty string for a field the record lacks. "Jan 2012,Americas,r1"
        // becomes a row whose button is named r1, the key the download handler matches.
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td><input type=\"image\" name=\"%3\" alt=\"get\"></td></tr>")
                    .arg(fields.value(0), fields.value(1), fields.value(2));
    }
    return page(QStringLiteral("<p>Summary, Earnings, Owed, Payments</p>"
                               "<form name=\"mainForm\" action=\"/earnings/show\" method=\"get\">"
                               "<div class=\"middle\"><div class=\"label\"><select name=\"month\">%1</select></div>"
                               "<div class=\"label\"><select name=\"year\">%2</select></div></div>"
                               "<div class=\"show-button\"><input type=\"submit\" value=\"Show\"></div>"
                               "<table>%3</table></form>")
                    .arg(options, years, rows));
}

QStringList PortalPages::earningsWindowsShown() const {
    QMutexLocker lock(&m_mutex);
    return m_windowsShown;
}

QStringList PortalPages::financialDownloads() const {
    QMutexLocker lock(&m_mutex);
    return m_financialDownloads;
}
