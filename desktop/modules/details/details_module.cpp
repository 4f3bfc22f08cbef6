/*
 * Joins the product lists on the left to a header and two folder tabs on the right. A selection
 * notification makes the code read the current list, build a product group and store it in the
 * model, which then passes it to the selected tab; the other tab gets the group when it is opened.
 * The model's change signal refills the header, and the Analysis tab sends its range figures back
 * through a callback. Widgets are built on the first call to view(), and the methods that need
 * them call it first or check for null. Tab views and overlay strips belong to the tabs, so they
 * are detached here, not deleted.
 */
#include "desktop/modules/details/details_module.h"

#include "desktop/graphs/graph_notifications.h"
#include "desktop/kit/small_interactive_views.h"
#include "desktop/kit/star_view.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/shell/app_services.h"
#include "desktop/shell/icon_choice.h"
#include "desktop/shell/screen_save.h"
#include "desktop/kit/split_view_controller.h"

#include "common/document/tvk_document.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One line that ends with "…" where its width runs out, as the product list does,
// instead of being cut mid-word against the figures beside it. It may shrink to
// nothing but its "…"; text() keeps the whole name.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel would ask for the width of the whole text here, and a long name would then keep the
    // header from narrowing. Only the width is replaced; the height stays QLabel's own.
    QSize minimumSizeHint() const override {
        QSize size = QLabel::minimumSizeHint();
        const QMargins margins = contentsMargins();
        size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right());
        return size;
    }

protected:
    // The text is shortened at each paint from the current width, so a resize needs no handling of
    // its own. Drawing with the palette and foreground role keeps the colour that plainLabel sets.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect bounds = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, bounds.width());
        style()->drawItemText(&painter, bounds, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

// Styles the label passed in, or makes one. With a label given, parent is not used, so that label
// must already have its parent.
QLabel* plainLabel(QWidget* parent, int pixelSize, bool bold, const QColor& color, QLabel* label = nullptr) {
    if (!label) label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // product names come from the store and the user
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}
// The module's split: the list (pane 0) is never wider than the rule allows for the
// split's width, while its divider is dragged and as the window is resized.
class DetailsModuleSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // The limit depends on the split's width, so it is renewed before the base class shares out
    // the new width.
    void resizeEvent(QResizeEvent* event) override {
        limitListWidth();
        QSplitter::resizeEvent(event);
    }

private:
    void limitListWidth() {
        QWidget* list = count() > 0 ? widget(0) : nullptr;
        if (!list) return;
        // The divider may go as far as the split's width less its own.
        const int limit = details::maxListWidth(width() - handleWidth(), width());
        // In a narrow split the rule's limit can fall below the pane's minimum width; taking the
        // larger keeps the maximum from dropping under the minimum.
        list->setMaximumWidth(std::max(limit, list->minimumWidth()));
    }
};

// The lists' configuration pop-overs move through the window's navigator and look
// competitors up at the public store.
TVKProductListController::ConfigureSetup configureSetupFor(const ModuleContext& context) {
    // The returned function outlives this call, so it captures these values and not the context
    // reference. The navigator and defaults are plain pointers and must live as long as the lists
    // that hold the function.
    ModuleNavigator* navigator = context.navigator;
    TVKCompetitiveProduct::ProductInfoLookup lookup;
    if (context.services && context.services->remotes) lookup = context.services->remotes->competitorLookup();
    const platform::UserDefaults* defaults = context.services ? &context.services->userDefaults() : nullptr;
    return [navigator, lookup, defaults](TVKConfigureProductController& popover) {
        popover.setNavigator(navigator);
        popover.setCompetitorLookup(lookup);
        // The colours are read when a pop-over is set up, not when the list is built, so a later
        // palette choice shows in the next pop-over. An empty colour list gives a default QColor.
        if (defaults) popover.setPaletteColor(TVKColorList::currentGraphColors(*defaults).value(0));
    };
}

}  // namespace

TVKDetailsModule::TVKDetailsModule(const ModuleContext& context)
    : m_context(context), m_model(std::make_unique<TVKDetailsModel>(context.services, context.context, context.account)) {
    connect(m_model.get(), &TVKDetailsModel::changed, this, [this] { updateHeader(); });
    auto analysis = std::make_unique<KXProductDashboardViewController>(context.services, context.context);
    // The callback keeps this plain pointer because it needs the tab's group, and ownership moves
    // to m_analysis below. The tab holds the callback itself, so it must not be copied anywhere
    // that outlives the tab.
    KXProductDashboardViewController* tab = analysis.get();
    analysis->setRangeFiguresCallback([this, tab](const QString& revenue, const QString& units) {
        // A computation the tab applies is never older than its group (a new group
        // cancels the running one).
        const auto group = tab->productGroup();
        // The identifier travels with the figures so that the model can tell which group they were
        // computed for; without a group it is empty.
        setSelectedRangeFigures(revenue, units, group ? group->uniqueIdentifier() : QString());
    });
    analysis->setNavigator(context.navigator);
    m_analysis = std::move(analysis);
    std::shared_ptr<TarvekService> service;
    if (context.services && context.services->remotes) service = context.services->remotes->service();
    m_reviews = std::make_unique<TVKReviewsTab>(
        context.context, defaults(), service,
        context.services && context.services->document ? &context.services->document->settings() : nullptr, m_model->alerts());
    // The notification callbacks are not bound to this object's lifetime as a Qt connection is, so
    // they go through a guarded pointer and do nothing once the module is gone.
    QPointer<TVKDetailsModule> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    m_tokens.push_back(
        center.addObserver(TVKProductListModel::kSelectionChangedNotification, [self](const platform::Notification&) {
            if (self) self->selectionChanged();
        }));
    m_tokens.push_back(center.addObserver(details::kRoundingChangedNotification, [self](const platform::Notification&) {
        if (self) self->roundingChanged();
    }));
}

// Deleting m_view deletes its whole widget tree, so whatever the tabs own is taken out first.
// m_view is a guarded pointer: if the view was already destroyed elsewhere, this step is skipped.
TVKDetailsModule::~TVKDetailsModule() {
    m_tokens.clear();
    if (m_view) {
        // The tabs' views and strips belong to their tabs.
        if (m_content)
            for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                child->setParent(nullptr);
        if (m_overlays)
            while (m_overlays->count() > 0) {
                // removeWidget leaves the page a child of the stack, so each page still needs a
                // new parent or a delete. The blank page is the module's own and is deleted; the
                // others go back to their tabs. Removal shifts the indexes, hence always page 0.
                QWidget* page = m_overlays->widget(0);
                m_overlays->removeWidget(page);
                if (page == m_noOverlay) delete page;
                else page->setParent(nullptr);
            }
        delete m_view;
    }
    m_outer.reset();
}

// Null when the context has no services; code that reads or writes a setting here checks for that
// first.
platform::UserDefaults* TVKDetailsModule::defaults() const { return m_context.services ? m_context.services->defaults : nullptr; }

// Builds the widgets once and then returns the same ones. The order matters at the end: header,
// folder, overlays and content must exist before the lists are built and a tab is selected,
// because both steps reach back into them.
QWidget* TVKDetailsModule::view() {
    if (m_view) return m_view;
    m_view = new DetailsModuleSplitter(Qt::Horizontal);
    m_view->setObjectName(QStringLiteral("detailsModule"));
    m_view->setAccessibleName(QStringLiteral("Details Module"));
    m_view->setChildrenCollapsible(false);
    m_leftPane = new QWidget(m_view);
    m_leftPane->setMinimumWidth(details::kMinListWidth);
    // The layout installs itself on the pane, so no pointer is kept; buildSourceList fetches it
    // through layout() to add the lists.
    new QVBoxLayout(m_leftPane);
    m_leftPane->layout()->setContentsMargins(0, 0, 0, 0);

    auto* right = new QWidget(m_view);
    right->setMinimumWidth(details::kMinRightPaneWidth);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(right);
    header->setObjectName(QStringLiteral("detailsHeader"));
    header->setFixedHeight(72);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, QColor(58, 58, 56));
    header->setPalette(headerPalette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 18, 8);
    row->setSpacing(12);
    m_iconView = new KXClickableImageView(header);
    m_iconView->setFixedSize(54, 54);
    m_iconView->setScaledContents(true);
    m_iconView->setCursor(Qt::PointingHandCursor);
    m_iconView->setAction([this] { openStorePage(); });
    m_iconView->setAccessibleName(tr("Product Icon"));
    // The icon's own menu lets the user pick a picture for the product.
    m_iconView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_chooseIconAction = new QAction(tr("Choose Icon…"), m_iconView);
    connect(m_chooseIconAction, &QAction::triggered, this, [this] { chooseIcon(); });
    m_iconView->addAction(m_chooseIconAction);
    row->addWidget(m_iconView);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(2);
    // The eliding label is passed in so that it gets the same styling. Its column has the row's
    // only stretch, so the name takes the spare width and gives way first when the header narrows.
    m_nameLabel = plainLabel(header, 19, true, Qt::white, new ElidingLabel(header));
    m_nameLabel->setObjectName(QStringLiteral("productName"));
    auto* starsRow = new QHBoxLayout;
    m_stars = new TVKStarView(header);
    m_stars->setFixedSize(84, 16);
    m_reviewsLabel = plainLabel(header, 12, false, QColor(190, 190, 182));
    starsRow->addWidget(m_stars);
    starsRow->addWidget(m_reviewsLabel);
    starsRow->addStretch();
    nameColumn->addWidget(m_nameLabel);
    nameColumn->addLayout(starsRow);
    row->addLayout(nameColumn, 1);
    // Adds one value-over-title pair at the right of the header and stores both labels through the
    // references, so the members are set as a side effect.
    auto figure = [&](QPointer<QLabel>& value, QPointer<QLabel>& title) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        value = plainLabel(header, 20, true, Qt::white);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        title = plainLabel(header, 11, false, QColor(190, 190, 182));
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->addWidget(value);
        box->addWidget(title);
        row->addLayout(box);
    };
    figure(m_totalLabel, m_totalTitle);
    figure(m_unitsLabel, m_unitsTitle);
    column->addWidget(header);

    m_folder = new TVKFolderView(right);
    m_folder->setFixedHeight(117);
    column->addWidget(m_folder);
    m_overlays = new QStackedWidget;
    m_overlays->setObjectName(QStringLiteral("detailsOverlays"));
    // The page shown for a tab that has no overlay of its own, so the stack always has something
    // to switch to.
    m_noOverlay = new QWidget;
    m_overlays->addWidget(m_noOverlay);
    m_folder->setOverlayView(m_overlays);
    m_content = new QWidget(right);
    m_content->setObjectName(QStringLiteral("detailsContent"));
    m_content->setAutoFillBackground(true);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content, 1);
    m_view->addWidget(m_leftPane);
    m_view->addWidget(right);
    // Extra window width goes to the right pane, while the list keeps its width within the
    // splitter's limit.
    m_view->setStretchFactor(0, 0);
    m_view->setStretchFactor(1, 1);
    m_view->setSizes({220, 900});

    // The lists come first so that their selection has already made a group when the saved tab is
    // opened and asks for it.
    buildSourceList();
    m_folder->setDataSource(this);
    m_reviewsViewShown = true;
    // The saved value is a tab index; without user defaults it is 0, the Analysis tab.
    const qint64 saved = defaults() ? defaults()->integerForKey(kSelectedFolderKey) : 0;
    m_folder->setSelectedIndex(int(saved));
    updateHeader();
    return m_view;
}

// Walks down from the outer stack to the visible list. At the top level the path is outer stack,
// split, the split's first controller (the inner stack), then its current list. A list pushed on
// the outer stack is found at once, and one pushed on the inner stack at the last step. Any other
// kind of controller ends the walk with null.
TVKProductListController* TVKDetailsModule::currentList() const {
    TVKNavigableController* controller = m_outer ? m_outer->currentViewController() : nullptr;
    while (controller) {
        if (auto* list = qobject_cast<TVKProductListController*>(controller)) return list;
        if (auto* navigation = qobject_cast<TVKNavigationController*>(controller))
            controller = navigation->currentViewController();
        else if (auto* split = qobject_cast<TVKSplitViewController*>(controller)) controller = split->firstViewController();
        else return nullptr;
    }
    return nullptr;
}

TVKProductListController* TVKDetailsModule::collectionList() const {
    // Starts from the bottom of the outer stack, not its current controller, so the collections
    // are found even while another list is pushed over the split.
    if (!m_outer || m_outer->viewControllers().empty()) return nullptr;
    auto* split = qobject_cast<TVKSplitViewController*>(m_outer->viewControllers().front().get());
    return split ? qobject_cast<TVKProductListController*>(split->secondViewController()) : nullptr;
}

// Throws away the whole list side and builds it again for the model's current account. Before
// view() has made the left pane it does nothing, and view() calls it later. Pointers to the
// earlier lists are invalid afterwards.
void TVKDetailsModule::buildSourceList() {
    if (!m_leftPane) return;
    if (m_outer && m_outer->isViewLoaded()) m_outer->view()->setParent(nullptr);
    m_outer.reset();
    // One context object is shared by both lists below, and each rebuild makes a new one.
    m_listContext = std::make_shared<TVKProductListContext>(defaults(), TVKProductListContext::kDetailsAutosaveName);
    m_outer = std::make_unique<TVKNavigationController>();
    m_leftPane->layout()->addWidget(m_outer->view());
    auto split = std::make_unique<TVKSplitViewController>();
    split->setAutosaveName(kSourceListSplitAutosaveName, defaults());
    auto inner = std::make_unique<TVKNavigationController>(TVKNavigationController::Style::Plain);
    const QString storeHost =
        m_context.services && m_context.services->remotes ? m_context.services->remotes->config().storeWebHost : QString();
    // The host is captured by value, since both lists keep a copy of this function. A product
    // without a valid store address opens nothing.
    auto opener = [storeHost](const std::shared_ptr<TVKProduct>& product) {
        const QUrl url = product->storeURL(storeHost);
        if (url.isValid()) QDesktopServices::openUrl(url);
    };
    const auto& account = m_model->connectAccount();
    auto collections = std::make_unique<TVKProductListController>(account, m_listContext, defaults(), true, m_model->alerts());
    collections->setStorePageOpener(opener);
    collections->setConfigureSetup(configureSetupFor(m_context));
    auto products = std::make_unique<TVKProductListController>(account, m_listContext, defaults(), false, m_model->alerts());
    products->setStorePageOpener(opener);
    products->setConfigureSetup(configureSetupFor(m_context));
    products->setRequiresSelection(true);
    inner->pushViewController(std::move(products), false);
    split->setFirstViewController(std::move(inner));
    split->setSecondViewController(std::move(collections));
    // Ownership moves to the outer stack on the next line, so a plain pointer is kept for setting
    // the collapse height.
    TVKSplitViewController* listSplit = split.get();
    m_outer->pushViewController(std::move(split), false);
    // Collapsed, the collections keep their header, whose button opens them again,
    // under the divider.
    if (QWidget* lower = listSplit->secondViewController() ? listSplit->secondViewController()->view() : nullptr)
        listSplit->setCollapseHeight(std::max(TVKSplitViewController::kDefaultCollapseHeight,
                                              double(listSplit->splitView()->handleWidth() + lower->minimumSizeHint().height())));
    // Called directly so that the new lists' selection becomes the group without waiting for a
    // notification.
    selectionChanged();
}

void TVKDetailsModule::selectionChanged() {
    // The observer accepts the notification from any list, so its sender is ignored and the
    // current list is asked for its selection.
    TVKProductListController* list = currentList();
    ProductGroup::ProductList products = list ? list->selectedApps() : ProductGroup::ProductList();
    // The list tells its selection again as it is built and shown: the same products
    // would make an equal group, and a group of a whole catalogue reads every product.
    if (!products.isEmpty() && productGroup() && productGroup()->sources() == products) return;
    ++m_groupsMade;
    setProductGroup(ProductGroup::productGroupWithProducts(products));
}

void TVKDetailsModule::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    // The model returns false when the group counts as unchanged, and the tab is then left alone.
    // Only the selected tab is told; the other catches up in updateSelectedFolder.
    if (m_model->setProductGroup(group)) handGroupTo(selectedTab());
}

ProductModuleTab* TVKDetailsModule::tabAt(int index) const {
    if (index == kAnalysisTab) return m_analysis.get();
    if (index == kReviewsTab) return m_reviews.get();
    return nullptr;
}

int TVKDetailsModule::selectedTab() const { return m_folder ? m_folder->selectedIndex() : kAnalysisTab; }

void TVKDetailsModule::selectTab(int index) {
    view();
    m_folder->setSelectedIndex(index);
}

// Brings one tab up to date and makes it current. If two groups are selected in turn while
// Analysis is open and Reviews is opened afterwards, Analysis is handed both and Reviews only the
// second. The group is set before willBecomeCurrentProductView, so the tab already holds it there.
void TVKDetailsModule::handGroupTo(int index) {
    ProductModuleTab* tab = tabAt(index);
    if (!tab) return;
    if (tab->productGroup() != productGroup()) {
        tab->setProductGroup(productGroup());
        ++m_handOvers[index == kAnalysisTab ? 0 : 1];
    }
    if (tab != m_current) {
        if (m_current) m_current->willResignCurrentProductView();
        tab->willBecomeCurrentProductView();
        // Set before the signal, so a listener that asks for the current tab gets the new one.
        m_current = tab;
        emit currentTabChanged();
    }
}

// The order must match kAnalysisTab and kReviewsTab, since the folder's index is used with tabAt
// and is saved in the user defaults.
QList<TVKFolderTab> TVKDetailsModule::tabsForFolderView(TVKFolderView*) {
    return {TVKFolderTab(tr("Analysis"), QColor::fromRgbF(0.15, 0.26, 0.03), QStringLiteral("tab_texture_green")),
            TVKFolderTab(tr("Reviews"), QColor::fromRgbF(0.36, 0.22, 0.02), QStringLiteral("tab_texture_gold"))};
}

void TVKDetailsModule::selectedTabChanged(TVKFolderView*, int index) {
    // selectedTab() asks the folder and not the index argument, so the folder must already hold
    // the new index when it calls this. The model is told before updateHeader reads from it.
    m_model->setAnalysisTabShown(selectedTab() == kAnalysisTab);
    updateSelectedFolder();
    updateHeader();
    platform::NotificationCenter::defaultCenter().post(TVKGraphWillHideNotification, this);
    if (defaults()) defaults()->setValue(kSelectedFolderKey, index);
}

void TVKDetailsModule::updateSelectedFolder() {
    m_reviewsViewShown = !(productGroup() && productGroup()->inAppPurchase());
    ProductModuleTab* tab = tabAt(selectedTab());
    if (!tab || !m_folder) return;
    handGroupTo(selectedTab());
    if (m_overlays) {
        // A strip joins the stack the first time its tab is shown and stays there, so later visits
        // only switch pages.
        QWidget* overlay = tab->overlayView();
        if (!overlay) overlay = m_noOverlay;
        if (m_overlays->indexOf(overlay) < 0) m_overlays->addWidget(overlay);
        m_overlays->setCurrentWidget(overlay);
    }
    // Only direct children are taken out, so each tab view stays whole. They are unparented and
    // not deleted because the tabs own them.
    for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_content->layout()->removeWidget(child);
        child->setParent(nullptr);
    }
    m_content->layout()->addWidget(tab->view());
    // Qt hides a widget when its parent changes, so a view that was detached earlier must be shown
    // again.
    tab->view()->show();
}

DatedModuleTab* TVKDetailsModule::currentDatedTab() {
    return m_current && m_current->supportsDates() ? m_current->datedTab() : nullptr;
}

void TVKDetailsModule::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    // The model must have the new account first, because buildSourceList reads it from there.
    m_model->setConnectAccount(account);
    buildSourceList();
}

void TVKDetailsModule::reloadData() {
    buildSourceList();
    // Rebuilding the lists with the same selection keeps the same group, so the totals would stay
    // as they were without this call.
    m_model->recalculateTotals();
    m_analysis->reloadData();
    // With no group handed over yet there is nothing to reload; the tab gets its group when it is
    // opened.
    if (m_reviews->productGroup()) m_reviews->reloadData();
}

void TVKDetailsModule::roundingChanged() {
    // Every figure is made again: the lists, the group's totals and the tabs.
    reloadData();
    // Must be a copy: productGroup() returns a reference to the model's own pointer, which the
    // next line clears. Going through null is needed because setting an unchanged group does
    // nothing.
    const std::shared_ptr<ProductGroup> group = productGroup();
    setProductGroup(nullptr);
    setProductGroup(group);
    m_analysis->reloadData();
}

void TVKDetailsModule::select(const QVariantMap& userInfo) {
    if (!userInfo.contains(kSelectedProductsKey)) return;
    // Another screen asks for these products' analysis.
    selectTab(kAnalysisTab);
    setSelectedApps(userInfo.value(kSelectedProductsKey).value<QList<platform::store::ObjectId>>());
}

void TVKDetailsModule::setSelectedApps(const QList<platform::store::ObjectId>& ids) {
    view();
    // Pop every pushed list, inner stacks first.
    while (m_outer->viewControllers().size() > 1) m_outer->popCurrentViewController();
    // The outer stack is emptied down to the split first, since the inner stack is reached through
    // the outer one's current controller.
    if (auto* split = qobject_cast<TVKSplitViewController*>(m_outer->currentViewController()))
        if (auto* inner = qobject_cast<TVKNavigationController*>(split->firstViewController()))
            while (inner->viewControllers().size() > 1) inner->popCurrentViewController();
    TVKProductListController* list = currentList();
    if (!list) return;
    // Identifiers for which the context finds no object are left out, so the selection can be
    // smaller than the request.
    QList<platform::store::ManagedObjectPtr> objects;
    for (const auto& id : ids)
        if (auto object = tvk_existingObjectWithId(m_context.context, id)) objects.append(object);
    list->setSelection(objects);
    list->saveState();
    // If a notification from setSelection has already made the group, this call finds the same
    // products and returns early.
    selectionChanged();
}

void TVKDetailsModule::setSelectedRangeFigures(const QString& revenue, const QString& units, const QString& groupIdentifier) {
    m_model->setSelectedRangeFigures(revenue, units, groupIdentifier);
}

bool TVKDetailsModule::showsProductTotals() const { return m_model->showsProductTotals(); }

QString TVKDetailsModule::displayRevenueString() const { return m_model->displayRevenueString(); }

QString TVKDetailsModule::displayUnitsString() const { return m_model->displayUnitsString(); }

QString TVKDetailsModule::displayRevenueTitle() const { return m_model->displayRevenueTitle(); }

QString TVKDetailsModule::displayUnitsTitle() const { return m_model->displayUnitsTitle(); }

void TVKDetailsModule::updateHeader() {
    // The model can report a change before view() has run. All header widgets are made together,
    // so testing one is enough.
    if (!m_nameLabel) return;
    m_nameLabel->setText(m_model->name());
    m_iconView->setImage(m_model->icon());
    // The picture goes to the group's first product: offered only when that is the
    // one product shown, never to one of several behind the account's icon.
    m_chooseIconAction->setEnabled(canChooseIcon());
    m_stars->setNumberOfStars(m_model->starRating());
    m_reviewsLabel->setText(m_model->reviewCountText());
    m_totalLabel->setText(displayRevenueString());
    m_totalTitle->setText(displayRevenueTitle());
    m_unitsLabel->setText(displayUnitsString());
    m_unitsTitle->setText(displayUnitsTitle());
}

QUrl TVKDetailsModule::storePage() const { return m_model->storePage(); }

void TVKDetailsModule::openStorePage() {
    const QUrl url = storePage();
    if (url.isValid()) QDesktopServices::openUrl(url);
}

bool TVKDetailsModule::canChooseIcon() const { return m_model->canChooseIcon(); }

void TVKDetailsModule::chooseIcon() {
    // The menu action is disabled in this case too, but the method is public and can be called
    // without the menu.
    if (!canChooseIcon()) return;
    QPointer<TVKDetailsModule> self(this);
    icon_choice::browseForIcon([self](const QString& path) {
        if (self) self->chooseIconFromFile(path);
    });
}

bool TVKDetailsModule::chooseIconFromFile(const QString& path) {
    const auto data = icon_choice::iconDataFromFile(path, m_model->alerts(), view());
    // The data is used only if the file could be read; the result is false if either the reading
    // or the model's storing of the icon fails.
    return data && m_model->setIconData(*data, view());
}

std::unique_ptr<Module> makeDetailsModule(const ModuleContext& context) { return std::make_unique<TVKDetailsModule>(context); }
