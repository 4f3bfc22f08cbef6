#pragma once
// A graph drawn by a script page in a web view. The view loads one of its own base
// pages from the resource folder, hands it a graph definition script and the data as
// JSON, and lets the page call back into native code through a small bridge object.
//
// Two page environments can live side by side: 0, a page with no charting library,
// and 1, a page with D3 (the script installed by the Debian package, read from disk
// at run time). The view shows whichever was asked for last; switching back to an
// environment whose page exists shows that page again without reloading it.
//
// The pages never reach the network, may not navigate away from the base page, have
// no context menu, and get the bridge only on the view's own base pages. A page that
// calls back with a name the view does not know, or while no target is set, gets null
// and a log line.
//
// The web engine wants Qt::AA_ShareOpenGLContexts set before the QApplication exists
// (and, as root, QTWEBENGINE_DISABLE_SANDBOX=1). Main thread only.

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <array>
#include <optional>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class GraphWebPage;
class GraphWebView;

// What a base page sees as window.WebViewDelegate: exactly these members.
class GraphWebBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList jsMethodNames READ jsMethodNames NOTIFY jsMethodNamesChanged)

public:
    GraphWebBridge(GraphWebView& view, int environment);

    QStringList jsMethodNames() const;

    // The page reports that it loaded and its bridge is up.
    Q_INVOKABLE void frameLoaded();
    // Calls the target's method registered under the name with the argument and
    // answers its result; null (and a log line) for an unknown name or no target.
    Q_INVOKABLE QVariant invokeCallback_withArgument_(const QString& name, const QVariant& argument);
    // "Graph: <message>" to the log.
    Q_INVOKABLE void log_(const QString& message);

signals:
    void jsMethodNamesChanged();

private:
    GraphWebView& m_view;
    int m_environment;
};

class GraphWebView : public QWidget {
    Q_OBJECT

public:
    enum Environment : qint32 { PlainEnvironment = 0, D3Environment = 1 };
    // Callback name -> name of a method of the target taking one QVariant and
    // answering a QVariant (a slot or Q_INVOKABLE).
    using Callbacks = QMap<QString, QString>;

    static inline const QString kPlainBasePage = QStringLiteral("graphBase.html");
    static inline const QString kD3BasePage = QStringLiteral("graphBase2.html");

    explicit GraphWebView(QWidget* parent = nullptr);
    ~GraphWebView() override;

    // Stores the definition resource and the data (a null QVariant for none); when
    // callbacks are given, stores them and the target too. Then loads the environment
    // (any other value loads nothing) and renders at once when its page has loaded,
    // else as soon as it reports its load.
    void loadGraphDefinitionResource(const QString& resource, const QVariant& data, const std::optional<Callbacks>& callbacks,
                                     QObject* target, qint32 environment = PlainEnvironment);
    // Calls the page function "redraw" with no arguments.
    void redraw();

    // The page shown, or none before the current environment's page loaded.
    QWebEngineView* webView() const { return m_shown; }
    qint32 graphEnvironment() const { return m_environment; }
    // The page of the current environment reported its load.
    bool frameLoaded() const;
    QString graphDefinitionResource() const { return m_definitionResource; }
    QVariant graphData() const { return m_data; }
    QStringList jsMethodNames() const { return m_callbacks.keys(); }

    // D3's installed script, looked for where Debian puts it; empty when missing.
    static QString d3ScriptPath();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GraphWebBridge;

    struct Page {
        QWebEngineView* view = nullptr;
        GraphWebPage* page = nullptr;
        QWebChannel* channel = nullptr;
        GraphWebBridge* bridge = nullptr;
        bool loaded = false;
    };

    void loadEnvironment(qint32 environment);
    void makePage(qint32 environment);
    Page* currentPage();
    void switchPages();
    void loadGraph();
    void pageReportedLoad(int environment);
    QVariant invokeCallback(const QString& name, const QVariant& argument);

    static QWebEngineProfile* sharedProfile();

    QString m_definitionResource;
    QVariant m_data;
    QPointer<QObject> m_target;
    Callbacks m_callbacks;
    std::array<Page, 2> m_pages;
    QWebEngineView* m_shown = nullptr;
    qint32 m_environment = -1;
};
