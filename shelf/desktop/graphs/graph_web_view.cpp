/*
 * Hosts up to two web pages, one per environment, and draws a graph in the current one.
 * loadGraphDefinitionResource stores the definition, data and callbacks, then makes or reselects a
 * page. A new page loads its base HTML and reports back through its bridge; only that report marks
 * it loaded, lets it be shown and starts the rendering. From then on a graph is rendered at once.
 * Calls from the page travel back through the bridge to a named method of the target object. Both
 * pages share one profile, whose interceptor filters their requests.
 */
#include "shelf/desktop/graphs/graph_web_view.h"

#include "common/framework/utilities/text/string_extensions.h"
#include "platform/foundation/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QResizeEvent>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

const QString kBridgeName = QStringLiteral("WebViewDelegate");

bool isInsideResources(const QString& path) {
    // The closing slash keeps out sibling folders that merely begin with the same name: with
    // resources in /opt/app/res, /opt/app/res2/x does not match. Cleaning the path first resolves
    // "..", so /opt/app/res/../x becomes /opt/app/x and does not match either.
    const QString resources = QDir::cleanPath(platform::resourceDirectory()) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(resources);
}

// Nothing leaves the machine: a page may load Qt's own resources, inline data and
// files of the resource folder, and nothing else.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        const bool allowed = scheme == QLatin1String("qrc") || scheme == QLatin1String("data") ||
                             scheme == QLatin1String("blob") ||
                             (scheme == QLatin1String("file") && isInsideResources(url.toLocalFile()));
        if (!allowed) {
            qWarning("Graph page: request to %s blocked", qPrintable(url.toDisplayString()));
            info.block(true);
        }
    }
};

}  // namespace

// A page that stays on its base page: every other navigation, in the main frame or
// in a sub-frame, is refused, and the bridge is withdrawn should the page ever
// show another address.
class GraphWebPage : public QWebEnginePage {
public:
    GraphWebPage(QWebEngineProfile* profile, QUrl baseUrl, QWebChannel* channel, QObject* parent)
        : QWebEnginePage(profile, parent), m_baseUrl(std::move(baseUrl)), m_channel(channel) {
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            // An empty address and about:blank are let pass, since they hold no foreign content;
            // any other address costs the page its bridge until loadBasePage sets it again.
            if (url != m_baseUrl && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) setWebChannel(nullptr);
        });
    }

    void loadBasePage(const QString& html) {
        // Must be set before setHtml, because acceptNavigationRequest refuses every navigation
        // that finds it false.
        m_ownLoadPending = true;
        setWebChannel(m_channel);
        setHtml(html, m_baseUrl);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // setHtml navigates by way of a data: address, so that scheme is accepted beside the base
        // address. The flag is used up by the first match, so a later navigation, even a reload of
        // the base page, is refused.
        if (isMainFrame && m_ownLoadPending && (url == m_baseUrl || url.scheme() == QLatin1String("data"))) {
            m_ownLoadPending = false;
            return true;
        }
        qWarning("Graph page: navigation to %s refused", qPrintable(url.toDisplayString()));
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString&) override {
        if (level == ErrorMessageLevel) qWarning("Graph page: %s (line %d)", qPrintable(message), line);
    }

private:
    QUrl m_baseUrl;
    QPointer<QWebChannel> m_channel;
    bool m_ownLoadPending = false;
};

// ---- the bridge --------------------------------------------------------------

GraphWebBridge::GraphWebBridge(GraphWebView& view, int environment) : m_view(view), m_environment(environment) {}

QStringList GraphWebBridge::jsMethodNames() const { return m_view.jsMethodNames(); }

// The environment number given at construction tells the view which of its pages is reporting,
// which need not be the current one.
void GraphWebBridge::frameLoaded() { m_view.pageReportedLoad(m_environment); }

QVariant GraphWebBridge::invokeCallback_withArgument_(const QString& name, const QVariant& argument) {
    return m_view.invokeCallback(name, argument);
}

void GraphWebBridge::log_(const QString& message) { qInfo("Graph: %s", qPrintable(message)); }

// ---- the view ----------------------------------------------------------------

GraphWebView::GraphWebView(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

// Deleting a view takes the rest of its entry with it: the page is a child of the view, the
// channel a child of the page and the bridge a child of the channel. An environment never asked
// for has a null view, which delete ignores.
GraphWebView::~GraphWebView() {
    // Pages go before their views and the profile outlives both.
    for (Page& p : m_pages) delete p.view;
}

QWebEngineProfile* GraphWebView::sharedProfile() {
    // The profile belongs to the application object, which must exist by now. The QPointer turns
    // null when the application deletes it, so a later call makes a new one instead of returning a
    // dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record: no cache, cookies or storage on disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));
        QWebEngineSettings* settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    }
    return profile;
}

// Answers the first candidate that is a file, so in each folder the minified script wins over the
// full one.
QString GraphWebView::d3ScriptPath() {
    static const char* const candidates[] = {
        "/usr/share/javascript/d3/d3.min.js",
        "/usr/share/javascript/d3/d3.js",
        "/usr/share/nodejs/d3/dist/d3.min.js",
        "/usr/share/nodejs/d3/dist/d3.js",
    };
    for (const char* path : candidates)
        if (QFileInfo(QString::fromLatin1(path)).isFile()) return QString::fromLatin1(path);
    return {};
}

void GraphWebView::loadGraphDefinitionResource(const QString& resource, const QVariant& data,
                                               const std::optional<Callbacks>& callbacks, QObject* target, qint32 environment) {
    // Stored before the environment is loaded: a page that is still loading picks them up from
    // these members in loadGraph, so only the latest request is drawn when it reports.
    m_definitionResource = resource;
    m_data = data;
    // Without callbacks the earlier ones stay in force together with their target; the target
    // argument is then ignored. With them, both pages are told, as they share one set of names.
    if (callbacks) {
        m_callbacks = *callbacks;
        m_target = target;
        for (Page& p : m_pages)
            if (p.bridge) emit p.bridge->jsMethodNamesChanged();
    }
    loadEnvironment(environment);
    // An unknown environment leaves the current one in place, so the new graph is then drawn there
    // if its page has loaded.
    if (frameLoaded()) loadGraph();
}

bool GraphWebView::frameLoaded() const {
    // The environment is -1 until one is first asked for, and must not be used as an index.
    if (m_environment != PlainEnvironment && m_environment != D3Environment) return false;
    return m_pages[static_cast<std::size_t>(m_environment)].loaded;
}

GraphWebView::Page* GraphWebView::currentPage() {
    if (m_environment != PlainEnvironment && m_environment != D3Environment) return nullptr;
    return &m_pages[static_cast<std::size_t>(m_environment)];
}

void GraphWebView::loadEnvironment(qint32 environment) {
    if (environment != PlainEnvironment && environment != D3Environment) return;
    if (m_pages[static_cast<std::size_t>(environment)].view) {
        // An existing page is shown again as it is, never reloaded.
        if (m_environment != environment) {
            m_environment = environment;
            // Does nothing if that page is still loading; pageReportedLoad shows it later.
            switchPages();
        }
        return;
    }
    // Set before switchPages, which finds its page through it.
    m_environment = environment;
    makePage(environment);
    // The new page cannot have reported its load yet, so the page shown before stays visible until
    // it does.
    switchPages();
}

// Builds view, channel, bridge and page in that order and starts the load last, so that the bridge
// is registered before any script of the page looks for it. The view stays hidden until
// switchPages shows it. After a failure the entry keeps its view, so loadEnvironment does not try
// again.
void GraphWebView::makePage(qint32 environment) {
    Page& p = m_pages[static_cast<std::size_t>(environment)];
    const QString baseName = environment == D3Environment ? kD3BasePage : kPlainBasePage;

    p.view = new QWebEngineView(this);
    p.view->setContextMenuPolicy(Qt::NoContextMenu);
    p.view->setAcceptDrops(false);
    p.view->setGeometry(rect());
    p.view->hide();
    p.channel = new QWebChannel;
    // Property changes (the callback names) reach the page without the default delay.
    p.channel->setPropertyUpdateInterval(0);
    p.bridge = new GraphWebBridge(*this, environment);
    p.bridge->setParent(p.channel);
    p.channel->registerObject(kBridgeName, p.bridge);
    // The page's own address is its file in the resource folder, so that relative
    // addresses resolve there and the page is known by it.
    p.page = new GraphWebPage(sharedProfile(), QUrl::fromLocalFile(platform::pathInResources(baseName)), p.channel, p.view);
    // The channel goes after the page that uses it.
    p.channel->setParent(p.page);
    p.view->setPage(p.page);

    // An unreadable base page leaves the page empty: no load report, no rendering.
    platform::Error error;
    const QString html = kxf_stringWithContentsOfFileFromResources(baseName, &error);
    if (html.isNull()) {
        qWarning("error initializing graph base page: %s", qPrintable(error.localizedDescription()));
        return;
    }
    if (environment == D3Environment) {
        // D3 comes from the installed package, read from disk; nothing is fetched.
        const QString path = d3ScriptPath();
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            qWarning("error initializing graph base page: %s",
                     qPrintable(path.isEmpty() ? QStringLiteral("the D3 script is not installed (package libjs-d3)")
                                               : file.errorString()));
            return;
        }
        QWebEngineScript d3;
        d3.setName(QStringLiteral("d3"));
        d3.setSourceCode(QString::fromUtf8(file.readAll()));
        // Runs before the page's own scripts, and in the same script world, so that they find D3
        // already defined.
        d3.setInjectionPoint(QWebEngineScript::DocumentCreation);
        d3.setWorldId(QWebEngineScript::MainWorld);
        d3.setRunsOnSubFrames(false);
        // Injected as source text rather than requested by the page, since the interceptor blocks
        // file addresses outside the resource folder. It has to be in place before loadBasePage,
        // as it runs when the document is created.
        p.page->scripts().insert(d3);
    }
    p.page->loadBasePage(html);
}

void GraphWebView::switchPages() {
    Page* p = currentPage();
    if (!p || !p->loaded || p->view == m_shown) return;
    if (m_shown) m_shown->hide();
    m_shown = p->view;
    // Fitted again before it is shown, so that it appears at the view's present size.
    m_shown->setGeometry(rect());
    m_shown->show();
}

void GraphWebView::pageReportedLoad(int environment) {
    Page& p = m_pages[static_cast<std::size_t>(environment)];
    // Once per page load; a page that loaded while another environment was asked
    // for waits until it is asked for again.
    if (p.loaded) return;
    p.loaded = true;
    // A page that finishes in the background is only marked as loaded. Asking for its environment
    // again shows it and renders the graph stored by then.
    if (environment != m_environment) return;
    switchPages();
    if (!m_definitionResource.isEmpty()) loadGraph();
}

void GraphWebView::loadGraph() {
    // Reads the definition from the resource folder at every rendering and passes it to the page's
    // renderGraph function.
    Page* p = currentPage();
    if (!p || !p->loaded) return;

    platform::Error error;
    const QString definition = kxf_stringWithContentsOfFileFromResources(m_definitionResource, &error);
    if (definition.isNull()) {
        qWarning("error loading graph base page: %s", qPrintable(error.localizedDescription()));
        return;
    }
    // The view (the page's bridge) is the first argument; the data goes as JSON
    // text, left out when there is none or it is not an object or array.
    QJsonArray arguments{definition};
    if (m_data.isValid()) {
        const QJsonValue json = QJsonValue::fromVariant(m_data);
        if (json.isObject()) arguments.append(QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact)));
        else if (json.isArray())
            arguments.append(QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)));
    }
    // JSON encoding turns the definition and the data into quoted string literals, so their quotes
    // and line breaks cannot end the script early. The data is encoded twice, so the page gets it
    // as text to parse: definition D with data {"a":1} becomes renderGraph(bridge, "D",
    // "{\"a\":1}").
    const QString script = QStringLiteral("renderGraph.apply(window, [window.WebViewDelegate].concat(%1));")
                               .arg(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    p->page->runJavaScript(script);
}

void GraphWebView::redraw() {
    Page* p = currentPage();
    if (!p || !p->loaded) return;
    // The check covers a page in which no redraw function has been defined; calling it there would
    // raise a script error.
    p->page->runJavaScript(QStringLiteral("if (typeof redraw === 'function') redraw();"));
}

QVariant GraphWebView::invokeCallback(const QString& name, const QVariant& argument) {
    const auto entry = m_callbacks.constFind(name);
    if (entry == m_callbacks.cend()) {
        qWarning("Graph: no callback named \"%s\"", qPrintable(name));
        return {};
    }
    // The target is held by a QPointer, so this also covers one that has been destroyed since it
    // was set.
    if (!m_target) {
        qWarning("Graph: no target for the callback \"%s\"", qPrintable(name));
        return {};
    }
    const QByteArray method = entry.value().toUtf8();
    // The lookup needs the full signature in Qt's normalized form: a callback mapped to
    // "rowClicked" is searched for as "rowClicked(QVariant)".
    const QByteArray signature = QMetaObject::normalizedSignature(method + "(QVariant)");
    const int index = m_target->metaObject()->indexOfMethod(signature.constData());
    QVariant result;
    // The return type is checked before the call, as the result is written straight into a
    // QVariant. The direct connection runs the method at once, so the result is there when
    // invokeMethod returns.
    if (index < 0 || m_target->metaObject()->method(index).returnMetaType() != QMetaType::fromType<QVariant>() ||
        !QMetaObject::invokeMethod(m_target, method.constData(), Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
                                   Q_ARG(QVariant, argument))) {
        qWarning("Graph: the target has no method QVariant %s for the callback \"%s\"", signature.constData(), qPrintable(name));
        return {};
    }
    return result;
}

void GraphWebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No live-resize phase here: the page follows every size and redraws.
    for (Page& p : m_pages)
        if (p.view) p.view->setGeometry(rect());
    redraw();
}
