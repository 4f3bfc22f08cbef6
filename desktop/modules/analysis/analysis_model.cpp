/*
 * Keeps the product group, the choices and the date range of the analysis view, and turns them
 * into a graph through named operations. A new group or scope first loads the date bounds; their
 * callback reloads the date bar and calls updateDashboard(), which refreshes the details and
 * requests the graph, and applyGraph() stores the result and signals it. Operations work on copied
 * ids and requests and hand results back on the main queue, where a QPointer check covers a model
 * that is gone. Before start() a new group is just stored. Each group load cancels the running
 * operations and raises a generation number that outdates queued date updates.
 */
#include "desktop/modules/analysis/analysis_model.h"

#include "desktop/modules/analysis/product_events.h"
#include "desktop/modules/analysis/product_events_model.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/app_services.h"
#include "desktop/support/defaults_observation.h"

#include "common/document/data_model.h"
#include "common/document/document_settings.h"
#include "common/document/tvk_document.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/number_formatter.h"
#include "platform/foundation/user_defaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>

using platform::Date;

namespace {
// The calculation kinds (the graph calculation's numbering).
constexpr int kAnalysisStandard = 0, kAnalysisTrend = 1, kAnalysisRollingAverage = 2;

// Copies the ids out, so that an operation does not have to touch the group or its products.
TVKProductIds productIdsOfGroup(const ProductGroup& group) {
    TVKProductIds ids;
    for (const auto& product : group.products()) ids << product->objectId();
    return ids;
}
}  // namespace

// Services, document and context may each be null; the parts built here then get null in their
// place, or the fallback defaults and settings.
TVKAnalysisModel::TVKAnalysisModel(const AppServices* services, const ManagedObjectContextPtr& context, QObject* parent)
    : QObject(parent), m_services(services), m_document(services ? services->document : nullptr), m_context(context) {
    defaults().registerDefaults({{kHighlightWeekendsKey, true}});
    m_converter =
        std::make_shared<CurrencyConverter>(context ? std::make_shared<ContextRateSource>(context) : nullptr,
                                            context ? ContextRateSource::schedulerForContext(context) : nullptr, defaults());
    m_numberFormatter = std::make_shared<platform::NumberFormatter>(platform::NumberFormatter::Style::Decimal);
    m_numberFormatter->setMaximumFractionDigits(0);
    m_events = new ProductEventsModel(services && services->document ? services->document->managedObjectContext() : nullptr,
                                      context, services ? services->alerts : nullptr, this);
    connect(m_events, &ProductEventsModel::eventsChanged, this, &TVKAnalysisModel::updateGraph);
    // Before the bar: it reports its restored range at once.
    m_operations = std::make_unique<TVKDataOperationManager>(services ? services->dataModel : nullptr);
    // Without a document the choices live in the window's user defaults.
    m_detachedSettings = std::make_unique<TVKDocumentSettings>(defaults());
    // Without a document settings() dereferences m_detachedSettings, so that object has to exist
    // by this line.
    m_dateBar = std::make_unique<KXDateSelectionViewController>(this, settings());

    // Combined products are summed by the store: a change computes the graph again.
    tvk_addObserver(
        this, kCombineProductsKey,
        [this](const QVariant&) {
            // Before start() there is no graph to refresh; the first load reads the setting
            // itself.
            if (m_started && m_group) updateGraph();
        },
        defaults());
    QPointer<TVKAnalysisModel> self(this);
    m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(details::kRoundingChangedNotification,
                                                                                 [self](const platform::Notification&) {
                                                                                     if (self && self->m_started)
                                                                                         self->updateGraph();
                                                                                 }));
}

// The observers go first so that no notification starts new work, then the operations end before
// the remaining members are destroyed.
TVKAnalysisModel::~TVKAnalysisModel() {
    m_tokens.clear();
    tvk_removeObserver(this, kCombineProductsKey);
    disconnect(m_namesConnection);
    m_operations.reset();
}

// The constructor already calls this, which works because m_services is set in its initializer
// list.
platform::UserDefaults& TVKAnalysisModel::defaults() const {
    return m_services ? m_services->userDefaults() : platform::UserDefaults::standard();
}

// The document is held weakly and looked up on each call, so once it is gone the choices go to the
// detached settings.
TVKDocumentSettings& TVKAnalysisModel::settings() const {
    const auto document = m_document.lock();
    return document ? document->settings() : *m_detachedSettings;
}

// --- The group and the loads ---

void TVKAnalysisModel::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    // Read before m_group is replaced: saved choices are restored when a group follows none, while
    // a switch from one group to another keeps the current choices.
    const bool hadGroup = m_group != nullptr;
    // Otherwise a renamed product in the former group would still refresh this view.
    disconnect(m_namesConnection);
    m_group = group;
    if (m_group) {
        m_namesConnection = connect(m_group.get(), &ProductGroup::productDisplayNamesChanged, this, [this] {
            updateDetails();
            updateGraph();
        });
    }
    if (m_started) loadDataForProductGroup(!hadGroup);
}

// A group set earlier is loaded now, with the saved choices. Later calls do nothing.
void TVKAnalysisModel::start() {
    if (m_started) return;
    m_started = true;
    loadDataForProductGroup(true);
}

// Loads the same group again without restoring, so unsaved choices such as a changed calculation
// stay.
void TVKAnalysisModel::reloadData() {
    if (m_started) loadDataForProductGroup(false);
}

void TVKAnalysisModel::loadDataForProductGroup(bool restore) {
    m_operations->cancelAllOperations();
    // Raised before the restore, so a date update first queued during it already carries the new
    // number and is not discarded.
    ++m_loadGeneration;
    if (restore) restoreFiltersFromDefaults();
    if (!m_group) {
        // The cancelled operations will not reach applyGraph(), so the loading state has to be
        // ended here.
        setGraphLoading(false);
        return;
    }
    loadDateBounds(kLoadProductGroupOperation, m_choices.selectedReportTypeIndex);
}

void TVKAnalysisModel::loadDateBounds(const QString& operationName, qint64 scope) {
    if (!m_group) return;
    const TVKProductIds ids = productIdsOfGroup(*m_group);
    const bool ranking = KXGraphChoices::isRankingGraphProperty(m_choices.graphProperty);
    const bool scopeChange = operationName == kLoadDateScopeOperation;
    setGraphLoading(true);  // the graph follows the bounds
    QPointer<TVKAnalysisModel> self(this);
    // The scope, ids and ranking flag are copies taken now; a choice changed while this runs does
    // not mix into the result.
    m_operations->doOperationNamed(operationName, [=](const TVKOperationState& state, ProductAnalyzer& analyzer) {
        const auto [min, max] = tvk_analysisDateBounds(analyzer, ids, int(scope), ranking);
        state.applyOnMainQueue([self, min, max, scope, scopeChange] {
            if (!self) return;
            self->m_minDate = min;
            self->m_maxDate = max;
            // On a restoring load the bar already got its scope from restoreFiltersFromDefaults(),
            // so it is set here just for a scope change.
            if (scopeChange) self->m_dateBar->setDataScope(KXDateSelectionScope(scope));
            self->m_dateBar->reloadData();
            // Comes after the bar's reload, because the details and the graph take their dates
            // from the bar.
            self->updateDashboard();
        });
    });
}

void TVKAnalysisModel::startIAdCheck() {
    if (!m_group) {
        m_choices.iAdAvailable = false;
        return;
    }
    const TVKProductIds ids = productIdsOfGroup(*m_group);
    QPointer<TVKAnalysisModel> self(this);
    m_operations->doOperationNamed(kUpdateIAdsOperation, [=](const TVKOperationState& state, ProductAnalyzer& analyzer) {
        const bool available = tvk_analysisIAdAvailable(analyzer, ids);
        state.applyOnMainQueue([self, available] {
            if (!self) return;
            self->m_choices.iAdAvailable = available;
            // Leaves a property that has no data for this group. setGraphProperty() leads back to
            // this check through updateDashboard(), so the default property must not be an iAd
            // one, or the two would keep calling each other.
            if (!available && KXGraphChoices::isIAdGraphProperty(self->m_choices.graphProperty))
                self->setGraphProperty(KXGraphChoices::defaultShowType());
        });
    });
}

void TVKAnalysisModel::updateDashboard() {
    // Runs ahead of the test below so that availability is cleared when there is no group.
    startIAdCheck();
    if (!m_started || !m_group) return;
    // The selection is validated before updateGraph() copies the choices into its request.
    if (m_choices.validateSelection()) emit choicesChanged();
    updateDetails();
    emit dashboardUpdated();
    updateGraph();
}

void TVKAnalysisModel::updateDetails() {
    // The events model gets a plain pointer while m_group holds the ownership. It can be null,
    // since setStoreFront() comes here without checking for a group.
    m_events->setProductGroup(m_group.get(), m_choices.selectedReportTypeIndex);
    m_events->setRangeStart(m_dateBar->startDate());
    emit detailsChanged();
}

// --- The choices ---

void TVKAnalysisModel::setGraphProperty(const QString& key) {
    // Rankings reach their last update, the figures only their last report: a move
    // between the two bounds the range by the new property's own data.
    const bool otherBounds =
        KXGraphChoices::isRankingGraphProperty(key) != KXGraphChoices::isRankingGraphProperty(m_choices.graphProperty);
    // otherBounds must be worked out before this line overwrites the old property.
    m_choices.graphProperty = key;
    emit choicesChanged();
    updateDashboard();
    // Resetting the scope loads the bounds by itself, hence the else. Either load ends in another
    // updateDashboard(), which requests the graph again with the new range.
    if (!m_choices.canSelectScopes()) setSelectedReportTypeIndex(0);
    else if (otherBounds) loadDateBounds(kLoadDateScopeOperation, m_choices.selectedReportTypeIndex);
    saveFilters();
}

// Affects neither the bounds nor the details, so just the graph is computed again. Saving is left
// to the choose methods.
void TVKAnalysisModel::setGraphCalculation(int calculation) {
    m_choices.graphCalculation = calculation;
    emit choicesChanged();
    updateGraph();
}

void TVKAnalysisModel::setSelectedReportTypeIndex(qint64 scope) {
    m_choices.selectedReportTypeIndex = scope;
    emit choicesChanged();
    saveFilters();
    // No graph is requested here: it follows when the new bounds arrive.
    loadDateBounds(kLoadDateScopeOperation, scope);
}

void TVKAnalysisModel::setStoreFront(const StoreFront* storeFront) {
    m_choices.storeFront = storeFront;
    emit choicesChanged();
    updateDetails();
    updateGraph();
}

// The stored graph result stays valid; listeners just learn that another chart is chosen.
void TVKAnalysisModel::setChartIndex(int chart) {
    m_choices.chartIndex = chart;
    saveFilters();
    emit chartChanged();
}

void TVKAnalysisModel::chooseProperty(const QString& key) {
    setGraphProperty(key);
    saveFilters();
}

void TVKAnalysisModel::chooseCalculationItem(const QVariantMap& item) {
    const int kind = item.value("graphCalculation").toInt();
    // Set before the calculation, because setGraphCalculation() requests the graph at once. Kinds
    // other than the rolling average get 0, so an earlier averaging scope does not linger.
    setRollingAverageScope(kind == kAnalysisRollingAverage ? item.value("averageScope").toLongLong() : 0);
    setGraphCalculation(kind);
    saveFilters();
}

void TVKAnalysisModel::chooseReportTypeItem(const QVariantMap& item) {
    // The trend is offered among the report types but is a calculation: it selects scope 0 and
    // switches the calculation.
    if (item.value("index").toString() == QLatin1String("trend")) {
        setSelectedReportTypeIndex(0);
        setGraphCalculation(kAnalysisTrend);
        saveFilters();
        return;
    }
    setSelectedReportTypeIndex(item.value("index").toLongLong());
    // Picking a real report type leaves the trend for the standard calculation, while a rolling
    // average is kept.
    if (m_choices.graphCalculation == kAnalysisTrend) {
        setGraphCalculation(kAnalysisStandard);
        saveFilters();
    }
}

void TVKAnalysisModel::chooseStoreFront(const StoreFront* storeFront) {
    setStoreFront(storeFront);
    saveFilters();
}

void TVKAnalysisModel::togglePresetTitle(const QString& title) {
    m_dateBar->setSelectedPreset(KXGraphChoices::presetForTitle(title));
    updateDashboard();
}

void TVKAnalysisModel::saveFilters() { m_choices.saveFilters(settings()); }

void TVKAnalysisModel::restoreFiltersFromDefaults() {
    m_dateBar->restoreSelections();
    m_dateBar->reloadData();
    m_choices.restoreFiltersFromDefaults(settings());
    emit choicesChanged();
    // The bar's scope comes last because it is known only once the choices have been read back.
    m_dateBar->setDataScope(KXDateSelectionScope(m_choices.selectedReportTypeIndex));
}

// --- Dates ---

void TVKAnalysisModel::setStartDateEndDate(const Date& start, const Date& end) {
    m_dateBar->setStartDate(start);
    m_dateBar->setEndDate(end);
    // One reload after both ends are set, so it works from the complete new range.
    m_dateBar->updateAndReload();
}

void TVKAnalysisModel::scrollBack() {
    if (m_choices.canSelectDates()) m_dateBar->scrollBack();
}

void TVKAnalysisModel::scrollForward() {
    if (m_choices.canSelectDates()) m_dateBar->scrollForward();
}

// Gives each document folder its own keys: the prefix, a dot, 16 hex digits of the hashed path and
// a dot. The same folder yields the same key at each start, but a moved one yields another, so its
// earlier dates are not found.
QString TVKAnalysisModel::userDefaultPrefixForDateSelection() {
    const auto document = m_document.lock();
    if (!document) return kDateSelectionPrefix;
    const QString folder = QDir(document->url()).absolutePath();
    return kDateSelectionPrefix + QLatin1Char('.') +
           QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
           QLatin1Char('.');
}

void TVKAnalysisModel::dateSelectorSetStartDate(KXDateSelectionViewController*, const Date&, const Date&) {
    // Once the caller is done, on the main queue: a round trip through the data queue
    // only put the graph's load behind whatever other work waited there. A new group's
    // load drops a pending one.
    if (m_dateUpdatePending) return;
    m_dateUpdatePending = true;
    // Several reports in a row, such as a new start and a new end, become one update. As the model
    // is the context object, Qt drops the queued call if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_loadGeneration] {
            // Cleared before the update, so a date change made during it can queue another one.
            m_dateUpdatePending = false;
            // If this was queued at generation 4 and a load has since made it 5, it is skipped;
            // that load updates the dashboard itself when there is a group.
            if (generation == m_loadGeneration) updateDashboard();
        },
        Qt::QueuedConnection);
}

// --- The graph ---

bool TVKAnalysisModel::showEvents() const {
    return m_group && product_events::showEvents(*m_group, m_choices.selectedReportTypeIndex);
}

void TVKAnalysisModel::setGraphLoading(bool loading) {
    // updateGraph() sets the state again on each request, so listeners hear just real changes.
    if (loading == m_graphLoading) return;
    m_graphLoading = loading;
    emit loadingChanged(loading);
}

void TVKAnalysisModel::updateGraph() {
    if (!m_group) return;
    setGraphLoading(true);
    const auto calendar = tvk_pacificUSCalendar();
    // The request is filled on the caller's side as a value. Its range is widened to whole days in
    // the Pacific calendar, from the start of the first day to the end of the last.
    TVKAnalysisGraphRequest request = tvk_analysisGraphRequest(m_choices, *m_group, showEvents(),
                                                               tvk_dateForStartOfDayWithDate(calendar, m_dateBar->startDate()),
                                                               tvk_dateForEndOfDayWithDate(calendar, m_dateBar->endDate()));
    if (defaults().boolForKey(kCombineProductsKey))
        request.combinedPlotName = KXGraphChoices::titleForGraphProperty(m_choices.graphProperty);
    QPointer<TVKAnalysisModel> self(this);
    m_operations->doOperationNamed(
        kLoadSalesOperation, [request, self](const TVKOperationState& state, ProductAnalyzer& analyzer) {
            // Stays empty when a date is missing or the computation throws. It is applied all the
            // same, which replaces the old plots and ends the loading state.
            auto result = std::make_shared<TVKAnalysisGraphResult>();
            if (request.startDate && request.endDate) {
                try {
                    *result = tvk_computeAnalysisGraph(analyzer, request, [state] { return state.cancelled(); });
                } catch (const std::exception& error) {
                    qWarning("The Analysis tab's graph could not be computed: %s", error.what());
                }
            }
            // A cancelled computation may have stopped halfway, so its result is dropped.
            if (state.cancelled()) return;
            state.applyOnMainQueue([self, result] {
                if (self) self->applyGraph(*result);
            });
        });
}

void TVKAnalysisModel::applyGraph(const TVKAnalysisGraphResult& result) {
    // No revenue leaves no value, which keeps "nothing known" apart from an amount of zero.
    m_rangeRevenue = result.revenue ? std::optional<QString>(tvk_rangeRevenueString(
                                          *m_converter, result.revenue, defaults().boolForKey(details::kRoundAmountsKey)))
                                    : std::nullopt;
    m_rangeUnits = result.units;
    m_lastPlotSet = result.plotSet;
    // Sent after revenue, units and plots are all stored, so a listener that reads them sees one
    // and the same result.
    emit plotSetChanged();
    setGraphLoading(false);
    ++m_graphCount;
    emit graphApplied();
}

// Empty when there is no figure, whereas a known 0 is still formatted.
QString TVKAnalysisModel::displayedRangeUnitsString() const {
    return m_rangeUnits ? tvk_formatUnitsAsString(m_rangeUnits->toDouble()) : QString();
}
