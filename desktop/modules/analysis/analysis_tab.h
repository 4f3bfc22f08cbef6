#pragma once
// The Analysis tab: the first folder tab of the Details module. It graphs one
// property of the selected product group over the date-range bar's range, as the
// choices say, on the bar or line graph, with the events section and, for rankings,
// the ranking pane below. The state, the loads and the computation are the model's
// (TVKAnalysisModel); this class lays out and binds, shapes the computed set for the
// chosen chart and keeps the public names the Details module and the tests use.
// Main thread.

#include "desktop/modules/analysis/analysis_model.h"
#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/details/product_module_tab.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ModuleNavigator;
class QAbstractButton;
class QScrollArea;
class TVKBarGraphViewController;
class TVKLineGraphViewController;
class TVKXYGraphViewController;
struct AppServices;

class KXProductDashboardViewController : public QObject, public ProductModuleTab, public DatedModuleTab {
    Q_OBJECT
public:
    static inline const QString kHighlightWeekendsKey = TVKAnalysisModel::kHighlightWeekendsKey;
    static inline const QString kCombineProductsKey = TVKAnalysisModel::kCombineProductsKey;

    KXProductDashboardViewController(const AppServices* services, const ManagedObjectContextPtr& context,
                                     QObject* parent = nullptr);
    ~KXProductDashboardViewController() override;

    TVKAnalysisModel* model() const { return m_model.get(); }

    // ProductModuleTab
    bool supportsDates() const override { return true; }
    DatedModuleTab* datedTab() override { return this; }
    std::shared_ptr<ProductGroup> productGroup() const override { return m_model->productGroup(); }
    void setProductGroup(const std::shared_ptr<ProductGroup>& group) override { m_model->setProductGroup(group); }
    void reloadData() override { m_model->reloadData(); }
    QWidget* view() override;
    QWidget* overlayView() override;

    // DatedModuleTab
    platform::Date startDate() const override { return m_model->dateBar().startDate(); }
    platform::Date endDate() const override { return m_model->dateBar().endDate(); }
    platform::Date maxDateForDateSelection() const override { return m_model->maxDate(); }
    bool canIncludeToday() const override { return false; }
    void setStartDateEndDate(const platform::Date& start, const platform::Date& end) override {
        m_model->setStartDateEndDate(start, end);
    }
    QString userDefaultPrefixForDateSelection() { return m_model->userDefaultPrefixForDateSelection(); }

    // The choices and their setters with their effects (the model's).
    const KXGraphChoices& choices() const { return m_model->choices(); }
    void setGraphProperty(const QString& key) { m_model->setGraphProperty(key); }
    void setGraphCalculation(int calculation) { m_model->setGraphCalculation(calculation); }
    void setSelectedReportTypeIndex(qint64 scope) { m_model->setSelectedReportTypeIndex(scope); }
    void setStoreFront(const StoreFront* storeFront) { m_model->setStoreFront(storeFront); }
    void setRollingAverageScope(qint64 units) { m_model->setRollingAverageScope(units); }
    void setChartIndex(int chart) { m_model->setChartIndex(chart); }
    // What the lists' choices do.
    void chooseProperty(const QString& key) { m_model->chooseProperty(key); }
    void chooseCalculationItem(const QVariantMap& item) { m_model->chooseCalculationItem(item); }
    void chooseReportTypeItem(const QVariantMap& item) { m_model->chooseReportTypeItem(item); }
    void chooseStoreFront(const StoreFront* storeFront) { m_model->chooseStoreFront(storeFront); }
    // A preset button by its title (0 when no preset has it).
    void togglePresetTitle(const QString& title) { m_model->togglePresetTitle(title); }
    void scrollBack() { m_model->scrollBack(); }
    void scrollForward() { m_model->scrollForward(); }

    void saveFilters() { m_model->saveFilters(); }
    void restoreFiltersFromDefaults() { m_model->restoreFiltersFromDefaults(); }
    void updateDashboard() { m_model->updateDashboard(); }
    void updateGraph() { m_model->updateGraph(); }
    void refreshGraph() { refreshGraphWithPlots(m_model->lastPlotSet()); }
    void refreshGraphWithPlots(const std::optional<TVKPlotSet>& set);

    KXDateSelectionViewController* dateSelection() const { return &m_model->dateBar(); }
    platform::Date minDate() const { return m_model->minDate(); }
    platform::Date maxDate() const { return m_model->maxDate(); }
    bool isSetUp() const { return m_setUp; }
    bool showEvents() const { return m_model->showEvents(); }
    // The last computed set, before shaping; none until one is computed.
    const std::optional<TVKPlotSet>& lastPlotSet() const { return m_model->lastPlotSet(); }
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
    const std::optional<QString>& displayedRangeRevenueString() const { return m_model->displayedRangeRevenueString(); }
    const std::optional<platform::Decimal>& displayedRangeUnits() const { return m_model->displayedRangeUnits(); }
    // Told of every published total (revenue text, units text).
    void setRangeFiguresCallback(std::function<void(const QString&, const QString&)> block) { m_rangeFigures = std::move(block); }
    // Where the ranking pane's configuration pop-over moves to (the window's navigator).
    void setNavigator(ModuleNavigator* navigator) { m_navigator = navigator; }
    // How many graphs were applied (for waiting in tests and benchmarks).
    int graphCount() const { return m_model->graphCount(); }
    // YES from the start of a load or computation of the graph until its graph is
    // drawn; the graph is dimmed under a busy indicator once it lasts a moment.
    bool isLoadingGraph() const { return m_model->isLoadingGraph(); }
    QWidget* loadingOverlay() const { return m_loadingOverlay; }
    static constexpr int kLoadingIndicatorDelayMs = 150;
    static constexpr int kEventsSectionHeight = 200;

signals:
    // A computed graph was drawn.
    void graphApplied();

private:
    void setUpView();
    void buildOverlay();
    void bindModel();
    void updateGraphCalculationBasedViews();
    void reloadPresetPicker();
    void updateDatePresetState();
    void updateDetails();
    void selectChart();
    void showChoices();
    void showGraphLoading(bool loading);
    platform::UserDefaults& defaults() const { return m_model->defaults(); }

    const AppServices* m_services;
    std::unique_ptr<TVKAnalysisModel> m_model;
    ModuleNavigator* m_navigator = nullptr;
    std::unique_ptr<TVKBarGraphViewController> m_barGraph;
    std::unique_ptr<TVKLineGraphViewController> m_lineGraph;
    bool m_setUp = false;
    std::function<void(const QString&, const QString&)> m_rangeFigures;

    QPointer<QWidget> m_view;
    QPointer<TVKGraphChoiceControls> m_controls;
    QPointer<QWidget> m_dateBox, m_presetRow, m_graphContainer, m_detailsContainer, m_rankingSlot;
    QPointer<KXDateSelectionView> m_dateView;
    QPointer<ProductEventsSection> m_events;
    QPointer<TVKRankingDetailSummaryViewController> m_rankingPane;
    QPointer<QScrollArea> m_detailsScroll;
    QPointer<QWidget> m_loadingOverlay;
};
