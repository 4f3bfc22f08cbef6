// The account window as a screen reader reads it over the accessibility bus itself:
// a reader of its own connects to the bus, finds the application and walks its tree,
// reading each node's role, name and description as the bus hands them on. Runs on a
// virtual display with the bus up (scripts/with-a11y-bus, the ctest accessibility_bus);
// elsewhere it is skipped.
#include "application_fixture.h"

#include "desktop/app/main_menu.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/popup_list.h"
#include "desktop/graphs/xy_graph_view_controller.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/stats/stats_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>

#include <future>

// Named apart: unity batches put test files together.
namespace accessibility_bus {

using namespace app_test;

// One node as the bus hands it on.
struct BusNode {
    quint32 role = 0;
    QString name, description;
    int depth = 0;
    bool focusable = false;
};

// AT-SPI roles and states the checks name.
constexpr quint32 kRolePushButton = 43;
constexpr quint32 kRoleList = 31;
constexpr quint32 kStateFocusable = 11;
constexpr quint32 kStateVisible = 30;

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// The reader: its own connection, used from one thread only.
class Reader {
public:
    explicit Reader(const QString& address) : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("tarvek-reader"))) {}
    ~Reader() { QDBusConnection::disconnectFromBus(QStringLiteral("tarvek-reader")); }

    bool connected() const { return m_bus.isConnected(); }

    // The bus name of the application: the one other name whose root answers.
    QString application() {
        const QStringList names = m_bus.interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            if (!name.startsWith(QLatin1Char(':')) || name == m_bus.baseService()) continue;
            if (call(name, kRootPath, QStringLiteral("GetRole")).type() == QDBusMessage::ReplyMessage) return name;
        }
        return QString();
    }

    // The visible nodes under the application's root, depth first, at most `limit`.
    QList<BusNode> walk(const QString& service, int limit = 4000) {
        QList<BusNode> out;
        visit(service, kRootPath, 0, out, limit);
        return out;
    }

private:
    QDBusMessage call(const QString& service, const QString& path, const QString& method, const QString& interface = kAccessible,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }
    QString property(const QString& service, const QString& path, const QString& name) {
        const QDBusMessage reply =
            call(service, path, QStringLiteral("Get"), QStringLiteral("org.freedesktop.DBus.Properties"), {kAccessible, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }
    QList<quint32> states(const QString& service, const QString& path) {
        const QDBusMessage reply = call(service, path, QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        QList<quint32> words;
        reply.arguments().first().value<QDBusArgument>() >> words;
        return words;
    }
    static bool has(const QList<quint32>& words, quint32 state) {
        return words.size() == 2 && (words.at(state / 32) & (1u << (state % 32)));
    }
    void visit(const QString& service, const QString& path, int depth, QList<BusNode>& out, int limit) {
        if (out.size() >= limit) return;
        const QList<quint32> words = states(service, path);
        if (depth > 0 && !has(words, kStateVisible)) return;
        BusNode node;
        node.depth = depth;
        node.focusable = has(words, kStateFocusable);
        const QDBusMessage role = call(service, path, QStringLiteral("GetRole"));
        node.role = role.arguments().isEmpty() ? 0 : role.arguments().first().toUInt();
        node.name = property(service, path, QStringLiteral("Name"));
        node.description = property(service, path, QStringLiteral("Description"));
        out << node;
        const QDBusMessage children = call(service, path, QStringLiteral("GetChildren"));
        if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) return;
        const QDBusArgument list = children.arguments().first().value<QDBusArgument>();
        QList<std::pair<QString, QString>> under;
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            under.append({childService, childPath.path()});
        }
        list.endArray();
        // A long list's rows say little more than its first ones.
        if (under.size() > 40) under = under.mid(0, 40);
        for (const auto& [childService, childPath] : under) visit(childService, childPath, depth + 1, out, limit);
    }

    QDBusConnection m_bus;
};

// The accessibility bus's address, as the session bus's launcher gives it.
QString accessibilityBusAddress() {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first().toString()
                                                                                      : QString();
}

struct AccessibilityOverTheBus : ApplicationEndToEndTest {
    void SetUp() override {
        ApplicationEndToEndTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a display (scripts/with-a11y-bus)";
        address = accessibilityBusAddress();
        if (address.isEmpty()) GTEST_SKIP() << "needs the accessibility bus (scripts/with-a11y-bus)";
    }
    ~AccessibilityOverTheBus() override {
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }

    // What the reader reads now; the main thread keeps answering it meanwhile.
    QList<BusNode> read() {
        std::future<QList<BusNode>> nodes = std::async(std::launch::async, [this] {
            Reader reader(address);
            if (!reader.connected()) return QList<BusNode>();
            const QString application = reader.application();
            return application.isEmpty() ? QList<BusNode>() : reader.walk(application);
        });
        while (nodes.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(10);
        return nodes.get();
    }
    // The window's Stats module, shown.
    void showStats(TVKStatsViewController*& stats) {
        auto* controller = dynamic_cast<TVKAccountWindowController*>(running->document()->windowControllers().front().get());
        KXMainViewController* main = controller->mainViewController();
        main->selectModule(ModuleType::Stats);
        stats = dynamic_cast<TVKStatsViewController*>(main->viewControllerForModuleType(ModuleType::Stats));
        ASSERT_TRUE(stats);
        ASSERT_SOON(stats->titleButton() && stats->titleButton()->isVisible());
    }
    static QStringList lines(const QList<BusNode>& nodes) {
        QStringList out;
        for (const BusNode& node : nodes)
            out << QStringLiteral("%1%2 [%3%4] %5")
                       .arg(QString(node.depth, QLatin1Char(' ')), node.name)
                       .arg(node.role)
                       .arg(node.focusable ? QStringLiteral(" focusable") : QString())
                       .arg(node.description.left(200));
        return out;
    }
    static const BusNode* find(const QList<BusNode>& nodes, const std::function<bool(const BusNode&)>& matches) {
        for (const BusNode& node : nodes)
            if (matches(node)) return &node;
        return nullptr;
    }

    QString address;
    std::unique_ptr<desktop::RunningApplication> running;
    QWidget* window = nullptr;
};

// The Dashboard and the Stats as the bus hands them on: the figures of the widgets and
// the headers in their descriptions, the bars and the pie with each product's figure,
// the download button by the title it shows.
TEST_F(AccessibilityOverTheBus, AReaderHearsTheFiguresAndTheButtons) {
    ASSERT_NO_FATAL_FAILURE(startDownloaded(*this, running, window));
    QTest::qWait(500);
    const QRegularExpression digit(QStringLiteral("\\d"));

    QList<BusNode> nodes = read();
    ASSERT_FALSE(nodes.isEmpty()) << "the reader found no application on the bus";
    const std::string dashboard = lines(nodes).join('\n').toStdString();
    EXPECT_TRUE(find(nodes, [](const BusNode& n) { return n.role == kRolePushButton && n.name == "Download All"; })) << dashboard;
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) { return n.name.endsWith(", Dashboard") && n.description.contains(digit); }))
        << dashboard;
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) { return n.name == "Total Revenue" && n.description.contains(digit); }))
        << dashboard;

    TVKStatsViewController* stats = nullptr;
    ASSERT_NO_FATAL_FAILURE(showStats(stats));
    QTest::qWait(500);
    nodes = read();
    const std::string statsTree = lines(nodes).join('\n').toStdString();
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) { return n.name.endsWith(", Statistics") && n.description.contains(digit); }))
        << statsTree;
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) {
        return n.name == "Top Sales" && n.description.contains(": ") && n.description.contains(digit);
    })) << statsTree;
    EXPECT_TRUE(find(nodes, [](const BusNode& n) { return n.name.startsWith("Percent of") && n.description.contains('%'); }))
        << statsTree;
}

// The Stats range list, open, is in the tree a reader walks. The bus lists a window of
// the application only when it is no pop-up; this waits for pop-overs to be listed.
TEST_F(AccessibilityOverTheBus, TheOpenRangeListIsInTheTree) {
    ASSERT_NO_FATAL_FAILURE(startDownloaded(*this, running, window));
    TVKStatsViewController* stats = nullptr;
    ASSERT_NO_FATAL_FAILURE(showStats(stats));
    QTest::mouseClick(stats->titleButton(), Qt::LeftButton);
    ASSERT_SOON(stats->dateListController() && stats->dateListController()->showingPopover());
    QTest::qWait(300);
    const QList<BusNode> nodes = read();
    EXPECT_TRUE(find(nodes, [](const BusNode& n) { return n.role == kRoleList && n.name == "Date Ranges"; }))
        << lines(nodes).join('\n').toStdString();
    stats->dateListController()->closeListPopover();
}

// The preferences' palette arrows reach a reader by their names.
TEST_F(AccessibilityOverTheBus, ThePaletteArrowsAreNamed) {
    signInBeforeStart();
    running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    running->delegate().performMenuCommand(QStringLiteral("showPreferences:"));
    ASSERT_SOON(running->delegate().preferencesWindowVisible());
    QTest::qWait(300);
    const QList<BusNode> nodes = read();
    for (const char* name : {"Scroll Left", "Scroll Right"})
        EXPECT_TRUE(find(nodes, [&](const BusNode& n) { return n.role == kRolePushButton && n.name == QLatin1String(name); }))
            << name << "\n"
            << lines(nodes).join('\n').toStdString();
}

// Details ▸ Analysis as the bus hands it on: the graph by its name with the figures it
// draws, the range by the text it shows, and nothing the keyboard reaches without a name.
TEST_F(AccessibilityOverTheBus, AReaderHearsTheAnalysisGraphAndItsRange) {
    ASSERT_NO_FATAL_FAILURE(startDownloaded(*this, running, window));
    auto* controller = dynamic_cast<TVKAccountWindowController*>(running->document()->windowControllers().front().get());
    KXMainViewController* main = controller->mainViewController();
    main->selectModule(ModuleType::Details);
    auto* details = dynamic_cast<TVKDetailsModule*>(main->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details);
    details->selectTab(TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(details->tabAt(TVKDetailsModule::kAnalysisTab));
    ASSERT_TRUE(analysis);
    ASSERT_SOON_WITHIN(analysis->graphCount() > 0 && !analysis->isLoadingGraph(), 20000);
    ASSERT_SOON(analysis->currentChart()->view()->isVisible());
    QTest::qWait(500);
    const QString range = analysis->dateSelectionView()->rangeLabel()->text();
    ASSERT_FALSE(range.isEmpty());

    const QList<BusNode> nodes = read();
    const std::string tree = lines(nodes).join('\n').toStdString();
    const QRegularExpression digit(QStringLiteral("\\d"));
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) {
        return n.name.endsWith(QStringLiteral(" Graph")) && n.description.contains(QStringLiteral(": ")) &&
               n.description.contains(digit);
    })) << tree;
    EXPECT_TRUE(find(nodes, [&](const BusNode& n) { return n.name == range; })) << range.toStdString() << "\n" << tree;
    for (const BusNode& node : nodes)
        EXPECT_FALSE(node.focusable && node.name.trimmed().isEmpty()) << "role " << node.role << "\n" << tree;
}

}  // namespace accessibility_bus
