#include "platform/web/portal_web_view.h"

#include "platform/web/page_helpers_script.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace platform::web {

namespace {

bool hostIn(const QStringList& hosts, const QString& host) {
    return !host.isEmpty() && hosts.contains(host, Qt::CaseInsensitive);
}

// The engine's network codes as the URL-loading codes of the driver.
int mappedCode(int engineCode) {
    switch (engineCode) {
        case -3:  // aborted
            return PortalWebView::kCancelled;
        case -106:  // internet disconnected
            return PortalWebView::kNoInternet;
        case -7:  // timed out
        case -118:  // connection timed out
            return PortalWebView::kTimedOut;
        default:
            return engineCode;
    }
}

}  // namespace

class PortalWebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, PortalWebView* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame) return true;
        // The bridge goes only with documents of the portal's hosts.
        m_view->placeChannel(hostIn(m_view->m_bridgeHosts, url.host()));
        // A load the page began itself; ours are numbered when asked for, and a
        // redirect goes on with the load it belongs to.
        if (type != NavigationTypeTyped && type != NavigationTypeRedirect) m_view->beginLoad();
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    PortalWebView* m_view;
};

// What page scripts may call: exactly these three. A document reads `load` once,
// as its channel starts (after the navigation that made it began), and hands it
// back with its "load".
class PortalWebView::Bridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(double load READ load NOTIFY loadChanged)
public:
    explicit Bridge(PortalWebView* view) : QObject(view), m_view(view) {}
    double load() const { return double(m_view->m_load); }

signals:
    void loadChanged();

public slots:
    void domLoaded(double load) {
        if (!m_view->bridgeAllowed()) return;
        const LoadId id = LoadId(load);
        m_view->deliverForLoad(id, [view = m_view, id] { emit view->domLoaded(id); });
    }
    void continueProcessing() {
        if (!m_view->bridgeAllowed()) return;
        m_view->deliver([view = QPointer<PortalWebView>(m_view)] {
            if (view && !view->m_closed) emit view->continueRequested();
        });
    }
    void log(const QString& text) {
        if (!m_view->bridgeAllowed()) return;
        qInfo().noquote() << text;
        emit m_view->scriptLog(text);
    }

private:
    PortalWebView* m_view;
};

class PortalWebView::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(std::shared_ptr<CookieList> cookies) : m_cookies(std::move(cookies)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!m_log) return;
        const QUrl url = info.requestUrl();
        // The address without its query: a form sent by GET would put its fields there.
        QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        if (url.hasQuery()) shown += QStringLiteral("?…");
        qInfo().noquote() << QStringLiteral("web view is requesting url: %1").arg(shown);
        const QList<QNetworkCookie> sent = m_cookies->cookiesForUrl(url);
        if (sent.isEmpty()) return;
        QStringList names;
        for (const QNetworkCookie& cookie : sent) names << QString::fromUtf8(cookie.name());
        qInfo().noquote() << QStringLiteral("cookies: %1").arg(names.join(QStringLiteral(", ")));
    }
    bool m_log = false;

private:
    std::shared_ptr<CookieList> m_cookies;
};

PortalWebView::PortalWebView(const QStringList& bridgeHosts, QObject* parent)
    : QObject(parent), m_bridgeHosts(bridgeHosts), m_cookies(std::make_shared<CookieList>()) {
    // A profile without a storage name is off the record: no cookie, cache or
    // history file, and no sharing with any other view.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_interceptor = std::make_unique<Interceptor>(m_cookies);
    m_profile->setUrlRequestInterceptor(m_interceptor.get());

    QWebEngineCookieStore* store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { m_cookies->setCookie(cookie); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& cookie) { m_cookies->removeCookie(cookie); });

    m_page = new Page(m_profile, this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Nobody sees this page's icon. Fetched, it arrives after the page, among the
    // driver's own requests, and its end on a page stopped meanwhile can bring the
    // engine down.
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    m_channel = new QWebChannel(this);
    m_bridge = new Bridge(this);
    m_channel->registerObject(QStringLiteral("CorvaneScraper"), m_bridge);
    setupScripts();

    connect(m_page, &QWebEnginePage::loadingChanged, this, &PortalWebView::loadingChanged);
}

void PortalWebView::loadingChanged(const QWebEngineLoadingInfo& info) {
    if (m_closed) return;
    const QUrl url = info.url();
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_endsAreStaleUntilStart = false;
        // A start only begins the wait for an end: it goes with whichever load is current.
        deliver([this, url] {
            if (!m_closed) emit mainFrameLoadStarted(url, m_load);
        });
        return;
    }
    // The engine tells of an end after the state changed: when it is loading
    // again, this end is of a load that a later one replaced.
    if (m_endsAreStaleUntilStart || m_page->isLoading()) return;
    const LoadId load = m_load;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
        (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
         info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain)) {
        // A page with an error status is still a page the driver reads.
        deliverForLoad(load, [this, load] { emit frameLoadFinished(true, load); });
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        const int code = mappedCode(info.errorCode());
        const QString description = info.errorString();
        deliverForLoad(load, [this, code, description, url] { emit frameLoadFailed(true, code, description, url); });
    } else if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        deliverForLoad(load, [this, url] { emit frameLoadFailed(true, kCancelled, QStringLiteral("cancelled"), url); });
    }
}

PortalWebView::~PortalWebView() {
    m_closed = true;
    m_profile->setUrlRequestInterceptor(nullptr);
    // The page goes before its profile.
    delete m_page;
    m_page = nullptr;
}

void PortalWebView::setupScripts() {
    QFile channelFile(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelSource;
    if (channelFile.open(QIODevice::ReadOnly)) channelSource = QString::fromUtf8(channelFile.readAll());

    QStringList quoted;
    for (const QString& host : m_bridgeHosts) quoted << QStringLiteral("'%1'").arg(host.toLower());
    // The bridge, before any script of the page: calls made before the channel is
    // up are queued and sent once it is.
    const QString bridge = channelSource + QStringLiteral(R"JS(
(function() {
  if ([%1].indexOf(location.hostname.toLowerCase()) < 0) return;
  if (typeof qt == 'undefined' || !qt.webChannelTransport) return;
  var queued = [];
  var stub = {};
  ['domLoaded', 'continueProcessing', 'log'].forEach(function(name) {
    stub[name] = function() { queued.push([name, Array.prototype.slice.call(arguments)]); };
  });
  window.CorvaneScraper = stub;
  new QWebChannel(qt.webChannelTransport, function(channel) {
    var object = channel.objects.CorvaneScraper;
    var load = object.load;
    window.CorvaneScraper = {
      domLoaded: function() { object.domLoaded(load); },
      continueProcessing: function() { object.continueProcessing(); },
      log: function(text) { object.log(String(text)); }
    };
    queued.forEach(function(call) { window.CorvaneScraper[call[0]].apply(null, call[1]); });
  });
})();
)JS")
                                               .arg(quoted.join(u','));
    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("portal-bridge"));
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setRunsOnSubFrames(false);
    bridgeScript.setSourceCode(bridge);
    m_page->scripts().insert(bridgeScript);

    // The helpers once the page's own scripts ran (a page that brings its own
    // library keeps it, whatever it holds), then the readiness signal from the
    // window's load event, which needs no library.
    const QString ready = QStringLiteral(R"JS(
(function() {
  if (typeof Prototype == 'undefined') { %1 }
  if (typeof CorvaneScraper == 'undefined') return;
  if (document.readyState == 'complete') CorvaneScraper.domLoaded();
  else window.addEventListener('load', function() { CorvaneScraper.domLoaded(); }, false);
})();
)JS")
                              .arg(pageHelpersScript());
    QWebEngineScript readyScript;
    readyScript.setName(QStringLiteral("portal-ready"));
    readyScript.setInjectionPoint(QWebEngineScript::DocumentReady);
    readyScript.setWorldId(QWebEngineScript::MainWorld);
    readyScript.setRunsOnSubFrames(false);
    readyScript.setSourceCode(ready);
    m_page->scripts().insert(readyScript);
}

PortalWebView::LoadId PortalWebView::load(const QUrl& url) {
    if (m_closed) return m_load;
    beginLoad();
    placeChannel(hostIn(m_bridgeHosts, url.host()));
    m_page->load(url);
    m_endsAreStaleUntilStart = !m_page->isLoading();
    return m_load;
}

void PortalWebView::beginLoad() {
    ++m_load;
    emit m_bridge->loadChanged();
}

void PortalWebView::stop() {
    if (!m_closed) m_page->triggerAction(QWebEnginePage::Stop);
}

void PortalWebView::close() {
    if (m_closed) return;
    m_page->triggerAction(QWebEnginePage::Stop);
    placeChannel(false);
    m_closed = true;
    m_deferred.clear();
}

void PortalWebView::placeChannel(bool inPage) {
    // Never taken from the page: a document's first call to the channel sets up the
    // engine's side of it, and the engine does that later on this thread, after
    // whatever this thread was busy with. Found gone by then, the engine crashes.
    // Off the portal (and once closed) the channel sits in a world of scripts that
    // no page script reaches.
    m_page->setWebChannel(m_channel, inPage ? quint32(QWebEngineScript::MainWorld) : kUnreachedWorld);
}

bool PortalWebView::isLoading() const { return !m_closed && m_page && m_page->isLoading(); }

QUrl PortalWebView::url() const { return m_page ? m_page->url() : QUrl(); }

QWebEnginePage* PortalWebView::page() const { return m_page; }

bool PortalWebView::bridgeAllowed() const { return !m_closed && hostIn(m_bridgeHosts, url().host()); }

std::optional<QVariant> PortalWebView::runScript(const QString& script, QString* error) {
    if (m_closed) {
        if (error) *error = QStringLiteral("the web view is closed");
        return std::nullopt;
    }
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    ++m_scriptDepth;
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [answer, guard](const QVariant& value) {
        answer->done = true;
        answer->value = value;
        if (guard) guard->quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_scriptTimeoutMs);
    if (!answer->done) loop.exec();
    --m_scriptDepth;
    scheduleFlush();
    if (!answer->done) {
        if (error) *error = QStringLiteral("the page did not answer the script");
        return std::nullopt;
    }
    if (!answer->value.isValid()) {
        if (error) *error = QStringLiteral("the script failed or gave undefined");
        return std::nullopt;
    }
    return answer->value;
}

void PortalWebView::deliver(std::function<void()> work) {
    if (m_closed) return;
    // Never inside the engine's own callbacks: a script awaited there would not
    // get its answer. Handed on from the event loop, in order.
    m_deferred.append(std::move(work));
    scheduleFlush();
}

void PortalWebView::deliverForLoad(LoadId load, std::function<void()> work) {
    if (load != m_load) return;
    // Checked again when it is handed on: a load may begin meanwhile.
    deliver([this, load, work = std::move(work)] {
        if (!m_closed && load == m_load) work();
    });
}

void PortalWebView::scheduleFlush() {
    if (m_flushScheduled || m_scriptDepth > 0 || m_deferred.isEmpty()) return;
    m_flushScheduled = true;
    // A timer, not a zero-time event: those can run while the engine's own task
    // is still on the stack, where an awaited script never gets its answer.
    QTimer::singleShot(1, this, [this] {
        m_flushScheduled = false;
        flushDeferred();
    });
}

void PortalWebView::flushDeferred() {
    while (!m_deferred.isEmpty() && m_scriptDepth == 0 && !m_closed) {
        std::function<void()> work = m_deferred.takeFirst();
        work();
    }
}

void PortalWebView::injectCookie(const QNetworkCookie& cookie) {
    m_cookies->setCookie(cookie);
    if (!m_closed) m_profile->cookieStore()->setCookie(cookie);
}

void PortalWebView::setLogRequests(bool on) { m_interceptor->m_log = on; }

}  // namespace platform::web

#include "portal_web_view.moc"
