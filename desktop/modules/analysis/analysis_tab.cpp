#include "desktop/modules/analysis/analysis_tab.h"

#include "desktop/support/defaults_observation.h"
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/legend_view.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/analysis/product_events.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/app_services.h"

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

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using platform::Date;

namespace {
// The calculation kinds (the graph calculation's numbering).
constexpr int kStandard = 0, kTrend = 1, kRollingAverage = 2;

// Laid over the graph while a new one loads: the old graph dimmed under a busy
// indicator, so a new range's label never stands over old figures without a sign.
class GraphLoadingOverlay : public QWidget {
public:
    explicit GraphLoadingOverlay(QWidget* graph) : QWidget(graph) {
        setObjectName(QStringLiteral("graphLoading"));
        setAccessibleName(QStringLiteral("Loading Graph"));
        auto* layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        m_indicator = new TVKActivityIndicator(this);
        m_indicator->setIndeterminateProgress(true);
        m_indicator->setFixedSize(160, 20);
        layout->addWidget(m_indicator, 0, Qt::AlignCenter);
        graph->installEventFilter(this);
        hide();
    }
    void setShown(bool shown) {
        m_indicator->setInProgress(shown);
        if (shown) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        setVisible(shown);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 255, 255, 150));
    }

private:
    TVKActivityIndicator* m_indicator;
};

}  // namespace

KXProductDashboardViewController::KXProductDashboardViewController(const AppServices* services,
                                                                   const ManagedObjectContextPtr& context, QObject* parent)
    : QObject(parent), TVKDataViewController(services ? services->document : nullptr, context), m_services(services) {
    defaults().registerDefaults({{kHighlightWeekendsKey, true}});
    m_converter =
        std::make_shared<CurrencyConverter>(context ? std::make_shared<ContextRateSource>(context) : nullptr,
                                            context ? ContextRateSource::schedulerForContext(context) : nullptr, defaults());
    m_numberFormatter = std::make_shared<platform::NumberFormatter>(platform::NumberFormatter::Style::Decimal);
    m_numberFormatter->setMaximumFractionDigits(0);
    // Before the bar: it reports its restored range at once.
    m_operations = std::make_unique<TVKDataOperationManager>(services ? services->dataModel : nullptr);
    const auto document = tvkDocument();
    // Without a document the choices live in the window's user defaults.
    m_detachedSettings = std::make_unique<TVKDocumentSettings>(defaults());
    m_dateBar = std::make_unique<KXDateSelectionViewController>(this, document ? document->settings() : *m_detachedSettings);
}

KXProductDashboardViewController::~KXProductDashboardViewController() {
    m_tokens.clear();
    for (const QString& key : {kHighlightWeekendsKey, TVKColorList::kGraphColorDefaultsKey, kCombineProductsKey})
        tvk_removeObserver(this, key);
    disconnect(m_namesConnection);
    m_operations.reset();
    delete m_controls.data();
    delete m_view.data();
}

platform::UserDefaults& KXProductDashboardViewController::defaults() const {
    return m_services ? m_services->userDefaults() : platform::UserDefaults::standard();
}

QWidget* KXProductDashboardViewController::view() {
    if (!m_setUp) setUpView();
    return m_view;
}

QWidget* KXProductDashboardViewController::overlayView() {
    view();
    return m_controls;
}

void KXProductDashboardViewController::setUpView() {
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("analysisTab"));
    m_view->setAccessibleName(QStringLiteral("Analysis"));
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);

    // The range row: the bar (with its step buttons), then the preset buttons.
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    m_dateBox = new QWidget(m_view);
    m_dateBox->setObjectName(QStringLiteral("dateSelectionButtonView"));
    auto* dateBoxLayout = new QHBoxLayout(m_dateBox);
    dateBoxLayout->setContentsMargins(0, 0, 0, 0);
    m_dateView = new KXDateSelectionView(*m_dateBar, m_dateBox);
    m_dateView->setFontColor(QColor::fromRgbF(0.25, 0.36, 0.13));
    m_dateView->setMinimumWidth(300);
    dateBoxLayout->addWidget(m_dateView);
    dateRow->addWidget(m_dateBox);
    dateRow->addStretch(1);
    m_presetRow = new QWidget(m_view);
    m_presetRow->setAccessibleName(QStringLiteral("Date Presets"));
    auto* presets = new QHBoxLayout(m_presetRow);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(4);
    dateRow->addWidget(m_presetRow);
    column->addLayout(dateRow);
    reloadPresetPicker();

    // The graph: the bar and the line graph share the container, one shown.
    m_barGraph = std::make_unique<TVKBarGraphViewController>();
    m_barGraph->setYAxisPosition(1);
    m_lineGraph = std::make_unique<TVKLineGraphViewController>();
    m_lineGraph->setYAxisPosition(1);
    m_graphContainer = new QWidget(m_view);
    m_graphContainer->setObjectName(QStringLiteral("graphContainer"));
    // The graph keeps its axis and legend down to the smallest window: the details
    // under it give way first (they scroll).
    m_graphContainer->setMinimumHeight(200);
    auto* stack = new QStackedLayout(m_graphContainer);
    stack->addWidget(m_barGraph->view());
    stack->addWidget(m_lineGraph->view());
    column->addWidget(m_graphContainer, 3);
    m_loadingOverlay = new GraphLoadingOverlay(m_graphContainer);
    selectChart();

    buildOverlay();

    // The details under the graph: the events section, then the ranking pane.
    m_detailsScroll = new QScrollArea(m_view);
    m_detailsScroll->setObjectName(QStringLiteral("detailsScrollView"));
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_detailsScroll->setMinimumHeight(60);  // the events' title and a row; the rest scrolls
    m_detailsContainer = new QWidget;
    auto* details = new QVBoxLayout(m_detailsContainer);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    const auto document = tvkDocument();
    m_events = new ProductEventsSection(document ? document->managedObjectContext() : nullptr, managedObjectContext(),
                                        m_detailsContainer, m_services ? m_services->alerts : nullptr);
    m_events->setOnEventsChanged([this] { updateGraph(); });
    m_rankingSlot = new QWidget(m_detailsContainer);
    m_rankingSlot->setObjectName(QStringLiteral("rankingPane"));
    new QVBoxLayout(m_rankingSlot);
    m_rankingSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_rankingSlot->hide();
    details->addWidget(m_events);
    details->addWidget(m_rankingSlot);
    details->addStretch(1);
    m_detailsScroll->setWidget(m_detailsContainer);
    column->addWidget(m_detailsScroll, 2);
    if (m_services) {
        m_rankingPane = new TVKRankingDetailSummaryViewController(*m_services, managedObjectContext(), m_rankingSlot);
        m_rankingPane->setNavigator(m_navigator);
        m_rankingSlot->layout()->addWidget(m_rankingPane);
        QPointer<KXProductDashboardViewController> self(this);
        m_rankingPane->setOnSelectedRanksChanged([self](TVKRankingDetailSummaryViewController*) {
            if (self) self->refreshGraph();
        });
    }

    m_setUp = true;

    for (const QString& key : {kHighlightWeekendsKey, TVKColorList::kGraphColorDefaultsKey}) {
        tvk_addObserver(
            this, key,
            [this](const QVariant&) {
                if (m_lastPlotSet) refreshGraph();
            },
            defaults());
    }
    // Combined products are summed by the store: a change computes the graph again.
    tvk_addObserver(
        this, kCombineProductsKey,
        [this](const QVariant&) {
            if (m_group) updateGraph();
        },
        defaults());
    QPointer<KXProductDashboardViewController> self(this);
    m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(details::kRoundingChangedNotification,
                                                                                 [self](const platform::Notification&) {
                                                                                     if (self) self->updateGraph();
                                                                                 }));
    loadDataForProductGroup(true);
}

void KXProductDashboardViewController::buildOverlay() {
    m_controls = new TVKGraphChoiceControls;
    m_controls->choices = [this]() -> const KXGraphChoices& { return m_choices; };
    m_controls->onPropertyChosen = [this](const QString& key) { chooseProperty(key); };
    m_controls->onCalculationChosen = [this](const QVariantMap& item) { chooseCalculationItem(item); };
    m_controls->onReportTypeChosen = [this](const QVariantMap& item) { chooseReportTypeItem(item); };
    m_controls->onStoreFrontChosen = [this](const StoreFront* front) { chooseStoreFront(front); };
    m_controls->onChartChosen = [this](int chart) { setChartIndex(chart); };
    showChoices();
}

void KXProductDashboardViewController::showChoices() {
    if (m_controls) m_controls->showChoices(m_choices);
}

// --- The group and the loads ---

void KXProductDashboardViewController::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    const bool hadGroup = m_group != nullptr;
    disconnect(m_namesConnection);
    m_group = group;
    if (m_group) {
        m_namesConnection = connect(m_group.get(), &ProductGroup::productDisplayNamesChanged, this, [this] {
            updateDetails();
            updateGraph();
        });
    }
    if (m_setUp) loadDataForProductGroup(!hadGroup);
}

void KXProductDashboardViewController::reloadData() {
    if (m_setUp) loadDataForProductGroup(false);
}

void KXProductDashboardViewController::loadDataForProductGroup(bool restore) {
    m_operations->cancelAllOperations();
    ++m_loadGeneration;
    if (restore) restoreFiltersFromDefaults();
    if (!m_group) {
        setGraphLoading(false);
        return;
    }
    loadDateBounds(kLoadProductGroupOperation, m_choices.selectedReportTypeIndex);
}

void KXProductDashboardViewController::loadDateBounds(const QString& operationName, qint64 scope) {
    if (!m_group) return;
    TVKProductIds ids;
    for (const auto& product : m_group->products()) ids << product->objectId();
    const bool ranking = KXGraphChoices::isRankingGraphProperty(m_choices.graphProperty);
    const bool scopeChange = operationName == kLoadDateScopeOperation;
    setGraphLoading(true);  // the graph follows the bounds
    QPointer<KXProductDashboardViewController> self(this);
    m_operations->doOperationNamed(operationName, [=](const TVKOperationState& state, ProductAnalyzer& analyzer) {
        const auto [min, max] = tvk_analysisDateBounds(analyzer, ids, int(scope), ranking);
        state.applyOnMainQueue([self, min, max, scope, scopeChange] {
            if (!self) return;
            self->m_minDate = min;
            self->m_maxDate = max;
            if (scopeChange) self->m_dateBar->setDataScope(KXDateSelectionScope(scope));
            self->m_dateBar->reloadData();
            self->updateDashboard();
        });
    });
}

void KXProductDashboardViewController::startIAdCheck() {
    if (!m_group) {
        m_choices.iAdAvailable = false;
        return;
    }
    TVKProductIds ids;
    for (const auto& product : m_group->products()) ids << product->objectId();
    QPointer<KXProductDashboardViewController> self(this);
    m_operations->doOperationNamed(kUpdateIAdsOperation, [=](const TVKOperationState& state, ProductAnalyzer& analyzer) {
        const bool available = tvk_analysisIAdAvailable(analyzer, ids);
        state.applyOnMainQueue([self, available] {
            if (!self) return;
            self->m_choices.iAdAvailable = available;
            if (!available && KXGraphChoices::isIAdGraphProperty(self->m_choices.graphProperty))
                self->setGraphProperty(KXGraphChoices::defaultShowType());
        });
    });
}

void KXProductDashboardViewController::updateDashboard() {
    startIAdCheck();
    if (!m_setUp || !m_group) return;
    if (m_choices.validateSelection()) updateGraphCalculationBasedViews();
    showChoices();
    reloadPresetPicker();
    updateDatePresetState();
    selectChart();
    updateDetails();
    updateGraph();
}

// --- The choices ---

void KXProductDashboardViewController::setGraphProperty(const QString& key) {
    m_choices.graphProperty = key;
    showChoices();
    updateDashboard();
    if (!m_choices.canSelectScopes()) setSelectedReportTypeIndex(0);
    saveFilters();
}

void KXProductDashboardViewController::setGraphCalculation(int calculation) {
    m_choices.graphCalculation = calculation;
    showChoices();
    updateGraphCalculationBasedViews();
    updateGraph();
}

void KXProductDashboardViewController::setSelectedReportTypeIndex(qint64 scope) {
    m_choices.selectedReportTypeIndex = scope;
    showChoices();
    saveFilters();
    loadDateBounds(kLoadDateScopeOperation, scope);
}

void KXProductDashboardViewController::setStoreFront(const StoreFront* storeFront) {
    m_choices.storeFront = storeFront;
    showChoices();
    updateDetails();
    updateGraph();
}

void KXProductDashboardViewController::setChartIndex(int chart) {
    m_choices.chartIndex = chart;
    selectChart();
    saveFilters();
    if (m_lastPlotSet) refreshGraph();
}

void KXProductDashboardViewController::chooseProperty(const QString& key) {
    setGraphProperty(key);
    saveFilters();
}

void KXProductDashboardViewController::chooseCalculationItem(const QVariantMap& item) {
    const int kind = item.value("graphCalculation").toInt();
    setRollingAverageScope(kind == kRollingAverage ? item.value("averageScope").toLongLong() : 0);
    setGraphCalculation(kind);
    saveFilters();
}

void KXProductDashboardViewController::chooseReportTypeItem(const QVariantMap& item) {
    if (item.value("index").toString() == QLatin1String("trend")) {
        setSelectedReportTypeIndex(0);
        setGraphCalculation(kTrend);
        saveFilters();
        return;
    }
    setSelectedReportTypeIndex(item.value("index").toLongLong());
    if (m_choices.graphCalculation == kTrend) {
        setGraphCalculation(kStandard);
        saveFilters();
    }
}

void KXProductDashboardViewController::chooseStoreFront(const StoreFront* storeFront) {
    setStoreFront(storeFront);
    saveFilters();
}

void KXProductDashboardViewController::togglePresetTitle(const QString& title) {
    m_dateBar->setSelectedPreset(KXGraphChoices::presetForTitle(title));
    updateDashboard();
}

void KXProductDashboardViewController::scrollBack() {
    if (m_choices.canSelectDates()) m_dateBar->scrollBack();
}

void KXProductDashboardViewController::scrollForward() {
    if (m_choices.canSelectDates()) m_dateBar->scrollForward();
}

QString KXProductDashboardViewController::userDefaultPrefixForDateSelection() {
    const auto document = tvkDocument();
    if (!document) return kDateSelectionPrefix;
    const QString folder = QDir(document->url()).absolutePath();
    return kDateSelectionPrefix + QLatin1Char('.') +
           QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
           QLatin1Char('.');
}

TVKDocumentSettings& KXProductDashboardViewController::settings() const {
    const auto document = tvkDocument();
    return document ? document->settings() : *m_detachedSettings;
}

void KXProductDashboardViewController::saveFilters() { m_choices.saveFilters(settings()); }

void KXProductDashboardViewController::restoreFiltersFromDefaults() {
    m_dateBar->restoreSelections();
    m_dateBar->reloadData();
    m_choices.restoreFiltersFromDefaults(settings());
    updateGraphCalculationBasedViews();
    showChoices();
    m_dateBar->setDataScope(KXDateSelectionScope(m_choices.selectedReportTypeIndex));
}

// --- Dates ---

void KXProductDashboardViewController::setStartDateEndDate(const Date& start, const Date& end) {
    m_dateBar->setStartDate(start);
    m_dateBar->setEndDate(end);
    m_dateBar->updateAndReload();
}

void KXProductDashboardViewController::dateSelectorSetStartDate(KXDateSelectionViewController*, const Date&, const Date&) {
    // One update per burst of range changes, once the caller is done, on the main
    // queue: a round trip through the data queue only put the graph's load behind
    // whatever other work waited there. A new group's load drops a pending one.
    if (m_dateUpdatePending) return;
    m_dateUpdatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_loadGeneration] {
            m_dateUpdatePending = false;
            if (generation == m_loadGeneration) updateDashboard();
        },
        Qt::QueuedConnection);
}

void KXProductDashboardViewController::updateGraphCalculationBasedViews() {
    const bool dates = m_choices.canSelectDates();
    if (m_dateBox) m_dateBox->setVisible(dates);
    for (QAbstractButton* button : presetButtons()) button->setEnabled(dates);
}

QList<QAbstractButton*> KXProductDashboardViewController::presetButtons() const {
    return m_presetRow ? m_presetRow->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)
                       : QList<QAbstractButton*>();
}

void KXProductDashboardViewController::reloadPresetPicker() {
    if (!m_presetRow) return;
    for (QAbstractButton* button : presetButtons()) delete button;
    for (const qint32 preset : m_choices.presetsForPresetPicker()) {
        const QString title = KXGraphChoices::datePresetTitle(preset);
        auto* button = new SilkToggleButton(title, m_presetRow);
        button->setAccessibleName(title);
        // Narrower in a small window, so the whole row stays in sight.
        button->setMinimumSize(62, 20);
        button->setMaximumSize(82, 20);
        button->setEnabled(m_choices.canSelectDates());
        connect(button, &QAbstractButton::clicked, this, [this, title] { togglePresetTitle(title); });
        m_presetRow->layout()->addWidget(button);
    }
    updateDatePresetState();
}

void KXProductDashboardViewController::updateDatePresetState() {
    const QList<qint32> presets = m_choices.presetsForPresetPicker();
    const qsizetype on = presets.indexOf(m_dateBar->selectedPreset());
    const QList<QAbstractButton*> buttons = presetButtons();
    for (qsizetype i = 0; i < buttons.size(); ++i) buttons.at(i)->setChecked(i == on);
}

// --- The graph ---

bool KXProductDashboardViewController::showEvents() const {
    return m_group && product_events::showEvents(*m_group, m_choices.selectedReportTypeIndex);
}

TVKXYGraphViewController* KXProductDashboardViewController::currentChart() const {
    if (m_choices.chartIndex == 1 || m_choices.chartIndex == 2) return m_lineGraph.get();
    return m_barGraph.get();
}

void KXProductDashboardViewController::selectChart() {
    if (!m_graphContainer) return;
    if (m_lineGraph) m_lineGraph->setAreaGraph(m_choices.chartIndex == 2);
    auto* stack = static_cast<QStackedLayout*>(m_graphContainer->layout());
    if (TVKXYGraphViewController* chart = currentChart()) stack->setCurrentWidget(chart->view());
    showChoices();
}

void KXProductDashboardViewController::updateDetails() {
    if (m_events) {
        m_events->setProductGroup(m_group.get(), m_choices.selectedReportTypeIndex);
        m_events->setRangeStart(m_dateBar->startDate());
        m_events->setVisible(m_events->showEvents());
    }
    if (!m_rankingSlot) return;
    const bool ranking = KXGraphChoices::isRankingGraphProperty(m_choices.graphProperty);
    m_rankingSlot->setVisible(ranking);
    if (!ranking || !m_rankingPane) return;
    if (m_events && m_events->isVisible()) m_events->setCollapsed(true);
    const auto calendar = tvk_pacificUSCalendar();
    m_rankingPane->reloadDataForProductGroup(m_group, m_choices.storeFront,
                                             tvk_dateForStartOfDayWithDate(calendar, m_dateBar->startDate()),
                                             tvk_dateForEndOfDayWithDate(calendar, m_dateBar->endDate()));
}

void KXProductDashboardViewController::setGraphLoading(bool loading) {
    if (loading == m_graphLoading) return;
    m_graphLoading = loading;
    auto* overlay = static_cast<GraphLoadingOverlay*>(m_loadingOverlay.data());
    if (!overlay) return;
    if (!loading) {
        overlay->setShown(false);
        return;
    }
    // A quick graph does not flash the dimming.
    QPointer<KXProductDashboardViewController> self(this);
    QTimer::singleShot(kLoadingIndicatorDelayMs, this, [self] {
        if (self && self->m_graphLoading && self->m_loadingOverlay)
            static_cast<GraphLoadingOverlay*>(self->m_loadingOverlay.data())->setShown(true);
    });
}

void KXProductDashboardViewController::updateGraph() {
    if (!m_group) return;
    setGraphLoading(true);
    const auto calendar = tvk_pacificUSCalendar();
    TVKAnalysisGraphRequest request = tvk_analysisGraphRequest(m_choices, *m_group, showEvents(),
                                                               tvk_dateForStartOfDayWithDate(calendar, m_dateBar->startDate()),
                                                               tvk_dateForEndOfDayWithDate(calendar, m_dateBar->endDate()));
    if (defaults().boolForKey(kCombineProductsKey))
        request.combinedPlotName = KXGraphChoices::titleForGraphProperty(m_choices.graphProperty);
    QPointer<KXProductDashboardViewController> self(this);
    m_operations->doOperationNamed(
        kLoadSalesOperation, [request, self](const TVKOperationState& state, ProductAnalyzer& analyzer) {
            auto result = std::make_shared<TVKAnalysisGraphResult>();
            if (request.startDate && request.endDate) {
                try {
                    *result = tvk_computeAnalysisGraph(analyzer, request, [state] { return state.cancelled(); });
                } catch (const std::exception& error) {
                    qWarning("The Analysis tab's graph could not be computed: %s", error.what());
                }
            }
            if (state.cancelled()) return;
            state.applyOnMainQueue([self, result] {
                if (!self) return;
                self->updateTotals(result->revenue, result->units);
                self->m_lastPlotSet = result->plotSet;
                self->refreshGraph();
                self->setGraphLoading(false);
                ++self->m_graphCount;
                emit self->graphApplied();
            });
        });
}

void KXProductDashboardViewController::updateTotals(const std::optional<platform::Decimal>& revenue,
                                                    const std::optional<platform::Decimal>& units) {
    m_rangeRevenue = revenue ? std::optional<QString>(tvk_rangeRevenueString(*m_converter, revenue,
                                                                             defaults().boolForKey(details::kRoundAmountsKey)))
                             : std::nullopt;
    m_rangeUnits = units;
    // Units in the grouped digits every other screen writes them in.
    if (m_rangeFigures)
        m_rangeFigures(m_rangeRevenue.value_or(QString()), units ? tvk_formatUnitsAsString(units->toDouble()) : QString());
}

void KXProductDashboardViewController::refreshGraphWithPlots(const std::optional<TVKPlotSet>& set) {
    TVKXYGraphViewController* chart = currentChart();
    if (!chart) return;
    if (!set) {
        chart->setPlotSet(TVKPlotSet());
        return;
    }
    TVKAnalysisShaping shaping;
    shaping.graphProperty = m_choices.graphProperty;
    shaping.calculation = m_choices.graphCalculation;
    shaping.dataScope = int(m_choices.selectedReportTypeIndex);
    shaping.highlightWeekends = defaults().boolForKey(kHighlightWeekendsKey);
    shaping.combineProducts = defaults().boolForKey(kCombineProductsKey);
    if (m_rankingPane) shaping.selectedRanks = m_rankingPane->selectedRanks();
    shaping.palette = TVKColorList::currentGraphColors(defaults());
    TVKPlotSet shaped = tvk_shapeAnalysisPlotSet(*set, shaping);
    tvk_setAnalysisValueTexts(
        shaped, m_choices.graphProperty, m_choices.graphCalculation,
        KXGraphChoices::isAveragedAggregateGraphProperty(m_choices.graphProperty) ? 0 : int(m_choices.selectedReportTypeIndex),
        m_converter, m_numberFormatter, defaults().boolForKey(details::kRoundAmountsKey));
    if (TVKLegendView* legend = chart->legendView())
        legend->setVisible(!KXGraphChoices::isRankingGraphProperty(m_choices.graphProperty));
    chart->setPlotSet(shaped);
}
