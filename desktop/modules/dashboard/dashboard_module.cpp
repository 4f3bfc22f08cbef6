/*
 * Builds the Dashboard's view when it is first asked for and keeps its grid in step with the
 * model. Each widgetsChanged signal of the model is answered by widgetsChanged() here, which finds
 * or makes a widget per entry and passes the views to the collection view; updateColumns() then
 * fits them to the viewport's width. A sort choice goes to the model first, and the new order
 * comes back by that same signal. The sort button takes its colours from the background's name in
 * the user defaults, so both are updated together. Signals that arrive before the view exists are
 * dropped, as loadView() ends with an update of its own.
 */
#include "desktop/modules/dashboard/dashboard_module.h"

#include "desktop/support/defaults_observation.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/collection_view.h"
#include "desktop/kit/decorative_scroll_views.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <optional>

namespace {

// Used as the padding at the sides and as the spacing between columns; updateColumns() counts on
// both being the same.
constexpr double kItemGap = 18;

}  // namespace

// Without services in the context a default AppServices is used. The model and the header exist
// from here on, so an account can be set or a reload asked for before view() has built anything.
TVKAccountDashboardController::TVKAccountDashboardController(const ModuleContext& context)
    : m_services(context.services ? *context.services : AppServices()),
      m_context(context.context),
      m_navigator(context.navigator) {
    m_model = std::make_unique<TVKAccountDashboardModel>(m_services, m_context, context.account);
    m_header = std::make_unique<TVKAccountHeaderController>(m_services.defaults);
    connect(m_model.get(), &TVKAccountDashboardModel::widgetsChanged, this, [this] { widgetsChanged(); });
}

TVKAccountDashboardController::~TVKAccountDashboardController() {
    // The observer's callback captures this, so it has to be gone before the members it reaches.
    tvk_removeObserver(this, TVKDashboardBackgroundDefaults);
    // The view may be gone already, with the window that held it: only what is still
    // there is reached.
    if (m_view && m_view->window() && m_view->window() != m_view) m_view->window()->removeEventFilter(this);
    // The view and the viewport still send events while their children go: this
    // stops listening first, as the scroll view is gone before the view is.
    if (m_view) m_view->removeEventFilter(this);
    if (m_scrollView) m_scrollView->viewport()->removeEventFilter(this);
    // The widgets go with the view, before the model they show.
    delete m_view.data();
}

QWidget* TVKAccountDashboardController::view() {
    if (!m_view) loadView();
    return m_view;
}

void TVKAccountDashboardController::loadView() {
    // Made without a parent: whoever shows the module places it, and the destructor deletes it if
    // no window has done so by then.
    auto* view = new QWidget;
    view->setAccessibleName(QStringLiteral("Dashboard Module"));
    m_view = view;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header->view());

    // The area the zoom covers: the scroll view's parent.
    m_contentArea = new QWidget(view);
    auto* area = new QVBoxLayout(m_contentArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new TVKScrollView(m_contentArea);
    m_scrollView->setAccessibleName(QStringLiteral("Dashboard"));
    // The collection view's size is set by fitToScrollArea() in updateColumns(), so the scroll
    // area must not stretch it.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView = new TVKCollectionView;
    // Rows leave room for the sort button centred above the first one.
    m_collectionView->setContentPadding(QSizeF(kItemGap, 44));
    m_collectionView->setContentSpacing(QSizeF(kItemGap, 0));
    m_collectionView->setCentersContent(true);
    m_collectionView->setBottomPadding(20);
    m_scrollView->setWidget(m_collectionView);
    // The viewport's resize, not the view's, decides the column count, since the viewport's width
    // is the room the widgets really have.
    m_scrollView->viewport()->installEventFilter(this);
    area->addWidget(m_scrollView);
    column->addWidget(m_contentArea, 1);

    m_sortButton = new TVKSilkChevronButton;
    // A reader hears the sort the title shows (the button's text), then what it opens.
    m_sortButton->setAccessibleDescription(QStringLiteral("Sort"));
    m_sortButton->setChevronImageName(QStringLiteral("chevron_sorting"));
    connect(m_sortButton, &QAbstractButton::clicked, this, [this] { showSortPopover(); });
    m_collectionView->setTitleView(m_sortButton);
    m_sortList = new TVKPopupListViewController(this);

    // What the layout's set-up did: the sort, the background, the observations.
    m_model->restoreSortType();
    applyBackground();
    tvk_addObserver(
        this, TVKDashboardBackgroundDefaults, [this](const QVariant&) { applyBackground(); }, m_services.userDefaults());
    // Listens for the view's Show event, the first moment at which the window to watch for closing
    // is known.
    view->installEventFilter(this);

    m_header->setAccount(m_model->connectAccount());
    m_header->setHeaderTitle(QCoreApplication::translate("TVKAccountDashboardController", "Dashboard"));
    // Comes after restoreSortType(): while the model is not marked loaded, restoring the sort
    // starts no load, and reloadData() below is the only one.
    m_model->setLoaded(true);
    m_model->reloadData();
    m_sortButton->setText(m_model->sortButtonTitle());
    styleSortButton();
    // The load runs in the background, so this lays out what the model holds now; its result
    // arrives later through the signal.
    widgetsChanged();
}

// Runs at set-up and again whenever the default changes. A missing name shows the standard
// picture, which is also the one styleSortButton() falls back to.
void TVKAccountDashboardController::applyBackground() {
    const QString name = m_services.userDefaults().stringForKey(TVKDashboardBackgroundDefaults);
    if (m_scrollView) m_scrollView->setBackgroundImageName(name.isEmpty() ? QStringLiteral("dashboard_background") : name);
    styleSortButton();
}

void TVKAccountDashboardController::styleSortButton() {
    if (!m_sortButton) return;
    m_sortButton->setFontSize(14);
    // The title and its chevron stand on the background itself: dark on the light
    // ones, light on Graphite, each 4.5:1 or more across its background's gradient.
    struct Look {
        const char* background;
        // Red and green take this value and blue 0.01 more: 0.30 gives 0.30, 0.30, 0.31. It must
        // stay at 0.99 or less to keep blue in range.
        float grey;
        std::optional<QColor> shadow;
    };
    static const Look looks[] = {{"dashboard_background", 0.30f, QColor(255, 255, 255, 150)},
                                 {"dashboard_background_2", 0.92f, QColor(Qt::black)},
                                 {"dashboard_background_3", 0.10f, std::nullopt},
                                 {"dashboard_background_4", 0.10f, std::nullopt}};
    const QString name = m_services.userDefaults().stringForKey(TVKDashboardBackgroundDefaults);
    // A missing or unknown name keeps the first row, so a new background picture needs a row here
    // to get a look of its own.
    const Look* look = &looks[0];
    for (const Look& each : looks)
        if (name == QLatin1String(each.background)) look = &each;
    const QColor title = QColor::fromRgbF(look->grey, look->grey, look->grey + 0.01f, 1);
    m_sortButton->setFontColor(title);
    // The chevron reads with the title: its own dark grey vanishes on Graphite.
    m_sortButton->setChevronColor(title);
    m_sortButton->setFontShadowColor(look->shadow);
    m_sortButton->adjustSize();
    m_sortButton->update();
    // The button is the collection view's title view and may just have changed its size, so the
    // items are placed again.
    if (m_collectionView) m_collectionView->layoutItems();
}

void TVKAccountDashboardController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_header->setAccount(account);
    m_model->setConnectAccount(account);
}

void TVKAccountDashboardController::reloadData() { m_model->reloadData(); }

// Each item carries its sort type beside its name, so the choice does not depend on the place in
// the list, which differs from the type's number.
void TVKAccountDashboardController::showSortPopover() {
    QList<QVariantMap> items;
    for (int type : TVKDashboardSorting::sortTypes())
        items << QVariantMap{{QStringLiteral("name"), TVKDashboardSorting::nameForSortType(type)},
                             {QStringLiteral("sortType"), type}};
    m_sortList->setList(items);
    // The list keeps the callback after this method returns, so the callback must not assume that
    // this controller or its view still exists.
    QPointer<TVKAccountDashboardController> self(this);
    m_sortList->setCallback([self](const QVariantMap& item) {
        if (!self) return;
        self->m_model->setSortType(item.value(QStringLiteral("sortType")).toInt());
        if (!self->m_sortButton || !self->m_collectionView) return;
        // Set at once, as the entries in the new order may follow only after a background load.
        self->m_sortButton->setText(self->m_model->sortButtonTitle());
        self->m_sortButton->adjustSize();
        self->m_collectionView->layoutItems();
    });
    m_sortList->showListRelativeToRect(m_sortButton->chevronFrame().toAlignedRect(), m_sortButton, Qt::TopEdge);
}

TVKSilkChevronButton* TVKAccountDashboardController::sortButton() const { return m_sortButton; }
TVKScrollView* TVKAccountDashboardController::dashboardScrollView() const { return m_scrollView; }
TVKCollectionView* TVKAccountDashboardController::dashboardCollectionView() const { return m_collectionView; }

QList<TVKAccountDashboardWidgetController*> TVKAccountDashboardController::widgetControllers() const {
    QList<TVKAccountDashboardWidgetController*> shown;
    for (const auto& widget : m_arranged)
        if (widget) shown << widget.data();
    return shown;
}

// Compares object ids rather than pointers, so a product object from another context finds its
// widget too. Entries whose product vanished are passed over.
TVKAccountDashboardWidgetController* TVKAccountDashboardController::widgetForProduct(
    const platform::store::ObjectId& product) const {
    for (const auto& widget : m_arranged)
        if (widget && widget->product() && widget->product()->objectId() == product) return widget;
    return nullptr;
}

// Matches widgets to entries by the entry's address: an entry the model keeps across a merge keeps
// its widget, while a new entry gets a new one. The order shown is that of arrangedWidgets().
void TVKAccountDashboardController::widgetsChanged() {
    if (!m_collectionView) return;
    m_sortButton->setText(m_model->sortButtonTitle());
    m_sortButton->adjustSize();
    QHash<TVKDashboardWidgetEntry*, QPointer<TVKAccountDashboardWidgetController>> kept;
    QList<QWidget*> views;
    m_arranged.clear();
    for (const TVKDashboardEntryPtr& entry : m_model->arrangedWidgets()) {
        QPointer<TVKAccountDashboardWidgetController> widget = m_widgets.value(entry.get());
        // Also true for a known entry whose widget was destroyed with its window, as the guarded
        // pointer is null then.
        if (!widget) {
            widget = new TVKAccountDashboardWidgetController(m_services.defaults);
            // The widget gets a pointer to this controller's own copy, one reason why the
            // destructor deletes the view before the members go.
            widget->setServices(&m_services);
            widget->setNavigator(m_navigator);
            widget->setZoomDuration(m_zoomDuration);
            widget->setModel(m_model.get());
            widget->setRepresentedObject(entry);
        }
        kept.insert(entry.get(), widget);
        views << widget.data();
        m_arranged << widget.data();
    }
    // Replacing the map, rather than adding to it, drops the entries that are no longer shown.
    m_widgets = kept;
    m_collectionView->setSubviews(views);
    updateColumns();
}

void TVKAccountDashboardController::updateColumns() {
    if (!m_scrollView || !m_collectionView) return;
    const double width = m_scrollView->viewport()->width();
    // n columns take n widths and n + 1 gaps, hence one gap off the width before dividing. Were
    // kWidth 300, a viewport of 972 would give 954 / 318 = 3 columns and one of 971 only 2. A
    // viewport too narrow for one widget still gets one column.
    const int columns = std::max(1, int((width - kItemGap) / (TVKAccountDashboardWidgetController::kWidth + kItemGap)));
    // Most resizes keep the count, and the views are handed over again only when it changes. The
    // fitting below runs each time, as the centred rows move with the width.
    if (columns != m_collectionView->columnCount()) {
        m_collectionView->setColumnCount(columns);
        QList<QWidget*> views;
        for (const auto& widget : m_arranged)
            if (widget) views << widget.data();
        m_collectionView->setSubviews(views);
    }
    m_collectionView->fitToScrollArea();
    m_collectionView->layoutItems();
}

// Watches three objects: the viewport for resizes, the view for being shown, and the view's window
// for closing. Showing the view repeatedly is harmless, as Qt keeps one registration per filter
// object. No event is swallowed here; each goes on to the base class.
bool TVKAccountDashboardController::eventFilter(QObject* watched, QEvent* event) {
    if (m_scrollView && watched == m_scrollView->viewport() && event->type() == QEvent::Resize) updateColumns();
    // Once shown, the module hears its own window close: the widgets go then.
    if (watched == m_view && event->type() == QEvent::Show && m_view->window() != m_view)
        m_view->window()->installEventFilter(this);
    if (m_view && watched == m_view->window() && watched != m_view && event->type() == QEvent::Close) m_model->clearWidgets();
    return Module::eventFilter(watched, event);
}

std::unique_ptr<Module> makeDashboardModule(const ModuleContext& context) {
    return std::make_unique<TVKAccountDashboardController>(context);
}
