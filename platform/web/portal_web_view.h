#pragma once
// The off-screen web view of the web-portal driver: one page in an off-the-record
// profile of its own (nothing of a run reaches the disk or another view), the
// driver's own cookie list kept in step with that profile, a small script bridge
// for the portal's pages, and scripts run to a result. The page loads no icon.
//
// The bridge object (named `CorvaneScraper` in the page's window, with
// domLoaded(), continueProcessing() and log(text)) is published only on pages
// whose host is one of the given portal hosts: a page elsewhere (and any page once
// the view is closed) finds no channel, and a call that still arrives from another
// host is dropped. The channel itself is never taken from the page, only moved out
// of its reach: the engine cannot do without it while a document's call is on the way.
//
// runScript() waits for the page's answer in a local event loop. Everything the
// view reports (loads, the bridge's calls) and whatever the owner routes through
// deliver() is held back while a script is awaited and handed on afterwards, so
// a page object's step is never entered again from inside its own script call.
//
// Every load of the main frame, one of ours or one the page began itself (a form,
// a link, a refresh), gets the next number. What the view reports of a load
// carries its number, and whatever arrives of a load that a later one replaced
// (its end, its document's "load") is dropped: a reload never takes the ready
// signals of the load it abandoned.
//
// Load failures carry the URL-loading codes the driver knows: kCancelled (-999),
// kNoInternet (-1009), kTimedOut (-1001), else the engine's own (negative) code.

#include "platform/web/cookie_list.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEnginePage;
class QWebChannel;

namespace platform::web {

class PortalWebView : public QObject {
    Q_OBJECT

public:
    static constexpr int kCancelled = -999;
    static constexpr int kNoInternet = -1009;
    static constexpr int kTimedOut = -1001;
    using LoadId = quint64;

    // `bridgeHosts`: the hosts (without port) whose pages get the bridge.
    explicit PortalWebView(const QStringList& bridgeHosts, QObject* parent = nullptr);
    ~PortalWebView() override;

    // The new load's number.
    LoadId load(const QUrl& url);
    // The newest load's number: what the view reports from here on is of it or a later one.
    LoadId currentLoad() const { return m_load; }
    // Whether the engine still loads the main frame (also a load that was stopped,
    // until the engine tells its end).
    bool isLoading() const;
    void stop();
    // Stops loading and detaches the page; nothing is reported afterwards.
    void close();
    bool isClosed() const { return m_closed; }
    QUrl url() const;
    // The page itself, for a view that shows it (the debug console); owned here.
    QWebEnginePage* page() const;

    // The script's value; nullopt (and why in *error) when it threw, gave undefined
    // or did not answer within the script time-out.
    std::optional<QVariant> runScript(const QString& script, QString* error = nullptr);
    void setScriptTimeoutMs(int ms) { m_scriptTimeoutMs = ms; }

    // Runs the work from the event loop, once no script is being awaited.
    void deliver(std::function<void()> work);

    CookieList& cookies() { return *m_cookies; }
    std::shared_ptr<CookieList> sharedCookies() const { return m_cookies; }
    // Adds the cookie to the list and to the page's profile.
    void injectCookie(const QNetworkCookie& cookie);

    // Writes "web view is requesting url: ..." and the names of the cookies
    // sent; values, queries and form bodies never appear.
    void setLogRequests(bool on);

    // For the bridge object.
    bool bridgeAllowed() const;

signals:
    void mainFrameLoadStarted(const QUrl& url, platform::web::PortalWebView::LoadId load);
    void frameLoadFinished(bool mainFrame, platform::web::PortalWebView::LoadId load);
    // Only of the current load.
    void frameLoadFailed(bool mainFrame, int code, const QString& description, const QUrl& url);
    void domLoaded(platform::web::PortalWebView::LoadId load);
    void continueRequested();
    void scriptLog(const QString& text);

private:
    // A world of scripts no script of the view or of a page runs in.
    static constexpr quint32 kUnreachedWorld = 200;

    class Page;
    class Bridge;
    class Interceptor;
    friend class Bridge;

    // The channel in the page's own script world, or in one no page script reaches.
    void placeChannel(bool inPage);
    void flushDeferred();
    void scheduleFlush();
    void setupScripts();
    void beginLoad();
    void loadingChanged(const QWebEngineLoadingInfo& info);
    // Hands the work on while the load is still the current one.
    void deliverForLoad(LoadId load, std::function<void()> work);

    QStringList m_bridgeHosts;
    std::shared_ptr<CookieList> m_cookies;
    QWebEngineProfile* m_profile = nullptr;
    Page* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    Bridge* m_bridge = nullptr;
    std::unique_ptr<Interceptor> m_interceptor;
    LoadId m_load = 0;
    // Set when the engine had not begun a load of ours as it was asked for it:
    // until the engine reports that start, an end it reports is of an earlier load.
    bool m_endsAreStaleUntilStart = false;
    int m_scriptDepth = 0;
    int m_scriptTimeoutMs = 10000;
    bool m_closed = false;
    bool m_flushScheduled = false;
    QList<std::function<void()>> m_deferred;
};

}  // namespace platform::web
