/*
 * Builds the Analysis tab's widgets on first request and keeps them in step with a model that
 * holds the choices, the date range and the computed graph. The model's signals come back through
 * bindModel and refresh the controls, the preset buttons, the details and the graph. Each redraw
 * shapes the last computed set afresh, so a new chart type, other selected ranks or a changed
 * colour preference can be drawn from the set at hand. The model is bound at construction but
 * started only at the end of setUpView, so the handlers test for widgets not yet built or already
 * gone.
 */
#include "desktop/modules/analysis/analysis_tab.h"

#include "desktop/support/defaults_observation.h"
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/legend_view.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/graphs/xy_graph_texts.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/product_events_model.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/app_services.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/product_group.h"

#include "platform/foundation/user_defaults.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Laid over the graph while a new one loads: the old graph dimmed under a busy
// indicator, so a new range's label never stands over old figures without a sign.
class GraphLoadingOverlay : public QWidget {
public:
    // The overlay is a plain child of the graph's container and joins no layout, so it has to
    // follow the container's size itself. It starts hidden.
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
    // The size is taken and the overlay raised at each showing, so it covers whichever chart is
    // current. The indicator runs only while the overlay is shown.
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
        // Returning false lets the container handle its own resize as usual; true would swallow
        // the event before its layout saw it.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // White at alpha 150 of 255 is about 59 percent opaque, so the old graph stays visible but
        // faded.
        painter.fillRect(rect(), QColor(255, 255, 255, 150));
    }

private:
    TVKActivityIndicator* m_indicator;
};

}  // namespace

KXProductDashboardViewController::KXProductDashboardViewController(const AppServices* services,
                                                                   const ManagedObjectContextPtr& context, QObject* parent)
    : QObject(parent), m_services(services), m_model(std::make_unique<TVKAnalysisModel>(services, context)) {
    bindModel();
}

KXProductDashboardViewController::~KXProductDashboardViewController() {
    // The observers go first, because their callback captures this and redraws through the model
    // and the charts deleted below. The keys must match those registered in setUpView.
    for (const QString& key : {kHighlightWeekendsKey, TVKColorList::kGraphColorDefaultsKey}) tvk_removeObserver(this, key);
    // The views first: the date view and the events section hold the model's parts.
    delete m_controls.data();
    delete m_view.data();
    m_model.reset();
}

void KXProductDashboardViewController::bindModel() {
    TVKAnalysisModel* model = m_model.get();
    connect(model, &TVKAnalysisModel::choicesChanged, this, [this] {
        updateGraphCalculationBasedViews();
        showChoices();
    });
    connect(model, &TVKAnalysisModel::chartChanged, this, [this] {
        selectChart();
        // A new chart type is drawn from the set already computed; before the first set there is
        // nothing to draw.
        if (m_model->lastPlotSet()) refreshGraph();
    });
    connect(model, &TVKAnalysisModel::detailsChanged, this, &KXProductDashboardViewController::updateDetails);
    connect(model, &TVKAnalysisModel::dashboardUpdated, this, [this] {
        showChoices();
        reloadPresetPicker();
        updateDatePresetState();
        selectChart();
    });
    connect(model, &TVKAnalysisModel::loadingChanged, this, &KXProductDashboardViewController::showGraphLoading);
    connect(model, &TVKAnalysisModel::plotSetChanged, this, [this] {
        // Units in the grouped digits every other screen writes them in.
        if (m_rangeFigures)
            m_rangeFigures(m_model->displayedRangeRevenueString().value_or(QString()), m_model->displayedRangeUnitsString());
        refreshGraph();
    });
    connect(model, &TVKAnalysisModel::graphApplied, this, &KXProductDashboardViewController::graphApplied);
}

QWidget* KXProductDashboardViewController::view() {
    // The test is on the flag and not on the pointer, so a view already destroyed with its window
    // is not built a second time; the caller then gets null.
    if (!m_setUp) setUpView();
    return m_view;
}

QWidget* KXProductDashboardViewController::overlayView() {
    // The controls are made during the view's set-up, so asking for them first has to build the
    // view.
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
    m_dateView = new KXDateSelectionView(m_model->dateBar(), m_dateBox);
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
    // These buttons come from the choices as they stand before the model starts; dashboardUpdated
    // builds the row again later.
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
    // Spare height is shared 3 to 2 between the graph and the details: of 500 spare pixels the
    // graph takes about 300, as long as both minimum heights are met.
    column->addWidget(m_graphContainer, 3);
    m_loadingOverlay = new GraphLoadingOverlay(m_graphContainer);
    selectChart();

    buildOverlay();

    // The details under the graph: the events section, then the ranking pane.
    m_detailsScroll = new QScrollArea(m_view);
    m_detailsScroll->setObjectName(QStringLiteral("detailsScrollView"));
    m_detailsScroll->setAccessibleName(tr("Events and Rankings"));
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_detailsScroll->setMinimumHeight(60);  // the events' title and a row; the rest scrolls
    m_detailsContainer = new QWidget;
    auto* details = new QVBoxLayout(m_detailsContainer);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    m_events = new ProductEventsSection(m_model->events(), m_detailsContainer);
    // A height of its own: the band, the column titles, four rows and the buttons. It
    // is what folding (the triangle, the ranking graph) animates to and back from.
    m_events->setHeightConstraint(kEventsSectionHeight);
    m_rankingSlot = new QWidget(m_detailsContainer);
    m_rankingSlot->setObjectName(QStringLiteral("rankingPane"));
    new QVBoxLayout(m_rankingSlot);
    m_rankingSlot->layout()->setContentsMargins(0, 0, 0, 0);
    // The slot stays hidden until updateDetails finds a ranking property chosen.
    m_rankingSlot->hide();
    details->addWidget(m_events);
    details->addWidget(m_rankingSlot);
    // The stretch takes up leftover height, so the sections stay at the top when the scroll area
    // is taller than they are.
    details->addStretch(1);
    m_detailsScroll->setWidget(m_detailsContainer);
    column->addWidget(m_detailsScroll, 2);
    // Without services there is no ranking pane, which is why updateDetails and
    // refreshGraphWithPlots test for it.
    if (m_services) {
        m_rankingPane = new TVKRankingDetailSummaryViewController(*m_services, m_model->context(), m_rankingSlot);
        m_rankingPane->setNavigator(m_navigator);
        m_rankingSlot->layout()->addWidget(m_rankingPane);
        QPointer<KXProductDashboardViewController> self(this);
        m_rankingPane->setOnSelectedRanksChanged([self](TVKRankingDetailSummaryViewController*) {
            // Selected ranks only affect the shaping, so a redraw is enough. The guarded pointer
            // makes a late call from the pane do nothing once the controller is gone.
            if (self) self->refreshGraph();
        });
    }

    // Set before the model starts, so that a call to view() from a signal sent during the start
    // returns this view instead of entering the set-up again.
    m_setUp = true;

    for (const QString& key : {kHighlightWeekendsKey, TVKColorList::kGraphColorDefaultsKey}) {
        tvk_addObserver(
            this, key,
            [this](const QVariant&) {
                if (m_model->lastPlotSet()) refreshGraph();
            },
            defaults());
    }
    // The start comes last because its signals update the widgets made above.
    m_model->start();
}

void KXProductDashboardViewController::buildOverlay() {
    // Made without a parent, since the controls are handed out apart from the view; the destructor
    // therefore deletes them separately.
    m_controls = new TVKGraphChoiceControls;
    // The return type is written out because a lambda would otherwise return a copy of the choices
    // instead of a reference to the model's own.
    m_controls->choices = [this]() -> const KXGraphChoices& { return m_model->choices(); };
    m_controls->onPropertyChosen = [this](const QString& key) { chooseProperty(key); };
    m_controls->onCalculationChosen = [this](const QVariantMap& item) { chooseCalculationItem(item); };
    m_controls->onReportTypeChosen = [this](const QVariantMap& item) { chooseReportTypeItem(item); };
    m_controls->onStoreFrontChosen = [this](const StoreFront* front) { chooseStoreFront(front); };
    m_controls->onChartChosen = [this](int chart) { setChartIndex(chart); };
    showChoices();
}

void KXProductDashboardViewController::showChoices() {
    if (m_controls) m_controls->showChoices(m_model->choices());
}

// When the calculation allows no dates, the date bar disappears but the preset buttons stay in
// place, disabled.
void KXProductDashboardViewController::updateGraphCalculationBasedViews() {
    const bool dates = choices().canSelectDates();
    if (m_dateBox) m_dateBox->setVisible(dates);
    for (QAbstractButton* button : presetButtons()) button->setEnabled(dates);
}

QList<QAbstractButton*> KXProductDashboardViewController::presetButtons() const {
    // Direct children come back in the order they were created, which is the order of the presets;
    // updateDatePresetState relies on this to match buttons by position.
    return m_presetRow ? m_presetRow->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)
                       : QList<QAbstractButton*>();
}

void KXProductDashboardViewController::reloadPresetPicker() {
    if (!m_presetRow) return;
    // The old buttons are deleted at once, not with deleteLater: otherwise presetButtons() would
    // still find them ahead of the new ones and the positions would be wrong.
    for (QAbstractButton* button : presetButtons()) delete button;
    for (const qint32 preset : choices().presetsForPresetPicker()) {
        const QString title = KXGraphChoices::datePresetTitle(preset);
        auto* button = new SilkToggleButton(title, m_presetRow);
        button->setAccessibleName(title);
        // Narrower in a small window, so the whole row stays in sight.
        button->setMinimumSize(62, 20);
        button->setMaximumSize(82, 20);
        button->setEnabled(choices().canSelectDates());
        connect(button, &QAbstractButton::clicked, this, [this, title] { togglePresetTitle(title); });
        m_presetRow->layout()->addWidget(button);
    }
    updateDatePresetState();
}

void KXProductDashboardViewController::updateDatePresetState() {
    const QList<qint32> presets = choices().presetsForPresetPicker();
    // With three presets and the second selected, this is 1 and only button 1 is checked. A
    // selection outside the list gives -1, which matches no button, so all are unchecked. Calling
    // setChecked does not emit clicked, so no preset is toggled from here.
    const qsizetype on = presets.indexOf(m_model->dateBar().selectedPreset());
    const QList<QAbstractButton*> buttons = presetButtons();
    for (qsizetype i = 0; i < buttons.size(); ++i) buttons.at(i)->setChecked(i == on);
}

// --- The graph ---

TVKXYGraphViewController* KXProductDashboardViewController::currentChart() const {
    // Index 1 is the line graph and 2 the same controller drawn as an area graph; any other index
    // falls back to the bar graph.
    if (choices().chartIndex == 1 || choices().chartIndex == 2) return m_lineGraph.get();
    return m_barGraph.get();
}

void KXProductDashboardViewController::selectChart() {
    // A chart can be chosen before the view exists; setUpView calls this method again once both
    // graphs are in the stack.
    if (!m_graphContainer) return;
    if (m_lineGraph) m_lineGraph->setAreaGraph(choices().chartIndex == 2);
    auto* stack = static_cast<QStackedLayout*>(m_graphContainer->layout());
    if (TVKXYGraphViewController* chart = currentChart()) stack->setCurrentWidget(chart->view());
    showChoices();
}

void KXProductDashboardViewController::updateDetails() {
    // The events follow the model's group and scope.
    if (m_events) m_events->setVisible(m_events->showEvents());
    if (!m_rankingSlot) return;
    const bool ranking = KXGraphChoices::isRankingGraphProperty(choices().graphProperty);
    m_rankingSlot->setVisible(ranking);
    if (!ranking || !m_rankingPane) return;
    // The ranking pane needs the room, so the events are folded rather than hidden.
    if (m_events && m_events->isVisible()) m_events->setCollapsed(true);
    const auto calendar = tvk_pacificUSCalendar();
    // The range is widened to whole days in the Pacific calendar, so a range that starts and ends
    // on the same date still covers that full day.
    m_rankingPane->reloadDataForProductGroup(m_model->productGroup(), choices().storeFront,
                                             tvk_dateForStartOfDayWithDate(calendar, m_model->dateBar().startDate()),
                                             tvk_dateForEndOfDayWithDate(calendar, m_model->dateBar().endDate()));
}

// Hiding takes effect at once, while showing waits for the delay and then asks the model again, so
// a load that has ended by then leaves the graph undimmed.
void KXProductDashboardViewController::showGraphLoading(bool loading) {
    auto* overlay = static_cast<GraphLoadingOverlay*>(m_loadingOverlay.data());
    if (!overlay) return;
    if (!loading) {
        overlay->setShown(false);
        return;
    }
    // A quick graph does not flash the dimming.
    QPointer<KXProductDashboardViewController> self(this);
    QTimer::singleShot(kLoadingIndicatorDelayMs, this, [self] {
        if (self && self->m_model->isLoadingGraph() && self->m_loadingOverlay)
            static_cast<GraphLoadingOverlay*>(self->m_loadingOverlay.data())->setShown(true);
    });
}

// Shapes a new set from the given one and leaves the original as computed, so the next redraw can
// shape it differently without building on earlier shaping.
void KXProductDashboardViewController::refreshGraphWithPlots(const std::optional<TVKPlotSet>& set) {
    TVKXYGraphViewController* chart = currentChart();
    if (!chart) return;
    if (!set) {
        chart->setPlotSet(TVKPlotSet());
        // The spoken description is cleared along with the plots, or a screen reader would go on
        // reading figures no longer drawn.
        if (QWidget* view = chart->view()) view->setAccessibleDescription(QString());
        return;
    }
    TVKAnalysisShaping shaping;
    shaping.graphProperty = choices().graphProperty;
    shaping.calculation = choices().graphCalculation;
    shaping.dataScope = int(choices().selectedReportTypeIndex);
    // Preferences are read at each redraw and not kept, so a redraw uses their current values.
    shaping.highlightWeekends = defaults().boolForKey(kHighlightWeekendsKey);
    shaping.combineProducts = defaults().boolForKey(kCombineProductsKey);
    if (m_rankingPane) shaping.selectedRanks = m_rankingPane->selectedRanks();
    shaping.palette = TVKColorList::currentGraphColors(defaults());
    TVKPlotSet shaped = tvk_shapeAnalysisPlotSet(*set, shaping);
    // The texts are written after shaping because they belong to the values that will be drawn.
    // Averaged aggregate properties pass scope 0 whatever report type is selected: with index 2,
    // such a property gets 0 and any other gets 2.
    tvk_setAnalysisValueTexts(
        shaped, choices().graphProperty, choices().graphCalculation,
        KXGraphChoices::isAveragedAggregateGraphProperty(choices().graphProperty) ? 0 : int(choices().selectedReportTypeIndex),
        m_model->converter(), m_model->numberFormatter(), defaults().boolForKey(details::kRoundAmountsKey));
    // The legend is set on every redraw, since the same chart serves ranking and other properties
    // in turn.
    if (TVKLegendView* legend = chart->legendView())
        legend->setVisible(!KXGraphChoices::isRankingGraphProperty(choices().graphProperty));
    chart->setPlotSet(shaped);
    // A reader hears the graph by what it plots, with every figure it draws.
    // (No view once the window that held it went first; the tab still hears its preferences.)
    QWidget* view = chart->view();
    if (!view) return;
    const QString plotted = choices().graphPropertyTitle();
    view->setAccessibleName(plotted.isEmpty() ? tr("Graph") : tr("%1 Graph").arg(plotted));
    // The words come from the shaped set, not the computed one, so they match the figures on
    // screen, for example when products are combined.
    view->setAccessibleDescription(tvk_graphs::figuresInWords(shaped));
}
