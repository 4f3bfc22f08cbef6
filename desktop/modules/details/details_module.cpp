#include "desktop/modules/details/details_module.h"

#include "desktop/kit/star_view.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/modules/analysis/product_dashboard_view_controller.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/shell/app_services.h"
#include "desktop/shell/screen_save.h"
#include "desktop/shell/split_view_controller.h"
#include "desktop/support/file_panels.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/document/tvk_document.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Runs the action on a left click of the watched widget.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

QLabel* plainLabel(QWidget* parent, int pixelSize, bool bold, const QColor& color) {
    auto* label = new QLabel(parent);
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
// The lists' configuration pop-overs move through the window's navigator and look
// competitors up at the public store.
TVKProductListController::ConfigureSetup configureSetupFor(const ModuleContext& context) {
    ModuleNavigator* navigator = context.navigator;
    TVKCompetitiveProduct::ProductInfoLookup lookup;
    if (context.services && context.services->remotes) lookup = context.services->remotes->competitorLookup();
    return [navigator, lookup](TVKConfigureProductController& popover) {
        popover.setNavigator(navigator);
        popover.setCompetitorLookup(lookup);
    };
}

}  // namespace

TVKDetailsModule::TVKDetailsModule(const ModuleContext& context)
    : m_context(context), m_account(context.account) {
    m_alerts = context.services ? context.services->alerts : std::make_shared<Alerts>();
    auto analysis = std::make_unique<KXProductDashboardViewController>(context.services, context.context);
    KXProductDashboardViewController* tab = analysis.get();
    analysis->setRangeFiguresCallback([this, tab](const QString& revenue, const QString& units) {
        // A computation the tab applies is never older than its group (a new group
        // cancels the running one).
        const auto group = tab->productGroup();
        setSelectedRangeFigures(revenue, units, group ? group->uniqueIdentifier() : QString());
    });
    analysis->setNavigator(context.navigator);
    m_analysis = std::move(analysis);
    std::shared_ptr<TarvekService> service;
    if (context.services && context.services->remotes) service = context.services->remotes->service();
    m_reviews = std::make_unique<TVKReviewsTab>(context.context, defaults(), service,
                                                context.services && context.services->document
                                                    ? &context.services->document->settings()
                                                    : nullptr,
                                                m_alerts);
    QPointer<TVKDetailsModule> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    m_tokens.push_back(center.addObserver(TVKProductListController::kSelectionChangedNotification,
                                          [self](const platform::Notification&) {
                                              if (self) self->selectionChanged();
                                          }));
    if (context.context)
        m_tokens.push_back(center.addObserver(platform::store::ObjectsDidChangeNotification, context.context.get(),
                                              [self](const platform::Notification& n) {
                                                  if (self) self->storeChanged(n);
                                              }));
    m_tokens.push_back(center.addObserver(details::kRoundingChangedNotification, [self](const platform::Notification&) {
        if (self) self->roundingChanged();
    }));
    if (platform::UserDefaults* d = defaults())
        m_tokens.push_back(d->observe(kShowTotalsKey, [self](const QString&, const QVariant&) {
            if (self) self->updateHeader();
        }));
}

TVKDetailsModule::~TVKDetailsModule() {
    m_tokens.clear();
    if (m_view) {
        // The tabs' views and strips belong to their tabs.
        if (m_content)
            for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                child->setParent(nullptr);
        if (m_overlays)
            while (m_overlays->count() > 0) {
                QWidget* page = m_overlays->widget(0);
                m_overlays->removeWidget(page);
                if (page == m_noOverlay) delete page;
                else page->setParent(nullptr);
            }
        delete m_view;
    }
    m_outer.reset();
}

platform::UserDefaults* TVKDetailsModule::defaults() const {
    return m_context.services ? m_context.services->defaults : nullptr;
}

QWidget* TVKDetailsModule::view() {
    if (m_view) return m_view;
    m_view = new QSplitter(Qt::Horizontal);
    m_view->setObjectName(QStringLiteral("detailsModule"));
    m_view->setAccessibleName(QStringLiteral("Details Module"));
    m_view->setChildrenCollapsible(false);
    m_leftPane = new QWidget(m_view);
    m_leftPane->setMinimumWidth(details::kMinListWidth);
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
    m_iconLabel = new QLabel(header);
    m_iconLabel->setFixedSize(54, 54);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setCursor(Qt::PointingHandCursor);
    m_iconLabel->installEventFilter(new ClickFilter(m_iconLabel, [this] { openStorePage(); }));
    m_iconLabel->setAccessibleName(tr("Product Icon"));
    // The icon's own menu lets the user pick a picture for the product.
    m_iconLabel->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_chooseIconAction = new QAction(tr("Choose Icon…"), m_iconLabel);
    connect(m_chooseIconAction, &QAction::triggered, this, [this] { chooseIcon(); });
    m_iconLabel->addAction(m_chooseIconAction);
    row->addWidget(m_iconLabel);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(2);
    m_nameLabel = plainLabel(header, 19, true, Qt::white);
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
    m_view->setStretchFactor(0, 0);
    m_view->setStretchFactor(1, 1);
    m_view->setSizes({220, 900});

    buildSourceList();
    m_folder->setDataSource(this);
    m_reviewsViewShown = true;
    const qint64 saved = defaults() ? defaults()->integerForKey(kSelectedFolderKey) : 0;
    m_folder->setSelectedIndex(int(saved));
    updateHeader();
    return m_view;
}

TVKProductListController* TVKDetailsModule::currentList() const {
    TVKNavigableController* controller = m_outer ? m_outer->currentViewController() : nullptr;
    while (controller) {
        if (auto* list = qobject_cast<TVKProductListController*>(controller)) return list;
        if (auto* navigation = qobject_cast<TVKNavigationController*>(controller))
            controller = navigation->currentViewController();
        else if (auto* split = qobject_cast<TVKSplitViewController*>(controller))
            controller = split->firstViewController();
        else
            return nullptr;
    }
    return nullptr;
}

TVKProductListController* TVKDetailsModule::collectionList() const {
    if (!m_outer || m_outer->viewControllers().empty()) return nullptr;
    auto* split = qobject_cast<TVKSplitViewController*>(m_outer->viewControllers().front().get());
    return split ? qobject_cast<TVKProductListController*>(split->secondViewController()) : nullptr;
}

void TVKDetailsModule::buildSourceList() {
    if (!m_leftPane) return;
    if (m_outer && m_outer->isViewLoaded()) m_outer->view()->setParent(nullptr);
    m_outer.reset();
    m_listContext = std::make_shared<TVKProductListContext>(defaults(), TVKProductListContext::kDetailsAutosaveName);
    m_outer = std::make_unique<TVKNavigationController>();
    m_leftPane->layout()->addWidget(m_outer->view());
    auto split = std::make_unique<TVKSplitViewController>();
    split->setAutosaveName(kSourceListSplitAutosaveName, defaults());
    auto inner = std::make_unique<TVKNavigationController>(TVKNavigationController::Style::Plain);
    const QString storeHost = m_context.services && m_context.services->remotes
                                  ? m_context.services->remotes->config().storeWebHost
                                  : QString();
    auto opener = [storeHost](const std::shared_ptr<TVKProduct>& product) {
        const QUrl url = product->storeURL(storeHost);
        if (url.isValid()) QDesktopServices::openUrl(url);
    };
    auto collections = std::make_unique<TVKProductListController>(m_account, m_listContext, defaults(), true, m_alerts);
    collections->setStorePageOpener(opener);
    collections->setConfigureSetup(configureSetupFor(m_context));
    auto products = std::make_unique<TVKProductListController>(m_account, m_listContext, defaults(), false, m_alerts);
    products->setStorePageOpener(opener);
    products->setConfigureSetup(configureSetupFor(m_context));
    products->setRequiresSelection(true);
    inner->pushViewController(std::move(products), false);
    split->setFirstViewController(std::move(inner));
    split->setSecondViewController(std::move(collections));
    TVKSplitViewController* listSplit = split.get();
    m_outer->pushViewController(std::move(split), false);
    // Collapsed, the collections keep their header, whose button opens them again,
    // under the divider.
    if (QWidget* lower = listSplit->secondViewController() ? listSplit->secondViewController()->view() : nullptr)
        listSplit->setCollapseHeight(std::max(TVKSplitViewController::kDefaultCollapseHeight,
                                              double(listSplit->splitView()->handleWidth() +
                                                     lower->minimumSizeHint().height())));
    selectionChanged();
}

void TVKDetailsModule::selectionChanged() {
    TVKProductListController* list = currentList();
    ProductGroup::ProductList products = list ? list->selectedApps() : ProductGroup::ProductList();
    setProductGroup(ProductGroup::productGroupWithProducts(products));
}

void TVKDetailsModule::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    if (group == m_group) return;
    if (group && m_group && group->uniqueIdentifier() == m_group->uniqueIdentifier()) return;
    m_group = group;
    recalculateTotals();
    handGroupTo(selectedTab());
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

void TVKDetailsModule::handGroupTo(int index) {
    ProductModuleTab* tab = tabAt(index);
    if (!tab) return;
    if (tab->productGroup() != m_group) {
        tab->setProductGroup(m_group);
        ++m_handOvers[index == kAnalysisTab ? 0 : 1];
    }
    if (tab != m_current) {
        if (m_current) m_current->willResignCurrentProductView();
        tab->willBecomeCurrentProductView();
        m_current = tab;
        emit currentTabChanged();
    }
}

QList<TVKFolderTab> TVKDetailsModule::tabsForFolderView(TVKFolderView*) {
    return {TVKFolderTab(tr("Analysis"), QColor::fromRgbF(0.15, 0.26, 0.03), QStringLiteral("tab_texture_green")),
            TVKFolderTab(tr("Reviews"), QColor::fromRgbF(0.36, 0.22, 0.02), QStringLiteral("tab_texture_gold"))};
}

void TVKDetailsModule::selectedTabChanged(TVKFolderView*, int index) {
    updateSelectedFolder();
    updateHeader();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("TVKGraphWillHideNotification"), this);
    if (defaults()) defaults()->setValue(kSelectedFolderKey, index);
}

void TVKDetailsModule::updateSelectedFolder() {
    m_reviewsViewShown = !(m_group && m_group->inAppPurchase());
    ProductModuleTab* tab = tabAt(selectedTab());
    if (!tab || !m_folder) return;
    handGroupTo(selectedTab());
    if (m_overlays) {
        QWidget* overlay = tab->overlayView();
        if (!overlay) overlay = m_noOverlay;
        if (m_overlays->indexOf(overlay) < 0) m_overlays->addWidget(overlay);
        m_overlays->setCurrentWidget(overlay);
    }
    for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_content->layout()->removeWidget(child);
        child->setParent(nullptr);
    }
    m_content->layout()->addWidget(tab->view());
    tab->view()->show();
}

DatedModuleTab* TVKDetailsModule::currentDatedTab() {
    return m_current && m_current->supportsDates() ? m_current->datedTab() : nullptr;
}

void TVKDetailsModule::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    buildSourceList();
    updateHeader();
}

void TVKDetailsModule::reloadData() {
    buildSourceList();
    recalculateTotals();
    m_analysis->reloadData();
    if (m_reviews->productGroup()) m_reviews->reloadData();
}

void TVKDetailsModule::roundingChanged() {
    // Every figure is made again: the lists, the group's totals and the tabs.
    reloadData();
    const std::shared_ptr<ProductGroup> group = m_group;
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
    if (auto* split = qobject_cast<TVKSplitViewController*>(m_outer->currentViewController()))
        if (auto* inner = qobject_cast<TVKNavigationController*>(split->firstViewController()))
            while (inner->viewControllers().size() > 1) inner->popCurrentViewController();
    TVKProductListController* list = currentList();
    if (!list) return;
    QList<platform::store::ManagedObjectPtr> objects;
    for (const auto& id : ids)
        if (auto object = tvk_existingObjectWithId(m_context.context, id)) objects.append(object);
    list->setSelection(objects);
    list->saveState();
    selectionChanged();
}

void TVKDetailsModule::storeChanged(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change || m_totalsQueued) return;
    bool totals = false, products = false;
    for (const auto* list : {&change->updated, &change->refreshed})
        for (const auto& object : *list) {
            if (!object || !object->entity()) continue;
            totals = totals || object->entity()->name() == QLatin1String("TVKProductTotals");
            products = products || object->entity()->name() == TVKProduct::tvk_entityName();
        }
    if (!totals && !products) return;
    m_totalsQueued = true;
    QPointer<TVKDetailsModule> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->m_totalsQueued = false;
            self->recalculateTotals();
        },
        Qt::QueuedConnection);
}

void TVKDetailsModule::recalculateTotals() {
    m_totalRevenue = platform::Decimal();
    m_totalUnits = 0;
    m_reviewCount = 0;
    if (m_group && !m_group->products().isEmpty() && m_context.context) {
        QVariantList products;
        for (const auto& product : m_group->products()) products.append(platform::objectVariant(product));
        if (const auto predicate = platform::store::Predicate::parse(QStringLiteral("product IN %@"), {QVariant(products)})) {
            const auto revenue = tvk_aggregate(QStringLiteral("TVKProductTotals"), QStringLiteral("sum:"), m_context.context,
                                               QStringLiteral("totalRevenueWithIAds"),
                                               platform::store::AttributeType::Decimal, *predicate);
            if (revenue && revenue->isValid())
                m_totalRevenue = revenue->metaType() == QMetaType::fromType<platform::Decimal>()
                                     ? revenue->value<platform::Decimal>()
                                     : platform::Decimal::fromString(revenue->toString());
            const auto units = tvk_aggregate(QStringLiteral("TVKProductTotals"), QStringLiteral("sum:"), m_context.context,
                                             QStringLiteral("totalUnits"), platform::store::AttributeType::Integer,
                                             *predicate);
            if (units && units->isValid()) m_totalUnits = units->toLongLong();
        }
        for (const auto& product : m_group->products()) m_reviewCount += product->reviews().size();
    }
    updateHeader();
}

void TVKDetailsModule::setSelectedRangeFigures(const QString& revenue, const QString& units,
                                               const QString& groupIdentifier) {
    m_rangeRevenue = revenue;
    m_rangeUnits = units;
    m_rangeGroup = groupIdentifier;
    updateHeader();
}

bool TVKDetailsModule::showsProductTotals() const {
    if (defaults() && defaults()->boolForKey(kShowTotalsKey)) return true;
    // The range figures belong to the Analysis tab's group, which follows the selection
    // only while that tab is shown: with the Reviews tab the header shows the selected
    // group's all-time totals rather than another group's range.
    return selectedTab() != kAnalysisTab && !hasCurrentRangeFigures();
}

bool TVKDetailsModule::hasCurrentRangeFigures() const {
    return m_group && !m_rangeGroup.isNull() && m_rangeGroup == m_group->uniqueIdentifier();
}

QString TVKDetailsModule::displayRevenueString() const {
    const bool totals = showsProductTotals();
    if (!totals) return hasCurrentRangeFigures() ? m_rangeRevenue : QString();
    CurrencyConverter converter(m_context.context ? std::make_shared<ContextRateSource>(m_context.context) : nullptr,
                                m_context.context ? ContextRateSource::schedulerForContext(m_context.context) : nullptr,
                                defaults() ? *defaults() : platform::UserDefaults::standard());
    return converter.currencyStringFromNumber(m_totalRevenue, true);
}

QString TVKDetailsModule::displayUnitsString() const {
    if (showsProductTotals()) return tvk_formatUnitsAsString(m_totalUnits);
    return hasCurrentRangeFigures() ? m_rangeUnits : QString();
}

QString TVKDetailsModule::displayRevenueTitle() const {
    const bool current = hasCurrentRangeFigures();
    return details::headerTitles(showsProductTotals(), current && !m_rangeRevenue.isNull(),
                                 current && !m_rangeUnits.isNull())
        .revenue;
}

QString TVKDetailsModule::displayUnitsTitle() const {
    const bool current = hasCurrentRangeFigures();
    return details::headerTitles(showsProductTotals(), current && !m_rangeRevenue.isNull(),
                                 current && !m_rangeUnits.isNull())
        .units;
}

void TVKDetailsModule::updateHeader() {
    if (!m_nameLabel) return;
    QString name = m_group ? m_group->name() : QString();
    if (name.isEmpty() && m_account) name = m_account->name();
    m_nameLabel->setText(name);
    QImage icon = m_group ? m_group->icon() : QImage();
    if (icon.isNull() && m_account) icon = m_account->icon();
    m_iconLabel->setPixmap(QPixmap::fromImage(icon));
    // The picture goes to the group's first product: offered only when that is the
    // one product shown, never to one of several behind the account's icon.
    m_chooseIconAction->setEnabled(canChooseIcon());
    m_stars->setNumberOfStars(m_group ? m_group->starRating() : 0);
    // Written out: no translation is installed to turn "%n" forms into English.
    m_reviewsLabel->setText(m_reviewCount == 1 ? tr("1 review") : tr("%1 reviews").arg(m_reviewCount));
    m_totalLabel->setText(displayRevenueString());
    m_totalTitle->setText(displayRevenueTitle());
    m_unitsLabel->setText(displayUnitsString());
    m_unitsTitle->setText(displayUnitsTitle());
}

QUrl TVKDetailsModule::storePage() const {
    const QString host = m_context.services && m_context.services->remotes
                             ? m_context.services->remotes->config().storeWebHost
                             : QString();
    return m_group ? m_group->storeURL(host) : QUrl();
}

void TVKDetailsModule::openStorePage() {
    const QUrl url = storePage();
    if (url.isValid()) QDesktopServices::openUrl(url);
}

bool TVKDetailsModule::canChooseIcon() const {
    return m_group && m_group->canChooseIcon() && !m_group->products().isEmpty();
}

void TVKDetailsModule::chooseIcon() {
    if (!canChooseIcon()) return;
    QStringList extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) extensions << QString::fromLatin1(format);
    QPointer<TVKDetailsModule> self(this);
    kxf_browseFilesWithExtensions(extensions, QStringLiteral("%1:Choose Icon").arg(QCoreApplication::applicationName()),
                                  false, tr("Choose"), [self](const std::optional<QStringList>& files) {
                                      if (self && files && !files->isEmpty()) self->chooseIconFromFile(files->first());
                                  });
}

bool TVKDetailsModule::chooseIconFromFile(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        Alert alert;
        alert.message = tr("Tarvek failed to open the selected file. Is it an image file ?");
        m_alerts->show(view(), alert);
        return false;
    }
    if (image.size() != QSize(kIconSide, kIconSide)) {
        QImage scaled(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
        scaled.fill(Qt::transparent);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRect(0, 0, kIconSide, kIconSide), image);
        painter.end();
        image = scaled;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (!canChooseIcon()) return false;
    m_group->setIconData(data);
    if (m_context.context) {
        QPointer<TVKDetailsModule> self(this);
        screens::saveOrReport(m_context.context, m_alerts, view(), [self] {
            if (self) self->updateHeader();
        });
    }
    updateHeader();
    return true;
}

std::unique_ptr<Module> makeDetailsModule(const ModuleContext& context) {
    return std::make_unique<TVKDetailsModule>(context);
}
