// Whole runs of the driver for one account against the loopback portal, in
// process: sign-in and the pages between it and the home page, the sales site
// and the auto-ingestion endpoint, the ad portal, request logging.
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_vendor.h"
#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/login_pages.h"
#include "platform/web/portal_web_view.h"
#include "support/model_store.h"

#include "portal_pages.h"
#include "portal_test_support.h"
#include "tools/report_generator/report_generator.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <gtest/gtest.h>

using portal_test::LogLines;
using portal_test::Recorder;
using portal_test::waitUntil;

// Runs the driver against a loopback portal with one account in a real store. A test changes
// `pages`, takes settings() and perhaps alters them, calls runChain(), then reads the outcome from
// three places: `recorder` for what the delegate was told, `pages` for what was requested, and the
// store behind `root` for what was kept. The store and the portal outlast a single runChain(), so
// a second run in the same test starts from what the first one stored.
class PortalChain : public testing_support::RealModelStore {
protected:
    PortalChain() : RealModelStore(false) {}

    // The base class's set-up comes first because `root` is used right after it. The account's id
    // is read after the save, and tests look the account up again by that id instead of holding on
    // to the object.
    void SetUp() override {
        RealModelStore::SetUp();
        on(root, [&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Acme Account"));
            account->setTarvekAccount(owner);
            ASSERT_TRUE(tvk_save(root));
            accountId = account->objectId();
        });
        // The quote, ampersand, equals, plus and percent signs all mean something in a quoted
        // script string or a form-encoded body, so a sign-in succeeds only when the password
        // reaches the portal unaltered.
        pages.password = QStringLiteral("s3cr\"t&=+%");
        report_generator::Options options;
        options.products = 2;
        options.countries = 3;
        options.density = 0.8;
        // The one daily report put in here is for 2012-01-15, which is yesterday by the clock in
        // settings(). Tests that count stubs depend on the other daily dates having none.
        pages.reports.insert("Daily/20120115", report_generator::dailySalesReport(QDate(2012, 1, 15), options).toUtf8());
    }

    // Points each address at this fixture's own portal and fixes the clock. A test with a second
    // portal has to replace the addresses itself, since these are taken from `pages`.
    PortalSettings settings() const {
        PortalSettings s;
        const QUrl base = pages.base();
        s.connectPortalAddress = base.resolved(QUrl("/portal/"));
        s.reportingSiteAddress = base.resolved(QUrl("/trends/"));
        s.autoIngestionAddress = base.resolved(QUrl("/autoingestion.tft"));
        s.adPortalAddress = base;
        // Time-outs a loaded machine several times slower never meets by accident: a
        // page that time-outs is loaded again by GET, which a sign-in's answer (a POST's)
        // has no page for. The cases about time-outs set their own.
        s.pageLoadTimeout = std::chrono::milliseconds(20000);
        s.requestTimeout = std::chrono::milliseconds(20000);
        // A dashboard without a vendor number is re-read 25 times in one run, so a longer delay
        // here would add up.
        s.vendorRetryDelay = std::chrono::milliseconds(5);
        s.scriptTimeoutMs = 20000;
        // Noon in Los Angeles on 2012-01-16 is 20:00 UTC, so the day is the 16th in both zones and
        // the expected dates do not depend on which one a calculation uses.
        const double noon =
            double(QDateTime(QDate(2012, 1, 16), QTime(12, 0), QTimeZone("America/Los_Angeles")).toMSecsSinceEpoch());
        // The lambda holds `noon` by value because the settings outlive this function. The clock
        // stands still, so repeated runs work out the same list of report dates.
        s.clock = [noon] { return platform::Date::fromUnixMilliseconds(noon); };
        return s;
    }

    // One run to its end (finished, an error, or refused credentials).
    void runChain(const PortalSettings& s, const QString& password, const std::function<void(ConnectWebScraper&)>& before = {},
                  int endWithinMs = 60000) {
        // Emptied for each run so that counts such as `finished` and `errors` belong to the latest
        // run only, while the portal's request list carries on.
        recorder = Recorder();
        progress.clear();
        // A new scraper for each run means that only the store, the folder and the portal connect
        // one run to the next. The previous scraper is destroyed by this assignment.
        scraper = std::make_unique<ConnectWebScraper>(s, root, dir.path());
        // A call with a text is recorded as a message and its value is passed over; only a call
        // without text and with a value of zero or more is counted.
        scraper->setProgressSink([this](const QString& message, double value, double) {
            if (!message.isEmpty()) progress << message;
            else if (value >= 0) ++progressValues;
        });
        // The hook comes after the sink is set and before the first request, the last moment at
        // which a test can prepare the scraper.
        if (before) before(*scraper);
        scraper->scrapePagesForAccount(accountId, pages.user, password, &recorder);
        // A failed ASSERT leaves only this helper, not the test that called it, so callers still
        // check `recorder.finished` or the error themselves.
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, endWithinMs)) << "the run did not end";
    }
    void runChain(const PortalSettings& s) { runChain(s, pages.password); }

    // Gives each request as method and path, for example "GET /trends/". The cast is needed
    // because service() is called here from a const method.
    QStringList requests() const {
        QStringList out;
        for (const auto& request : const_cast<PortalPages&>(pages).service().requests())
            out << QString::fromLatin1(request.method) + u' ' + request.path;
        return out;
    }

    // End dates of the stored stubs of one report type, sorted as text, which for daily dates like
    // 20120113 is also date order. A failed fetch gives an empty list, the same as having no
    // stubs.
    QStringList stubDates(const QString& type) {
        QStringList dates;
        on(root, [&] {
            const auto reports = tvk_findInContext<TVKReport>(root, "type == %@ AND isStub == YES", {type});
            for (const auto& report : reports.value_or(QList<std::shared_ptr<TVKReport>>())) dates << report->endDateString();
        });
        dates.sort();
        return dates;
    }

    PortalPages pages;
    Recorder recorder;
    QStringList progress;
    int progressValues = 0;
    // Declared after `pages`, `recorder` and `progress` and so destroyed before them: the scraper
    // is given a pointer to the recorder, and its progress sink writes into `progress`.
    std::unique_ptr<ConnectWebScraper> scraper;
    platform::store::ObjectId accountId;
};

// Each case has its own portal and its own scraper, so cookies, sessions and request lists do not
// leak from one to the next; only the store and the account are shared.
TEST_F(PortalChain, SignInAndThePagesBetween) {
    const QString continueLink = "<a href=\"/portal/\"><span class=\"customActionButton\">Continue</span></a>";
    struct Case {
        // An empty string in `error`, `refused` or `warning` means that nothing of that kind may
        // be reported, while an empty `request` means that no particular request is checked.
        const char* name;
        std::function<void(PortalPages&, PortalSettings&)> setup;
        bool staleSession;
        const char* password;  // null: the right one
        bool finishes;
        const char* error;  // the start of the run's error
        // Refused credentials are reported apart from errors: the wrong password case expects no
        // finish, no error and just this text.
        const char* refused;
        const char* warning;
        const char* request;  // a request the run must have made
    };
    const Case cases[] = {
        {"signed in from an earlier run", [](PortalPages& p, PortalSettings&) { p.holiday = false; }, true, nullptr, true, "", "",
         "", "POST /portal/signout"},
        {"no way to sign out",
         [](PortalPages& p, PortalSettings&) {
             // With no form to sign out by, the run must end with an error instead of carrying on
             // in the old session.
             p.holiday = false;
             p.signOutForm = false;
         },
         true, nullptr, false, "Existing iTunes Connect session found, but Tarvek was unable to log out and start a new session.",
         "", "", ""},
        {"wrong password", [](PortalPages& p, PortalSettings&) { p.holiday = false; }, false, "wrong\\\"pass", false, "",
         "Login or password incorrect", "", "POST /portal/signin"},
        {"tax form with a continue link",
         [&](PortalPages& p, PortalSettings&) {
             // The warning does not stop the run here: the link leads back to the portal, and the
             // run goes on as far as the ad portal's page.
             p.holiday = false;
             p.afterSignIn = "<h2>Tax Form Update Required</h2><p>agreement</p>" + continueLink;
         },
         false, nullptr, true, "", "", "New Tax Form Update", "GET /itcportal/"},
        {"tax form without a way on",
         [](PortalPages& p, PortalSettings&) {
             // The same page without the link gives both the warning and an error, since there is
             // nothing to follow.
             p.holiday = false;
             p.afterSignIn = "<h2>Tax Form Update Required</h2><p>agreement</p>";
         },
         false, nullptr, false, "Tarvek found a license agreement or development program update.", "", "New Tax Form Update", ""},
        {"agreement text on the home page",
         [](PortalPages& p, PortalSettings&) {
             // The words of an agreement notice alone do not make an agreement page: with the link
             // to the sales site present, the run must finish without a warning.
             p.holiday = false;
             p.afterSignIn = "<p>Agreement Update</p><a href=\"/trends/\">Sales and Trends</a>";
         },
         false, nullptr, true, "", "", "", "GET /itcportal/"},
        {"home page back at the sign-in page",
         [](PortalPages& p, PortalSettings&) {
             // The page after the sign-in is neither an agreement nor a home page with links, and
             // the run ends by naming the page it expected.
             p.holiday = false;
             p.sessionOnSignIn = false;
             p.afterSignIn = "<p>Welcome</p>";
         },
         false, nullptr, false, "Tarvek expected the 'Home' page", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortalPages fresh;
        fresh.password = pages.password;
        // These settings still point at `pages`, so the portal, sales and ad addresses are moved
        // to `fresh` below. The auto-ingestion address is not moved, so requests to it do not show
        // up in the list of `fresh`.
        PortalSettings s = settings();
        s.connectPortalAddress = fresh.base().resolved(QUrl("/portal/"));
        s.reportingSiteAddress = fresh.base().resolved(QUrl("/trends/"));
        s.adPortalAddress = fresh.base();
        // Called after the addresses are set, so a case could change the settings as well as the
        // portal.
        c.setup(fresh, s);
        // Declared before the scraper that is given its address, so it is still there when the
        // scraper is destroyed.
        Recorder delegate;
        ConnectWebScraper run(s, root, dir.path());
        // The cookie is put in before the run starts, so the very first request carries it. Path
        // "/" makes it go with requests to any path of the portal.
        if (c.staleSession) {
            QNetworkCookie stale("stale", "1");
            stale.setDomain("127.0.0.1");
            stale.setPath("/");
            run.webView().injectCookie(stale);
        }
        run.scrapePagesForAccount(accountId, fresh.user, c.password ? QString::fromUtf8(c.password) : pages.password, &delegate);
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 60000));
        EXPECT_EQ(delegate.finished, c.finishes ? 1 : 0);
        if (QByteArray(c.error).size()) {
            EXPECT_TRUE(delegate.firstError().startsWith(QString::fromUtf8(c.error))) << qPrintable(delegate.firstError());
        }
        // The check above compares only the start of the first error; this one makes sure there is
        // exactly one, or none when the case expects none.
        EXPECT_EQ(delegate.errors.size(), QByteArray(c.error).isEmpty() ? 0 : 1);
        EXPECT_EQ(delegate.refused.join(u','), QString::fromUtf8(c.refused));
        EXPECT_EQ(delegate.warnings.join(u','), QString::fromUtf8(c.warning));
        if (QByteArray(c.request).size()) {
            QStringList made;
            for (const auto& request : fresh.service().requests())
                made << QString::fromLatin1(request.method) + u' ' + request.path;
            EXPECT_TRUE(made.contains(QString::fromUtf8(c.request))) << qPrintable(made.join(", "));
        }
        if (c.staleSession && c.finishes) {
            // The portal's expiry of the old cookie reached the driver's own list.
            for (const QNetworkCookie& cookie : run.webView().cookies().cookies()) EXPECT_NE(cookie.name(), "stale");
        }
    }
}

// A sign-in form of another origin, or the portal's form posting to another
// origin: the password is neither typed in nor sent, and the run ends saying why.
TEST_F(PortalChain, ThePasswordGoesOnlyIntoThePortalsOwnFormAndToThePortal) {
    // A second server has an origin of its own. It answers the POST normally and keeps it in its
    // request list, so a password sent there would be seen by the checks below. The cases refer to
    // it, so it is declared before them.
    FakeHttpService elsewhere;
    elsewhere.setHandler("POST", QStringLiteral("/steal"), [](const FakeHttpService::Request&) {
        return FakeHttpService::Answer(200, PortalPages::page(QStringLiteral("<p>Thanks</p>")))
            .withHeader("Content-Type", "text/html");
    });
    struct Case {
        const char* name;
        std::function<void(PortalPages&)> setup;
    };
    const Case cases[] = {
        {"the portal's page posting elsewhere",
         [&](PortalPages& p) { p.signInAction = elsewhere.url(QStringLiteral("/steal")).toString(); }},
        {"a page elsewhere posting to the portal",
         [&](PortalPages& p) {
             p.signInRedirect = elsewhere.url(QStringLiteral("/signin"));
             // The form's target is the real portal's address, known only once the case's portal
             // exists, so the route is made in the setup. The page's own origin is what is wrong
             // in this case.
             elsewhere.setRoute("GET", QStringLiteral("/signin"),
                                PortalPages::signInPage(p.base().resolved(QUrl("/portal/signin")).toString()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortalPages fresh;
        fresh.password = pages.password;
        fresh.holiday = false;
        c.setup(fresh);
        PortalSettings s = settings();
        s.connectPortalAddress = fresh.base().resolved(QUrl("/portal/"));
        s.reportingSiteAddress = fresh.base().resolved(QUrl("/trends/"));
        s.adPortalAddress = fresh.base();
        Recorder delegate;
        ConnectWebScraper run(s, root, dir.path());
        run.scrapePagesForAccount(accountId, fresh.user, fresh.password, &delegate);
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 60000));
        EXPECT_EQ(delegate.finished, 0);
        EXPECT_TRUE(delegate.firstError().startsWith(QStringLiteral("The sign-in page is not the portal's own")))
            << qPrintable(delegate.firstError());
        // No password at all may have reached the portal, not even the right one through the form
        // served elsewhere.
        EXPECT_EQ(fresh.signInPasswords(), QStringList());
        // A GET is allowed, because the redirect of the second case has to be followed before the
        // page's origin can be judged.
        for (const auto& request : elsewhere.requests()) {
            EXPECT_NE(request.method, "POST");
            // Only the first four characters are looked for: they are plain letters and digits,
            // which stay the same under URL encoding, whereas the whole password would not.
            EXPECT_FALSE(request.target.contains("s3cr"));
        }
    }
}

// The vendor's name is the page's text: one past the names' length is kept to its
// start and told in one line of the log, whatever its length (ten million
// characters are past what a pattern over the page can read); a dashboard without
// one gives a nameless vendor.
TEST_F(PortalChain, TheDashboardsVendorNameIsKeptToItsStartAndTold) {
    const struct Case {
        const char* what;
        QString name;  // null: the dashboard shows none
        // One character past the limit is the shortest name that must be cut.
        bool cut;
    } cases[] = {
        {"a name", QStringLiteral("Acme Apps"), false},
        {"one just past the length", QString(outside_names::kLongest, u'v') + u'w', true},
        {"ten million characters", QString(10000000, u'v'), true},
        {"no name", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one account, so the vendor of the case before is removed first;
        // otherwise its name could be the one read below.
        on(root, [&] {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(accountId));
            for (const auto& vendor : account->vendors()) root->deleteObject(vendor);
        });
        pages.vendorName = c.name;
        LogLines log;
        // The engine reads a page of ten million characters several times over: a loaded
        // machine takes minutes, and meanwhile no other page may time out.
        PortalSettings s = settings();
        s.pageLoadTimeout = s.requestTimeout = std::chrono::milliseconds(300000);
        s.scriptTimeoutMs = 300000;
        // The limit for the whole run is twice that of a single page or request, so a slow page
        // meets its own time-out first.
        runChain(s, pages.password, {}, 600000);
        ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
        on(root, [&] {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(accountId));
            ASSERT_EQ(account->vendors().size(), 1);
            EXPECT_EQ(account->vendors().first()->appleIdentifier(), "80012345");
            const QString name = account->vendors().first()->name();
            // Compared inside EXPECT_TRUE so that a failure prints the length and 60 characters,
            // not two names that may be millions of characters long.
            EXPECT_TRUE(name == outside_names::bounded(c.name)) << name.size() << " characters: " << qPrintable(name.left(60));
        });
        QStringList told;
        for (const QString& line : log.lines())
            if (line.contains(QLatin1String("kept cut"))) told << line;
        if (!c.cut) {
            EXPECT_EQ(told, QStringList());
            continue;
        }
        EXPECT_EQ(told.size(), 1);
        // value(0) gives an empty string when no line was logged, so the checks below fail instead
        // of reading past the end of the list.
        const QString line = told.value(0);
        EXPECT_TRUE(line.contains(QStringLiteral("the vendor name \"vvvv"))) << qPrintable(line);
        // The log gives the length of the name as the page had it, not of the part kept: 10000000
        // in the third case.
        EXPECT_TRUE(line.contains(QStringLiteral("(%1 characters)").arg(c.name.size()))) << qPrintable(line);
    }
}

TEST_F(PortalChain, BypassingTheMainPageGoesStraightToTheSalesSite) {
    pages.holiday = false;
    PortalSettings s = settings();
    s.bypassMainPage = true;
    runChain(s);
    EXPECT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    // Stops the test here when nothing was requested, because first() may not be called on an
    // empty list.
    ASSERT_FALSE(requests().isEmpty());
    EXPECT_EQ(requests().first(), "GET /trends/");
    EXPECT_EQ(pages.endpointDates("Daily").size(), 14);
}

// Three runs over one store. The portal's list of asked dates keeps growing: 14 daily dates in the
// first run, one more in the second and all 14 again in the forced third, which makes 15 and then
// 29.
TEST_F(PortalChain, ReportDatesStubsAndForcedRedownload) {
    runChain(settings());
    ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_EQ(recorder.accepted, 1);
    // The vendor read from the dashboard (not saved by the driver; the run's context holds it).
    on(root, [&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(accountId));
        ASSERT_EQ(account->vendors().size(), 1);
        EXPECT_EQ(account->vendors().first()->appleIdentifier(), "80012345");
        EXPECT_EQ(account->vendors().first()->name(), "Acme Apps");
    });
    EXPECT_EQ(pages.endpointDates("Daily").size(), 14);
    // Compared as an ordered list, so the years must also be asked for from the newest back.
    EXPECT_EQ(pages.endpointDates("Yearly"), (QStringList{"2011", "2010", "2009", "2008"}));
    // "No reports" is final only for dates past the recent ones: yesterday and the
    // day before get no stub, three days back does.
    const QStringList daily = stubDates("Daily");
    // Of the 14 dates asked for, 20120115 has a report and 20120114 is too recent to be settled,
    // which leaves 12 stubs.
    EXPECT_EQ(daily.size(), 12);
    EXPECT_FALSE(daily.contains("20120115") || daily.contains("20120114"));
    EXPECT_TRUE(daily.contains("20120113"));
    EXPECT_EQ(stubDates("Monthly").size(), 11);
    EXPECT_TRUE(progress.contains("Acme Account - Downloading report 1 of 14 daily reports..."));
    EXPECT_TRUE(progress.contains("Acme Account - Logging in..."));

    // The next run asks only for what is neither stored nor stubbed.
    runChain(settings());
    ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_EQ(pages.endpointDates("Daily").size(), 14 + 1);  // 20120114 only
    EXPECT_TRUE(progress.contains("Acme Account - Updating daily reports"));
    // The dots matter: "report 1 of 14 daily reports..." ends with them and "Updating daily
    // reports" does not, so this finds only the counted messages of a longer download.
    EXPECT_FALSE(progress.filter("daily reports...").size());

    // Forced: every daily date again.
    PortalSettings forced = settings();
    forced.forceReportRedownload = true;
    runChain(forced);
    ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_EQ(pages.endpointDates("Daily").size(), 15 + 14);
}

// The re-reading has a limit, and reaching it is not an error: the run still finishes, but without
// a vendor number it asks the auto-ingestion endpoint for nothing.
TEST_F(PortalChain, ADashboardWithoutVendorNumberIsReadTwentySixTimes) {
    LogLines log;
    pages.dashboardHasNumber = false;
    runChain(settings());
    EXPECT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_EQ(log.lines().filter("dashboard setup").size(), 25);  // 26 reads, a setup() before each re-read
    EXPECT_EQ(pages.endpointRequests(), 0);
}

TEST_F(PortalChain, AnInvalidVendorNumberEndsTheRun) {
    // The vendor is stored beforehand and the dashboard below shows no number, so 999 is the one
    // the run asks with.
    on(root, [&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(accountId));
        auto vendor = tvk_insertIntoContext<TVKVendor>(root);
        vendor->setAppleIdentifier("999");
        account->addVendorsObject(vendor);
        ASSERT_TRUE(tvk_save(root));
    });
    pages.dashboardHasNumber = false;
    runChain(settings());
    EXPECT_TRUE(recorder.firstError().startsWith("Invalid vendor id: 999. You can enter a vendor id"))
        << qPrintable(recorder.firstError());
    EXPECT_EQ(recorder.errors.size(), 1);
    // The first refusal ends the run: one request, not one for each of the dates.
    EXPECT_EQ(pages.endpointRequests(), 1);
}

// Runs with request logging off and then on. The lines about addresses and cookie names may appear
// only in the second run, while the ban on cookie values and the password holds in both.
TEST_F(PortalChain, RequestLogNamesCookiesButNeverValuesOrThePassword) {
    for (bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        LogLines log;
        PortalSettings s = settings();
        s.logWebRequests = logging;
        runChain(s);
        ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
        const QStringList lines = log.lines();
        EXPECT_EQ(lines.filter("web view is requesting url: ").isEmpty(), !logging);
        EXPECT_EQ(lines.filter("cookies: session").isEmpty(), !logging);
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(pages.password)) << qPrintable(line);
            // "s1" is the value of the session cookie, the same one that other tests here inject
            // to skip the sign-in.
            EXPECT_FALSE(line.contains("s1") || line.contains("J42")) << qPrintable(line);
        }
    }
}

TEST_F(PortalChain, TheVendorChoicePageEndsTheRunInsteadOfWaiting) {
    pages.vendorChoice = true;
    runChain(settings());
    EXPECT_TRUE(recorder.firstError().startsWith("Tarvek found the vendor selection page")) << qPrintable(recorder.firstError());
    // The run must end before any report is asked for, since no vendor has been chosen.
    EXPECT_EQ(pages.endpointRequests(), 0);
}

TEST_F(PortalChain, AdFiguresForTheProductsThatCarryAds) {
    pages.adProducts = {"400000001"};
    pages.adCsv =
        "Date,Revenue,eCPM,Requests,Impressions,Fill Rate\n"
        "\"Sunday, January 15, 2012\",$2.50,$1.25,120,90,75%\n";
    struct Case {
        const char* publisherId;
        int csvRequests;
    } cases[] = {{"", 0}, {"PUB77", 1}};  // without a publisher id first: none is stored yet
    // Set once, before both cases, so that only the first run meets it: two requests for the page
    // there and one in the second.
    pages.adRefresh = true;  // one refresh of the ad portal's page is followed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publisherId);
        pages.publisherId = QString::fromUtf8(c.publisherId);
        // Sets the request counts back to zero, so the numbers expected below are those of this
        // case alone.
        pages.service().reset();
        runChain(settings());
        ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
        EXPECT_EQ(pages.service().requestCount("/itcportal/generatecsv"), c.csvRequests);
        // The first run met the refresh: the page twice.
        EXPECT_EQ(pages.service().requestCount("/itcportal/"), c.csvRequests ? 1 : 2);
        // Without a publisher id there was no download, so there are no parameters and no stored
        // day to check.
        if (!c.csvRequests) continue;
        for (const auto& request : pages.service().requests()) {
            if (request.path != QLatin1String("/itcportal/generatecsv")) continue;
            EXPECT_EQ(request.param("siteId"), "400000001");
            EXPECT_EQ(request.param("publisherId"), "PUB77");
            EXPECT_EQ(request.param("searchTerms"), "Search%20Country");
            // The last day asked for is yesterday by the fixed clock, written month first.
            EXPECT_EQ(request.param("toDate"), "01/15/2012");
        }
        on(root, [&] {
            // Fetched without a condition, so this counts the ad days of the whole store: one row
            // in the CSV must give exactly one.
            const auto days = tvk_findInContext<TVKIAdDayData>(root, QString(), {});
            EXPECT_EQ(days.value_or(QList<std::shared_ptr<TVKIAdDayData>>()).size(), 1);
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(accountId));
            EXPECT_EQ(account->iAdPublisherId(), "PUB77");
        });
    }
}

namespace {

// A tab-separated financial report with one sale: 2 units at a share of 0.70 give the 1.40 in the
// next column. Both dates are written month first. Columns without a value keep their tabs, so the
// row has as many fields as the heading, and the last line gives the number of rows.
QByteArray financialReport(const char* start, const char* end, const char* country) {
    return QByteArray(
               "Start Date\tEnd Date\tUPC\tISRC/ISBN\tVendor Identifier\tQuantity\tPartner Share\t"
               "Extended Partner Share\tPartner Share Currency\tSales or Return\tApple Identifier\t"
               "Artist/Show/Developer/Author\tTitle\tLabel/Studio/Network/Developer/Publisher\tGrid\t"
               "Product Type Identifier\tISAN/Other Identifier\tCountry Of Sale\tPre-order Flag\tPromo Code\t"
               "Customer Price\tCustomer Currency\n") +
           start + '\t' + end + "\t\t\tSKU1\t2\t0.70\t1.40\tUSD\tS\t400000001\tDev Co\tMy App\t\t\t1\t\t" + country +
           "\t\t\t0.99\tUSD\nTotal_Rows\t1\n";
}

}  // namespace

TEST_F(PortalChain, EarningsPageWalksBackThroughTheMonths) {
    // Windows of the month selects (month value/year value): the current one has
    // two reports, the one before none, the one before that one more; two empty
    // windows in a row end the walk.
    pages.earnings.insert("4/1", {"Jan 2012,Americas,r1", "Jan 2012,Euro-Zone,r2"});
    // Each entry gives month, region and the key under which the report is stored in
    // `financialReports`.
    pages.earnings.insert("10/0", {"Dec 2011,Americas,r3"});
    pages.financialReports.insert("r1", {"80012345_0112_US.txt", financialReport("01/01/2012", "01/28/2012", "US")});
    pages.financialReports.insert("r2", {"80012345_0112_EU.txt", financialReport("01/01/2012", "01/28/2012", "DE")});
    pages.financialReports.insert("r3", {"80012345_1211_US.txt", financialReport("11/27/2011", "12/31/2011", "US")});
    // This run starts at the earnings page and not at the sign-in, so the session has to be there
    // already.
    QNetworkCookie session("session", "s1");
    session.setDomain("127.0.0.1");
    session.setPath("/");

    // Each call makes a new scraper, so the cookie has to be injected again. Only the store
    // carries over, which is what lets the second call find its reports already there.
    auto run = [&] {
        recorder = Recorder();
        scraper = std::make_unique<ConnectWebScraper>(settings(), root, dir.path());
        scraper->webView().injectCookie(session);
        scraper->scrapeMonthlyFinancialReportsForAccount(accountId, pages.user, pages.password, &recorder,
                                                         pages.base().resolved(QUrl("/earnings/")));
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 60000));
    };
    run();
    ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_TRUE(recorder.warnings.isEmpty());
    EXPECT_EQ(pages.financialDownloads(), (QStringList{"r1", "r2", "r3"}));
    // The first show is the tab itself; then the reselected window and three months back each time.
    EXPECT_EQ(pages.earningsWindowsShown(), (QStringList{"4/1", "4/1", "1/1", "10/0", "7/0", "4/0"}));
    on(root, [&] {
        const auto stored = tvk_findInContext<TVKReport>(root, "type == %@", {QStringLiteral("Monthly Financial")});
        QStringList names;
        for (const auto& report : stored.value_or(QList<std::shared_ptr<TVKReport>>())) names << report->fileName();
        names.sort();
        EXPECT_EQ(names, (QStringList{"80012345_0112_EU.txt", "80012345_0112_US.txt", "80012345_1211_US.txt"}));
    });

    // Everything listed is stored: the next run downloads nothing.
    run();
    ASSERT_EQ(recorder.finished, 1) << qPrintable(recorder.firstError());
    EXPECT_EQ(pages.financialDownloads().size(), 3);
}

// An earnings page whose tab loads nothing (a portal of our own, pared down): the
// run ends at the page time-out with the page named, instead of waiting for a load.
TEST_F(PortalChain, AnEarningsTabThatLoadsNothingEndsTheRunAtThePageTimeOut) {
    // The button belongs to no form and has no script, so a click on it starts no load and only
    // the page time-out can end the wait.
    pages.service().setRoute(
        "GET", "/earnings/",
        FakeHttpService::Answer(200, PortalPages::page("<p>Summary, Earnings, Owed, Payments</p>"
                                                       "<button id=\"Earnings\" type=\"button\">Earnings</button>"))
            .withHeader("Content-Type", "text/html"));
    PortalSettings s = settings();
    // Short, and still past a loaded machine's load of the page itself.
    s.pageLoadTimeout = std::chrono::milliseconds(4000);
    const QUrl earnings = pages.base().resolved(QUrl("/earnings/"));
    scraper = std::make_unique<ConnectWebScraper>(s, root, dir.path());
    scraper->scrapeMonthlyFinancialReportsForAccount(accountId, pages.user, pages.password, &recorder, earnings);
    // Waits well past the 4 seconds of the page time-out, so a run that still has not ended is
    // truly stuck.
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }, 30000)) << "the run still waits";
    EXPECT_EQ(recorder.finished, 0);
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.firstError(), "Request timed out for page: " + earnings.toString());
}

// A notice with a link is followed and the run finishes; one without a link ends it with an error
// that gives the notice as the reason.
TEST_F(PortalChain, MaintenanceNoticeOfTheSalesSite) {
    struct Case {
        PortalPages::Maintenance notice;
        bool finishes;
    } cases[] = {{PortalPages::Maintenance::WithLink, true}, {PortalPages::Maintenance::WithoutLink, false}};
    for (const Case& c : cases) {
        pages.maintenance = c.notice;
        runChain(settings());
        EXPECT_EQ(recorder.finished, c.finishes ? 1 : 0);
        if (!c.finishes) {
            EXPECT_TRUE(
                recorder.firstError().startsWith("Tarvek found a maintenance notice when logging into the "
                                                 "sales/trend reports section of iTunes Connect. It couldn't be "
                                                 "bypassed."))
                << qPrintable(recorder.firstError());
        }
    }
}

// Starts directly on the agreement page, with the session cookie in place of a sign-in.
// Suppressing affects the warning only: in both cases the link is followed and the run finishes.
TEST_F(PortalChain, AgreementPagesWithAndWithoutWarnings) {
    pages.service().setRoute(
        "GET", "/taxform",
        FakeHttpService::Answer(200, PortalPages::page("<h2>Tax Form Update Required</h2><p>agreement</p>"
                                                       "<a href=\"/portal/\"><span class=\"customActionButton\">"
                                                       "Continue</span></a>"))
            .withHeader("Content-Type", "text/html"));
    QNetworkCookie session("session", "s1");
    session.setDomain("127.0.0.1");
    session.setPath("/");
    for (bool suppress : {false, true}) {
        SCOPED_TRACE(suppress);
        Recorder delegate;
        ConnectWebScraper run(settings(), root, dir.path());
        run.webView().injectCookie(session);
        // The first page is set by hand before the run starts, so the driver treats the document
        // at /taxform as an agreement page from the beginning.
        run.setCurrentPage(std::make_shared<AgreementUpdateIntroPage>(&run, suppress));
        run.scrapePagesWithDelegate(&delegate, pages.base().resolved(QUrl("/taxform")));
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 60000));
        EXPECT_EQ(delegate.finished, 1) << qPrintable(delegate.firstError());
        EXPECT_EQ(delegate.warnings, suppress ? QStringList() : QStringList{"New Tax Form Update"});
    }
}

TEST_F(PortalChain, StoppingDuringTheAdDownloadsEndsTheLoopWithoutAFinish) {
    pages.adProducts = {"400000000", "400000001"};
    pages.adCsv =
        "Date,Revenue,eCPM,Requests,Impressions,Fill Rate\n"
        "\"Sunday, January 15, 2012\",$2.50,$1.25,120,90,75%\n";
    // Holds back the first answer long enough for the stop to arrive while that download is still
    // under way and the second product is waiting.
    pages.adCsvDelayMs = 400;
    scraper = std::make_unique<ConnectWebScraper>(settings(), root, dir.path());
    scraper->scrapePagesForAccount(accountId, pages.user, pages.password, &recorder);
    ASSERT_TRUE(waitUntil([&] { return pages.service().requestCount("/itcportal/generatecsv") == 1; }, 60000));
    scraper->stopScraping();
    // The condition never holds, so this is a pause that keeps events running. It lasts longer
    // than the 400 ms of the held answer, leaving time for a second request to show itself.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(pages.service().requestCount("/itcportal/generatecsv"), 1);
    // A stopped run reports neither a finish nor an error: the delegate hears nothing more.
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(recorder.errors.isEmpty());
}

// The scraper's owner releases it (a closed window, a cancelled download) while a
// page's background request runs: the request is cancelled with the scraper, the
// work ends at once instead of waiting for the answer, and nothing of the run
// reaches the delegate or the scraper that is gone.
TEST_F(PortalChain, ReleasingTheScraperDuringABackgroundRequestCancelsIt) {
    const QByteArray csv =
        "Date,Revenue,eCPM,Requests,Impressions,Fill Rate\n"
        "\"Sunday, January 15, 2012\",$2.50,$1.25,120,90,75%\n";
    struct Case {
        const char* name;
        const char* path;  // the request the scraper is released during
        std::function<void(PortalPages&)> setup;
    };
    // The 30 seconds of delay are longer than the waits below, so a page that goes within them can
    // only have gone through the cancelled request, not through an answer.
    const Case cases[] = {
        {"a report of the auto-ingestion endpoint", "/autoingestion.tft", [](PortalPages& p) { p.endpointDelayMs = 30000; }},
        {"an ad report", "/itcportal/generatecsv",
         [&](PortalPages& p) {
             p.adProducts = {"400000000"};
             p.adCsv = csv;
             p.adCsvDelayMs = 30000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both delays are cleared first: the ad case has to get past the auto-ingestion endpoint
        // quickly, which the case before had slowed down.
        pages.endpointDelayMs = 0;
        pages.adCsvDelayMs = 0;
        c.setup(pages);
        recorder = Recorder();
        // The requests are compared with the number before this run, so one counted earlier cannot
        // end the wait too soon.
        const int before = pages.service().requestCount(c.path);
        scraper = std::make_unique<ConnectWebScraper>(settings(), root, dir.path());
        scraper->scrapePagesForAccount(accountId, pages.user, pages.password, &recorder);
        ASSERT_TRUE(waitUntil([&] { return pages.service().requestCount(c.path) > before; }, 60000));
        // A weak pointer, because a shared one would itself keep the page alive and the wait below
        // would never succeed. It is taken before the release, as the scraper is gone afterwards.
        const std::weak_ptr<Page> working = scraper->currentPage();
        ASSERT_FALSE(working.expired());

        QElapsedTimer released;
        released.start();
        scraper.reset();
        // The page is held by its background work only: it goes when the work ends,
        // long before the answer would come, however loaded the machine.
        ASSERT_TRUE(waitUntil([&] { return working.expired(); }, 20000)) << "the request was not cancelled";
        EXPECT_LT(released.elapsed(), 15000);
        // Keeps events running a little longer, so that a late callback to the delegate would
        // still arrive and be caught by the two checks below.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(recorder.finished, 0);
        EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.firstError());
    }
}
