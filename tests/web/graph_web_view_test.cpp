// The HTML graph page view on a real web engine, offscreen: its base pages load,
// the graph renders through the bridge and calls back into native code, and the
// page stays on its base page, away from the network.
#include "shelf/desktop/graphs/graph_web_view.h"

#include "platform/foundation/bundle.h"

#include <QFile>
#include <QEventLoop>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the event loop until the condition holds or the time is up. (QTest::qWaitFor
// sleeps between its turns, which slows the engine's many round trips tenfold.)
bool waitUntil(const std::function<bool()>& condition, int ms = 10000) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

const QString kSample = QStringLiteral("graphSampleBars.js");

// Every log line of the process, for the tests to wait on.
class LogCapture {
public:
    LogCapture() {
        clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    static void clear() {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }
    static QStringList lines() {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    static bool contains(const QString& text) {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
    }
    static bool waitFor(const QString& text, int ms = 10000) {
        return waitUntil([&] { return contains(text); }, ms);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous) s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// The receiver of the page's callbacks: keeps every report of the sample graph.
class Target : public QObject {
    Q_OBJECT
public:
    QVariantList reports;
    Q_INVOKABLE QVariant graphDrawn(const QVariant& report) {
        reports.append(report);
        return QStringLiteral("noted");
    }
    QVariantMap last() const { return reports.isEmpty() ? QVariantMap() : reports.last().toMap(); }
    bool waitForReports(qsizetype count) {
        return waitUntil([&] { return reports.size() >= count; }, 15000);
    }
};

const GraphWebView::Callbacks kCallbacks{{"graphDrawn", "graphDrawn"}, {"broken", "noSuchMethod"}};

QVariantList sampleData() {
    return {QVariantMap{{"label", "Mon"}, {"value", 3}}, QVariantMap{{"label", "Tue"}, {"value", 5}},
            QVariantMap{{"label", "Wed"}, {"value", 1}}};
}

class GraphWebViewTest : public ::testing::Test {
protected:
    void SetUp() override { freshView(); }
    void freshView() {
        view.reset();
        view = std::make_unique<GraphWebView>();
        view->resize(400, 300);
        view->show();
    }
    // Runs a script in the shown page.
    void run(const QString& script) {
        ASSERT_NE(view->webView(), nullptr);
        view->webView()->page()->runJavaScript(script);
    }
    // A round trip through the bridge: every call the page made before has arrived.
    void roundTrip() {
        static int n = 0;
        const QString mark = QStringLiteral("round trip %1").arg(++n);
        run(QStringLiteral("WebViewDelegate.log_('%1');").arg(mark));
        ASSERT_TRUE(LogCapture::waitFor("Graph: " + mark));
    }

    LogCapture log;
    Target target;
    std::unique_ptr<GraphWebView> view;
};

TEST_F(GraphWebViewTest, RendersOnceThePageLoadsWithTheDataOrWithoutIt) {
    struct Case {
        const char* name;
        QVariant data;
        int argumentCount;
    };
    const Case cases[] = {
        {"with data", sampleData(), 3}, {"without data", QVariant(), 2}, {"data JSON cannot take", QVariant(42), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshView();
        LogCapture::clear();
        Target receiver;
        view->loadGraphDefinitionResource(kSample, c.data, kCallbacks, &receiver);
        // Asked for before the page exists: it renders once the page reports its load.
        EXPECT_FALSE(view->frameLoaded());
        EXPECT_EQ(view->webView(), nullptr);
        ASSERT_TRUE(receiver.waitForReports(1));
        EXPECT_TRUE(view->frameLoaded());
        ASSERT_NE(view->webView(), nullptr);
        EXPECT_TRUE(view->webView()->isVisible());
        EXPECT_EQ(view->webView()->contextMenuPolicy(), Qt::NoContextMenu);

        const QVariantMap report = receiver.last();
        EXPECT_EQ(report["argumentCount"].toInt(), c.argumentCount);
        EXPECT_TRUE(report["firstArgumentIsDelegate"].toBool());
        EXPECT_TRUE(report["library"].isNull());
        if (c.argumentCount == 3) {
            EXPECT_EQ(report["data"].toList(), sampleData());
            EXPECT_EQ(report["bars"].toInt(), 3);
        } else {
            EXPECT_TRUE(report["data"].isNull());
            EXPECT_EQ(report["bars"].toInt(), 0);
        }
        // The callback's answer went back to the page.
        EXPECT_TRUE(LogCapture::waitFor("Graph: graphDrawn answered \"noted\""));

        // A second load report of the same page does nothing.
        run("WebViewDelegate.frameLoaded();");
        roundTrip();
        EXPECT_EQ(receiver.reports.size(), 1);
    }
}

TEST_F(GraphWebViewTest, D3AfterThePlainPageAndBackSwitchesPagesWithoutReloading) {
    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, &target, GraphWebView::PlainEnvironment);
    ASSERT_TRUE(target.waitForReports(1));
    QWebEngineView* plain = view->webView();
    EXPECT_TRUE(target.last()["library"].isNull());

    view->loadGraphDefinitionResource(kSample, sampleData(), std::nullopt, nullptr, GraphWebView::D3Environment);
    EXPECT_EQ(view->graphEnvironment(), GraphWebView::D3Environment);
    ASSERT_TRUE(target.waitForReports(2));
    QWebEngineView* d3 = view->webView();
    EXPECT_NE(d3, plain);
    EXPECT_TRUE(d3->isVisible());
    EXPECT_FALSE(plain->isVisible());
    // D3 drew the bars: the svg and one rect per value.
    EXPECT_EQ(target.last()["library"].toString(), "d3");
    EXPECT_EQ(target.last()["bars"].toInt(), 3);
    EXPECT_EQ(target.last()["svgElements"].toInt(), 4);

    // Back to the plain page: the same page, drawn a second time, not reloaded.
    view->loadGraphDefinitionResource(kSample, sampleData(), std::nullopt, nullptr, GraphWebView::PlainEnvironment);
    ASSERT_TRUE(target.waitForReports(3));
    EXPECT_EQ(view->webView(), plain);
    EXPECT_TRUE(plain->isVisible());
    EXPECT_FALSE(d3->isVisible());
    EXPECT_TRUE(target.last()["library"].isNull());
    EXPECT_EQ(target.last()["draws"].toInt(), 2);

    // An environment the view does not have loads nothing.
    view->loadGraphDefinitionResource(kSample, sampleData(), std::nullopt, nullptr, 7);
    EXPECT_EQ(view->graphEnvironment(), GraphWebView::PlainEnvironment);
}

TEST_F(GraphWebViewTest, AResizeRedrawsAtTheNewSize) {
    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, &target);
    ASSERT_TRUE(target.waitForReports(1));
    const qsizetype before = target.reports.size();
    view->resize(260, 180);
    ASSERT_TRUE(waitUntil([&] { return target.reports.size() > before && target.last()["width"].toInt() == 260; }, 10000));
    EXPECT_EQ(target.last()["height"].toInt(), 180);
}

TEST_F(GraphWebViewTest, CallbacksTheViewCannotServeAnswerNullAndLog) {
    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, &target);
    ASSERT_TRUE(target.waitForReports(1));

    // The page reads the callback names, and sees new ones once the view has them.
    run("WebViewDelegate.log_('names ' + WebViewDelegate.jsMethodNames.join(','));");
    EXPECT_TRUE(LogCapture::waitFor("Graph: names broken,graphDrawn"));
    view->loadGraphDefinitionResource(kSample, sampleData(), GraphWebView::Callbacks{{"graphDrawn", "graphDrawn"}}, &target);
    ASSERT_TRUE(target.waitForReports(2));
    run("WebViewDelegate.log_('names ' + WebViewDelegate.jsMethodNames.join(','));");
    EXPECT_TRUE(LogCapture::waitFor("Graph: names graphDrawn"));
    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, &target);
    ASSERT_TRUE(target.waitForReports(3));

    auto call = [&](const QString& name) {
        run(QStringLiteral("WebViewDelegate.invokeCallback_withArgument_('%1', {n: 1}, function (r) {"
                           "  WebViewDelegate.log_('%1 answered ' + JSON.stringify(r)); });")
                .arg(name));
        return LogCapture::waitFor(QStringLiteral("Graph: %1 answered null").arg(name));
    };
    EXPECT_TRUE(call("unknown"));
    EXPECT_TRUE(LogCapture::contains("Graph: no callback named \"unknown\""));
    EXPECT_TRUE(call("broken"));
    EXPECT_TRUE(
        LogCapture::contains("Graph: the target has no method QVariant noSuchMethod(QVariant) for the callback \"broken\""));

    // The target is gone: the page still gets null, the process goes on.
    auto gone = std::make_unique<Target>();
    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, gone.get());
    ASSERT_TRUE(gone->waitForReports(1));
    gone.reset();
    EXPECT_TRUE(call("graphDrawn"));
    EXPECT_TRUE(LogCapture::contains("Graph: no target for the callback \"graphDrawn\""));
}

TEST_F(GraphWebViewTest, AMissingDefinitionIsLoggedAndNothingRenders) {
    view->loadGraphDefinitionResource("noSuchGraph.js", sampleData(), kCallbacks, &target);
    ASSERT_TRUE(LogCapture::waitFor("error loading graph base page: "));
    EXPECT_TRUE(view->frameLoaded());
    EXPECT_TRUE(target.reports.isEmpty());
}

TEST_F(GraphWebViewTest, ThePageStaysOnItsBasePageWithoutBridgeElsewhereOrNetwork) {
    // A page elsewhere that would announce itself through the bridge if it had one.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString otherPath = folder.filePath("other.html");
    {
        QFile other(otherPath);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(
            "<html><head><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
            "new QWebChannel(qt.webChannelTransport, function (c) {"
            "  c.objects.WebViewDelegate.log_('other page reached the bridge'); });"
            "</script></head><body></body></html>");
    }
    const QUrl otherUrl = QUrl::fromLocalFile(otherPath);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());

    view->loadGraphDefinitionResource(kSample, sampleData(), kCallbacks, &target);
    ASSERT_TRUE(target.waitForReports(1));
    QWebEnginePage* page = view->webView()->page();
    const QUrl baseUrl = page->url();
    EXPECT_EQ(baseUrl, QUrl::fromLocalFile(platform::pathInResources(GraphWebView::kPlainBasePage)));

    // From the page: a request and an image to the network, a sub-frame and the main
    // frame elsewhere.
    run(QStringLiteral("fetch('%1fetch').then(function () { WebViewDelegate.log_('fetch answered'); },"
                       "                    function () { WebViewDelegate.log_('fetch failed'); });"
                       "var i = new Image(); i.onerror = function () { WebViewDelegate.log_('image failed'); };"
                       "i.onload = function () { WebViewDelegate.log_('image loaded'); }; i.src = '%1image.png';")
            .arg(http));
    EXPECT_TRUE(LogCapture::waitFor("Graph: fetch failed"));
    EXPECT_TRUE(LogCapture::waitFor("Graph: image failed"));
    run(QStringLiteral("var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f);"
                       "location.href = '%1';")
            .arg(otherUrl.toString()));
    // From native code.
    page->load(otherUrl);
    page->setHtml("<script>document.title = 'elsewhere'</script>", otherUrl);

    EXPECT_TRUE(LogCapture::waitFor("navigation to " + otherUrl.toDisplayString() + " refused"));
    EXPECT_TRUE(LogCapture::waitFor("navigation to data:"));
    waitUntil([] { return false; }, 300);
    roundTrip();

    // Still the same document on the same address, with its bridge.
    EXPECT_EQ(page->url(), baseUrl);
    EXPECT_NE(page->title(), "elsewhere");
    run("WebViewDelegate.log_('still drawn ' + window.sampleBarsDraws);");
    EXPECT_TRUE(LogCapture::waitFor("Graph: still drawn 1"));
    EXPECT_FALSE(LogCapture::contains("other page reached the bridge"));
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_FALSE(server.waitForNewConnection(0));
}

}  // namespace

#include "graph_web_view_test.moc"
