#pragma once
// The engine of the web-portal driver: owns the off-screen web view, loads pages
// with a time-out and up to three reloads, waits until a page is really ready
// (the main frame finished and the page's load event reported through the
// bridge, in either order), hands each ready page to the current page object,
// runs scripts, posts forms with the view's cookies, and turns every failure
// into one error for its delegate. After the first error or the end of a run,
// nothing more is processed or reported.
//
// Everything here runs on the main thread. The pages' downloads run on the global
// queue and reach their scraper only through its ScraperLink: its requests are
// cancelled when the scraper is destroyed, and what they hand to the main thread
// after that is dropped, so a scraper released during a run is never used after it.

#include "common/web_portal/portal_post.h"
#include "common/web_portal/portal_settings.h"

#include "platform/foundation/error.h"
#include "platform/web/portal_web_view.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform::store {
class ManagedObjectContext;
}
namespace platform::web {
class WebViewController;
}

class Page;
class WebScraper;

// What the background work of a run holds of its scraper (made with the scraper,
// severed by its destructor). Any thread unless said otherwise.
class ScraperLink : public std::enable_shared_from_this<ScraperLink> {
public:
    ScraperLink(WebScraper* scraper, const PortalSettings& settings, const QString& dataFolder,
                std::shared_ptr<platform::web::CookieList> cookies);

    const PortalSettings& settings() const { return m_settings; }
    const QString& dataFolder() const { return m_dataFolder; }
    // YES once the scraper is gone.
    bool severed() const { return m_severed.load(); }
    // Main thread: the scraper's destructor.
    void sever();

    // Runs the work on the main thread while the scraper lives, waiting for it or
    // not; dropped once the scraper is gone (so the work may use the scraper). Work
    // that may run a script (an error report reads the page) is never waited for:
    // a page's script awaited inside a blocked cross-thread call brings the engine down.
    // The run's wait for the page is timed again after it (the work may have clicked).
    void onMainThread(std::function<void()> work, bool wait);

    // Held by a page's background work from before it is queued until it ends: the
    // run's wait is not cut meanwhile, since the work's own requests are timed.
    std::shared_ptr<void> backgroundWork();
    bool hasBackgroundWork() const { return m_backgroundWork.load() > 0; }

    // Sends the request, with the view's cookies when asked; cancelled (an error)
    // when the scraper goes meanwhile. Worker threads only.
    PortalResponse send(const PortalRequest& request, bool withCookies) const;
    // The address with the parameters as its query; the block may change the request.
    PortalResponse post(const QUrl& url, const QList<QPair<QString, QString>>& parameters,
                        const std::function<void(PortalRequest&)>& block = {}) const;
    // post(), decoded to text; on a failure the error goes to the run (on the main
    // thread, not waited for) and the text is null.
    QString postForText(const QUrl& url, const QList<QPair<QString, QString>>& parameters, PortalResponse* response = nullptr);

private:
    std::atomic<WebScraper*> m_scraper;  // cleared on the main thread; used there only
    const PortalSettings m_settings;
    const QString m_dataFolder;
    const std::shared_ptr<platform::web::CookieList> m_cookies;
    std::atomic<bool> m_severed{false};
    std::atomic<int> m_backgroundWork{0};
};

inline const QString kTarvekConnectionErrorDomain = QStringLiteral("TarvekConnectionErrorDomain");
inline const QString kCurrentPageContentsKey = QStringLiteral("CurrentPageContents");
inline const QString kOriginalErrorKey = QStringLiteral("originalError");

// Every method is called on the main thread.
class WebScraperDelegate {
public:
    virtual ~WebScraperDelegate() = default;
    virtual void finishedWithScraper(WebScraper* scraper) = 0;
    virtual void errorWithScraper(const platform::Error& error, WebScraper* scraper) = 0;
    virtual void warningWithScraper(const QString& title, const QString& details, WebScraper* scraper) = 0;
    virtual void authenticationSuccessfulWithScraper(WebScraper* scraper) = 0;
    virtual void authenticationFailedWithMessage(const QString& message, WebScraper* scraper) = 0;
};

class WebScraper : public QObject {
    Q_OBJECT

public:
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;
    // The progress a run shows: a message, or a value of a maximum; the empty
    // message with -1 values dismisses it.
    using ProgressSink = std::function<void(const QString& message, double value, double maxValue)>;

    WebScraper(const PortalSettings& settings, ContextPtr context, const QString& dataFolder, QObject* parent = nullptr);
    ~WebScraper() override;

    // --- Run ---
    void scrapePagesWithDelegate(WebScraperDelegate* delegate);
    // The same, with the current page processing the given address once it is
    // ready instead of the page shown now.
    void scrapePagesWithDelegate(WebScraperDelegate* delegate, const QUrl& startAddress);
    void continueProcessing();
    void setCurrentPage(std::shared_ptr<Page> page);
    void setCurrentPageAndContinue(std::shared_ptr<Page> page);
    void setCurrentPageAndContinueTo(std::shared_ptr<Page> page, const QUrl& url);
    void finished();
    void stopScraping();
    bool progressHalted() const { return m_progressHalted; }
    std::shared_ptr<Page> currentPage() const { return m_currentPage; }

    // --- Loading ---
    void loadPage(const QUrl& url);
    QUrl lastLoadedPage() const { return m_lastLoadedPage; }
    unsigned retries() const { return m_retries; }
    // Times the run's wait for the page after a step that neither loaded an address
    // nor ended the run (a click or a submit whose load has not started, or one that
    // never starts): when no load starts within the page-load time-out and no
    // background work of the page runs, the run ends with a time-out error. A load
    // that starts is timed (and retried) as loads are.
    void awaitPage();

    // What the view reports (public so that a frame's events can be fed in as
    // the view gives them), each with the number of the load it belongs to.
    using LoadId = platform::web::PortalWebView::LoadId;
    void mainFrameLoadStarted(const QUrl& url, LoadId load);
    void frameLoadFinished(bool mainFrame, LoadId load);
    void frameLoadFailed(bool mainFrame, int code, const QString& description, const QUrl& url);
    void domLoaded(LoadId load);
    void timeoutRequest();

    // --- Scripts ---
    std::optional<QVariant> runScript(const QString& script, QString* error = nullptr);
    std::optional<QVariant> safelyRunScript(const QString& script, platform::Error* error);
    bool safelyRunBoolScript(const QString& script, platform::Error* error);
    // The result as text, or a null text after reporting a scripting error.
    QString stringFromScript(const QString& script);
    bool runBoolScript(const QString& script);
    QString currentPageContents();
    bool pageContainsText(const QString& pattern, platform::Error* error);
    bool pageContainsText(const QString& pattern);
    bool pageContainsLink(const QString& pattern);
    QString getAddressForLinkContaining(const QString& pattern);
    void clickLinkContaining(const QString& pattern);
    // A JavaScript string literal of the text that no character can end early.
    static QString scriptStringLiteral(const QString& text);

    // --- Background work ---
    // What the pages' background work holds of this scraper.
    const std::shared_ptr<ScraperLink>& link() const { return m_link; }

    // --- Errors and warnings ---
    void addError(const platform::Error& underlying, const QString& description);
    void addScriptingError(const platform::Error& scriptError);
    void presentWrongPageErrorToUserForPage(const QString& pageName);
    void error(const platform::Error& error);
    void requestFailedWithError(const platform::Error& error);
    void addWarning(const QString& title, const QString& details);
    void authenticationSuccessful();
    void authenticationFailedWithMessage(const QString& message);

    // --- Progress ---
    virtual void makeProgressIndeterminateWithMessage(const QString& message);
    virtual void updateProgressMessage(const QString& message);
    void updateProgressCurrentValue(double value, double maxValue);
    void dismissProgress();
    void setProgressSink(ProgressSink sink) { m_progressSink = std::move(sink); }


    const PortalSettings& settings() const { return m_settings; }
    const ContextPtr& context() const { return m_context; }
    const QString& dataFolder() const { return m_dataFolder; }
    platform::web::PortalWebView& webView() { return *m_webView; }
    // The debug console on the web view: made, and its window shown, with the
    // scraper when the settings ask for it and the process can show windows.
    platform::web::WebViewController* webViewController() const { return m_webViewController.get(); }

protected:
    ContextPtr m_context;

private:
    void startRequestTimer();
    void reloadAfterTimeOut();
    void stopRequestTimerAndResetRetries(bool reset);
    void pageWaitTimedOut();
    void dispatchReadyPage();
    // Whether a signal of the load counts: one of an earlier load does not, and
    // one of a later load starts the readiness afresh for that load.
    bool countsForReadiness(LoadId load);
    QString supportSentence() const;

    PortalSettings m_settings;
    QString m_dataFolder;
    bool m_progressHalted = false;
    bool m_domLoadFinished = false;
    bool m_mainFrameLoadFinished = false;
    LoadId m_readyLoad = 0;  // the load the two flags are of
    unsigned m_retries = 0;
    int m_pageLoads = 0;  // of this run
    WebScraperDelegate* m_delegate = nullptr;
    std::shared_ptr<Page> m_currentPage;
    std::unique_ptr<platform::web::PortalWebView> m_webView;
    std::unique_ptr<platform::web::WebViewController> m_webViewController;  // after the view: it goes first
    std::shared_ptr<ScraperLink> m_link;
    QTimer m_requestTimer;
    QTimer m_pageWaitTimer;  // the wait after a step, while no load is timed
    unsigned m_timerArmings = 0;  // counts every start and stop of the two timers
    bool m_reloadWhenStopped = false;  // a timed-out load is reloaded once the engine tells its end
    QUrl m_lastLoadedPage;
    ProgressSink m_progressSink;
};
