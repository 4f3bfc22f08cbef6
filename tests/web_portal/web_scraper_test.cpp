// The engine on a real web engine, offscreen, against pages on 127.0.0.1: a
// page is processed once when it is ready, loads are timed and retried, the
// first error alone reaches the delegate, the bridge stays off other hosts, and
// posts carry the driver's cookies and inflate their answers.
#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/page.h"
#include "common/web_portal/web_scraper.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/log_lines.h"
#include "platform/web/portal_web_view.h"
#include "platform/web/web_view_controller.h"
#include "common/framework/utilities/files/gzip.h"

#include "portal_pages.h"
#include "portal_test_support.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using portal_test::LogLines;
using portal_test::Recorder;
using portal_test::waitUntil;

// Counts the ready pages it is given and stays current.
struct CountingPage : Page {
    using Page::Page;
    void process() override {
        ++processed;
        seen << scraper()->webView().url().path();
    }
    int processed = 0;
    QStringList seen;
};

// Reads the page it is given with a script, as the portal's pages do.
struct ReadingPage : Page {
    explicit ReadingPage(WebScraper* scraper, QString script = QStringLiteral("document.body.textContent"))
        : Page(scraper), script(std::move(script)) {}
    void process() override {
        const auto value = scraper()->runScript(script);
        texts << (value ? value->toString() : QStringLiteral("<failed>"));
    }
    QString script;
    QStringList texts;
};

// Processes the first ready page with its step, then counts the pages it is given.
struct SteppingPage : Page {
    SteppingPage(WebScraper* scraper, std::function<void(SteppingPage&)> step) : Page(scraper), step(std::move(step)) {}
    void process() override {
        if (++processed == 1 && step) step(*this);
    }
    std::function<void(SteppingPage&)> step;
    int processed = 0;
};

PortalSettings settingsFor(const QUrl& base, int timeoutMs = 60000) {
    PortalSettings settings;
    settings.connectPortalAddress = base.resolved(QUrl("/portal/"));
    settings.reportingSiteAddress = base.resolved(QUrl("/trends/"));
    settings.adPortalAddress = base;
    settings.pageLoadTimeout = std::chrono::milliseconds(timeoutMs);
    settings.requestTimeout = std::chrono::milliseconds(5000);
    settings.scriptTimeoutMs = 5000;
    return settings;
}

// The requests the fake had of the method and path, in the order they came.
QList<FakeHttpService::Request> requestsTo(FakeHttpService& service, const QByteArray& method, const QString& path) {
    QList<FakeHttpService::Request> found;
    for (const auto& request : service.requests())
        if (request.method == method && request.path == path) found << request;
    return found;
}

}  // namespace

class WebScraperTest : public ::testing::Test {
protected:
    // The debug console's script cases, on a scraper of their own.
    void runConsoleCases();

    PortalPages pages;
    Recorder recorder;
};

TEST_F(WebScraperTest, ReadyPageIsProcessedOnceWhateverTheOrderOfItsSignals) {
    // A page whose load event comes late (an image that takes a while) and one
    // whose load event comes at once: each is processed exactly once.
    pages.service().setRoute("GET", "/slow-image.png", FakeHttpService::Answer(200, "x").delayed(300));
    pages.service().setRoute("GET", "/late.html",
                             FakeHttpService::Answer(200, PortalPages::page("<img src=\"/slow-image.png\">late"))
                                 .withHeader("Content-Type", "text/html"));
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    EXPECT_EQ(page->processed, 1);  // the first page is processed on the page shown

    scraper.loadPage(pages.base().resolved(QUrl("/portal/")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }));
    scraper.loadPage(pages.base().resolved(QUrl("/late.html")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 3; }));
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(page->processed, 3);
    EXPECT_EQ(page->seen.mid(1), (QStringList{"/portal/", "/late.html"}));

    // The two signals fed in either order; a finished frame inside the page does not make it ready.
    const auto load = scraper.webView().currentLoad();
    for (bool domFirst : {true, false}) {
        const int before = page->processed;
        scraper.frameLoadFinished(false, load);
        if (domFirst) scraper.domLoaded(load);
        else scraper.frameLoadFinished(true, load);
        EXPECT_EQ(page->processed, before);
        if (domFirst) scraper.frameLoadFinished(true, load);
        else scraper.domLoaded(load);
        EXPECT_EQ(page->processed, before + 1);
    }
    EXPECT_TRUE(recorder.errors.isEmpty());
}

TEST_F(WebScraperTest, PagesRunScriptsWhileTheyProcess) {
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<ReadingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    scraper.loadPage(pages.base().resolved(QUrl("/itcportal/")));
    ASSERT_TRUE(waitUntil([&] { return page->texts.size() == 2; }));
    EXPECT_EQ(page->texts[1], "Ad portal");
}

// The time-out's reload begins while the abandoned load's end is still on its
// way: its load-finished and DOM "load" arrive after the reload began, in either
// order. Only the reload's own pair makes the page ready, and only once.
TEST_F(WebScraperTest, AReloadIsReadyOnlyWithItsOwnSignalsWhenTheOldLoadEndsLate) {
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    const QUrl url = pages.base().resolved(QUrl("/portal/"));
    for (bool domFirst : {true, false}) {
        SCOPED_TRACE(domFirst ? "DOM load first" : "load-finished first");
        const int before = page->processed;
        scraper.loadPage(url);
        const auto abandoned = scraper.webView().currentLoad();
        scraper.timeoutRequest();
        if (domFirst) scraper.domLoaded(abandoned);
        scraper.frameLoadFinished(true, abandoned);
        if (!domFirst) scraper.domLoaded(abandoned);
        EXPECT_EQ(page->processed, before);
        ASSERT_TRUE(waitUntil([&] { return page->processed > before; }));
        waitUntil([] { return false; }, 400);
        EXPECT_EQ(page->processed, before + 1);
    }
    EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.firstError());
}

// A time-out stops a load whose answer the engine is already committing: its
// document comes after all, with its DOM "load" and the engine's end, and both
// arrive after the time-out, numbered with whatever load is current by then. The
// page is processed once, on the reloaded document.
TEST_F(WebScraperTest, ALoadThatEndsAfterItsTimeOutIsNotTakenForItsReload) {
    const auto asked = std::make_shared<std::atomic<int>>(0);
    pages.service().setHandler("GET", "/late", [asked](const FakeHttpService::Request&) {
        const int n = ++*asked;
        return FakeHttpService::Answer(200, PortalPages::page(QStringLiteral("answer %1").arg(n)))
            .withHeader("Content-Type", "text/html")
            .delayed(n == 1 ? 2000 : 0);
    });
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<ReadingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    page->texts.clear();
    scraper.loadPage(pages.base().resolved(QUrl("/late")));
    ASSERT_TRUE(waitUntil([&] { return asked->load() == 1 && scraper.webView().isLoading(); }));
    scraper.timeoutRequest();
    const auto current = scraper.webView().currentLoad();
    scraper.domLoaded(current);
    scraper.frameLoadFinished(true, current);
    ASSERT_TRUE(waitUntil([&] { return !page->texts.isEmpty(); }, 15000));
    waitUntil([] { return false; }, 2500);
    EXPECT_EQ(page->texts, QStringList{"answer 2"});
    EXPECT_EQ(asked->load(), 2);
    EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.firstError());
}

// The same on the engine itself: the reload begins the moment the engine hands on
// the first load's end, with that end and the page's DOM "load" still to reach
// the run. The page is processed once, on the reloaded document.
TEST_F(WebScraperTest, AReloadThatMeetsTheOldLoadsEndOnTheEngineIsProcessedOnce) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Recorder delegate;
        WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
        // Marks the document it is given: a second look at one document shows.
        auto page = std::make_shared<ReadingPage>(
            &scraper, QStringLiteral("var m = window.seenBefore ? 'again' : 'new'; window.seenBefore = 1; m"));
        scraper.setCurrentPage(page);
        scraper.scrapePagesWithDelegate(&delegate);
        page->texts.clear();
        bool reloaded = false;
        QObject::connect(scraper.webView().page(), &QWebEnginePage::loadingChanged, &scraper,
                         [&](const QWebEngineLoadingInfo& info) {
                             if (reloaded || info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) return;
                             reloaded = true;
                             scraper.timeoutRequest();
                         });
        scraper.loadPage(pages.base().resolved(QUrl("/portal/")));
        ASSERT_TRUE(waitUntil([&] { return !page->texts.isEmpty(); }));
        waitUntil([] { return false; }, 400);
        EXPECT_TRUE(reloaded);
        EXPECT_EQ(page->texts, QStringList{"new"});
        EXPECT_TRUE(delegate.errors.isEmpty()) << qPrintable(delegate.firstError());
    }
}

// The page time-out fires while a script is awaited, after the page's DOM "load"
// was handed on: the page is processed, and the time-out, of a load no longer
// waited for, reloads nothing.
TEST_F(WebScraperTest, ATimeOutHandedOnAfterThePageWasReadyReloadsNothing) {
    constexpr int kTimeoutMs = 3000;
    LogLines log;
    const auto released = std::make_shared<std::atomic<bool>>(false);
    pages.service().setHandler("GET", "/released", [released](const FakeHttpService::Request&) {
        return FakeHttpService::Answer(200, released->load() ? "yes" : "no").delayed(20);
    });
    pages.service().setRoute("GET", "/plain",
                             FakeHttpService::Answer(200, PortalPages::page("plain")).withHeader("Content-Type", "text/html"));
    // Off the portal's hosts: the page's own DOM "load" never comes, the test hands it on.
    QUrl plain = pages.base().resolved(QUrl("/plain"));
    plain.setHost("localhost");
    PortalSettings settings = settingsFor(pages.base(), kTimeoutMs);
    // The script waits past the page time-out; a loaded machine may take long over it.
    settings.scriptTimeoutMs = 30000;
    WebScraper scraper(settings, nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    // The end of the load the run waits for restarts the time-out, for the DOM "load";
    // the script begins right there, so the time-out falls inside it however slow the
    // machine. A load timed out before (a loaded machine) makes the scraper load the
    // page again as that load's end reaches it, before this hears of the end: only the
    // end of the load still current counts, and only retries from then on. In the
    // script's wait, in this order: the DOM "load", the time-out, the script's end.
    const QString waitForRelease = QStringLiteral(
        "var answer; do { var r = new XMLHttpRequest(); r.open('GET', '/released', false); "
        "r.send(); answer = r.responseText; } while (answer != 'yes'); true");
    bool scriptRan = false;
    bool scriptAnswered = false;
    qsizetype retriesBefore = 0;
    QObject::connect(&scraper.webView(), &platform::web::PortalWebView::frameLoadFinished, &scraper,
                     [&](bool mainFrame, platform::web::PortalWebView::LoadId load) {
                         if (scriptRan || !mainFrame || load != scraper.webView().currentLoad()) return;
                         scriptRan = true;
                         retriesBefore = log.lines().filter("Retrying loading of page:").size();
                         scraper.webView().deliver([&scraper, load] { scraper.domLoaded(load); });
                         QTimer::singleShot(kTimeoutMs + 1000, &scraper, [released] { released->store(true); });
                         scriptAnswered = scraper.runScript(waitForRelease).has_value();
                     });
    scraper.loadPage(plain);
    ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }, 60000))
        << "script " << (scriptRan ? "ran" : "never ran") << ", processed " << page->processed << ", retries "
        << log.lines().filter("Retrying loading of page:").size() - retriesBefore << ", errors " << recorder.errors.size() << ": "
        << qPrintable(recorder.firstError());
    EXPECT_TRUE(scriptAnswered);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(log.lines().filter("Retrying loading of page:").size(), retriesBefore);
    EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.firstError());
    EXPECT_EQ(page->processed, 2);
}

TEST_F(WebScraperTest, ALoadThatNeverFinishesIsReloadedThreeTimesThenEndsTheRun) {
    LogLines log;
    pages.service().setRoute("GET", "/never", FakeHttpService::Answer(200, "late").delayed(5000));
    WebScraper scraper(settingsFor(pages.base(), 250), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    const QUrl url = pages.base().resolved(QUrl("/never"));
    scraper.loadPage(url);
    ASSERT_TRUE(waitUntil([&] { return !recorder.errors.isEmpty(); }, 10000));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].localizedDescription(), QStringLiteral("Request timed out for page: %1").arg(url.toString()));
    EXPECT_EQ(recorder.errors[0].domain(), kTarvekConnectionErrorDomain);
    EXPECT_EQ(log.lines().filter("Retrying loading of page: " + url.toString()).size(), 3);
    EXPECT_EQ(page->processed, 1);
}

// After a step the run waits for what the step began; no wait outlasts the page
// time-out. A click that loads nothing ends the run at once (a reload would run the
// step again on a page it already acted on); a load the page started is timed and
// reloaded as loads are; a page's background work holds the wait as long as it runs.
TEST_F(WebScraperTest, EveryWaitAfterAStepEndsWithinThePageTimeOut) {
    constexpr int kTimeoutMs = 2000;
    pages.service().setRoute(
        "GET", "/stuck",
        FakeHttpService::Answer(200, PortalPages::page("<button id=\"tab\" type=\"button\">Earnings</button>"))
            .withHeader("Content-Type", "text/html"));
    pages.service().setRoute("GET", "/never", FakeHttpService::Answer(200, "late").delayed(5000));
    const QUrl stuck = pages.base().resolved(QUrl("/stuck"));
    const QUrl never = pages.base().resolved(QUrl("/never"));
    // Shared with the work, which may look at it once the case has ended.
    const auto release = std::make_shared<std::atomic<bool>>(false);

    struct Case {
        const char* name;
        std::function<void(SteppingPage&)> step;
        QString error;  // empty: the run goes on to the next page
        int reloads;
        // The start page loads under the same time-out; the case that outlasts it
        // gives a loaded machine's first load more time.
        int timeoutMs = kTimeoutMs;
    };
    const Case cases[] = {
        {"a click that loads nothing",
         [](SteppingPage& page) {
             page.scraper()->runBoolScript("var b=document.getElementById('tab'); setTimeout(function(){b.click();},0); true");
         },
         "Request timed out for page: " + stuck.toString(), 0},
        {"a load the page started that never answers",
         [](SteppingPage& page) { page.scraper()->runBoolScript("setTimeout(function(){location.href='/never';},0); true"); },
         "Request timed out for page: " + never.toString(), 3},
        {"background work that outlasts the time-out",
         [&](SteppingPage& page) {
             const std::shared_ptr<ScraperLink> link = page.link();
             WebScraper* scraper = page.scraper();
             const QUrl next = pages.base().resolved(QUrl("/portal/"));
             platform::ConcurrentQueue::global().async([release, link, scraper, next, busy = link->backgroundWork()] {
                 while (!release->load()) QThread::msleep(5);
                 link->onMainThread([scraper, next] { scraper->loadPage(next); }, false);
             });
         },
         QString(), 0, 4 * kTimeoutMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Recorder delegate;
        release->store(false);
        // Whatever the case's end, the work ends.
        const std::shared_ptr<void> releaseAtEnd(nullptr, [release](void*) { release->store(true); });
        WebScraper scraper(settingsFor(pages.base(), c.timeoutMs), nullptr, QString());
        // Reloads of the start page (a slow machine) are not the step's.
        const auto reloads = [&] { return int(log.lines().filter("Retrying loading of page:").size()); };
        int reloadsBefore = 0;
        auto page = std::make_shared<SteppingPage>(&scraper, [&](SteppingPage& stepping) {
            reloadsBefore = reloads();
            c.step(stepping);
        });
        scraper.setCurrentPage(page);
        scraper.scrapePagesWithDelegate(&delegate, stuck);
        if (c.error.isEmpty()) {
            // Well past the time-out, the work still holds the wait; then it goes on.
            ASSERT_TRUE(waitUntil([&] { return page->processed == 1; }, 5 * c.timeoutMs));
            waitUntil([&] { return delegate.ended(); }, 3 * c.timeoutMs);
            EXPECT_TRUE(delegate.errors.isEmpty()) << qPrintable(delegate.firstError());
            release->store(true);
            ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }));
            EXPECT_EQ(scraper.webView().url().path(), "/portal/");
            EXPECT_TRUE(delegate.errors.isEmpty()) << qPrintable(delegate.firstError());
            scraper.stopScraping();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 30000)) << "the run still waits";
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_EQ(delegate.errors[0].localizedDescription(), c.error);
        EXPECT_EQ(delegate.errors[0].domain(), kTarvekConnectionErrorDomain);
        EXPECT_EQ(reloads() - reloadsBefore, c.reloads);
        EXPECT_EQ(page->processed, 1);
    }
}

TEST_F(WebScraperTest, FailuresTable) {
    struct Case {
        int code;
        const char* message;  // empty: ignored
    } cases[] = {
        {-999, ""},
        {-1009, "Tarvek was unable to connect to the internet.  Please check your internet connection and try again."},
        {-1001, "The request timed out while attempting to contact url: 'http://127.0.0.1:1/x'."},
        {-1004, "Tarvek encountered error: 'refused' while attempting to contact url: 'http://127.0.0.1:1/x'."},
    };
    for (const Case& c : cases) {
        Recorder delegate;
        WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
        scraper.setCurrentPage(std::make_shared<CountingPage>(&scraper));
        scraper.scrapePagesWithDelegate(&delegate);
        // A failed frame inside the page ends the run like the main frame's.
        scraper.frameLoadFailed(false, c.code, "refused", QUrl("http://127.0.0.1:1/x"));
        scraper.frameLoadFailed(true, -1004, "second", QUrl("http://127.0.0.1:1/y"));  // never a second error
        if (QByteArray(c.message).isEmpty()) {
            ASSERT_EQ(delegate.errors.size(), 1) << c.code;
            EXPECT_TRUE(delegate.errors[0].localizedDescription().contains("'second'"));
            continue;
        }
        ASSERT_EQ(delegate.errors.size(), 1) << c.code;
        EXPECT_TRUE(delegate.errors[0].localizedDescription().startsWith(QString::fromUtf8(c.message)))
            << qPrintable(delegate.errors[0].localizedDescription());
        EXPECT_EQ(delegate.errors[0].code(), c.code);
        EXPECT_TRUE(scraper.progressHalted());
    }
}

TEST_F(WebScraperTest, TheBridgeIsPublishedOnlyOnPortalHosts) {
    const QByteArray probe = PortalPages::page("<p id=\"p\">probe</p>");
    pages.service().setRoute("GET", "/probe", FakeHttpService::Answer(200, probe).withHeader("Content-Type", "text/html"));
    // "localhost" reaches the same fake but is not one of the portal's hosts.
    QUrl foreign = pages.base().resolved(QUrl("/probe"));
    foreign.setHost("localhost");
    // The page time-out is far beyond the checks, however slow the machine: the run
    // must not end under them.
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);

    scraper.loadPage(pages.base().resolved(QUrl("/probe")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }));
    EXPECT_EQ(scraper.runScript("typeof CorvaneScraper")->toString(), "object");
    EXPECT_EQ(scraper.runScript("typeof $$")->toString(), "function");

    // A page that brings its own library keeps it.
    pages.service().setRoute("GET", "/own-library",
                             FakeHttpService::Answer(200, PortalPages::page("<script>window.Prototype = {Version: 'own'};"
                                                                            "window.$$ = function() { return 'own'; };</script>"))
                                 .withHeader("Content-Type", "text/html"));
    scraper.loadPage(pages.base().resolved(QUrl("/own-library")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 3; }));
    EXPECT_EQ(scraper.runScript("$$('a')")->toString(), "own");

    scraper.loadPage(foreign);
    ASSERT_TRUE(waitUntil([&] {
        return scraper.webView().url().host() == "localhost" &&
               scraper.runScript("document.readyState").value_or("").toString() == "complete";
    }));
    EXPECT_EQ(scraper.runScript("typeof CorvaneScraper")->toString(), "undefined");
    EXPECT_EQ(scraper.runScript("typeof qt == 'undefined' || !qt.webChannelTransport")->toBool(), true);
    EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.firstError());
    EXPECT_EQ(page->processed, 3);

    // The page never becomes ready there: a run with short time-outs ends after them
    // instead of waiting.
    Recorder shortRun;
    WebScraper timed(settingsFor(pages.base(), 500), nullptr, QString());
    auto never = std::make_shared<CountingPage>(&timed);
    timed.setCurrentPage(never);
    timed.scrapePagesWithDelegate(&shortRun, foreign);
    ASSERT_TRUE(waitUntil([&] { return !shortRun.errors.isEmpty(); }, 30000));
    EXPECT_EQ(shortRun.firstError(), "Request timed out for page: " + foreign.toString());
    EXPECT_EQ(never->processed, 0);
}

// A page may log a megabyte at a time through the bridge; the process's log line
// limit cuts each line (the run's own stays whole).
TEST_F(WebScraperTest, APagesLogTextReachesTheLogCut) {
    constexpr int kCalls = 20;
    pages.service().setRoute(
        "GET", "/chatty",
        FakeHttpService::Answer(
            200, PortalPages::page(QStringLiteral("<script>var text = new Array(1048577).join('x');"
                                                  "for (var i = 0; i < %1; ++i) CorvaneScraper.log(text);</script>")
                                       .arg(kCalls)))
            .withHeader("Content-Type", "text/html"));
    LogLines log;
    const platform::LogLineLimit limit;
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    scraper.loadPage(pages.base().resolved(QUrl("/chatty")));
    const auto pageLines = [&] { return log.lines().filter(QStringLiteral("xxxxxxxxxx")); };
    ASSERT_TRUE(waitUntil([&] { return pageLines().size() == kCalls; }, 60000)) << pageLines().size();
    for (const QString& line : pageLines())
        EXPECT_EQ(line, QString(platform::kLongestLogLine, u'x') + QStringLiteral("… (1048576 characters)"));
}

TEST_F(WebScraperTest, PageTestsAndScriptFailures) {
    pages.service().setRoute("GET", "/links",
                             FakeHttpService::Answer(200, PortalPages::page("<a href=\"/next\">Go to Sales and Trends</a> "
                                                                            "a/b text"))
                                 .withHeader("Content-Type", "text/html"));
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    scraper.loadPage(pages.base().resolved(QUrl("/links")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }));
    EXPECT_TRUE(scraper.pageContainsLink("Sales and Trends"));
    EXPECT_FALSE(scraper.pageContainsLink("Financial Reports"));
    EXPECT_EQ(scraper.getAddressForLinkContaining("Sales"), pages.base().resolved(QUrl("/next")).toString());
    EXPECT_TRUE(scraper.pageContainsText("a/b text"));  // a slash cannot end the pattern
    EXPECT_TRUE(scraper.currentPageContents().contains("Go to Sales and Trends"));
    EXPECT_TRUE(recorder.errors.isEmpty());

    platform::Error error;
    EXPECT_FALSE(scraper.safelyRunScript("undefined", &error).has_value());
    EXPECT_EQ(error.localizedDescription(), "WebUndefined returned from script: 'undefined'");
    scraper.stringFromScript("nosuchfunction()");
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors[0].localizedDescription().startsWith(
        "iTunes Connect returned an invalid response to a request. Please try again later"));
    EXPECT_TRUE(recorder.errors[0].userInfo().value(kCurrentPageContentsKey).toString().contains("Sales and Trends"));
}

// With the setting on, the scraper opens the debug console on its own web view: the
// driver's page is the one shown, and a script typed into the console runs in it.
TEST_F(WebScraperTest, TheDebugConsoleShowsTheDriversPageAndRunsScriptsInIt) {
    {
        WebScraper quiet(settingsFor(pages.base()), nullptr, QString());
        EXPECT_EQ(quiet.webViewController(), nullptr);  // off unless asked for
    }
    runConsoleCases();
    // The console's view draws the page: its engine's own teardown finishes here,
    // not inside the next test's run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(100);
}

void WebScraperTest::runConsoleCases() {
    PortalSettings settings = settingsFor(pages.base());
    settings.showWebConsole = true;
    WebScraper scraper(settings, nullptr, QString());
    platform::web::WebViewController* console = scraper.webViewController();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->pageView()->page(), scraper.webView().page());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    scraper.loadPage(pages.base().resolved(QUrl("/itcportal/")));
    ASSERT_TRUE(waitUntil([&] { return page->processed == 2; }));

    const auto control = [&](const QString& name) -> QWidget* {
        for (auto* widget : console->findChildren<QWidget*>())
            if (widget->accessibleName() == name) return widget;
        return nullptr;
    };
    auto* field = qobject_cast<QLineEdit*>(control("JavaScript"));
    auto* run = qobject_cast<QPushButton*>(control("Run JavaScript"));
    auto* output = qobject_cast<QLineEdit*>(control("JavaScript Result"));
    ASSERT_TRUE(field && run && output);

    struct Case {
        const char* typed;
        bool byReturn;  // else the Run button
        const char* shown;
    };
    const Case cases[] = {
        {"document.body.textContent", true, "Ad portal"},
        {"document.title = 'changed'; 6 * 7", false, "42"},
        {"document.title == 'changed'", true, "1"},
        {"[1, 'two']", false, "[1,\"two\"]"},
        {"undefined", true, "(null)"},
        {"nosuchfunction()", false, "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        if (c.byReturn) QTest::keyClick(field, Qt::Key_Return);
        else QTest::mouseClick(run, Qt::LeftButton);
        EXPECT_EQ(output->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(field->text(), QString());
    }
    // An empty field runs nothing and leaves the last result.
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_EQ(output->text(), "(null)");
    EXPECT_EQ(console->javascriptOutput(), "(null)");
    EXPECT_TRUE(recorder.errors.isEmpty());  // the console's scripts are not the run's
}

TEST_F(WebScraperTest, PostsCarryTheDriversCookiesAndInflateTheirAnswers) {
    const QByteArray text = "Provider\tUnits\nAPPLE\t3\n";
    pages.service().setRoute(
        "POST", "/report",
        FakeHttpService::Answer(200, gzipDeflate(text)).withHeader("Content-Type", "application/octet-stream"));
    pages.service().setRoute("POST", "/broken",
                             FakeHttpService::Answer(200, "not gzip").withHeader("Content-Type", "application/octet-stream"));
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    scraper.setCurrentPage(std::make_shared<CountingPage>(&scraper));
    scraper.scrapePagesWithDelegate(&recorder);
    // A cookie the portal set in the page, and ones for another path and another host.
    scraper.loadPage(pages.base().resolved(QUrl("/itcportal/")));
    ASSERT_TRUE(waitUntil([&] { return scraper.webView().cookies().cookies().size() == 1; }));
    QNetworkCookie other("OTHER", "1");
    other.setDomain("elsewhere.test");
    other.setPath("/");
    scraper.webView().injectCookie(other);

    std::atomic<bool> done{false};
    QString decoded, broken;
    PortalResponse response;
    platform::ConcurrentQueue::global().async([&] {
        decoded = scraper.link()->postForText(pages.base().resolved(QUrl("/report")), {{"a", "x&y"}}, &response);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(decoded, QString::fromUtf8(text));
    ASSERT_EQ(requestsTo(pages.service(), "POST", "/report").size(), 1);
    const auto request = requestsTo(pages.service(), "POST", "/report").first();
    EXPECT_EQ(request.param("a"), "x&y");
    EXPECT_EQ(request.header("accept-charset"), "utf-8;q=0.7");
    EXPECT_EQ(request.header("cookie"), "");  // JSESSIONID is for /itcportal only

    done = false;
    platform::ConcurrentQueue::global().async([&] {
        // A Cookie header of the request's own gives way to the list's matching
        // cookies, and stays when none match.
        const auto mine = [](PortalRequest& r) { r.setHeader("Cookie", "mine=1"); };
        scraper.link()->post(pages.base().resolved(QUrl("/itcportal/service/startup")), {}, mine);
        scraper.link()->post(pages.base().resolved(QUrl("/report")), {}, mine);
        broken = scraper.link()->postForText(pages.base().resolved(QUrl("/broken")), {});
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    const auto startup = requestsTo(pages.service(), "POST", "/itcportal/service/startup");
    const auto reports = requestsTo(pages.service(), "POST", "/report");
    ASSERT_EQ(startup.size(), 1);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(startup.first().header("cookie"), "JSESSIONID=J42");
    EXPECT_EQ(reports.last().header("cookie"), "mine=1");
    EXPECT_EQ(requestsTo(pages.service(), "POST", "/broken").size(), 1);
    EXPECT_TRUE(broken.isNull());
    // The run's end reaches the delegate on the main thread, after the post returned.
    ASSERT_TRUE(waitUntil([&] { return !recorder.errors.isEmpty(); }));
    ASSERT_EQ(recorder.errors.size(), 1);  // the undecodable answer ends the run
}

// A portal document reaches the bridge with its first call as it is made; the
// engine takes that call on the main thread later, after whatever that thread is
// busy with. A run that ends, or a load off the portal that begins, in between
// (a busy machine) must leave the engine something to take the call: without it
// the engine crashed. Each case ends the run or leaves the portal as a new portal
// document has just begun, the main thread held a while meanwhile.
TEST_F(WebScraperTest, ARunEndsOrLeavesThePortalAsANewPortalDocumentBegins) {
    // Each document replaces itself with the next once it has loaded.
    pages.service().setRoute(
        "GET", "/cycle",
        FakeHttpService::Answer(
            200, PortalPages::page(QStringLiteral("<script>window.addEventListener('load', function() { setTimeout(function() {"
                                                  "  location.replace('/cycle?' + (Number(location.search.slice(1)) + 1));"
                                                  "}, 0); });</script>")))
            .withHeader("Content-Type", "text/html"));
    pages.service().setRoute("GET", "/quiet",
                             FakeHttpService::Answer(200, PortalPages::page("quiet")).withHeader("Content-Type", "text/html"));
    QUrl foreign = pages.base().resolved(QUrl("/quiet"));
    foreign.setHost("localhost");
    enum class End { Error, Stop, ForeignPage };
    for (End end : {End::Error, End::Stop, End::ForeignPage}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(testing::Message() << "end " << int(end) << " attempt " << attempt);
            Recorder delegate;
            WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
            scraper.setCurrentPage(std::make_shared<CountingPage>(&scraper));
            scraper.scrapePagesWithDelegate(&delegate);
            bool ended = false;
            // The address changes as the engine takes a document the page began.
            QObject::connect(scraper.webView().page(), &QWebEnginePage::urlChanged, &scraper, [&](const QUrl& url) {
                if (ended || url.path() != "/cycle" || url.query() != "2") return;
                ended = true;
                QThread::msleep(200);
                switch (end) {
                    case End::Error:
                        scraper.error(platform::Error::make(kTarvekConnectionErrorDomain, 0, "ended"));
                        break;
                    case End::Stop:
                        scraper.stopScraping();
                        break;
                    case End::ForeignPage:
                        scraper.loadPage(foreign);
                        break;
                }
            });
            scraper.loadPage(pages.base().resolved(QUrl("/cycle?0")));
            ASSERT_TRUE(waitUntil([&] { return ended; }));
            // What the engine held meanwhile is taken.
            waitUntil([] { return false; }, 300);
            EXPECT_EQ(delegate.errors.size(), end == End::Error ? 1 : 0);
        }
    }
}

// The driver's page shows nobody its icon: fetched late, the icon's request came
// among the run's own posts, and its end on a page stopped meanwhile could bring
// the engine down. Neither the site's default icon nor one the page names is asked for.
TEST_F(WebScraperTest, TheDriversPageNeverFetchesAnIcon) {
    pages.service().setRoute("GET", "/favicon.ico",
                             FakeHttpService::Answer(200, "icon").withHeader("Content-Type", "image/x-icon"));
    pages.service().setRoute("GET", "/named-icon.png",
                             FakeHttpService::Answer(200, "icon").withHeader("Content-Type", "image/png"));
    pages.service().setRoute("GET", "/named.html",
                             FakeHttpService::Answer(200,
                                                     "<!DOCTYPE html><html><head><link rel=\"icon\" href=\"/named-icon.png\">"
                                                     "</head><body>named</body></html>")
                                 .withHeader("Content-Type", "text/html"));
    WebScraper scraper(settingsFor(pages.base()), nullptr, QString());
    auto page = std::make_shared<CountingPage>(&scraper);
    scraper.setCurrentPage(page);
    scraper.scrapePagesWithDelegate(&recorder);
    const auto icons = [&] {
        return requestsTo(pages.service(), "GET", "/favicon.ico").size() +
               requestsTo(pages.service(), "GET", "/named-icon.png").size();
    };
    int ready = page->processed;
    for (const char* path : {"/portal/", "/named.html"}) {
        SCOPED_TRACE(path);
        scraper.loadPage(pages.base().resolved(QUrl(path)));
        ASSERT_TRUE(waitUntil([&] { return page->processed == ready + 1; }));
        ready = page->processed;
        // The engine asks for an icon once the page has loaded: a while is given it.
        waitUntil([&] { return icons() > 0; }, 1500);
        EXPECT_EQ(icons(), 0);
    }
    EXPECT_TRUE(recorder.errors.isEmpty());
}

TEST_F(WebScraperTest, ThePortalsErrorPagesTable) {
    struct Case {
        const char* body;
        const char* message;  // empty: no error page
    } cases[] = {
        {"<p>Session Time Out</p><p>not available</p>", "Your Connect session has timed out.  Please try again."},
        {"<p>The service is not available</p>", "The Connect service is temporarily unavailable.  Please try again later."},
        {"<p>Error in Data Base</p>", "The Connect service has experienced a database error.  Please try again later."},
        {"<p>All is well</p>", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const QString path = QStringLiteral("/error-page-%1").arg(index++);
        pages.service().setRoute("GET", path,
                                 FakeHttpService::Answer(200, PortalPages::page(c.body)).withHeader("Content-Type", "text/html"));
        Recorder delegate;
        ConnectWebScraper scraper(settingsFor(pages.base()), nullptr, QString());
        auto page = std::make_shared<CountingPage>(&scraper);
        scraper.setCurrentPage(page);
        scraper.scrapePagesWithDelegate(&delegate, pages.base().resolved(QUrl(path)));
        ASSERT_TRUE(waitUntil([&] { return page->processed == 1; }));
        ConnectPage check(&scraper);
        EXPECT_EQ(check.checkForPageErrors(), QByteArray(c.message).size() > 0);
        EXPECT_EQ(delegate.firstError(), QString::fromUtf8(c.message));
    }
}
