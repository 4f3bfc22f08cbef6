// The account window as a screen reader meets it: every control found by its role and
// the name it shows through the accessibility interface, pressed through the interface,
// and its effect seen; every visible control of every module named; the keyboard's
// Tab reaching the module column and a product widget's button.
#include "application_fixture.h"

#include "desktop/dialogs/preferences/preferences_choices.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/folder_view.h"
#include "desktop/kit/popup_list.h"
#include "desktop/modules/finances/reconcile_screen.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/stats/stats_query.h"
#include "desktop/modules/stats/stats_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/shell/module_sidebar.h"

#include "platform/foundation/user_defaults.h"

#include <QAccessible>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

// Named apart: unity batches put test files together.
namespace accessibility_end_to_end {

using namespace app_test;

struct AccessibilityEndToEndTest : ApplicationEndToEndTest {
    std::unique_ptr<desktop::RunningApplication> running;
    QWidget* window = nullptr;

    // The application on a downloaded account, its one window shown.
    void startWithProducts() { ASSERT_NO_FATAL_FAILURE(startDownloaded(*this, running, window)); }

    ~AccessibilityEndToEndTest() override {
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }
};

bool shown(QAccessibleInterface* node) { return node && node->isValid() && !node->state().invisible; }

// Every node under the root that a reader reaches (hidden ones and what they hold
// left out), depth first.
void walk(QAccessibleInterface* node, QList<QAccessibleInterface*>& out) {
    if (!shown(node)) return;
    out << node;
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), out);
}

QList<QAccessibleInterface*> nodesUnder(QWidget* root) {
    QList<QAccessibleInterface*> nodes;
    walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

QAccessibleInterface* node(QWidget* root, QAccessible::Role role, const QString& name) {
    for (QAccessibleInterface* each : nodesUnder(root))
        if (each->role() == role && each->text(QAccessible::Name) == name) return each;
    return nullptr;
}

// A reader's press: the node offers the press action and runs it.
void press(QAccessibleInterface* node) {
    ASSERT_TRUE(node && node->actionInterface());
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << node->text(QAccessible::Name).toStdString();
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void pressModule(QWidget* window, KXMainViewController* main, const QString& title, ModuleType type) {
    QAccessibleInterface* item = node(window, QAccessible::PageTab, title);
    ASSERT_TRUE(item) << title.toStdString();
    ASSERT_NO_FATAL_FAILURE(press(item));
    Module* module = main->viewControllerForModuleType(type);
    ASSERT_TRUE(module);
    ASSERT_SOON(main->currentModuleView() == module->view());
    EXPECT_TRUE(item->state().selected) << title.toStdString();
}

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The contrast of a text as it is drawn in a rectangle of the window, at device pixel
// ratios 1 and 2 (the lower counts). Its ground is the commonest colour there (near
// colours counted together). Its ink: the pixels clearly apart from the ground, on the
// side (darker or lighter) that has more of them, so a light emboss under dark letters
// does not count as the letters; of those, the contrast nine in ten stay within, so
// neither the anti-aliased edges nor one dark pixel of a border decides.
double drawnContrastAt(QWidget* window, const QRect& rect, qreal ratio) {
    QImage whole(window->size() * ratio, QImage::Format_RGB32);
    whole.setDevicePixelRatio(ratio);
    whole.fill(Qt::black);
    window->render(&whole);
    const QImage image = whole.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
    struct Bin {
        int count = 0;
        double r = 0, g = 0, b = 0;
    };
    std::map<int, Bin> bins;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            Bin& bin = bins[(qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3)];
            ++bin.count, bin.r += qRed(c), bin.g += qGreen(c), bin.b += qBlue(c);
        }
    if (bins.empty()) return 0;
    const Bin& commonest = std::max_element(bins.begin(), bins.end(), [](const auto& a, const auto& b) {
                               return a.second.count < b.second.count;
                           })->second;
    const QRgb ground =
        qRgb(int(commonest.r / commonest.count), int(commonest.g / commonest.count), int(commonest.b / commonest.count));
    // Clearly apart: a text fainter than this is not read at all.
    const double apart = 1.5;
    std::vector<double> darker, lighter;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const double measured = contrast(ground, c);
            if (measured >= apart) (luminance(c) < luminance(ground) ? darker : lighter).push_back(measured);
        }
    std::vector<double>& ink = darker.size() >= lighter.size() ? darker : lighter;
    if (ink.empty()) return 1;
    std::sort(ink.begin(), ink.end());
    return ink[(ink.size() - 1) * 9 / 10];
}

double drawnContrast(QWidget* window, const QRect& rect) {
    return std::min(drawnContrastAt(window, rect, 1), drawnContrastAt(window, rect, 2));
}

QRect inWindow(QWidget* widget, QRect rect = {}) {
    if (rect.isNull()) rect = widget->rect();
    return rect.translated(widget->mapTo(widget->window(), QPoint(0, 0)));
}

KXMainViewController* mainViewOfWindow(TarvekDocument& document) {
    auto* controller = dynamic_cast<TVKAccountWindowController*>(document.windowControllers().front().get());
    return controller ? controller->mainViewController() : nullptr;
}

struct Screen {
    const char* module;
    ModuleType type;
    const char* tab;  // a folder tab pressed first, or none
};
const Screen kScreens[] = {{"Dashboard", ModuleType::Dashboard, nullptr},   {"Stats", ModuleType::Stats, nullptr},
                           {"Details", ModuleType::Details, "Analysis"},    {"Details", ModuleType::Details, "Reviews"},
                           {"Finances", ModuleType::Finances, "Reconcile"}, {"Finances", ModuleType::Finances, "Partners"},
                           {"Finances", ModuleType::Finances, "Reports"}};

void showScreen(QWidget* window, KXMainViewController* main, const Screen& screen) {
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QString::fromLatin1(screen.module), screen.type));
    if (screen.tab) {
        ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::PageTab, QString::fromLatin1(screen.tab))));
        QTest::qWait(400);  // the tab's content slides in
    }
}

// The roles and actions of what a person operates.
bool operable(QAccessibleInterface* node) {
    static const std::set<QAccessible::Role> roles{
        QAccessible::Button,         QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::EditableText,   QAccessible::List,     QAccessible::Table,       QAccessible::Tree,
        QAccessible::PageTab,        QAccessible::Slider,   QAccessible::SpinBox,     QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::Link};
    if (roles.count(node->role())) return true;
    if (!node->actionInterface()) return false;
    const QStringList actions = node->actionInterface()->actionNames();
    return actions.contains(QAccessibleActionInterface::pressAction()) ||
           actions.contains(QAccessibleActionInterface::toggleAction());
}

// What the reader would say for a node: role, name and where it sits.
std::string describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    QString path;
    for (QObject* o = object; o; o = o->parent())
        path.prepend(QStringLiteral("/%1(%2)").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName()));
    return QStringLiteral("role %1 %2").arg(int(node->role())).arg(path).toStdString();
}

// Code names (outlets such as "accountNameLabel", class names) are not something a
// reader should say; a brand such as "iPhone" has one hump only.
bool looksLikeACodeName(const QString& name) {
    static const QRegularExpression code(QStringLiteral("^(TVK|KX)[A-Z]|^[a-z]+([A-Z][a-z0-9]+){2,}$"));
    return code.match(name).hasMatch();
}

TEST_F(AccessibilityEndToEndTest, AReaderReadsTheFiguresAndOperatesModulesTabsAndTheRangeList) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    TarvekDocument& document = *running->document();
    auto* controller = dynamic_cast<TVKAccountWindowController*>(document.windowControllers().front().get());
    KXMainViewController* main = controller->mainViewController();
    ASSERT_TRUE(main);

    // The Dashboard's figures: each product widget's title with its figure as the value.
    QStringList figures;
    ASSERT_SOON(([&] {
        figures.clear();
        for (QAccessibleInterface* each : nodesUnder(window))
            if (each->role() == QAccessible::StaticText && each->text(QAccessible::Value).contains(QRegularExpression("\\d")))
                figures << each->text(QAccessible::Name) + QStringLiteral(": ") + each->text(QAccessible::Value);
        return figures.size() >= 2;
    }()));
    for (const QString& figure : figures) EXPECT_FALSE(figure.startsWith(QStringLiteral(": "))) << figure.toStdString();

    // The module column: a list of tabs, each pressed selects its module.
    QAccessibleInterface* column = nullptr;
    ASSERT_SOON((column = node(window, QAccessible::PageTabList, QStringLiteral("Modules"))));
    EXPECT_EQ(column->childCount(), 4);
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Stats"), ModuleType::Stats));

    // The Stats range list: opened with the title's button, which reads the range it
    // shows, then read, and a range picked.
    auto* stats = dynamic_cast<TVKStatsViewController*>(main->viewControllerForModuleType(ModuleType::Stats));
    ASSERT_TRUE(stats);
    const auto titleButton = [&] { return QAccessible::queryAccessibleInterface(stats->titleButton()); };
    EXPECT_EQ(titleButton()->role(), QAccessible::Button);
    EXPECT_EQ(titleButton()->text(QAccessible::Name), stats->model()->title());
    ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::Button, stats->model()->title())));
    ASSERT_SOON(stats->dateListController() && stats->dateListController()->showingPopover());
    QAccessibleInterface* ranges = QAccessible::queryAccessibleInterface(stats->dateListController()->listView());
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->role(), QAccessible::List);
    EXPECT_EQ(ranges->text(QAccessible::Name), QStringLiteral("Date Ranges"));
    QStringList read;
    QAccessibleInterface* pick = nullptr;
    const int before = stats->model()->selectedDateRange();
    int picked = -1;
    for (int i = 0; i < ranges->childCount(); ++i) {
        QAccessibleInterface* row = ranges->child(i);
        read << row->text(QAccessible::Name);
        for (int range : TVKStatsDateRanges::dateRanges())
            if (!pick && range != before && TVKStatsDateRanges::titleForDateRange(range) == read.last())
                pick = row, picked = range;
    }
    QStringList expected;
    for (int range : TVKStatsDateRanges::dateRanges()) expected << TVKStatsDateRanges::titleForDateRange(range);
    EXPECT_EQ(read, expected);
    ASSERT_TRUE(pick && pick->actionInterface());
    pick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_SOON(stats->model()->selectedDateRange() == picked);
    EXPECT_EQ(titleButton()->text(QAccessible::Name), TVKStatsDateRanges::titleForDateRange(picked));

    // The Details tabs.
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Details"), ModuleType::Details));
    auto* details = dynamic_cast<TVKDetailsModule*>(main->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details);
    ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::PageTab, QStringLiteral("Reviews"))));
    ASSERT_SOON(details->selectedTab() == TVKDetailsModule::kReviewsTab);
    EXPECT_TRUE(node(window, QAccessible::PageTab, QStringLiteral("Reviews"))->state().selected);
    ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::PageTab, QStringLiteral("Analysis"))));
    ASSERT_SOON(details->selectedTab() == TVKDetailsModule::kAnalysisTab);

    // Back to the Dashboard through the column.
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Dashboard"), ModuleType::Dashboard));
}

// The accessibility bus hands a reader each node's name and description, and a value
// only for what has one to set (a slider, a spin box), never for a label: every figure
// shown is in a name or a description. The Dashboard's widgets and header, the Stats
// header, its bars and its pie, each read with its figures.
TEST_F(AccessibilityEndToEndTest, EveryFigureIsInANameOrADescription) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    KXMainViewController* main = mainViewOfWindow(*running->document());
    ASSERT_TRUE(main);
    const auto handedOn = [](QAccessibleInterface* each) {
        return each->text(QAccessible::Name) + QLatin1Char('\n') + each->text(QAccessible::Description);
    };
    const QRegularExpression digit(QStringLiteral("\\d"));
    // The described graph of that name (a Stats widget), empty while none is.
    const auto graph = [&](const QString& name) -> QString {
        for (QAccessibleInterface* each : nodesUnder(window))
            if (each->text(QAccessible::Name) == name && each->object() && each->object()->inherits("QWidget") &&
                !each->text(QAccessible::Description).isEmpty())
                return each->text(QAccessible::Description);
        return QString();
    };
    const auto figuresShown = [&] {
        int figures = 0;
        for (QAccessibleInterface* each : nodesUnder(window))
            if (!each->text(QAccessible::Value).isEmpty() && !each->valueInterface()) ++figures;
        return figures;
    };
    // The Stats graphs: each product with its figure, the pie's as shares.
    const auto statsGraphsRead = [&] {
        QString pie = graph(QStringLiteral("Percent of Revenue"));
        if (pie.isEmpty()) pie = graph(QStringLiteral("Percent of Sales"));
        const QString bars = graph(QStringLiteral("Top Sales"));
        return bars.contains(QStringLiteral(": ")) && bars.contains(digit) && pie.contains(QStringLiteral("%"));
    };
    for (const Screen& screen : {kScreens[0], kScreens[1]}) {
        SCOPED_TRACE(screen.module);
        ASSERT_NO_FATAL_FAILURE(showScreen(window, main, screen));
        // Each screen loads its figures in the background, however long a busy machine takes.
        ASSERT_SOON_WITHIN(figuresShown() > 0 && (screen.type != ModuleType::Stats || statsGraphsRead()), 60000)
            << graph(QStringLiteral("Top Sales")).toStdString();
        for (QAccessibleInterface* each : nodesUnder(window)) {
            const QString value = each->text(QAccessible::Value);
            if (value.isEmpty() || each->valueInterface()) continue;
            EXPECT_TRUE(handedOn(each).contains(value)) << value.toStdString() << " " << describe(each);
        }
    }
}

TEST_F(AccessibilityEndToEndTest, EveryControlAReaderMeetsInEachModuleHasAName) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    TarvekDocument& document = *running->document();
    KXMainViewController* main = mainViewOfWindow(document);
    ASSERT_TRUE(main);

    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(std::string(screen.module) + " " + (screen.tab ? screen.tab : ""));
        ASSERT_NO_FATAL_FAILURE(showScreen(window, main, screen));
        int operated = 0;
        for (QAccessibleInterface* each : nodesUnder(window)) {
            const QString name = each->text(QAccessible::Name);
            EXPECT_FALSE(looksLikeACodeName(name)) << name.toStdString() << " " << describe(each);
            // A row or a cell holds data, which may be empty; its list or table is named.
            if (!operable(each) || each->role() == QAccessible::Cell || each->role() == QAccessible::ListItem ||
                each->role() == QAccessible::Row || each->role() == QAccessible::TreeItem)
                continue;
            ++operated;
            EXPECT_FALSE(name.trimmed().isEmpty()) << describe(each);
        }
        EXPECT_GT(operated, 5);
    }
}

TEST_F(AccessibilityEndToEndTest, TabReachesTheModuleColumnAndTheProductWidgetsButtons) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    TarvekDocument& document = *running->document();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QList<QWidget*> reached;
    for (int i = 0; i < 200; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) focus = window;
        QTest::keyClick(focus, Qt::Key_Tab);
        if (QApplication::focusWidget()) reached << QApplication::focusWidget();
    }
    const auto reachedA = [&](auto matches) { return std::any_of(reached.begin(), reached.end(), matches); };
    EXPECT_TRUE(reachedA([](QWidget* w) { return qobject_cast<TVKModuleCollectionView*>(w) != nullptr; }));
    EXPECT_TRUE(reachedA([](QWidget* w) { return qobject_cast<QToolButton*>(w) && w->accessibleName() == "Configure"; }));

    // On the column, Down moves to Stats, as a click would.
    KXMainViewController* main = mainViewOfWindow(document);
    auto* column = window->findChild<TVKModuleCollectionView*>();
    ASSERT_TRUE(column && main);
    column->setFocus();
    QTest::keyClick(column, Qt::Key_Down);
    ASSERT_SOON(main->currentModuleView() == main->viewControllerForModuleType(ModuleType::Stats)->view());
}

// At the smallest size the window takes, every control of every module lies inside the
// window, or inside a scrolling view that brings it into sight.
TEST_F(AccessibilityEndToEndTest, AtTheSmallestWindowEveryControlIsInsideOrScrollsIntoSight) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    KXMainViewController* main = mainViewOfWindow(*running->document());
    ASSERT_TRUE(main);
    EXPECT_EQ(window->minimumSize(), QSize(960, 600));
    window->resize(window->minimumSize());
    QTest::qWait(100);
    ASSERT_EQ(window->size(), QSize(960, 600));
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(std::string(screen.module) + " " + (screen.tab ? screen.tab : ""));
        ASSERT_NO_FATAL_FAILURE(showScreen(window, main, screen));
        for (QAccessibleInterface* each : nodesUnder(window)) {
            auto* widget = qobject_cast<QWidget*>(each->object());
            if (!operable(each) || !widget || widget == window || widget->window() != window) continue;
            bool scrolls = false;
            for (QWidget* up = widget->parentWidget(); up && !scrolls; up = up->parentWidget())
                if (auto* area = qobject_cast<QAbstractScrollArea*>(up); area && area != widget)
                    scrolls = area->viewport()->isAncestorOf(widget);
            if (scrolls) continue;
            EXPECT_TRUE(window->rect().adjusted(-1, -1, 1, 1).contains(inWindow(widget)))
                << describe(each) << " at " << inWindow(widget).x() << "," << inWindow(widget).y() << " " << widget->width()
                << "x" << widget->height();
        }
    }
    // The Analysis graph keeps room for its axis and legend.
    ASSERT_NO_FATAL_FAILURE(showScreen(window, main, kScreens[2]));
    QWidget* graphArea = findByAccessibleName(window, QStringLiteral("Analysis"));
    ASSERT_TRUE(graphArea);
    EXPECT_TRUE(window->rect().contains(inWindow(graphArea))) << inWindow(graphArea).bottom();
}

// Body text reaches 4.5:1 against its ground, large text (18 points, or 14 bold) 3:1,
// measured on the pixels the screens draw, on each background the preferences offer.
TEST_F(AccessibilityEndToEndTest, TextsMeetTheirContrastOnTheGroundsTheyAreDrawnOn) {
    ASSERT_NO_FATAL_FAILURE(startWithProducts());
    TarvekDocument& document = *running->document();
    KXMainViewController* main = mainViewOfWindow(document);
    ASSERT_TRUE(main);
    const auto expectContrast = [&](const QString& what, const QRect& rect, double least) {
        EXPECT_GE(drawnContrast(window, rect), least) << what.toStdString();
    };
    const auto visibleFolder = [&] {
        for (TVKFolderView* folder : window->findChildren<TVKFolderView*>())
            if (folder->isVisible()) return folder;
        return static_cast<TVKFolderView*>(nullptr);
    };
    // Each tab's title, chosen or not, with each tab chosen in turn.
    const auto expectTabTitlesRead = [&](const QStringList& tabs) {
        for (const QString& chosen : tabs) {
            ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::PageTab, chosen)));
            QTest::qWait(300);
            TVKFolderView* folder = visibleFolder();
            ASSERT_TRUE(folder);
            for (int i = 0; i < folder->tabs().size(); ++i) {
                const QRectF tab = folder->rectForTabIndex(i);
                const QRectF title = tab.intersected(folder->tabRect());
                // The title's line, 49.5 points above the tab's bottom edge, across its middle.
                const QRect line(int(title.center().x()) - 30, int(tab.bottom() - 49.5 - 16), 60, 16);
                expectContrast(QStringLiteral("%1 tab title with %2 chosen").arg(folder->tabs().at(i).title(), chosen),
                               inWindow(folder, line), 3.0);
            }
        }
    };

    // The Dashboard's sort title and chevron stand on the background itself.
    TVKSilkChevronButton* sort = nullptr;
    for (auto* each : window->findChildren<TVKSilkChevronButton*>())
        if (each->isVisible() && each->accessibleDescription() == QLatin1String("Sort")) sort = each;
    ASSERT_TRUE(sort);
    platform::UserDefaults& defaults = document.services().userDefaults();
    for (const preferences::PictureChoice& background : preferences::dashboardBackgroundChoices()) {
        defaults.setValue(preferences::kDashboardBackgroundDefaults, background.imageName);
        QTest::qWait(50);
        expectContrast(QStringLiteral("Sort on ") + background.title, inWindow(sort), 4.5);
        // Its chevron is a graphic a person needs to see the control: 3:1.
        expectContrast(QStringLiteral("Sort chevron on ") + background.title,
                       inWindow(sort, sort->chevronFrame().toAlignedRect()), 3.0);
    }
    // The product widgets' captions under their figures, on the white cards.
    int captions = 0;
    for (QAccessibleInterface* each : nodesUnder(window)) {
        const QString name = each->text(QAccessible::Name);
        auto* cell = qobject_cast<QWidget*>(each->object());
        if (!cell || (name != QLatin1String("Total Revenue") && name != QLatin1String("Total Sales"))) continue;
        ++captions;
        expectContrast(QStringLiteral("caption ") + name, inWindow(cell, QRect(8, cell->height() - 20, cell->width() - 22, 16)),
                       4.5);
    }
    EXPECT_GT(captions, 0);

    // The Stats title, the range it shows.
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Stats"), ModuleType::Stats));
    auto* stats = dynamic_cast<TVKStatsViewController*>(main->viewControllerForModuleType(ModuleType::Stats));
    ASSERT_TRUE(stats);
    QTest::qWait(100);
    expectContrast(QStringLiteral("Stats title"), inWindow(stats->titleButton()), 4.5);

    // Details: the tabs; on Reviews the version choice on the gold band; on Analysis the
    // graph's choices on the green band, the chart toggles and the date presets, chosen
    // and not.
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Details"), ModuleType::Details));
    QTest::qWait(400);
    ASSERT_NO_FATAL_FAILURE(expectTabTitlesRead({QStringLiteral("Analysis"), QStringLiteral("Reviews")}));
    QAbstractButton* versions = nullptr;
    for (auto* each : window->findChildren<QAbstractButton*>())
        if (each->isVisible() && each->text().startsWith(QLatin1String("All Versions"))) versions = each;
    ASSERT_TRUE(versions);
    expectContrast(QStringLiteral("All Versions"), inWindow(versions), 4.5);
    ASSERT_NO_FATAL_FAILURE(press(node(window, QAccessible::PageTab, QStringLiteral("Analysis"))));
    QTest::qWait(400);
    for (const QString& name :
         {QStringLiteral("Graph Property"), QStringLiteral("Graph Calculation"), QStringLiteral("Report Type")}) {
        QAbstractButton* choice = nullptr;
        for (auto* each : window->findChildren<QAbstractButton*>())
            if (each->isVisible() && each->accessibleDescription() == name) choice = each;
        ASSERT_TRUE(choice) << name.toStdString();
        expectContrast(name + QStringLiteral(" ") + choice->text(), inWindow(choice), 4.5);
    }
    for (const QString& name : {QStringLiteral("Bar"), QStringLiteral("Line"), QStringLiteral("Area")}) {
        auto* toggle = findByAccessibility<QAbstractButton>(window, QAccessible::Button, name);
        if (!toggle) toggle = findByAccessibility<QAbstractButton>(window, QAccessible::CheckBox, name);
        ASSERT_TRUE(toggle) << name.toStdString();
        if (toggle->isEnabled()) expectContrast(name + (toggle->isChecked() ? " (chosen)" : ""), inWindow(toggle), 4.5);
    }
    QWidget* presets = findByAccessibleName(window, QStringLiteral("Date Presets"));
    ASSERT_TRUE(presets);
    int measuredPresets = 0;
    for (QAbstractButton* preset : presets->findChildren<QAbstractButton*>())
        if (preset->isVisible() && preset->isEnabled())
            ++measuredPresets, expectContrast(preset->text() + (preset->isChecked() ? " (chosen)" : ""), inWindow(preset), 4.5);
    EXPECT_GT(measuredPresets, 0);

    // Finances: the header's module name, the tabs, the months of Reconcile.
    ASSERT_NO_FATAL_FAILURE(pressModule(window, main, QStringLiteral("Finances"), ModuleType::Finances));
    auto* finances = dynamic_cast<TVKFinancesViewController*>(main->viewControllerForModuleType(ModuleType::Finances));
    ASSERT_TRUE(finances);
    QWidget* header = finances->headerController()->view();
    // The module's name stands left, under the account's name, after the 86-point icon column.
    expectContrast(QStringLiteral("header subtitle"), inWindow(header, QRect(86, header->height() / 2 + 6, 90, 24)), 3.0);
    ASSERT_NO_FATAL_FAILURE(
        expectTabTitlesRead({QStringLiteral("Partners"), QStringLiteral("Reports"), QStringLiteral("Reconcile")}));
    QTableWidget* table = finances->reconcileController()->table();
    ASSERT_SOON(table->isVisible() && table->rowCount() > 0);
    QWidget* year = findByAccessibleName(window, QStringLiteral("Year"));
    ASSERT_TRUE(year);
    expectContrast(QStringLiteral("Reconcile year"), inWindow(year), 3.0);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* month = table->item(row, 0);
        if (!month || month->text().isEmpty()) continue;
        expectContrast(QStringLiteral("Reconcile month ") + month->text(),
                       inWindow(table->viewport(), table->visualItemRect(month)), 4.5);
    }
}

}  // namespace accessibility_end_to_end
