/*
 * Shows the statistics as a scrolling set of four cards under an account header. The view is built
 * on first request, and building it starts the first load. From then on everything follows one
 * path: a changed range, account or product makes the model load, the model's loaded signal runs
 * rebuildWidgets, and that replaces all the cards and refills the header from the result. Category
 * and palette changes are lighter: they update the existing cards without a load. Cards hold views
 * that belong to the graph controllers, so cards must be deleted before those controllers.
 */
#include "desktop/modules/stats/stats_module.h"

#include "desktop/support/defaults_observation.h"
#include "desktop/graphs/annotation_layer.h"
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/pie_graph_view_controller.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/collection_view.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/stats/stats_rankings_view.h"
#include "desktop/modules/stats/stats_widget_view.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_connect_account.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QString statsText(const char* text) { return QCoreApplication::translate("TVKStatsViewController", text); }

const QString kShowTotalsKey = QStringLiteral("ShowTotalSalesForProducts");

// A bar graph whose picture labels are the products' own icons, handed over with
// the plot set, where the set names them.
class TVKStatsBarGraphViewController : public TVKBarGraphViewController {
public:
    explicit TVKStatsBarGraphViewController(QHash<QString, QImage> icons) : m_icons(std::move(icons)) {}

protected:
    platform::plot::LayerPtr annotationLayer(const QString& label, const QString& image, int style, bool maskImage) override {
        // An image name with no icon of its own falls back to the base class, which resolves the
        // name itself. An empty icon table therefore gives a plain bar graph.
        const auto found = m_icons.constFind(image);
        if (found == m_icons.constEnd()) return TVKBarGraphViewController::annotationLayer(label, image, style, maskImage);
        TVKAnnotationLayerPtr layer = TVKAnnotationLayer::annotationLayerWithLabel(label, *found, style);
        layer->setMaskImage(maskImage);
        return layer;
    }

private:
    QHash<QString, QImage> m_icons;
};

// What a reader hears of a graph: each product with its figure, in the order drawn;
// a pie's slices as shares of the whole, rounded as the slices' labels are.
QString statsGraphDescription(TVKPlotSet set, bool asShares) {
    const QList<TVKXValue> labels = set.plotLabels();
    // The total is needed before any share can be worked out, hence the two passes. Sums of 3 and
    // 1 give a total of 4 and the text "A: 75%, B: 25%" for products labelled A and B.
    platform::Decimal total;
    for (const TVKXValue& x : labels) total += set.ySum(x);
    QStringList parts;
    for (const TVKXValue& x : labels) {
        const platform::Decimal value = set.ySum(x);
        QString figure;
        if (asShares) {
            // A zero total would mean dividing by zero, so every product is left out and the
            // description comes back empty.
            if (total.isZero() || value.isNaN()) continue;
            char text[64];
            // The precision is zero, so shares are whole percents and need not add up to 100:
            // three equal products each read 33%.
            std::snprintf(text, sizeof text, "%.00f%%", (value / total * platform::Decimal::fromInt64(100)).toDouble());
            figure = QString::fromLatin1(text);
        } else {
            figure = set.yFormatter() ? set.yFormatter()(value) : value.toString();
        }
        // Both formatters are optional. Without them the label's own text and the plain decimal
        // are used, so a caller that wants currency or grouped units must set the formatter before
        // describing the graph.
        parts << (set.xFormatter() ? set.xFormatter()(x) : x.text()) + QStringLiteral(": ") + figure;
    }
    return parts.join(QStringLiteral(", "));
}

void describeGraph(QWidget* view, const QString& title, const TVKPlotSet& set, bool asShares) {
    view->setAccessibleName(title);
    view->setAccessibleDescription(statsGraphDescription(set, asShares));
}

}  // namespace

// Without services in the context, default ones are used. Nothing is loaded and no widget is made
// here; the signals are connected now so that they are in place before the first load, whoever
// asks for it.
TVKStatsViewController::TVKStatsViewController(const ModuleContext& context)
    : m_services(context.services ? *context.services : AppServices()), m_context(context.context) {
    m_model = std::make_unique<TVKStatsModel>(m_services, m_context, context.account);
    m_header = std::make_unique<TVKAccountHeaderController>(m_services.defaults);
    // Only formats amounts: the cached totals are in the display currency already.
    m_converter = std::make_shared<CurrencyConverter>(nullptr, nullptr, m_services.userDefaults());
    connect(m_model.get(), &TVKStatsModel::loaded, this, [this] { rebuildWidgets(); });
    connect(m_model.get(), &TVKStatsModel::titleChanged, this, [this] {
        // The button is null until loadView has run, and the range can change before that. The
        // button takes its new size first, because the layout that follows places it by that size.
        if (m_titleButton) {
            m_titleButton->setText(m_model->title());
            m_titleButton->adjustSize();
            if (m_collectionView) m_collectionView->layoutItems();
        }
    });
}

TVKStatsViewController::~TVKStatsViewController() {
    // Both observers are removed by key, whether or not the view was ever loaded. They go first
    // because their handlers use the header and the graphs.
    for (const QString& key : {kShowTotalsKey, TVKColorList::kGraphColorDefaultsKey}) tvk_removeObserver(this, key);
    // The cards go with the view, before the graph controllers whose views they hold.
    delete m_view.data();
}

QWidget* TVKStatsViewController::view() {
    if (!m_view) loadView();
    return m_view;
}

void TVKStatsViewController::loadView() {
    auto* view = new QWidget;
    view->setAccessibleName(QStringLiteral("Stats Module"));
    // The member is set before the contents are built, so a call to view() made meanwhile returns
    // this widget instead of starting a second build.
    m_view = view;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the module's own figures (filled by each load) unless the user shows totals.
    m_header->setAccount(m_model->connectAccount());
    m_header->setHeaderTitle(statsText("Statistics"));
    m_header->setUnitsString(QStringLiteral(""));
    m_header->setUnitsTitle(QStringLiteral(""));
    m_header->setRevenueTitle(QStringLiteral(""));
    m_header->setRevenueString(QStringLiteral(""));
    platform::UserDefaults& defaults = m_services.userDefaults();
    m_header->setShowProductTotals(defaults.boolForKey(kShowTotalsKey));
    column->addWidget(m_header->view());

    m_scrollView = new QScrollArea(view);
    m_scrollView->setAccessibleName(QStringLiteral("Stats"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the collection view's size alone; rebuildWidgets fits it after
    // handing over the cards.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette ground = m_scrollView->palette();
    ground.setColor(QPalette::Window, QColor(232, 231, 227));
    m_scrollView->setPalette(ground);
    // The viewport paints its palette's window colour only when it fills its own background, so it
    // needs both this flag and the palette.
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_scrollView->viewport()->setPalette(ground);
    m_collectionView = new TVKCollectionView;
    m_collectionView->setContentPadding(QSizeF(30, 82));
    m_collectionView->setContentSpacing(QSizeF(32, 45));
    m_collectionView->setColumnCount(2);
    m_collectionView->setCentersContent(true);
    m_scrollView->setWidget(m_collectionView);
    column->addWidget(m_scrollView, 1);

    m_titleButton = new TVKSilkChevronButton;
    // A reader hears the range the title shows (the button's text), then what it opens.
    m_titleButton->setAccessibleDescription(QStringLiteral("Date Range"));
    m_titleButton->setFontName(QStringLiteral("Helvetica Neue Light"));
    m_titleButton->setFontSize(22);
    m_titleButton->setFontColor(QColor::fromRgbF(0.33f, 0.32f, 0.32f, 1));  // 4.5:1 and more on the grey ground
    m_titleButton->setFontShadowColor(QColor(Qt::white));
    m_titleButton->setChevronImageName(QStringLiteral("chevron_stats"));
    m_titleButton->setText(m_model->title());
    connect(m_titleButton, &QAbstractButton::clicked, this, [this] { showDateRangePopover(); });
    m_collectionView->setTitleView(m_titleButton);

    // From here on a change of this default reaches the header at once, with no load. The value
    // read above covers the time before the observer exists.
    tvk_addObserver(
        this, kShowTotalsKey, [this](const QVariant& value) { m_header->setShowProductTotals(value.toBool()); }, defaults);
    // The stored range loads once; the load below follows it.
    m_model->restoreDateRange();
    // With nothing stored, restoreDateRange loads nothing, so this call makes sure that a first
    // load happens. When a range was restored, this load carries the same input and replaces that
    // one under the same operation name.
    m_model->reloadData();
    // New graph colours only repaint the current graphs; the figures stay as they were loaded.
    tvk_addObserver(
        this, TVKColorList::kGraphColorDefaultsKey, [this](const QVariant&) { redrawGraphs(); }, defaults);
}

void TVKStatsViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_model->setConnectAccount(account);
    m_header->setAccount(account);
    // Before the view exists there is nothing to show, and loadView will load with the account set
    // here.
    if (viewLoaded()) m_model->reloadData();
}

// This loads even without a view. The result then stays in the model, as rebuildWidgets returns
// early until there is a collection view.
void TVKStatsViewController::reloadData() { m_model->reloadData(); }

QList<TVKStatsWidgetView*> TVKStatsViewController::widgets() const {
    QList<TVKStatsWidgetView*> out;
    // Cards come out in the order they were added, which is the order they are shown in; a card
    // deleted elsewhere is skipped.
    for (const auto& w : m_widgets)
        if (w) out << w.data();
    return out;
}

TVKCollectionView* TVKStatsViewController::collectionView() const { return m_collectionView; }
TVKSilkChevronButton* TVKStatsViewController::titleButton() const { return m_titleButton; }
TVKSilkChevronButton* TVKStatsViewController::rankChevronButton() const { return m_rankChevronButton; }
TVKStatsRankingsContents* TVKStatsViewController::rankingsContents() const { return m_rankingsContents; }
TVKStatsNotRankedContents* TVKStatsViewController::notRankedContents() const { return m_notRankedContents; }

QList<QColor> TVKStatsViewController::currentPalette() const {
    return TVKColorList::currentGraphColors(m_services.userDefaults());
}

void TVKStatsViewController::rebuildWidgets() {
    // A load can finish before the view is built, and the rest of this method and its helpers read
    // the result without checking it again.
    if (!m_collectionView || !m_model->result()) return;
    const TVKStatsLoadResult& result = *m_model->result();
    ++m_rebuildCount;
    // Every card goes, with the graph views it holds, then their controllers.
    m_collectionView->setSubviews({});
    for (const auto& w : m_widgets) delete w.data();
    m_widgets.clear();
    m_topGrossingGraph.reset();
    m_topDownloadsGraph.reset();
    m_salesByProductGraph.reset();

    // Revenue decides the order. With it the cards run Top Grossing, Percent, Top Sales, Rankings;
    // without it, Top Sales moves to the front and the Top Grossing place is taken by a card that
    // says there is no revenue.
    const bool grossingFirst = result.topGrossing.has_value();
    if (grossingFirst) addTopGrossingWidget(result.topGrossing);
    else addTopDownloadsWidget(result.topSales);
    // Shares of revenue are preferred. With downloads but no revenue, such as when all products
    // are free, the pie shows shares of units instead, and with neither the card has only a title.
    if (result.revenuePie) addSalesByProductWidget(result.revenuePie, false);
    else if (result.unitsPie) addSalesByProductWidget(result.unitsPie, true);
    else addSalesByProductWidget(std::nullopt, false);
    if (grossingFirst) addTopDownloadsWidget(result.topSales);
    else addTopGrossingWidget(std::nullopt);
    addMoversAndShakers();

    QList<QWidget*> views;
    for (auto* w : widgets()) views << w;
    // The new cards must be in the collection view before it is fitted to the scroll area and laid
    // out.
    m_collectionView->setSubviews(views);
    m_collectionView->fitToScrollArea();
    m_collectionView->layoutItems();
    updateHeader();
}

// The card is kept in m_widgets but has no parent yet; rebuildWidgets passes it to the collection
// view and deletes it at the next rebuild.
TVKStatsWidgetView* TVKStatsViewController::addWidget(const QString& title) {
    auto* widget = new TVKStatsWidgetView;
    widget->resize(TVKStatsWidgetView::kWidth, TVKStatsWidgetView::kHeight);
    widget->setTitle(title);
    m_widgets << widget;
    return widget;
}

void TVKStatsViewController::addTopGrossingWidget(const std::optional<TVKStatsPlots>& plots) {
    // The range comes from the result, not from the model's current choice. The user may have
    // picked another range while this load ran, and the title has to match the figures shown.
    const int range = m_model->result()->dateRange;
    if (!plots) {
        // The accessible name is the same with and without a graph, so a reader finds the card
        // under one name although its visible title changes.
        addWidget(TVKStatsDateRanges::noRevenueTitleForDateRange(range))->setAccessibleName(QStringLiteral("Top Grossing"));
        return;
    }
    auto* widget = addWidget(statsText("Top Grossing Products"));
    widget->setAccessibleName(QStringLiteral("Top Grossing"));
    m_topGrossingGraph = std::make_unique<TVKStatsBarGraphViewController>(plots->icons);
    m_topGrossingGraph->setUseImageLabels(true);
    widget->setContentView(m_topGrossingGraph->view());
    // The stored result is const, so palette and formatters are set on a local plot set, which the
    // graph then receives.
    TVKPlotSet set = plots->plotSet;
    set.setPalette(currentPalette());
    // The formatters hold their own reference to the converter, so they stay valid for as long as
    // the graph keeps them, even after this controller has gone.
    std::shared_ptr<CurrencyConverter> converter = m_converter;
    set.setYFormatter([converter](const platform::Decimal& v) { return converter->currencyStringFromNumber(v, true); });
    set.setYDetailFormatter([converter](const platform::Decimal& v) { return converter->currencyStringFromNumber(v, false); });
    m_topGrossingGraph->setPlotSet(set);
    // The description is made last because it reads the currency formatter from the set; made
    // earlier, it would give bare decimals.
    describeGraph(m_topGrossingGraph->view(), statsText("Top Grossing Products"), set, false);
}

void TVKStatsViewController::addSalesByProductWidget(const std::optional<TVKStatsPlots>& plots, bool usingDownloads) {
    const int range = m_model->result()->dateRange;
    if (!plots) {
        addWidget(usingDownloads ? TVKStatsDateRanges::noDownloadsTitleForDateRange(range)
                                 : TVKStatsDateRanges::noSalesTitleForDateRange(range))
            ->setAccessibleName(QStringLiteral("Percent"));
        return;
    }
    // Only the wording depends on what is counted; the plot set already holds revenue or units.
    auto* widget = addWidget(usingDownloads ? statsText("Percent of Sales") : statsText("Percent of Revenue"));
    widget->setAccessibleName(QStringLiteral("Percent"));
    m_salesByProductGraph = std::make_unique<TVKPieGraphViewController>();
    widget->setContentView(m_salesByProductGraph->view());
    TVKPlotSet set = plots->plotSet;
    set.setPalette(currentPalette());
    m_salesByProductGraph->setPlotSet(set);
    // The pie is described in shares, so no value formatter is needed: 30 units of 120 read as
    // 25%.
    describeGraph(m_salesByProductGraph->view(), usingDownloads ? statsText("Percent of Sales") : statsText("Percent of Revenue"),
                  set, true);
}

void TVKStatsViewController::addTopDownloadsWidget(const std::optional<TVKStatsPlots>& plots) {
    const int range = m_model->result()->dateRange;
    if (!plots) {
        addWidget(TVKStatsDateRanges::noDownloadsTitleForDateRange(range))->setAccessibleName(QStringLiteral("Top Sales"));
        return;
    }
    auto* widget = addWidget(statsText("Top Sales"));
    widget->setAccessibleName(QStringLiteral("Top Sales"));
    m_topDownloadsGraph = std::make_unique<TVKStatsBarGraphViewController>(plots->icons);
    m_topDownloadsGraph->setUseImageLabels(true);
    widget->setContentView(m_topDownloadsGraph->view());
    TVKPlotSet set = plots->plotSet;
    set.setPalette(currentPalette());
    // Whole units, grouped.
    set.setYFormatter([](const platform::Decimal& v) { return tvk_formatUnitsAsString(v.toDouble()); });
    m_topDownloadsGraph->setPlotSet(set);
    describeGraph(m_topDownloadsGraph->view(), statsText("Top Sales"), set, false);
}

void TVKStatsViewController::addMoversAndShakers() {
    TVKStatsRankings& rankings = m_model->rankings();
    // These pointed into the Rankings card that rebuildWidgets has just deleted. Clearing them
    // first means that the branch taken below leaves only its own parts set.
    m_rankChevronButton = nullptr;
    m_rankingsContents = nullptr;
    m_notRankedContents = nullptr;
    if (!rankings.hasRankedApps()) {
        auto* widget = addWidget(statsText("Rankings"));
        widget->setAccessibleName(QStringLiteral("Rankings"));
        m_notRankedContents = new TVKStatsNotRankedContents;
        widget->setContentView(m_notRankedContents);
        return;
    }
    auto* widget = addWidget(QString());
    widget->setAccessibleName(QStringLiteral("Rankings"));
    m_rankChevronButton = new TVKSilkChevronButton;
    m_rankChevronButton->setAccessibleName(QStringLiteral("Rankings Category"));
    m_rankChevronButton->setFontColor(QColor::fromRgbF(0.47f, 0.46f, 0.42f, 1));
    m_rankChevronButton->setFontSize(16);
    m_rankChevronButton->setChevronImageName(QStringLiteral("chevron_stats"));
    m_rankChevronButton->setChevronAdjustment(1);
    connect(m_rankChevronButton, &QAbstractButton::clicked, this, [this] { showChooseCategoryPopover(); });
    widget->setTitleView(m_rankChevronButton);
    m_rankingsContents = new TVKStatsRankingsContents;
    widget->setContentView(m_rankingsContents);
    // Every load starts again at the first category.
    setSelectedCategoryName(rankings.userCategories().value(0));
}

void TVKStatsViewController::setSelectedCategoryName(const QString& name) {
    TVKStatsRankings& rankings = m_model->rankings();
    // The choice goes into the rankings first, because both the button's title and the list below
    // are read back from there.
    rankings.setSelectedCategoryName(name);
    if (m_rankChevronButton) {
        m_rankChevronButton->setText(rankings.selectedRankCategoryTitle());
        // The card is found as the button's parent. A button that doesn't sit directly in a card
        // gets its new text and nothing more.
        if (auto* card = qobject_cast<TVKStatsWidgetView*>(m_rankChevronButton->parentWidget())) {
            card->setTitleView(nullptr);
            card->setTitleView(m_rankChevronButton);
        }
    }
    if (m_rankingsContents) m_rankingsContents->showRankings(rankings, m_context);
}

void TVKStatsViewController::updateHeader() {
    // This needs an applied result; rebuildWidgets checks for one before it calls here.
    const TVKStatsLoadResult& result = *m_model->result();
    m_header->setUnitsString(tvk_formatUnitsAsString(result.units));
    m_header->setUnitsTitle(statsText("units"));
    m_header->setRevenueTitle(statsText("revenue"));
    m_header->setRevenueString(m_converter->currencyStringFromNumber(result.revenue, false));
}

void TVKStatsViewController::redrawGraphs() {
    ++m_paletteRedrawCount;
    const QList<QColor> palette = currentPalette();
    for (TVKBarGraphViewController* graph : {m_topGrossingGraph.get(), m_topDownloadsGraph.get()}) {
        // A graph is missing before the first load and wherever the last one had no data for it,
        // so each is checked on its own.
        if (!graph || !graph->plotSet()) continue;
        // A bar graph gives access to its own plot set, so the palette is changed in place and the
        // graph is told to reload. The pie below takes a changed set back through setPlotSet
        // instead.
        graph->plotSet()->setPalette(palette);
        graph->reloadData();
    }
    if (m_salesByProductGraph) {
        TVKPlotSet set = m_salesByProductGraph->plotSet();
        set.setPalette(palette);
        m_salesByProductGraph->setPlotSet(set);
    }
}

void TVKStatsViewController::showDateRangePopover() {
    if (!m_dateList) {
        m_dateList = new TVKPopupListViewController(this);
        m_dateList->listView()->setAccessibleName(QStringLiteral("Date Ranges"));
    }
    // A second click while the list is open leaves it as it is.
    if (m_dateList->showingPopover()) return;
    QList<QVariantMap> items;
    for (int range : TVKStatsDateRanges::dateRanges())
        items << QVariantMap{{QStringLiteral("name"), TVKStatsDateRanges::titleForDateRange(range)},
                             {QStringLiteral("value"), range}};
    m_dateList->setList(items);
    QPointer<TVKStatsViewController> self(this);
    // Choosing an item stores the range, which renames the title button and starts a load; the
    // cards change only when that load is applied.
    m_dateList->setCallback([self](const QVariantMap& item) {
        if (self) self->m_model->setSelectedDateRange(item.value(QStringLiteral("value")).toInt());
    });
    if (m_titleButton)
        m_dateList->showListRelativeToRect(m_titleButton->chevronFrame().toAlignedRect(), m_titleButton, Qt::TopEdge);
}

void TVKStatsViewController::showChooseCategoryPopover() {
    if (!m_categoryList) {
        m_categoryList = new TVKPopupListViewController(this);
        m_categoryList->listView()->setAccessibleName(QStringLiteral("Categories"));
    }
    // The list is filled again at each opening, because the categories can change with every load.
    QList<QVariantMap> items;
    for (const QString& category : m_model->rankings().userCategories()) items << QVariantMap{{QStringLiteral("name"), category}};
    m_categoryList->setList(items);
    QPointer<TVKStatsViewController> self(this);
    // Only the rankings card is refreshed by a choice; the summaries are already in the model, so
    // no load is started.
    m_categoryList->setCallback([self](const QVariantMap& item) {
        if (self) self->setSelectedCategoryName(item.value(QStringLiteral("name")).toString());
    });
    if (m_rankChevronButton)
        m_categoryList->showListRelativeToRect(m_rankChevronButton->chevronFrame().toAlignedRect(), m_rankChevronButton,
                                               Qt::TopEdge);
}

// The module is cheap to make: its view and first load wait until view() is called.
std::unique_ptr<Module> makeStatsModule(const ModuleContext& context) {
    return std::make_unique<TVKStatsViewController>(context);
}
