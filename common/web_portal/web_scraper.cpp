/*
 * Drives a web view through a run of page objects. A load is started and timed, the view's signals
 * are gathered until both the document and the main frame are done, and then the current page's
 * process() runs and picks the next load or page. The load id, two ready flags, the retry count
 * and two timers are shared by these steps; one timer covers loads, the other the wait after a
 * step that started none. Ending a run halts it and closes the view before the delegate is told.
 * ScraperLink lets worker threads send requests and bring results back to the main thread, even
 * when the scraper may be gone.
 */
#include "common/web_portal/web_scraper.h"

#include "common/services/remote/outside_text.h"
#include "common/web_portal/page.h"
#include "platform/web/cookie_list.h"
#include "platform/web/portal_web_view.h"
#include "platform/web/web_view_controller.h"

#include <QCoreApplication>
#include <QThread>

// The link takes the view's cookie list, so the class must declare m_webView before m_link:
// members are initialised in the order of declaration, not of this list.
WebScraper::WebScraper(const PortalSettings& settings, ContextPtr context, const QString& dataFolder, QObject* parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_settings(settings),
      m_dataFolder(dataFolder),
      m_webView(std::make_unique<platform::web::PortalWebView>(settings.portalHosts())),
      m_link(std::make_shared<ScraperLink>(this, settings, dataFolder, m_webView->sharedCookies())) {
    m_webView->setScriptTimeoutMs(settings.scriptTimeoutMs);
    m_webView->setLogRequests(settings.logWebRequests);
    if (settings.showWebConsole) {
        if (platform::web::WebViewController::available()) {
            m_webViewController = std::make_unique<platform::web::WebViewController>(m_webView.get());
            m_webViewController->show();
        } else {
            qWarning("The web console needs a widget application; the run goes on without it.");
        }
    }
    m_requestTimer.setSingleShot(true);
    // A time-out is handed on after what the view reported before it (a time-out
    // that falls inside a page's script call waits for it to end), and dropped when
    // its timer was stopped or started again meanwhile: the page it waited for
    // became ready, or another load began.
    connect(&m_requestTimer, &QTimer::timeout, this, [this] {
        // The count is taken when the timer fires and compared at delivery. If it fired at 7 and a
        // page became ready before delivery, the count is 8 by then and the time-out is dropped.
        m_webView->deliver([this, armed = m_timerArmings] {
            if (armed == m_timerArmings) timeoutRequest();
        });
    });
    m_pageWaitTimer.setSingleShot(true);
    connect(&m_pageWaitTimer, &QTimer::timeout, this, [this] {
        // A load that started meanwhile is timed by then.
        m_webView->deliver([this, armed = m_timerArmings] {
            if (armed == m_timerArmings) pageWaitTimedOut();
        });
    });
}

WebScraper::~WebScraper() {
    // First, so that no background work reaches this scraper from here on.
    m_link->sever();
    stopScraping();
}

// --- Run ---

void WebScraper::scrapePagesWithDelegate(WebScraperDelegate* delegate) { scrapePagesWithDelegate(delegate, QUrl()); }

// The view's signals are connected here and cut again by stopScraping(), so a second call without
// a stop in between would connect each of them twice.
void WebScraper::scrapePagesWithDelegate(WebScraperDelegate* delegate, const QUrl& startAddress) {
    m_progressHalted = false;
    m_delegate = delegate;
    connect(m_webView.get(), &platform::web::PortalWebView::frameLoadFinished, this,
            [this](bool mainFrame, LoadId load) { frameLoadFinished(mainFrame, load); });
    connect(m_webView.get(), &platform::web::PortalWebView::frameLoadFailed, this,
            [this](bool mainFrame, int code, const QString& description, const QUrl& url) {
                frameLoadFailed(mainFrame, code, description, url);
            });
    connect(m_webView.get(), &platform::web::PortalWebView::mainFrameLoadStarted, this,
            [this](const QUrl& url, LoadId load) { mainFrameLoadStarted(url, load); });
    connect(m_webView.get(), &platform::web::PortalWebView::domLoaded, this, [this](LoadId load) { domLoaded(load); });
    connect(m_webView.get(), &platform::web::PortalWebView::continueRequested, this, [this] { continueProcessing(); });
    // Without a start address the current page must be set beforehand and start the first load in
    // its process(); with no page set the run finishes at once.
    if (startAddress.isValid()) loadPage(startAddress);
    else continueProcessing();
}

void WebScraper::continueProcessing() {
    // A step counts as progress: the retries start again from zero, and a time-out that has fired
    // but is not yet delivered loses its claim.
    stopRequestTimerAndResetRetries(true);
    if (m_progressHalted) return;
    // Having no current page is how a run ends well: a page passes a null successor to
    // setCurrentPageAndContinue().
    if (!m_currentPage) {
        finished();
        return;
    }
    // Held while it runs: the page may make another one current.
    const std::shared_ptr<Page> page = m_currentPage;
    // The run's end may release this scraper inside the step.
    const QPointer<WebScraper> alive(this);
    page->process();
    // Does nothing when the step started a load, because the request timer is then running.
    // Otherwise it bounds the wait for whatever the step left to happen.
    if (alive) awaitPage();
}

void WebScraper::setCurrentPage(std::shared_ptr<Page> page) {
    if (page) page->setMainContext(m_context);
    m_currentPage = std::move(page);
}

// The new page's process() runs at once, on the document already shown.
// setCurrentPageAndContinueTo() differs in that the page first acts when the given address is
// ready.
void WebScraper::setCurrentPageAndContinue(std::shared_ptr<Page> page) {
    setCurrentPage(std::move(page));
    continueProcessing();
}

void WebScraper::setCurrentPageAndContinueTo(std::shared_ptr<Page> page, const QUrl& url) {
    setCurrentPage(std::move(page));
    loadPage(url);
}

// The halt set by stopScraping() makes a second call return early, so the end is told once. The
// delegate comes last because it may release this scraper.
void WebScraper::finished() {
    if (m_progressHalted) return;
    stopScraping();
    if (m_delegate) m_delegate->finishedWithScraper(this);
}

// The page is kept after its cleanup(), so a later call, such as the destructor's after a finished
// run, runs cleanup() on it again; pages must bear that. The signals are cut before the view is
// closed, so that closing it cannot feed further load events into the run.
void WebScraper::stopScraping() {
    stopRequestTimerAndResetRetries(true);
    if (m_currentPage) {
        m_currentPage->setProgressHalted(true);
        m_currentPage->cleanup();
    }
    m_progressHalted = true;
    if (m_webView) {
        disconnect(m_webView.get(), nullptr, this, nullptr);
        m_webView->close();
    }
}

// --- Loading ---

void WebScraper::loadPage(const QUrl& url) {
    if (m_progressHalted) return;
    // With a limit of 500 the 500th load still goes out and the 501st ends the run. Reloads after
    // a time-out come through here and count too; loads that a page starts by itself do not.
    if (++m_pageLoads > m_settings.maxPageLoads) {
        addError(platform::Error(), QStringLiteral("The portal did not reach its last page within %1 pages. %2")
                                        .arg(m_settings.maxPageLoads)
                                        .arg(supportSentence()));
        return;
    }
    m_reloadWhenStopped = false;
    m_lastLoadedPage = url;
    m_domLoadFinished = false;
    m_mainFrameLoadFinished = false;
    // The timer runs before the load begins, so mainFrameLoadStarted() recognises the load as one
    // of ours and keeps the address asked for.
    startRequestTimer();
    m_readyLoad = m_webView->load(url);
}

void WebScraper::startRequestTimer() {
    stopRequestTimerAndResetRetries(false);
    m_requestTimer.start(m_settings.pageLoadTimeout);
}

// Each call raises the count of armings, even when no timer was running, which disowns time-outs
// already fired. The reset is asked for on progress or at the end of a run; timing a load anew
// passes false, so that its retries keep adding up.
void WebScraper::stopRequestTimerAndResetRetries(bool reset) {
    ++m_timerArmings;
    m_requestTimer.stop();
    m_pageWaitTimer.stop();
    if (reset) {
        m_retries = 0;
        m_reloadWhenStopped = false;
    }
}

// The two timers exclude each other: a page is waited for only while no load is being timed. Each
// call starts the full period again.
void WebScraper::awaitPage() {
    if (m_progressHalted || m_requestTimer.isActive()) return;
    ++m_timerArmings;
    m_pageWaitTimer.start(m_settings.pageLoadTimeout);
}

void WebScraper::pageWaitTimedOut() {
    if (m_progressHalted || m_requestTimer.isActive()) return;
    // A worker's request may rightly outlast one period. With the default 60 seconds, work that
    // takes 90 is carried into a second period instead of ending the run at the first.
    if (m_link->hasBackgroundWork()) {
        awaitPage();
        return;
    }
    // Not reloaded: the page's step would run again on a page it has already acted on.
    m_webView->stop();
    const QUrl shown = m_webView->url();
    addError(platform::Error(),
             QStringLiteral("Request timed out for page: %1").arg((shown.isEmpty() ? m_lastLoadedPage : shown).toString()));
}

void WebScraper::timeoutRequest() {
    if (m_progressHalted) return;
    if (m_reloadWhenStopped) {
        // The engine never told the stopped load's end: the reload goes all the same.
        reloadAfterTimeOut();
        return;
    }
    const bool stillLoading = m_webView->isLoading();
    m_webView->stop();
    // The count is 0, 1 and 2 at the first three time-outs, which each lead to a reload, and 3 at
    // the fourth, which ends the run. A finished inner frame sets it back to zero.
    if (m_retries > 2) {
        addError(platform::Error(), QStringLiteral("Request timed out for page: %1").arg(m_lastLoadedPage.toString()));
        return;
    }
    ++m_retries;
    qInfo().noquote() << QStringLiteral("Retrying loading of page: %1").arg(m_lastLoadedPage.toString());
    // A stop does not undo a document the engine is already committing: begun at
    // once, the reload would overlap that load, whose late document and end would
    // pass for the reload's. The reload waits for the stopped load's end, a page
    // time-out at most.
    if (stillLoading) {
        // startRequestTimer() stops the timers without a reset and so leaves this flag standing.
        // Until the reload, other load events are ignored; the main frame's end, a failure or the
        // next time-out sets it off.
        m_reloadWhenStopped = true;
        startRequestTimer();
        return;
    }
    reloadAfterTimeOut();
}

void WebScraper::reloadAfterTimeOut() {
    m_reloadWhenStopped = false;
    const unsigned kept = m_retries;
    loadPage(m_lastLoadedPage);
    m_retries = kept;
}

void WebScraper::mainFrameLoadStarted(const QUrl& url, LoadId load) {
    if (m_progressHalted || m_reloadWhenStopped || !countsForReadiness(load)) return;
    m_domLoadFinished = false;
    m_mainFrameLoadFinished = false;
    // A load the page started itself (a form, a click) is timed like one of ours,
    // so that a page that never answers cannot hold the run.
    if (!m_requestTimer.isActive()) {
        // A time-out will now reload this address. While the timer is running, as during a
        // redirect of our own load, the address first asked for is kept.
        m_lastLoadedPage = url;
        startRequestTimer();
    }
}

void WebScraper::frameLoadFinished(bool mainFrame, LoadId load) {
    if (m_progressHalted) return;
    if (m_reloadWhenStopped) {
        // The timed-out load ended after all: it is loaded again, as it would have been.
        if (mainFrame) reloadAfterTimeOut();
        return;
    }
    if (!countsForReadiness(load)) return;
    if (!mainFrame) {
        // A frame inside the page counts as progress, but the page's own load
        // stays timed: a finished frame does not make the page ready.
        m_retries = 0;
        return;
    }
    // The document and the load's end may be reported in either order. Whichever comes second,
    // here or in domLoaded(), hands the page on.
    m_mainFrameLoadFinished = true;
    if (m_domLoadFinished) {
        dispatchReadyPage();
        return;
    }
    // A page whose load event never reports is not ready: it is timed (and
    // reloaded) like a load, its reloads counted, so such a page ends the run.
    startRequestTimer();
}

void WebScraper::domLoaded(LoadId load) {
    if (m_progressHalted || m_reloadWhenStopped || !countsForReadiness(load)) return;
    m_domLoadFinished = true;
    if (m_mainFrameLoadFinished) dispatchReadyPage();
}

// Besides answering, this moves the run on to a newer load. With m_readyLoad at 5, an event of
// load 4 is refused, while one of load 6 makes 6 the current load and clears both flags. So the
// document of load 5 and the end of load 6 can never add up to a ready page.
bool WebScraper::countsForReadiness(LoadId load) {
    if (load < m_readyLoad) return false;
    if (load > m_readyLoad) {
        m_readyLoad = load;
        m_domLoadFinished = false;
        m_mainFrameLoadFinished = false;
    }
    return true;
}

void WebScraper::dispatchReadyPage() {
    // Cleared before the step, not after it: the step may begin a new load, whose progress a later
    // clearing would wipe out, or end the run and release this scraper.
    m_domLoadFinished = false;
    m_mainFrameLoadFinished = false;
    continueProcessing();
}

void WebScraper::frameLoadFailed(bool, int code, const QString& description, const QUrl& url) {
    // A reported failure also counts as the end of the stopped load, so the reload goes out and
    // the error is not passed on.
    if (m_reloadWhenStopped && !m_progressHalted) {
        reloadAfterTimeOut();
        return;
    }
    platform::Error failure = platform::Error::make(kURLErrorDomain, code, description);
    failure.userInfo().insert(QStringLiteral("NSErrorFailingURLStringKey"), url.toString());
    requestFailedWithError(failure);
}

// --- Scripts ---

std::optional<QVariant> WebScraper::runScript(const QString& script, QString* error) {
    return m_webView->runScript(script, error);
}

// A missing value means that the script failed; a script that returned false still has one. The
// failure is only handed to the caller here, whereas stringFromScript() and runBoolScript() end
// the run over it.
std::optional<QVariant> WebScraper::safelyRunScript(const QString& script, platform::Error* error) {
    QString problem;
    std::optional<QVariant> value = runScript(script, &problem);
    if (!value) {
        platform::setError(error,
                           platform::Error::make(kTarvekConnectionErrorDomain, 0,
                                                 QStringLiteral("WebUndefined returned from script: '%1'").arg(script), problem));
    }
    return value;
}

bool WebScraper::safelyRunBoolScript(const QString& script, platform::Error* error) {
    const std::optional<QVariant> value = safelyRunScript(script, error);
    return value && value->toBool();
}

QString WebScraper::stringFromScript(const QString& script) {
    platform::Error error;
    const std::optional<QVariant> value = safelyRunScript(script, &error);
    if (!value) {
        addScriptingError(error);
        return QString();
    }
    return value->toString();
}

bool WebScraper::runBoolScript(const QString& script) {
    platform::Error error;
    const std::optional<QVariant> value = safelyRunScript(script, &error);
    if (!value) {
        addScriptingError(error);
        return false;
    }
    return value->toBool();
}

// A failure comes back as text and must not go through addScriptingError(): addError() calls this
// method for the page it quotes, so the two would call each other without end.
QString WebScraper::currentPageContents() {
    platform::Error error;
    const std::optional<QVariant> value = safelyRunScript(QStringLiteral("document.documentElement.innerHTML"), &error);
    if (!value)
        return QStringLiteral("Unable to retrieve contents. Script failed to execute with error: %1")
            .arg(error.localizedDescription());
    return value->toString();
}

namespace {

// The text goes into a regular-expression literal: a slash or a line break
// would end it early.
QString regexBody(const QString& pattern) {
    QString body;
    for (const QChar c : pattern) {
        // A slash after a backslash is taken as escaped already: a/b becomes a\/b, and a\/b stays
        // as it is. Everything else keeps its regular-expression meaning, so a dot in a pattern
        // matches any character.
        if (c == u'/' && (body.isEmpty() || body.back() != u'\\')) body += QStringLiteral("\\/");
        else if (c == u'\n') body += QStringLiteral("\\n");
        else if (c == u'\r') body += QStringLiteral("\\r");
        else body += c;
    }
    return body;
}

QString linkFinder(const QString& pattern) {
    return QStringLiteral("$$('a').find(function(el){return el.innerHTML.match(/%1/);})").arg(regexBody(pattern));
}

}  // namespace

bool WebScraper::pageContainsText(const QString& pattern, platform::Error* error) {
    return safelyRunBoolScript(QStringLiteral("document.body.innerHTML.match(/%1/) != null").arg(regexBody(pattern)), error);
}

// False means either that the text is absent or that the script failed and the run has ended;
// callers tell the two apart with progressHalted().
bool WebScraper::pageContainsText(const QString& pattern) {
    platform::Error error;
    const bool found = pageContainsText(pattern, &error);
    if (error) addScriptingError(error);
    return found && !error;
}

bool WebScraper::pageContainsLink(const QString& pattern) {
    return runBoolScript(linkFinder(pattern) + QStringLiteral(" != null"));
}

// With no matching link, reading href fails in the script, so an absent link and a failed script
// both give a null text, and neither ends the run.
QString WebScraper::getAddressForLinkContaining(const QString& pattern) {
    platform::Error error;
    const std::optional<QVariant> value = safelyRunScript(linkFinder(pattern) + QStringLiteral(".href"), &error);
    return value ? value->toString() : QString();
}

// The handler is put off with setTimeout so that it runs after this script has returned. It calls
// the link's onclick only and does not follow its href; an error inside the handler is not seen
// here.
void WebScraper::clickLinkContaining(const QString& pattern) {
    platform::Error error;
    if (!safelyRunScript(
            QStringLiteral("var l=") + linkFinder(pattern) + QStringLiteral("; setTimeout(function(){l.onclick();},0); true"),
            &error))
        addScriptingError(error);
}

QString WebScraper::scriptStringLiteral(const QString& text) {
    QString literal = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == u'\\') literal += QStringLiteral("\\\\");
        else if (c == u'"') literal += QStringLiteral("\\\"");
        else if (c == u'\'') literal += QStringLiteral("\\'");
        else if (u < 0x20 || u == 0x2028 || u == 0x2029 || c == u'<' || c == u'>')
            literal += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else literal += c;
    }
    return literal + u'"';
}

// --- Background work ---

ScraperLink::ScraperLink(WebScraper* scraper, const PortalSettings& settings, const QString& dataFolder,
                         std::shared_ptr<platform::web::CookieList> cookies)
    : m_scraper(scraper), m_settings(settings), m_dataFolder(dataFolder), m_cookies(std::move(cookies)) {}

// The flag is also the cancel flag of send(), so a request in flight is aborted within
// kCancelCheckMs. The cleared pointer makes work already queued for the main thread do nothing.
void ScraperLink::sever() {
    m_severed.store(true);
    m_scraper.store(nullptr);
}

void ScraperLink::onMainThread(std::function<void()> work, bool wait) {
    QCoreApplication* application = QCoreApplication::instance();
    // The scraper is destroyed on the main thread only, so checked there it lives
    // for the whole of the work; the work may end the run and release it.
    auto guarded = [self = shared_from_this(), work = std::move(work)] {
        // Asked on the main thread, when the work is due, since the run may have been severed
        // while it was queued. Such work is dropped silently, so a caller must not count on its
        // having run, even when it waited.
        if (!self->m_scraper.load()) return;
        work();
        // The pointer is read again because the work may have released the scraper. If it is still
        // there, the delivered result earns the page a fresh wait.
        if (WebScraper* scraper = self->m_scraper.load()) scraper->awaitPage();
    };
    if (!application || QThread::currentThread() == application->thread()) {
        guarded();
        return;
    }
    // Saves a worker of a severed run from queueing, or blocking on, work that would be dropped
    // anyway.
    if (severed()) return;
    QMetaObject::invokeMethod(application, std::move(guarded), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// The returned token stands for one piece of work: the count falls when its last copy goes, as a
// shared_ptr runs its deleter for a null pointer too. A worker must hold it until it is done, or
// the page wait may end the run meanwhile. The token also keeps the link alive.
std::shared_ptr<void> ScraperLink::backgroundWork() {
    m_backgroundWork.fetch_add(1);
    return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) { self->m_backgroundWork.fetch_sub(1); });
}

PortalResponse ScraperLink::send(const PortalRequest& request, bool withCookies) const {
    return portal_post::send(request, withCookies ? m_cookies : nullptr, &m_severed);
}

PortalResponse ScraperLink::post(const QUrl& url, const QList<QPair<QString, QString>>& parameters,
                                 const std::function<void(PortalRequest&)>& block) const {
    PortalRequest request;
    request.url = parameters.isEmpty() ? url : portal_post::urlWithParameters(url, parameters);
    request.method = "POST";
    request.timeout = m_settings.requestTimeout;
    request.setHeader("Accept-Charset", "utf-8;q=0.7");
    // Runs last, so that the caller can replace the method, headers or time-out set above. The
    // parameters are in the address's query by then; the body is empty unless the block fills it.
    if (block) block(request);
    return send(request, true);
}

QString ScraperLink::postForText(const QUrl& url, const QList<QPair<QString, QString>>& parameters, PortalResponse* out) {
    PortalResponse response = post(url, parameters);
    platform::Error error = response.error;
    QString text;
    if (!error) text = portal_post::decodedText(response, &error);
    // Copied before the failure is handled, so the caller gets the status and headers either way.
    // A decoding error is not in it and shows only as the null text returned.
    if (out) *out = response;
    if (text.isNull()) {
        QStringList keys;
        for (const auto& pair : parameters) keys << pair.first;
        // Values stay out of the log: they may be credentials.
        qInfo().noquote() << QStringLiteral("Failed to post to url: %1 with parameters: %2")
                                 .arg(url.toString(QUrl::RemoveQuery), keys.join(u','));
        WebScraper* scraper = m_scraper.load();
        // The raw pointer is used only after onMainThread() has found the link unsevered. The call
        // does not wait, so a worker may return before the error has ended the run.
        onMainThread([scraper, error] { scraper->requestFailedWithError(error); }, false);
    }
    return text;
}

// --- Errors ---

QString WebScraper::supportSentence() const { return m_settings.supportSentence(); }

namespace {

// The most of a page an error carries for the message log.
constexpr qsizetype kQuotedPage = 20000;

}  // namespace

void WebScraper::addError(const platform::Error& underlying, const QString& description) {
    // The domain and code of the underlying error are kept so that the delegate can still tell
    // causes apart; the description is replaced, and the original goes along under
    // kOriginalErrorKey.
    platform::Error made = underlying ? platform::Error(underlying.domain(), underlying.code(), underlying.userInfo())
                                      : platform::Error(kTarvekConnectionErrorDomain, 0);
    made.userInfo().insert(platform::Error::kLocalizedDescriptionKey, description.isNull() ? QString("") : description);
    // The page is the portal's to size: the error keeps its start.
    if (!m_progressHalted) made.userInfo().insert(kCurrentPageContentsKey, outside_text::cut(currentPageContents(), kQuotedPage));
    if (underlying) made.userInfo().insert(kOriginalErrorKey, QVariant::fromValue(underlying));
    // Comes last: it closes the view from which the page's contents were just read, and the
    // delegate may release this scraper.
    error(made);
}

void WebScraper::addScriptingError(const platform::Error& scriptError) {
    addError(scriptError, QStringLiteral("iTunes Connect returned an invalid response to a request. Please try again later. %1")
                              .arg(m_settings.supportSentence(QStringLiteral("If the problem persists, please contact %1."))));
}

void WebScraper::presentWrongPageErrorToUserForPage(const QString& pageName) {
    addError(platform::Error(),
             QStringLiteral("Tarvek expected the '%1' page, but found something else. This may be a temporary server "
                            "hiccup; try logging into Connect manually and navigating to this page to make sure it is "
                            "working properly or try to connect again in a few minutes. Also check to make sure that "
                            "the user has the Finance role in iTunes Connect 'Manage Users'. %2")
                 .arg(pageName, m_settings.supportSentence(QStringLiteral("Please contact %1 if the problem continues."))));
}

void WebScraper::error(const platform::Error& error) {
    stopRequestTimerAndResetRetries(true);
    // Read before stopScraping() sets it, so that only the first error of a run reaches the
    // delegate.
    const bool wasHalted = m_progressHalted;
    stopScraping();
    if (!wasHalted && m_delegate) m_delegate->errorWithScraper(error, this);
}

void WebScraper::requestFailedWithError(const platform::Error& failure) {
    if (m_progressHalted) return;
    const QString address = failure.userInfo().value(QStringLiteral("NSErrorFailingURLStringKey")).toString();
    switch (failure.code()) {
        // The same value as kCancelledCode: a load or request that was cancelled is no failure,
        // and the run goes on. The code alone decides here; the error's domain is not looked at.
        case -999:
            return;
        case -1009:
            addError(failure, QStringLiteral("Tarvek was unable to connect to the internet.  Please check your internet "
                                             "connection and try again."));
            return;
        case -1001:
            addError(failure, QStringLiteral("The request timed out while attempting to contact url: '%1'.").arg(address));
            return;
        default:
            addError(failure, QStringLiteral("Tarvek encountered error: '%1' while attempting to contact url: '%2'. %3")
                                  .arg(failure.localizedDescription(), address,
                                       m_settings.supportSentence(QStringLiteral("Please contact %1 if the problem persists."))));
    }
}

void WebScraper::addWarning(const QString& title, const QString& details) {
    if (!m_progressHalted && m_delegate) m_delegate->warningWithScraper(title, details, this);
}

void WebScraper::authenticationSuccessful() {
    if (!m_progressHalted && m_delegate) m_delegate->authenticationSuccessfulWithScraper(this);
}

void WebScraper::authenticationFailedWithMessage(const QString& message) {
    // Progress is dismissed even on a halted run, and before the delegate is called, which may
    // release this scraper. The run itself is not stopped here.
    dismissProgress();
    if (!m_progressHalted && m_delegate) m_delegate->authenticationFailedWithMessage(message, this);
}

// --- Progress ---

void WebScraper::makeProgressIndeterminateWithMessage(const QString& message) {
    if (m_progressSink) m_progressSink(message, -1, 0);
}

void WebScraper::updateProgressMessage(const QString& message) {
    if (m_progressSink) m_progressSink(message, -1, 0);
}

void WebScraper::updateProgressCurrentValue(double value, double maxValue) {
    if (m_progressSink) m_progressSink(QString(), value, maxValue);
}

void WebScraper::dismissProgress() {
    if (m_progressSink) m_progressSink(QString(), -1, -1);
}
