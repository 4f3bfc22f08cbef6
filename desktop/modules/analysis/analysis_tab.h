#pragma once
// The Analysis tab: the first folder tab of the Details module. It graphs one
// property of the selected product group over the date-range bar's range, as the
// choices say (KXGraphChoices), restores and saves the choices in the document's
// settings, loads the date bounds and the iAd availability in the background,
// computes the graph as the named operation "kLoadSalesOperation" (a newer start
// cancels the older one, whose result is never applied) and draws it on the bar or
// line graph, with the events section and, for rankings, the ranking pane below.
// Main thread; background steps read only values taken when they start.

#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/modules/analysis/graph_loading.h"
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/analysis/date_selection_controller.h"
#include "desktop/modules/analysis/graph_choices.h"
#include "desktop/modules/analysis/data_view_controller.h"
#include "desktop/modules/details/product_module_tab.h"

#include "platform/foundation/notification_center.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CurrencyConverter;
class ModuleNavigator;
class TVKDocumentSettings;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TVKBarGraphViewController;
class TVKDataOperationManager;
class TVKLineGraphViewController;
class TVKXYGraphViewController;
struct AppServices;

namespace platform {
class NumberFormatter;
class UserDefaults;
}

class KXProductDashboardViewController : public QObject,
                                         public TVKDataViewController,
                                         public ProductModuleTab,
                                         public DatedModuleTab,
                                         public KXDateSelectionViewDelegate {
    Q_OBJECT
public:
    static inline const QString kHighlightWeekendsKey = QStringLiteral("GraphsHighlightWeekends");
    static inline const QString kCombineProductsKey = QStringLiteral("GraphsCombineProducts");
    static inline const QString kDateSelectionPrefix = QStringLiteral("ProductDashboardDateSelectionFilter");
    static inline const QString kLoadProductGroupOperation = QStringLiteral("kLoadProductGroupOperation");
    static inline const QString kLoadDateScopeOperation = QStringLiteral("kLoadDateScopeOperation");
    static inline const QString kUpdateIAdsOperation = QStringLiteral("kUpdateIAdsOperation");
    static inline const QString kLoadSalesOperation = QStringLiteral("kLoadSalesOperation");

    KXProductDashboardViewController(const AppServices* services, const ManagedObjectContextPtr& context,
                                     QObject* parent = nullptr);
    ~KXProductDashboardViewController() override;

    // ProductModuleTab
    bool supportsDates() const override { return true; }
    DatedModuleTab* datedTab() override { return this; }
    std::shared_ptr<ProductGroup> productGroup() const override { return m_group; }
    void setProductGroup(const std::shared_ptr<ProductGroup>& group) override;
    void reloadData() override;
    QWidget* view() override;
    QWidget* overlayView() override;

    // DatedModuleTab
    platform::Date startDate() const override { return m_dateBar->startDate(); }
    platform::Date endDate() const override { return m_dateBar->endDate(); }
    platform::Date maxDateForDateSelection() const override { return m_maxDate; }
    bool canIncludeToday() const override { return false; }
    void setStartDateEndDate(const platform::Date& start, const platform::Date& end) override;

    // KXDateSelectionViewDelegate
    platform::Date minDateForDateSelection() override { return m_minDate; }
    platform::Date maxDateForDateSelection() override { return m_maxDate; }
    void dateSelectorSetStartDate(KXDateSelectionViewController* bar, const platform::Date& start,
                                  const platform::Date& end) override;
    // The prefix and the data folder's mark: folders that share the user's defaults keep
    // their own date choice.
    QString userDefaultPrefixForDateSelection() override;

    // The choices and their setters with their effects.
    const KXGraphChoices& choices() const { return m_choices; }
    void setGraphProperty(const QString& key);
    void setGraphCalculation(int calculation);
    void setSelectedReportTypeIndex(qint64 scope);
    void setStoreFront(const StoreFront* storeFront);
    void setRollingAverageScope(qint64 units) { m_choices.rollingAverageScope = units; }
    void setChartIndex(int chart);
    // What the lists' choices do.
    void chooseProperty(const QString& key);
    void chooseCalculationItem(const QVariantMap& item);
    void chooseReportTypeItem(const QVariantMap& item);
    void chooseStoreFront(const StoreFront* storeFront);
    // A preset button by its title (0 when no preset has it).
    void togglePresetTitle(const QString& title);
    void scrollBack();
    void scrollForward();

    void saveFilters();
    void restoreFiltersFromDefaults();
    void updateDashboard();
    void updateGraph();
    void refreshGraph() { refreshGraphWithPlots(m_lastPlotSet); }
    void refreshGraphWithPlots(const std::optional<TVKPlotSet>& set);

    KXDateSelectionViewController* dateSelection() const { return m_dateBar.get(); }
    platform::Date minDate() const { return m_minDate; }
    platform::Date maxDate() const { return m_maxDate; }
    bool isSetUp() const { return m_setUp; }
    bool showEvents() const;
    // The last computed set, before shaping; none until one is computed.
    const std::optional<TVKPlotSet>& lastPlotSet() const { return m_lastPlotSet; }
    // The chart shown now and the set it draws.
    TVKXYGraphViewController* currentChart() const;
    TVKBarGraphViewController* barGraph() const { return m_barGraph.get(); }
    TVKLineGraphViewController* lineGraph() const { return m_lineGraph.get(); }
    TVKGraphChoiceControls* controls() const { return m_controls; }
    QList<QAbstractButton*> presetButtons() const;
    QWidget* rankingPaneSlot() const { return m_rankingSlot; }
    TVKRankingDetailSummaryViewController* rankingPane() const { return m_rankingPane; }
    ProductEventsSection* eventsSection() const { return m_events; }
    KXDateSelectionView* dateSelectionView() const { return m_dateView; }
    // Null while none is published.
    const std::optional<QString>& displayedRangeRevenueString() const { return m_rangeRevenue; }
    const std::optional<platform::Decimal>& displayedRangeUnits() const { return m_rangeUnits; }
    // Told of every published total (revenue text, units text).
    void setRangeFiguresCallback(std::function<void(const QString&, const QString&)> block) { m_rangeFigures = std::move(block); }
    // Where the ranking pane's configuration pop-over moves to (the window's navigator).
    void setNavigator(ModuleNavigator* navigator) { m_navigator = navigator; }
    // How many graphs were applied (for waiting in tests and benchmarks).
    int graphCount() const { return m_graphCount; }
    // YES from the start of a load or computation of the graph until its graph is
    // drawn; the graph is dimmed under a busy indicator once it lasts a moment.
    bool isLoadingGraph() const { return m_graphLoading; }
    QWidget* loadingOverlay() const { return m_loadingOverlay; }
    static constexpr int kLoadingIndicatorDelayMs = 150;

signals:
    // A computed graph was drawn.
    void graphApplied();

private:
    void setUpView();
    void buildOverlay();
    void loadDataForProductGroup(bool restore);
    void loadDateBounds(const QString& operationName, qint64 scope);
    void startIAdCheck();
    void updateGraphCalculationBasedViews();
    void reloadPresetPicker();
    void updateDatePresetState();
    void updateDetails();
    void selectChart();
    void updateTotals(const std::optional<platform::Decimal>& revenue, const std::optional<platform::Decimal>& units);
    void showChoices();
    void setGraphLoading(bool loading);
    platform::UserDefaults& defaults() const;
    TVKDocumentSettings& settings() const;

    const AppServices* m_services;
    ModuleNavigator* m_navigator = nullptr;
    KXGraphChoices m_choices;
    std::shared_ptr<ProductGroup> m_group;
    QMetaObject::Connection m_namesConnection;
    std::unique_ptr<TVKDocumentSettings> m_detachedSettings;
    std::unique_ptr<KXDateSelectionViewController> m_dateBar;
    std::unique_ptr<TVKDataOperationManager> m_operations;
    std::shared_ptr<CurrencyConverter> m_converter;
    std::shared_ptr<platform::NumberFormatter> m_numberFormatter;
    std::unique_ptr<TVKBarGraphViewController> m_barGraph;
    std::unique_ptr<TVKLineGraphViewController> m_lineGraph;
    std::optional<TVKPlotSet> m_lastPlotSet;
    platform::Date m_minDate, m_maxDate;
    bool m_setUp = false;
    int m_graphCount = 0;
    bool m_dateUpdatePending = false;
    // Counts the group loads; a range change's update pending across one is dropped.
    int m_loadGeneration = 0;
    std::optional<QString> m_rangeRevenue;
    std::optional<platform::Decimal> m_rangeUnits;
    std::function<void(const QString&, const QString&)> m_rangeFigures;
    std::vector<platform::NotificationCenter::Token> m_tokens;

    QPointer<QWidget> m_view;
    QPointer<TVKGraphChoiceControls> m_controls;
    QPointer<QWidget> m_dateBox, m_presetRow, m_graphContainer, m_detailsContainer, m_rankingSlot;
    QPointer<KXDateSelectionView> m_dateView;
    QPointer<ProductEventsSection> m_events;
    QPointer<TVKRankingDetailSummaryViewController> m_rankingPane;
    QPointer<QScrollArea> m_detailsScroll;
    QPointer<QWidget> m_loadingOverlay;
    bool m_graphLoading = false;
};
