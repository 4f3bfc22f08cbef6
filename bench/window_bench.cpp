// How the application feels on years of data: the time from opening the document to
// the account window painted with its modules loaded, and the longest stall of the
// main thread while an import of report files runs behind the window (a timer asks
// for the main thread every millisecond; the longest gap between its ticks).
//
//   window_bench --data-folder DIR [--reports N] [--runs R] [--analysis-only | --finances-only | --screens]
//
// DIR comes from import_reports --generate (3 years × 200 products × 40 countries for
// the figures the targets speak of). Its store is copied into a scratch folder for each
// run, so DIR is never changed. The N reports (100 by default) are new days after the
// data folder's, generated for the run.
//
// Then the Dashboard on the same store: "dashboard load ms" (its background load and the
// merge into its widgets, up to 100) and "dashboard zoom ms" (the zoom panel of the top
// product: its two graphs loaded and drawn).
//
// Prints "first window ms X", "longest main-thread stall ms Y", "dashboard load ms Z"
// and "dashboard zoom ms W" (medians of the runs).
// Targets: first window ≤ 300 ms, longest stall ≤ 50 ms, dashboard load ≤ 150 ms,
// dashboard zoom ≤ 100 ms.
// Then the Stats module on the same store: "stats range ms", for each of the six date
// ranges the background computation of every widget and the drawing of the four cards,
// the median over the ranges.
//
// Prints "first window ms X", "longest main-thread stall ms Y" and "stats range ms Z"
// (medians of the runs).
// Targets: first window ≤ 300 ms, longest stall ≤ 50 ms, stats range ≤ 200 ms.
// Then the Analysis tab on the same store: "analysis graph ms" (one product, the last
// three years daily, from the range change to the graph drawn) and "analysis all
// products ms" (every product of the account combined into one plot, the same range).
// Targets: analysis graph ≤ 100 ms, analysis all products ≤ 400 ms.
// The "All" range of each, the longest a person asks for: "stats all time ms" (the All
// Time range of the Stats module) and "analysis all range ms" (every product, each its
// own plot as the tab first shows them, from the first day of the data to the last, as
// the tab's "All" button asks).
// --analysis-only measures the Analysis tab alone (no import, no other module).
// --finances-only measures the Finances module alone: "finances longest main-thread
// pause ms" from the module's making (its three tabs loading, the Reports tab shown)
// until the Reports tab shows the rows of its newest label, with a tick every
// millisecond on the main thread (the longest gap between ticks), and
// "finances load ms" for the whole. Targets: pause ≤ 100 ms on 3 years × 200 products
// × 40 countries, ≤ 1,000 ms on a folder of 12,000 products.
// --screens walks the account window as a person does, each screen timed from its
// opening until it shows its data, with the same tick every millisecond: the window
// (its Dashboard), Stats, Details (the product list and its selection's graphs), one
// product, then All Products in the list, Reviews, and Finances' Reconcile, Partners and Reports
// tabs. Prints "screen NAME longest main-thread pause ms X" for each (median of the
// runs). Targets as for Finances: ≤ 100 ms and ≤ 1,000 ms.

#include "desktop/app/app_startup.h"
#include "desktop/app/import_presenters.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/app/auto_download_schedule.h"
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/reconcile_model.h"
#include "desktop/modules/finances/reconcile_screen.h"
#include "desktop/modules/finances/reports_screen.h"
#include "desktop/shell/account_window.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/shell/module_sidebar.h"
#include "desktop/shell/module.h"
#include "desktop/graphs/xy_graph_view_controller.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/stats/stats_module.h"
#include "desktop/modules/stats/stats_widget_view.h"

#include "common/analytics/calculations.h"
#include "common/download_import/import_manager.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/download_import/import_step_factory.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/entity_access.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/user_defaults_settle.h"
#include "tools/report_generator/report_generator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "window_bench: %s\n", qPrintable(message));
    platform::leaveProcess(1);
}

// Waits on the event loop until the condition holds (or the time runs out).
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Sees the first paint of a widget.
class PaintWatcher : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(object, event);
    }
};

// The longest gap between the ticks of a timer that asks for the main thread every
// millisecond.
class MainThreadPauses {
public:
    MainThreadPauses() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
    }
    void start() {
        m_sinceTick.start();
        m_ticker.start();
    }
    double stop() {
        m_ticker.stop();
        return m_longest;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Run {
    double firstWindowMs = 0;
    double longestStallMs = 0;
    double importSeconds = 0;
    qint64 reportsAdded = 0;
    double dashboardLoadMs = 0;
    double dashboardZoomMs = 0;
    int dashboardWidgets = 0;
    double statsRangeMs = 0;
    double analysisGraphMs = 0;
    double analysisAllProductsMs = 0;
    double statsAllTimeMs = 0;
    double analysisAllRangeMs = 0;
    double financesPauseMs = 0;
    double financesLoadMs = 0;
    qsizetype financesRows = 0;
    // --screens: each screen's longest main-thread pause, in the walk's order.
    std::vector<std::pair<QString, double>> screenPauses;
};

// A module's view filling a shown window of the given size.
void showInHost(QWidget& host, QWidget* view, const QSize& size) {
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    host.resize(size);
    host.show();
}

// The Dashboard of the account in a window of its own: a first load (its widgets made),
// then the timed load and merge, then the timed zoom of the first widget.
void measureDashboard(TarvekDocument& document, const platform::store::ObjectId& accountId, Run& run) {
    const ManagedObjectContextPtr context = document.mainQueueManagedObjectContext();
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    ModuleContext moduleContext{&document.services(), context, account};
    TVKAccountDashboardController dashboard(moduleContext);
    dashboard.setZoomDuration(0);
    QWidget host;
    showInHost(host, dashboard.view(), QSize(1400, 900));
    TVKAccountDashboardModel* model = dashboard.model();
    if (!waitFor([&] { return model->mergeCount() > 0; }, 60000)) fail(QStringLiteral("the dashboard never loaded"));
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    model->reloadData();
    if (!waitFor([&] { return model->mergeCount() > 1; }, 60000)) fail(QStringLiteral("the dashboard never reloaded"));
    run.dashboardLoadMs = double(clock.nsecsElapsed()) / 1e6;
    run.dashboardWidgets = int(dashboard.widgetControllers().size());
    if (dashboard.widgetControllers().isEmpty()) fail(QStringLiteral("the dashboard shows no product"));

    TVKAccountDashboardWidgetController* widget = dashboard.widgetControllers().first();
    clock.restart();
    widget->zoomInOnApp();
    QPointer<TVKDashboardZoomView> overlay = widget->zoomViewHost();
    if (!waitFor([&] { return overlay && overlay->state() == TVKDashboardZoomView::State::Open; }, 60000))
        fail(QStringLiteral("the zoom never opened"));
    overlay->toView()->grab();  // the panel with both graphs drawn
    run.dashboardZoomMs = double(clock.nsecsElapsed()) / 1e6;
    overlay->close(false);
    QCoreApplication::processEvents();
}

// The Stats module of the account in a window of its own: after a first load, each of
// the six ranges chosen in turn, timed from the choice to its four cards drawn.
double measureStatsRanges(TarvekDocument& document, const platform::store::ObjectId& accountId, double& allTimeMs) {
    // The generated folder holds reports but no cached totals, which the module reads:
    // they are rebuilt (not timed) in the scratch copy first.
    {
        const ManagedObjectContextPtr work = tvk_backgroundThreadChildContext(document.managedObjectContext());
        work->performAndWait([&] {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(work, accountId));
            if (!account) return;
            auto converter = std::make_shared<CurrencyConverter>(std::make_shared<ContextRateSource>(work),
                                                                 ContextRateSource::schedulerForContext(work));
            Calculations::calculationsWithAccount(account, converter)->fullRebuild();
            platform::Error error;
            if (!tvk_save(work, &error)) fail(error.debugString());
        });
        const ManagedObjectContextPtr root = document.managedObjectContext();
        root->performAndWait([&] {
            platform::Error error;
            if (!root->save(&error)) fail(error.debugString());
        });
    }
    const ManagedObjectContextPtr context = document.mainQueueManagedObjectContext();
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    ModuleContext moduleContext{&document.services(), context, account};
    TVKStatsViewController stats(moduleContext);
    QWidget host;
    showInHost(host, stats.view(), QSize(1100, 1000));
    TVKStatsModel* model = stats.model();
    if (!waitFor([&] { return model->loadsApplied() > 0; }, 60000)) fail(QStringLiteral("the stats never loaded"));
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (int range : TVKStatsDateRanges::dateRanges()) {
        const int applied = model->loadsApplied();
        QElapsedTimer clock;
        clock.start();
        model->setSelectedDateRange(range);
        if (!waitFor([&] { return model->loadsApplied() > applied; }, 60000)) fail(QStringLiteral("a range never loaded"));
        if (stats.widgets().size() != 4) fail(QStringLiteral("the stats show %1 cards").arg(stats.widgets().size()));
        for (TVKStatsWidgetView* card : stats.widgets()) card->grab();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (range == TVKStatsDateRangeAllTime) allTimeMs = times.back();
        std::printf("  stats %s: %.1f ms (%s)\n", qPrintable(TVKStatsDateRanges::titleForDateRange(range)), times.back(),
                    qPrintable(stats.widgets().first()->title()));
    }
    return median(times);
}

// The Analysis tab in a window of its own: for one product, then for all of them
// combined, a short range first, then the timed change to the last three years.
void measureAnalysis(TarvekDocument& document, const platform::store::ObjectId& accountId, Run& run) {
    const ManagedObjectContextPtr context = document.mainQueueManagedObjectContext();
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account || account->products().isEmpty()) fail(QStringLiteral("the account has no products"));
    platform::UserDefaults& defaults = document.services().userDefaults();
    KXProductDashboardViewController tab(&document.services(), context);
    QWidget host;
    showInHost(host, tab.view(), QSize(1100, 700));
    const auto settle = [&](const QString& what) {
        const int before = tab.graphCount();
        if (!waitFor([&] { return tab.graphCount() > before; }, 120000)) fail(QStringLiteral("no graph for %1").arg(what));
        int seen = -1;
        while (seen != tab.graphCount()) {
            seen = tab.graphCount();
            waitFor([] { return false; }, 300);
        }
    };
    // From two weeks to the range from `start` (the last three years when none).
    const auto timedRange = [&](const QString& what, std::optional<platform::Date> start = std::nullopt) {
        const platform::Date end = tab.maxDate();
        tab.setStartDateEndDate(kxf_dateByAddingDays(end, -13), end);
        settle(what);
        const int before = tab.graphCount();
        QElapsedTimer clock;
        clock.start();
        tab.setStartDateEndDate(start.value_or(kxf_dateByAddingDays(end, -(3 * 365 - 1))), end);
        if (!waitFor([&] { return tab.graphCount() > before; }, 120000)) fail(QStringLiteral("no graph for %1").arg(what));
        tab.currentChart()->view()->grab();  // the graph drawn
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        TVKPlotSet* shown = tab.currentChart()->plotSet();
        std::printf("  analysis %s: %.1f ms (%lld plots, %lld days)\n", qPrintable(what), ms,
                    (long long)(shown ? shown->plots().size() : 0), (long long)(shown ? shown->plotLabels().size() : 0));
        return ms;
    };
    defaults.setValue(KXProductDashboardViewController::kCombineProductsKey, false);
    tab.setProductGroup(ProductGroup::productGroupWithProducts({account->products().first()}));
    settle(QStringLiteral("one product"));
    tab.chooseReportTypeItem({{"index", 0}});
    settle(QStringLiteral("one product"));
    run.analysisGraphMs = timedRange(QStringLiteral("one product"));

    defaults.setValue(KXProductDashboardViewController::kCombineProductsKey, true);
    tab.setProductGroup(ProductGroup::productGroupWithProducts(account->products()));
    settle(QStringLiteral("all products"));
    run.analysisAllProductsMs = timedRange(QStringLiteral("all products"));

    // "All" as a person first meets it: every product, each its own plot.
    defaults.setValue(KXProductDashboardViewController::kCombineProductsKey, false);
    settle(QStringLiteral("all products apart"));
    run.analysisAllRangeMs = timedRange(QStringLiteral("all products apart, All"), tab.minDate());
}

// The Finances module as a person opens it on the Reports tab: made, shown and loaded,
// a tick every millisecond on the main thread timing its longest pause.
void measureFinances(TarvekDocument& document, const platform::store::ObjectId& accountId, Run& run) {
    const ManagedObjectContextPtr context = document.mainQueueManagedObjectContext();
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    document.services().userDefaults().setValue(TVKFinancesViewController::kSelectedFolderKey,
                                                int(TVKFinancesViewController::ReportsTab));
    MainThreadPauses pauses;
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    pauses.start();
    {
        TVKFinancesViewController finances(ModuleContext{&document.services(), context, account});
        QWidget host;
        showInHost(host, finances.view(), QSize(1400, 900));
        TVKReportViewController* reports = finances.reportController();
        if (!waitFor([&] { return reports->loadsApplied() > 0; }, 600000)) fail(QStringLiteral("the reports never loaded"));
        host.grab();  // the rows in sight drawn
        run.financesLoadMs = double(clock.nsecsElapsed()) / 1e6;
        run.financesRows = reports->filteredReportRecords().size();
        // Events after the last piece of work, so that its pause is counted.
        waitFor([] { return false; }, 20);
        run.financesPauseMs = pauses.stop();
        host.hide();
    }
    QCoreApplication::processEvents();
}


// One screen as a person opens it: from the action to the screen showing its data
// and drawn, a tick every millisecond on the main thread timing its longest pause.
double measureScreen(const QString& name, const std::function<void()>& open, const std::function<bool()>& shown) {
    MainThreadPauses pauses;
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    pauses.start();
    open();
    if (!waitFor(shown, 600000)) fail(QStringLiteral("%1 never showed its data").arg(name));
    // The window paints what changed as it would on a screen (a grab would paint it all
    // once more); then events after the last piece of work, so that its pause is counted.
    PaintWatcher painted;
    qApp->installEventFilter(&painted);
    waitFor([&] { return painted.painted; }, 200);
    qApp->removeEventFilter(&painted);
    const double shownMs = double(clock.nsecsElapsed()) / 1e6;
    waitFor([] { return false; }, 20);
    const double pause = pauses.stop();
    std::printf("  screen %s: longest main-thread pause %.1f ms, shown in %.1f ms\n", qPrintable(name), pause, shownMs);
    return pause;
}

// The account window's screens in the order a person meets them, each clicked open
// in the window itself (the sidebar, the list, the folder tabs).
void walkScreens(AccountWindow* window, Run& run, double windowPauseMs) {
    auto* controller = dynamic_cast<TVKAccountWindowController*>(window);
    if (!controller) fail(QStringLiteral("the window is no account window"));
    KXMainViewController* main = controller->mainViewController();
    run.screenPauses.emplace_back(QStringLiteral("window"), windowPauseMs);
    const auto module = [&](ModuleType type) { return main->viewControllerForModuleType(type); };
    const auto openModule = [&](ModuleType type) {
        return [main, type] { main->moduleCollectionView()->setSelectionIndex(moduleIndex(type)); };
    };
    const auto step = [&](const QString& name, const std::function<void()>& open, const std::function<bool()>& shown) {
        run.screenPauses.emplace_back(name, measureScreen(name, open, shown));
    };

    auto* stats = dynamic_cast<TVKStatsViewController*>(module(ModuleType::Stats));
    const int statsLoads = stats->model()->loadsApplied();
    step(QStringLiteral("stats"), openModule(ModuleType::Stats), [&] { return stats->model()->loadsApplied() > statsLoads; });

    auto* details = dynamic_cast<TVKDetailsModule*>(module(ModuleType::Details));
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(details->tabAt(TVKDetailsModule::kAnalysisTab));
    const int graphs = analysis->graphCount();
    step(QStringLiteral("details"), openModule(ModuleType::Details),
         [&] { return details->currentList() && !details->currentList()->rows().isEmpty() && analysis->graphCount() > graphs; });
    // One product of the list, then its first row, "All Products".
    const int productGraphs = analysis->graphCount();
    step(
        QStringLiteral("one product"), [&] { details->currentList()->selectRowsByUser({1}); },
        [&] { return analysis->graphCount() > productGraphs; });
    const int allGraphs = analysis->graphCount();
    step(
        QStringLiteral("all products"), [&] { details->currentList()->selectRowsByUser({0}); },
        [&] { return analysis->graphCount() > allGraphs; });
    TVKReviewsTab* reviews = details->reviewsTab();
    const int reviewLoads = reviews->reloadCount();
    step(
        QStringLiteral("reviews"), [&] { details->selectTab(TVKDetailsModule::kReviewsTab); },
        [&] { return reviews->reloadCount() > reviewLoads; });

    auto* finances = dynamic_cast<TVKFinancesViewController*>(module(ModuleType::Finances));
    TVKReconcileViewController* reconcile = finances->reconcileController();
    const int reconcileLoads = reconcile->model()->loadsApplied();
    step(QStringLiteral("finances reconcile"), openModule(ModuleType::Finances),
         [&] { return reconcile->model()->loadsApplied() > reconcileLoads; });
    // The partners are read as the module's view is made.
    TVKPartnerViewController* partners = finances->partnerController();
    step(
        QStringLiteral("finances partners"),
        [&] { finances->folderView()->setSelectedIndex(TVKFinancesViewController::PartnersTab); },
        [&] { return partners->reloadCount() > 0; });
    TVKReportViewController* reports = finances->reportController();
    step(
        QStringLiteral("finances reports"),
        [&] { finances->folderView()->setSelectedIndex(TVKFinancesViewController::ReportsTab); },
        [&] { return reports->loadsApplied() > 0; });
}

Run runOnce(const QString& sourceFolder, const QStringList& reports, bool analysisOnly, bool financesOnly, bool screens = false) {
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("Data.tarvek"));
    QDir().mkpath(folder);
    for (const QString& name :
         {QStringLiteral("Tarvek.storedata"), QStringLiteral("Tarvek.storedata-wal"), QStringLiteral("Tarvek.storedata-shm")}) {
        const QString from = QDir(sourceFolder).filePath(name);
        if (QFile::exists(from) && !QFile::copy(from, QDir(folder).filePath(name)))
            fail(QStringLiteral("cannot copy %1").arg(from));
    }
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
    for (const QString& key : {TarvekAppDelegate::kAutoDownloadReportsKey, TarvekAppDelegate::kAutoDownloadRankingsKey,
                               TarvekAppDelegate::kAutoDownloadReviewsKey})
        defaults.setValue(key, false);
    TarvekAppDelegate delegate(defaults, TarvekAppDelegate::Settings::standard());

    TarvekDocument::Environment environment;
    environment.defaults = &defaults;
    environment.application = &delegate.state();
    ImportFilePresenters presenters = desktop::importPresenters();
    presenters.chooseFiles = [reports](const QStringList&, const QString&, auto answer) { answer(reports); };
    environment.stepFactory = ImportStepFactory::standard(presenters);

    Run run;
    QElapsedTimer clock;
    clock.start();
    std::shared_ptr<TarvekDocument> document;
    TarvekDocument::asyncCreate(folder, environment, {}, [&](std::shared_ptr<TarvekDocument> made) { document = made; });
    if (!waitFor([&] { return document != nullptr; }, 60000)) fail(QStringLiteral("the document was not built"));
    desktop::wireDocument(*document, delegate);
    MainThreadPauses windowPauses;
    QCoreApplication::processEvents();
    windowPauses.start();
    document->createAccountWindow();
    if (!waitFor([&] { return !document->windowControllers().empty(); }, 60000)) fail(QStringLiteral("no window"));
    AccountWindow* window = document->windowControllers().front().get();
    PaintWatcher watcher;
    window->window()->installEventFilter(&watcher);
    if (!waitFor([&] { return watcher.painted; }, 60000)) fail(QStringLiteral("the window was never painted"));
    run.firstWindowMs = double(clock.nsecsElapsed()) / 1e6;
    const platform::store::ObjectId account = window->connectAccountId();
    if (account.isNull()) fail(QStringLiteral("the data folder has no account with products"));
    if (screens) {
        // The window opens on its Dashboard: shown once its figures are merged in.
        auto* controller = dynamic_cast<TVKAccountWindowController*>(window);
        Module* module =
            controller ? controller->mainViewController()->viewControllerForModuleType(ModuleType::Dashboard) : nullptr;
        auto* dashboard = dynamic_cast<TVKAccountDashboardController*>(module);
        if (!dashboard) fail(QStringLiteral("the window has no Dashboard"));
        if (!waitFor([&] { return dashboard->model()->mergeCount() > 0; }, 600000))
            fail(QStringLiteral("the Dashboard never showed its data"));
        PaintWatcher painted;
        qApp->installEventFilter(&painted);
        waitFor([&] { return painted.painted; }, 200);
        qApp->removeEventFilter(&painted);
        waitFor([] { return false; }, 20);
        const double windowPause = windowPauses.stop();
        std::printf("  screen window: longest main-thread pause %.1f ms, shown in %.1f ms\n", windowPause,
                    double(clock.nsecsElapsed()) / 1e6);
        walkScreens(window, run, windowPause);
        window->window()->hide();
        return run;
    }
    windowPauses.stop();
    if (analysisOnly) {
        measureAnalysis(*document, account, run);
        window->window()->hide();
        return run;
    }
    if (financesOnly) {
        measureFinances(*document, account, run);
        window->window()->hide();
        return run;
    }
    measureDashboard(*document, account, run);
    run.statsRangeMs = measureStatsRanges(*document, account, run.statsAllTimeMs);
    measureAnalysis(*document, account, run);

    // The import behind the window, with a tick every millisecond on the main thread.
    MainThreadPauses pauses;
    const auto reportCount = [&] {
        const ManagedObjectContextPtr root = document->managedObjectContext();
        qint64 count = 0;
        root->performAndWait([&] { count = tvk_countInContext(QStringLiteral("TVKReport"), root).value_or(0); });
        return count;
    };
    const qint64 before = reportCount();
    QElapsedTimer importClock;
    importClock.start();
    document->importManager()->importFromFilesWithSelectedAccount(account, false);
    pauses.start();
    waitFor([&] { return delegate.downloadInProgress(); }, 10000);
    if (!waitFor([&] { return !delegate.downloadInProgress(); }, 600000)) fail(QStringLiteral("the import never ended"));
    run.longestStallMs = pauses.stop();
    run.importSeconds = double(importClock.nsecsElapsed()) / 1e9;
    run.reportsAdded = reportCount() - before;
    if (run.reportsAdded <= 0) fail(QStringLiteral("the import behind the window stored no report"));
    window->window()->hide();
    document->schedule().cancelActiveAutoDownloads();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("window_bench"));
    QString dataFolder;
    int reportCount = 100, runs = 3;
    bool analysisOnly = false, financesOnly = false, screens = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const auto next = [&] {
            if (i + 1 >= arguments.size()) fail(QStringLiteral("%1 needs a value").arg(arguments.at(i)));
            return arguments.at(++i);
        };
        if (arguments.at(i) == QLatin1String("--data-folder")) dataFolder = next();
        else if (arguments.at(i) == QLatin1String("--reports")) reportCount = next().toInt();
        else if (arguments.at(i) == QLatin1String("--runs")) runs = next().toInt();
        else if (arguments.at(i) == QLatin1String("--analysis-only")) analysisOnly = true;
        else if (arguments.at(i) == QLatin1String("--finances-only")) financesOnly = true;
        else if (arguments.at(i) == QLatin1String("--screens")) screens = true;
        else
            fail(
                QStringLiteral("usage: window_bench --data-folder DIR [--reports N] [--runs R] [--analysis-only | "
                               "--finances-only | --screens]"));
    }
    if (dataFolder.isEmpty() || !QFile::exists(QDir(dataFolder).filePath(QStringLiteral("Tarvek.storedata"))))
        fail(QStringLiteral("--data-folder names no data folder (usage: window_bench --data-folder DIR)"));

    // New days for the import: after anything the generator wrote into the folder (its
    // years start in 2012), and in years the import accepts (none after the next one).
    QTemporaryDir reportsFolder;
    report_generator::Options options;
    options.products = 200;
    options.countries = 40;
    options.firstDay = QDate(2020, 1, 1);
    options.lastDay = options.firstDay.addDays(std::max(1, reportCount) - 1);
    options.gzip = true;
    QString error;
    const bool noImport = financesOnly || screens;
    const QStringList reports =
        noImport ? QStringList() : report_generator::writeDailySalesReports(reportsFolder.path(), options, &error);
    if (reports.isEmpty() && !noImport) fail(error);

    if (screens) {
        std::vector<std::pair<QString, std::vector<double>>> figures;
        for (int i = 0; i < std::max(1, runs); ++i) {
            std::printf("run %d:\n", i + 1);
            const Run run = runOnce(dataFolder, reports, false, false, true);
            for (std::size_t s = 0; s < run.screenPauses.size(); ++s) {
                if (figures.size() <= s) figures.emplace_back(run.screenPauses[s].first, std::vector<double>());
                figures[s].second.push_back(run.screenPauses[s].second);
            }
        }
        for (const auto& [name, pauses] : figures)
            std::printf("screen %s longest main-thread pause ms %.1f\n", qPrintable(name), median(pauses));
        std::fflush(stdout);
        while (!QThreadPool::globalInstance()->waitForDone(20)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return 0;
    }
    std::vector<double> firstWindow, stalls, dashboardLoads, dashboardZooms, statsRanges, analysisGraphs, analysisAll,
        statsAllTime, analysisAllRange;
    if (financesOnly) {
        std::vector<double> pauses, loads;
        for (int i = 0; i < std::max(1, runs); ++i) {
            const Run run = runOnce(dataFolder, reports, false, true);
            std::printf("run %d: finances longest main-thread pause ms %.1f, finances load ms %.1f, report rows %lld\n", i + 1,
                        run.financesPauseMs, run.financesLoadMs, (long long)run.financesRows);
            pauses.push_back(run.financesPauseMs);
            loads.push_back(run.financesLoadMs);
        }
        std::printf("finances longest main-thread pause ms %.1f\nfinances load ms %.1f\n", median(pauses), median(loads));
        std::fflush(stdout);
        while (!QThreadPool::globalInstance()->waitForDone(20)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return 0;
    }
    for (int i = 0; i < std::max(1, runs); ++i) {
        const Run run = runOnce(dataFolder, reports, analysisOnly, false);
        std::printf("run %d: first window ms %.1f, longest main-thread stall ms %.1f, reports imported %lld in %.1f s\n", i + 1,
                    run.firstWindowMs, run.longestStallMs, (long long)run.reportsAdded, run.importSeconds);
        std::printf("run %d: dashboard load ms %.1f (%d widgets), dashboard zoom ms %.1f\n", i + 1, run.dashboardLoadMs,
                    run.dashboardWidgets, run.dashboardZoomMs);
        firstWindow.push_back(run.firstWindowMs);
        dashboardLoads.push_back(run.dashboardLoadMs);
        dashboardZooms.push_back(run.dashboardZoomMs);
        stalls.push_back(run.longestStallMs);
        statsRanges.push_back(run.statsRangeMs);
        analysisGraphs.push_back(run.analysisGraphMs);
        analysisAll.push_back(run.analysisAllProductsMs);
        statsAllTime.push_back(run.statsAllTimeMs);
        analysisAllRange.push_back(run.analysisAllRangeMs);
    }
    std::printf("reports %d\nfirst window ms %.1f\nlongest main-thread stall ms %.1f\n", int(reports.size()), median(firstWindow),
                median(stalls));
    std::printf("dashboard load ms %.1f\ndashboard zoom ms %.1f\n", median(dashboardLoads), median(dashboardZooms));
    std::printf("stats range ms %.1f\n", median(statsRanges));
    std::printf("analysis graph ms %.1f\nanalysis all products ms %.1f\n", median(analysisGraphs), median(analysisAll));
    if (!analysisOnly) std::printf("stats all time ms %.1f\n", median(statsAllTime));
    std::printf("analysis all range ms %.1f\n", median(analysisAllRange));
    std::fflush(stdout);
    // The data model's queues end on pool threads: let them finish while events run.
    while (!QThreadPool::globalInstance()->waitForDone(20)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return 0;
}
