#pragma once
// The Analysis tab's state without its widgets: the product group, the graph's
// choices (KXGraphChoices, restored from and saved to the document's settings), the
// date-range bar, the date bounds and the iAd availability loaded in the background,
// the graph computed as the named operation "kLoadSalesOperation" (a newer start
// cancels the older one, whose result is never applied), the range's totals, and the
// events of the one product graphed (ProductEventsModel).
//
// Nothing loads before start() (the tab starts the model when its view is made).
// The tab lays out and binds: it follows the signals and shapes the computed set for
// the chosen chart. Main thread; background steps read only values taken when they
// start.

#include "desktop/modules/analysis/date_selection_controller.h"
#include "desktop/modules/analysis/graph_choices.h"
#include "desktop/modules/analysis/graph_loading.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class CurrencyConverter;
class ProductEventsModel;
class ProductGroup;
class StoreFront;
class TVKDataOperationManager;
class TVKDocument;
class TVKDocumentSettings;
struct AppServices;

namespace platform {
class NumberFormatter;
class UserDefaults;
}

class TVKAnalysisModel : public QObject, public KXDateSelectionViewDelegate {
    Q_OBJECT
public:
    static inline const QString kHighlightWeekendsKey = QStringLiteral("GraphsHighlightWeekends");
    static inline const QString kCombineProductsKey = QStringLiteral("GraphsCombineProducts");
    static inline const QString kDateSelectionPrefix = QStringLiteral("ProductDashboardDateSelectionFilter");
    static inline const QString kLoadProductGroupOperation = QStringLiteral("kLoadProductGroupOperation");
    static inline const QString kLoadDateScopeOperation = QStringLiteral("kLoadDateScopeOperation");
    static inline const QString kUpdateIAdsOperation = QStringLiteral("kUpdateIAdsOperation");
    static inline const QString kLoadSalesOperation = QStringLiteral("kLoadSalesOperation");

    // The document and the window's context are held weakly.
    TVKAnalysisModel(const AppServices* services, const ManagedObjectContextPtr& context, QObject* parent = nullptr);
    ~TVKAnalysisModel() override;

    std::shared_ptr<TVKDocument> document() const { return m_document.lock(); }
    ManagedObjectContextPtr context() const { return m_context.lock(); }
    platform::UserDefaults& defaults() const;
    // The document's settings; without a document, settings kept in the user defaults.
    TVKDocumentSettings& settings() const;

    // --- The group and the loads ---
    const std::shared_ptr<ProductGroup>& productGroup() const { return m_group; }
    // Once started, a first group restores the saved choices; every group loads.
    void setProductGroup(const std::shared_ptr<ProductGroup>& group);
    // Restores the choices and loads the group's bounds, then its graph.
    void start();
    bool isStarted() const { return m_started; }
    // Loads the bounds and the graph again, keeping the choices.
    void reloadData();
    // Checks the iAd data, corrects the choices, tells the views and computes the graph.
    void updateDashboard();
    // Computes the graph of the choices, the group and the range.
    void updateGraph();

    // --- The choices and their setters with their effects ---
    const KXGraphChoices& choices() const { return m_choices; }
    void setGraphProperty(const QString& key);
    void setGraphCalculation(int calculation);
    void setSelectedReportTypeIndex(qint64 scope);
    void setStoreFront(const StoreFront* storeFront);
    void setRollingAverageScope(qint64 units) { m_choices.rollingAverageScope = units; }
    void setChartIndex(int chart);
    // What the lists' choices do (each saved).
    void chooseProperty(const QString& key);
    void chooseCalculationItem(const QVariantMap& item);
    void chooseReportTypeItem(const QVariantMap& item);
    void chooseStoreFront(const StoreFront* storeFront);
    // A preset by its title (none when no preset has it).
    void togglePresetTitle(const QString& title);
    void saveFilters();
    void restoreFiltersFromDefaults();

    // --- Dates ---
    KXDateSelectionViewController& dateBar() const { return *m_dateBar; }
    platform::Date minDate() const { return m_minDate; }
    platform::Date maxDate() const { return m_maxDate; }
    void setStartDateEndDate(const platform::Date& start, const platform::Date& end);
    void scrollBack();
    void scrollForward();

    // KXDateSelectionViewDelegate
    platform::Date minDateForDateSelection() override { return m_minDate; }
    platform::Date maxDateForDateSelection() override { return m_maxDate; }
    // One update per burst of range changes, on a later turn of the main queue.
    void dateSelectorSetStartDate(KXDateSelectionViewController* bar, const platform::Date& start,
                                  const platform::Date& end) override;
    // The prefix and the data folder's mark: folders that share the user's defaults keep
    // their own date choice.
    QString userDefaultPrefixForDateSelection() override;

    // --- What was computed ---
    // The last computed set, before shaping; none until one is computed.
    const std::optional<TVKPlotSet>& lastPlotSet() const { return m_lastPlotSet; }
    // How many graphs were applied.
    int graphCount() const { return m_graphCount; }
    // From the start of a load or computation of the graph until its set is applied.
    bool isLoadingGraph() const { return m_graphLoading; }
    // The range's totals of the last graph; none for rankings and before the first.
    const std::optional<QString>& displayedRangeRevenueString() const { return m_rangeRevenue; }
    const std::optional<platform::Decimal>& displayedRangeUnits() const { return m_rangeUnits; }
    // The units in the grouped digits every other screen writes them in; empty without.
    QString displayedRangeUnitsString() const;
    bool showEvents() const;
    ProductEventsModel& events() const { return *m_events; }

    // What the values' texts are written with.
    const std::shared_ptr<CurrencyConverter>& converter() const { return m_converter; }
    const std::shared_ptr<platform::NumberFormatter>& numberFormatter() const { return m_numberFormatter; }

signals:
    // The choices changed: their controls and what follows the calculation.
    void choicesChanged();
    // The chart changed.
    void chartChanged();
    // The group's details (events, ranking pane) are to be shown again.
    void detailsChanged();
    // Before every new graph of updateDashboard: everything the tab shows of the choices.
    void dashboardUpdated();
    void loadingChanged(bool loading);
    // A computed set and its totals were applied (then graphApplied, once drawn).
    void plotSetChanged();
    void graphApplied();

private:
    void loadDataForProductGroup(bool restore);
    void loadDateBounds(const QString& operationName, qint64 scope);
    void startIAdCheck();
    // The events follow the group, the scope and the range's start.
    void updateDetails();
    void applyGraph(const TVKAnalysisGraphResult& result);
    void setGraphLoading(bool loading);

    const AppServices* m_services;
    std::weak_ptr<TVKDocument> m_document;
    std::weak_ptr<platform::store::ManagedObjectContext> m_context;
    KXGraphChoices m_choices;
    std::shared_ptr<ProductGroup> m_group;
    QMetaObject::Connection m_namesConnection;
    std::unique_ptr<TVKDocumentSettings> m_detachedSettings;
    std::unique_ptr<TVKDataOperationManager> m_operations;
    std::unique_ptr<KXDateSelectionViewController> m_dateBar;
    std::shared_ptr<CurrencyConverter> m_converter;
    std::shared_ptr<platform::NumberFormatter> m_numberFormatter;
    ProductEventsModel* m_events = nullptr;
    std::optional<TVKPlotSet> m_lastPlotSet;
    platform::Date m_minDate, m_maxDate;
    bool m_started = false;
    int m_graphCount = 0;
    bool m_graphLoading = false;
    bool m_dateUpdatePending = false;
    // Counts the group loads; a range change's update pending across one is dropped.
    int m_loadGeneration = 0;
    std::optional<QString> m_rangeRevenue;
    std::optional<platform::Decimal> m_rangeUnits;
    std::vector<platform::NotificationCenter::Token> m_tokens;
};
