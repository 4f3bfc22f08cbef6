// The driver's rules that need no page: cookie matching, the report dates and
// names of the auto-ingestion, the ad portal's replies and windows, and the
// earnings page's report list and month steps.
#include "common/web_portal/auto_ingest_page.h"
#include "common/web_portal/iad_page.h"
#include "common/web_portal/monthly_financial_report_page.h"
#include "common/web_portal/web_scraper.h"
#include "platform/net/form_encoding.h"
#include "platform/web/cookie_list.h"

#include <gtest/gtest.h>

using platform::web::CookieList;

namespace {

// No expiration date is set, so these are session cookies until a test adds one. The domain goes
// in exactly as given, because a leading dot changes which hosts match.
QNetworkCookie cookie(const char* name, const char* value, const char* domain, const char* path = "/") {
    QNetworkCookie made(name, value);
    made.setDomain(QString::fromLatin1(domain));
    made.setPath(QString::fromLatin1(path));
    return made;
}

// Keeps the order of the list, so comparing the result checks the cookies' positions as well as
// their contents.
QStringList names(const QList<QNetworkCookie>& cookies) {
    QStringList out;
    for (const auto& c : cookies) out << QString::fromUtf8(c.name() + '=' + c.value());
    return out;
}

}  // namespace

TEST(PortalCookies, ReplaceAndExpire) {
    CookieList list;
    list.setCookie(cookie("A", "1", "h.test"));
    list.setCookie(cookie("B", "2", "h.test"));
    list.setCookie(cookie("A", "3", "h.test"));
    EXPECT_EQ(names(list.cookies()), (QStringList{"B=2", "A=3"}));  // one A, the later, at the end

    // Has the same name, domain and path as the stored B, so it addresses that cookie. The past
    // expiration date turns the call into a removal: B goes and the expired one is not kept in its
    // place.
    QNetworkCookie gone = cookie("B", "", "h.test");
    gone.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
    list.setCookie(gone);
    EXPECT_EQ(names(list.cookies()), (QStringList{"A=3"}));
    // Same name on another path is another cookie.
    list.setCookie(cookie("A", "4", "h.test", "/x"));
    EXPECT_EQ(list.cookies().size(), 2);
}

// A domain with a leading dot covers the bare host and its subdomains, but only at a dot boundary;
// without the dot the host must be equal. A path matches itself and whatever lies below it at a
// slash, so /a covers /a/b but not /ab.
TEST(PortalCookies, MatchingTable) {
    struct Case {
        const char* domain;
        const char* path;
        bool secure;
        const char* url;
        bool sent;
    } cases[] = {
        {".example.com", "/", false, "http://www.example.com/", true},
        {".example.com", "/", false, "http://example.com/", true},
        {".example.com", "/", false, "http://badexample.com/", false},
        {"example.com", "/", false, "http://www.example.com/", false},  // host-only
        {"example.com", "/", false, "http://example.com.evil.test/", false},
        {".example.com", "/", false, "http://example.com.evil.test/", false},
        {"h.test", "/a", false, "http://h.test/a/b", true},
        {"h.test", "/a", false, "http://h.test/a", true},
        {"h.test", "/a", false, "http://h.test/", false},
        {"h.test", "/a", false, "http://h.test/ab", false},  // not "begins with"
        {"h.test", "/a/", false, "http://h.test/a/b", true},
        {"h.test", "/", true, "http://h.test/", false},  // Secure only over https
        {"h.test", "/", true, "https://h.test/", true},
    };
    // Each row gets a fresh list holding one cookie, so the result size is 1 or 0 and no row can
    // affect another.
    for (const Case& c : cases) {
        CookieList list;
        QNetworkCookie made = cookie("A", "1", c.domain, c.path);
        made.setSecure(c.secure);
        list.setCookie(made);
        EXPECT_EQ(list.cookiesForUrl(QUrl(QString::fromLatin1(c.url))).size(), c.sent ? 1 : 0)
            << c.domain << c.path << " -> " << c.url;
    }
}

TEST(PortalCookies, ExpiredCookiesAreNotSent) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The list takes its time from this function, which captures now by reference. Changing the
    // variable later moves the list's clock without any waiting, so now must outlive the list.
    CookieList list([&] { return now; });
    QNetworkCookie soon = cookie("A", "1", "h.test");
    soon.setExpirationDate(now.addSecs(60));
    list.setCookie(soon);
    EXPECT_EQ(list.cookieHeaderForUrl(QUrl("http://h.test/")), QByteArray("A=1"));
    // The cookie expires at 60 seconds and the clock jumps to 120. No setCookie call follows, so
    // expiry has to be noticed when the header is built.
    now = now.addSecs(120);
    EXPECT_TRUE(list.cookieHeaderForUrl(QUrl("http://h.test/")).isEmpty());
}

TEST(PortalScripts, StringLiteralsCannotBeEnded) {
    // Whatever the text, the literal is one string that holds it unchanged: no
    // quote, backslash or line break of it ends the literal early.
    const QString texts[] = {QStringLiteral("a\"b'c\\d"), QStringLiteral("line\nbreak\r\u2028x"), QStringLiteral("</script><b>"),
                             QStringLiteral("\\\"); alert(1); (\"")};
    for (const QString& text : texts) {
        const QString literal = WebScraper::scriptStringLiteral(text);
        ASSERT_TRUE(literal.startsWith(u'"') && literal.endsWith(u'"'));
        const QString inside = literal.mid(1, literal.size() - 2);
        // Walks the text as a script parser would: a backslash takes the next character with it,
        // so only unescaped characters reach the checks. A bare quote would end the literal, a
        // bare newline would break it, and a bare < could let </script> close the surrounding
        // element.
        for (qsizetype i = 0; i < inside.size(); ++i) {
            if (inside[i] == u'\\') {
                ++i;
                continue;
            }
            EXPECT_NE(inside[i], u'"') << qPrintable(text);
            EXPECT_NE(inside[i], u'\n');
            EXPECT_NE(inside[i], u'<');
        }
    }
}

// Periods are listed newest first and end before the current one. For 1 March 2012, daily starts
// at 29 February, a leap day, and 14 entries reach back to 16 February. Weekly entries are named
// by their Sunday: 26 February less 12 weeks is 4 December 2011. In 2008 the last full year is
// 2007, below the lower limit, so the yearly list is empty.
TEST(AutoIngestDates, PerTypeTable) {
    struct Case {
        const char* type;
        QDate today;
        int count;
        int recent;
        const char* first;
        const char* last;
    } cases[] = {
        {"Daily", QDate(2012, 3, 1), 14, 2, "20120229", "20120216"},
        {"Weekly", QDate(2012, 3, 1), 13, 1, "20120226", "20111204"},  // 1 March 2012 is a Thursday
        {"Weekly", QDate(2012, 2, 26), 13, 1, "20120226", "20111204"},  // a Sunday opens its own week
        {"Monthly", QDate(2012, 1, 15), 12, 1, "201112", "201101"},
        {"Yearly", QDate(2012, 1, 2), 4, 1, "2011", "2008"},  // January: last year down to 2008
        {"Yearly", QDate(2008, 6, 1), 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto details = AutoIngestPage::reportDetailsToDownloadForReportType(QString::fromLatin1(c.type), c.today);
        // Has to be an ASSERT: first() and last() below need a non-empty list, so a wrong size
        // must stop the test here. Rows expecting zero entries leave the loop right after it.
        ASSERT_EQ(details.size(), c.count) << c.type << qPrintable(c.today.toString());
        if (!c.count) continue;
        EXPECT_EQ(details.first().dateString, QString::fromLatin1(c.first)) << c.type;
        EXPECT_EQ(details.last().dateString, QString::fromLatin1(c.last)) << c.type;
        // Counts the flagged entries and also proves they form an unbroken run from index 0. If
        // entries 0 and 2 were flagged, index 2 would be compared with a count of 1 and fail.
        int recent = 0;
        for (int i = 0; i < details.size(); ++i) {
            if (details[i].keepTrying) {
                EXPECT_EQ(i, recent);  // the newest ones only
                ++recent;
            }
        }
        EXPECT_EQ(recent, c.recent) << c.type;
    }
}

// The string's precision depends on the type: eight digits for a day, six for a month, four for a
// year. Parts that are absent become 1, so 201112 gives 1 December 2011.
TEST(AutoIngestDates, StubDatesAreTheFirstDayOfTheirPeriod) {
    EXPECT_EQ(AutoIngestPage::dateForDateString("Daily", "20120115"), QDate(2012, 1, 15));
    EXPECT_EQ(AutoIngestPage::dateForDateString("Monthly", "201112"), QDate(2011, 12, 1));
    EXPECT_EQ(AutoIngestPage::dateForDateString("Yearly", "2009"), QDate(2009, 1, 1));
}

// A usable name starts with the prefix of the requested type, S_D_ for daily or S_W_ for weekly,
// and contains no slash, space or semicolon. The stored name has no .gz ending. When neither name
// is usable, one is built from the prefix, the number and the date, so the weekly row yields S_W_
// although its header says S_D_.
TEST(AutoIngestNames, FileNameRule) {
    struct Case {
        const char* type;
        const char* header;
        const char* suggested;
        const char* stored;
    } cases[] = {
        {"Daily", "S_D_80012345_20120115.txt.gz", "", "S_D_80012345_20120115.txt"},
        {"Daily", "", "S_D_80012345_20120115.txt.gz", "S_D_80012345_20120115.txt"},
        {"Daily", "report.txt", "other.txt", "S_D_80012345_20120115.txt"},  // no prefix: generated
        {"Weekly", "S_D_80012345_20120115.txt", "", "S_W_80012345_20120115.txt"},  // another type's prefix
        {"Daily", "S_D_../../etc/passwd", "", "S_D_80012345_20120115.txt"},  // a path: refused
        {"Daily", "S_D_a b.txt", "S_D_x;rm.txt", "S_D_80012345_20120115.txt"},
        {"Daily", "S_D_x.txt/..", "", "S_D_80012345_20120115.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoIngestPage::fileNameForReply(c.type, "80012345", "20120115", c.header, c.suggested),
                  QString::fromLatin1(c.stored))
            << c.header << " / " << c.suggested;
    }
}

// Encodes and decodes again, using characters that form encoding treats specially. Left unescaped,
// & would split the password into two fields, + would come back as a space and %20 would be
// decoded once too often.
TEST(AutoIngestNames, PasswordSurvivesFormDecoding) {
    const QString passwords[] = {QStringLiteral("a&b=c+d%20e"), QStringLiteral("quote\"and'back\\slash"),
                                 QStringLiteral("line\nbreak"), QStringLiteral("ünï €")};
    for (const QString& password : passwords) {
        const QByteArray body = AutoIngestPage::requestBody("me@example.com", password, "80012345", "Daily", "20120115");
        const auto pairs = platform::net::formDecode(body);
        // Stays null if the body has no PASSWORD field. None of the passwords is empty, so a
        // missing field shows up as a mismatch.
        QString found;
        for (const auto& pair : pairs)
            if (pair.name == QLatin1String("PASSWORD")) found = pair.value.value_or(QString());
        EXPECT_EQ(found, password);
        // Together with the check below this pins the exact field order, and shows that the user
        // name is escaped too, with @ as %40.
        EXPECT_TRUE(body.startsWith("USERNAME=me%40example.com&PASSWORD="));
        EXPECT_TRUE(
            body.endsWith("&VNDNUMBER=80012345&TYPEOFREPORT=Sales&DATETYPE=Daily&REPORTTYPE=Summary&REPORTDATE=20120115"));
    }
}

TEST(AdPortal, RepliesAndWholeIdentifiers) {
    // The identifier wanted is PUB77, not the name Acme that stands between it and the type
    // string.
    EXPECT_EQ(IADPage::publisherIdFromReply("//OK[\"x.dto.OrganizationDTO/1\",\"Acme\",\"PUB77\",\"y\"]"),
              QStringLiteral("PUB77"));
    EXPECT_TRUE(IADPage::publisherIdFromReply("//OK[\"nothing\"]").isNull());
    const QString table = IADPage::tableFromReply("//OK[\"a.dto.TableDTO/2\",\"123456\",\"777\",\"a.dto.SiteAnalyticsDTO/3\"]");
    EXPECT_TRUE(IADPage::tableContainsIdentifier(table, "123456"));
    EXPECT_TRUE(IADPage::tableContainsIdentifier(table, "777"));
    // 12345 is the start of 123456 and 23456 is its end, so together these two checks require a
    // boundary on both sides of a match.
    EXPECT_FALSE(IADPage::tableContainsIdentifier(table, "12345"));  // not inside a longer number
    EXPECT_FALSE(IADPage::tableContainsIdentifier(table, "23456"));
    // A plain substring search would find an empty identifier in every table, so this case needs
    // its own answer.
    EXPECT_FALSE(IADPage::tableContainsIdentifier(table, ""));
}

// A window ends yesterday and starts one day before the last download, but no earlier than 365
// days before today: 10 June 2013 gives 10 June 2012. In August 2010 that limit falls in 2009, so
// the fixed start date applies instead.
TEST(AdPortal, DownloadWindows) {
    const QDate today(2013, 6, 10);
    struct Case {
        QDate last;
        QDate from, to;
    } cases[] = {
        {QDate(2013, 6, 9), QDate(2013, 6, 8), QDate(2013, 6, 9)},  // yesterday: from the day before
        {QDate(2012, 5, 6), QDate(2012, 6, 10), QDate(2013, 6, 9)},  // 400 days ago: the last 365 only
        {QDate(), QDate(2012, 6, 10), QDate(2013, 6, 9)},  // never: 1 May 2010 is long past
        {QDate(2013, 6, 10), QDate(), QDate()},  // after yesterday: nothing
    };
    for (const Case& c : cases) {
        const IADPage::Range range = IADPage::rangeForProduct(c.last, today);
        // For the row with nothing to download both sides are null dates, which compare equal, so
        // an empty window is reported as a null from and a null to.
        EXPECT_EQ(range.from, c.from) << qPrintable(c.last.toString());
        EXPECT_EQ(range.to, c.to) << qPrintable(c.last.toString());
    }
    // In 2010 a product never downloaded starts the day before 1 May 2010.
    EXPECT_EQ(IADPage::rangeForProduct(QDate(), QDate(2010, 8, 1)).from, QDate(2010, 4, 30));
}

TEST(EarningsPage, ReportListAndMonthSteps) {
    using Page = MonthlyFinancialReportPage;
    // Split at its commas this message also has three fields, the first and last empty, so
    // counting fields is not enough to recognise a report.
    EXPECT_TRUE(Page::parseReportList(",There are no reports,").isEmpty());
    // Tabs separate the records and commas the fields. The middle record has only two fields and
    // is dropped without disturbing its neighbours.
    EXPECT_EQ(Page::parseReportList("Jan 2013,Euro-Zone,r1\tshort,record\tFeb 2013,Americas,r2"),
              (QList<Page::ListedReport>{{"Jan 2013", "Euro-Zone", "r1"}, {"Feb 2013", "Americas", "r2"}}));

    // Each step goes back three months and borrows twelve from the year when the month falls below
    // zero: month 1 of year 2 becomes 1 - 3 + 12 = 10 of year 1. Zero is a valid month, as 3
    // becoming 0 shows. With year 0 there is nothing to borrow from, so month 2 ends the walk.
    struct Step {
        long month, year;
        bool done;
        long nextMonth, nextYear;
    } steps[] = {{1, 2, false, 10, 1}, {2, 0, true, 0, 0}, {5, 0, false, 2, 0}, {3, 1, false, 0, 1}};
    for (const Step& s : steps) {
        const Page::MonthStep step = Page::earlierMonths(s.month, s.year);
        EXPECT_EQ(step.done, s.done) << s.month << "/" << s.year;
        // Once done is set the month and year carry no meaning for the caller, so they are not
        // compared.
        if (!s.done) {
            EXPECT_EQ(step.month, s.nextMonth);
            EXPECT_EQ(step.year, s.nextYear);
        }
    }
    // The key is what remains after the leading number and the extension are removed. A name
    // without that structure gives an empty key.
    EXPECT_EQ(Page::storedReportKey("80012345_0113_EU.txt"), QStringLiteral("0113_EU"));
    EXPECT_TRUE(Page::storedReportKey("notes.txt").isEmpty());
}
