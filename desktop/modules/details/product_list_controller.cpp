#include "desktop/modules/details/product_list_controller.h"

#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/screen_save.h"
#include "desktop/shell/split_view_controller.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QApplication>
#include <QCollator>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {


constexpr int kPlainRowHeight = 24;
constexpr int kPurchasesRowHeight = 43;
constexpr int kObjectRole = Qt::UserRole + 1;
constexpr int kPurchasesLineRole = Qt::UserRole + 2;

// A product with in-app purchases shows their count under its name; a double click opens them.
class PurchasesRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString line = index.data(kPurchasesLineRole).toString();
        if (line.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem top = option;
        top.rect.setHeight(option.rect.height() * 3 / 5);
        // The row's background only: the view hands every row the same option, which
        // still holds the row painted before it (its name and icon), so nothing but the
        // panel is drawn from it.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
        QStyledItemDelegate::paint(painter, top, index);
        painter->save();
        QFont font = option.font;
        font.setPixelSize(10);
        painter->setFont(font);
        painter->setPen(option.state & QStyle::State_Selected ? QColor(230, 238, 250) : QColor(110, 116, 128));
        const int left = option.rect.left() + option.decorationSize.width() + 10;
        painter->drawText(QRect(left, top.rect.bottom() - 2, option.rect.width() - left, option.rect.height() * 2 / 5),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        painter->restore();
    }
};

// The list widget hands drags, drops and menus to its controller.
class ProductListWidget : public QListWidget {
public:
    explicit ProductListWidget(TVKProductListController* controller) : m_controller(controller) {
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(controller->isCollectionList() ? QAbstractItemView::SingleSelection
                                                        : QAbstractItemView::ExtendedSelection);
        setDragEnabled(!controller->isCollectionList());
        setAcceptDrops(controller->isCollectionList());
        setDropIndicatorShown(true);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setTextElideMode(Qt::ElideRight);
    }

protected:
    QStringList mimeTypes() const override { return {details::kProductMimeType}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        QList<int> rows;
        for (QListWidgetItem* item : items) rows.append(row(item));
        return m_controller->dragDataForRows(rows);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasFormat(details::kProductMimeType))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_controller->canDropOnRow(event->mimeData(), index.row())) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || !m_controller->canDropOnRow(event->mimeData(), index.row())) {
            event->ignore();
            return;
        }
        m_controller->acceptDrop(event->mimeData(), index.row());
        event->setDropAction(Qt::CopyAction);  // the dragged rows stay in their list
        event->accept();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid()) return;
        std::unique_ptr<QMenu> menu(m_controller->contextMenuForRow(index.row()));
        if (menu) menu->exec(event->globalPos());
    }

private:
    TVKProductListController* m_controller;
};

}  // namespace

TVKProductListController::TVKProductListController(const platform::store::ManagedObjectPtr& source,
                                                   std::shared_ptr<TVKProductListContext> listContext,
                                                   platform::UserDefaults* defaults, bool collectionList,
                                                   std::shared_ptr<Alerts> alerts)
    : m_source(source), m_listContext(std::move(listContext)), m_defaults(defaults),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()), m_collectionList(collectionList) {
    buildProductList();
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<TVKProductListController> self(this);
    if (!m_collectionList) {
        m_tokens.push_back(center.addObserver(kVisibilityChangedNotification, [self](const platform::Notification&) {
            if (self && !(self->m_defaults && self->m_defaults->boolForKey(kShowHiddenAppsKey)))
                self->buildProductList();
        }));
        if (m_defaults) {
            m_lastShowHidden = m_defaults->boolForKey(kShowHiddenAppsKey);
            m_tokens.push_back(m_defaults->observe(kShowHiddenAppsKey, [self](const QString&, const QVariant&) {
                if (self) self->showHiddenAppsChanged();
            }));
        }
    } else {
        m_tokens.push_back(center.addObserver(kCollectionAddedNotification, [self](const platform::Notification& n) {
            if (self) self->collectionAdded(n);
        }));
    }
}

TVKProductListController::~TVKProductListController() = default;

std::shared_ptr<TVKConnectAccount> TVKProductListController::connectAccount() const {
    if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(m_source)) return account;
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(m_source)) return product->connectAccount();
    if (auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source)) return collection->connectAccount();
    return nullptr;
}

ManagedObjectContextPtr TVKProductListController::managedObjectContext() const {
    if (!m_source || !m_source->context()) return nullptr;
    return m_source->context()->shared_from_this();
}

void TVKProductListController::setRequiresSelection(bool required) {
    m_requiresSelection = required;
    validateSelection();
}

QListWidget* TVKProductListController::listView() {
    view();
    return m_list;
}

QString TVKProductListController::uriOf(const platform::store::ManagedObjectPtr& object) {
    return object ? object->objectId().uriRepresentation() : QString();
}

QString TVKProductListController::serializedId() const {
    const QString entity = m_source && m_source->entity() ? m_source->entity()->name() : QString();
    return QStringLiteral("%1 - %2 (collectionList:%3)").arg(entity, uriOf(m_source), m_collectionList ? "1" : "0");
}

QString TVKProductListController::headerText() const {
    if (auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source)) return collection->name();
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(m_source)) return product->nameToDisplay();
    return m_collectionList ? tr("Collections") : tr("Products");
}

QWidget* TVKProductListController::loadView() {
    auto* list = new ProductListWidget(this);
    list->setAccessibleName(m_collectionList ? tr("Collections") : tr("Products"));
    m_list = list;
    list->setItemDelegate(new PurchasesRowDelegate(list));
    reloadTable();
    validateSelection();
    QObject::connect(list, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) { showInAppPurchasesOfRow(m_list->row(item)); });
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this] { userSelectionChanged(); });
    QObject::connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_building || m_editingRow < 0 || !m_list) return;
        const int row = m_list->row(item);
        if (row == m_editingRow) finishRename(row, item->text());
    });
    if (!m_collectionList) return list;
    // The collection list sits under the products with a header of its own.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QLabel(headerText(), box);
    header->setTextFormat(Qt::PlainText);
    header->setObjectName(QStringLiteral("collectionHeader"));
    header->setContentsMargins(6, 3, 6, 3);
    QFont font = header->font();
    font.setBold(true);
    font.setPixelSize(11);
    header->setFont(font);
    header->setStyleSheet(QStringLiteral("color: #5f6673; background: #e4e8ef;"));
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    headerRow->addWidget(header, 1);
    headerRow->addWidget(makeDisclosureButton(box));
    layout->addLayout(headerRow);
    list->setParent(box);
    // Collapsed, the pane keeps only its strip: the list's own minimum would hold
    // the divider above it.
    list->setMinimumHeight(1);
    layout->addWidget(list, 1);
    return box;
}

void TVKProductListController::buildProductList() {
    m_building = true;
    m_rows.clear();
    const ManagedObjectContextPtr context = managedObjectContext();
    if (!m_source || !context) {
        reloadTable();
        m_building = false;
        return;
    }
    QList<platform::store::ManagedObjectPtr> objects;
    const bool showHidden = m_defaults && m_defaults->boolForKey(kShowHiddenAppsKey);
    auto addProducts = [&](const QList<std::shared_ptr<TVKProduct>>& products) {
        for (const auto& product : products)
            if (product && (showHidden || !product->hidden())) objects.append(product);
    };
    if (m_collectionList) {
        if (auto account = connectAccount())
            for (const auto& collection : account->collections()) objects.append(collection);
    } else if (auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source)) {
        addProducts(collection->products());
    } else if (auto product = std::dynamic_pointer_cast<TVKProduct>(m_source)) {
        addProducts(product->inAppPurchases());
    } else if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(m_source)) {
        const auto found = tvk_findInContext<TVKProduct>(
            context, QStringLiteral("connectAccount = %@ AND productTypeIdentifier != %@ AND productTypeIdentifier != %@"),
            {platform::objectVariant(account), TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription});
        if (found) addProducts(*found);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto nameOf = [](const platform::store::ManagedObjectPtr& object) {
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(object)) return product->nameToDisplay();
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(object)) return collection->name();
        return QString();
    };
    // Equal names fall back on the object URI, so the order is the same on every build.
    std::sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
        const int order = collator.compare(nameOf(a), nameOf(b));
        if (order != 0) return order < 0;
        return uriOf(a) < uriOf(b);
    });
    if (!m_collectionList && objects.size() >= 2) m_rows.append({Row::AllProducts, nullptr});
    const Row::Type type = m_collectionList ? Row::Collection : Row::Product;
    for (const auto& object : objects) m_rows.append({type, object});
    if (m_collectionList) m_rows.append({Row::AddCollection, nullptr});
    reloadTable();
    validateSelection();
    m_building = false;
}

QString TVKProductListController::nameOfRow(int row) const {
    if (row < 0 || row >= m_rows.size()) return QString();
    const Row& r = m_rows.at(row);
    switch (r.type) {
    case Row::AllProducts: return tr("All Products");
    case Row::AddCollection: return tr("Add new collection");
    case Row::Product: return std::static_pointer_cast<TVKProduct>(r.object)->nameToDisplay();
    case Row::Collection: return std::static_pointer_cast<TVKCollection>(r.object)->name();
    }
    return QString();
}

bool TVKProductListController::rowOffersInAppPurchases(int row) const {
    if (m_hideInAppPurchases || row < 0 || row >= m_rows.size() || m_rows.at(row).type != Row::Product) return false;
    auto product = std::static_pointer_cast<TVKProduct>(m_rows.at(row).object);
    return !product->isInAppPurchase() && !product->inAppPurchases().isEmpty();
}

int TVKProductListController::rowHeight(int row) const {
    if (m_collectionList || row < 0 || row >= m_rows.size()) return kPlainRowHeight;
    return rowOffersInAppPurchases(row) ? kPurchasesRowHeight : kPlainRowHeight;
}

void TVKProductListController::reloadTable() {
    if (!m_list) return;
    const bool wasBuilding = m_building;
    m_building = true;
    m_list->clear();
    for (int row = 0; row < m_rows.size(); ++row) {
        // Names come from the store and the user: always plain text.
        auto* item = new QListWidgetItem(nameOfRow(row));
        item->setData(kObjectRole, row);
        item->setSizeHint(QSize(0, rowHeight(row)));
        if (m_rows.at(row).type == Row::Product) {
            auto product = std::static_pointer_cast<TVKProduct>(m_rows.at(row).object);
            item->setIcon(QIcon(QPixmap::fromImage(product->smallIcon())));
            if (rowOffersInAppPurchases(row)) {
                const qsizetype count = product->inAppPurchases().size();
                item->setData(kPurchasesLineRole, count == 1 ? tr("1 in-app purchase ›")
                                                             : tr("%1 in-app purchases ›").arg(count));
            }
        }
        if (m_rows.at(row).type == Row::AddCollection) item->setForeground(QColor::fromRgbF(0.39, 0.39, 0.39));
        m_list->addItem(item);
    }
    m_building = wasBuilding;
}

QList<int> TVKProductListController::selectedRows() const {
    QList<int> rows;
    if (!m_list) return rows;
    for (QListWidgetItem* item : m_list->selectedItems()) rows.append(m_list->row(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<platform::store::ManagedObjectPtr> TVKProductListController::selection() const {
    QList<platform::store::ManagedObjectPtr> objects;
    const QList<int> rows = selectedRows();
    for (int row : rows) {
        if (m_rows.at(row).type == Row::AllProducts) {
            objects.clear();
            for (int i = row + 1; i < m_rows.size(); ++i) objects.append(m_rows.at(i).object);
            return objects;
        }
        if (m_rows.at(row).object) objects.append(m_rows.at(row).object);
    }
    return objects;
}

void TVKProductListController::setSelection(const QList<platform::store::ManagedObjectPtr>& objects) {
    if (!m_list) view();
    const bool wasBuilding = m_building;
    m_building = true;
    m_list->clearSelection();
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).object && objects.contains(m_rows.at(row).object)) m_list->item(row)->setSelected(true);
    m_building = wasBuilding;
}

QList<std::shared_ptr<TVKProduct>> TVKProductListController::selectedApps() const {
    QList<std::shared_ptr<TVKProduct>> products;
    for (const auto& object : selection())
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(object)) products.append(product);
    return products;
}

QList<std::shared_ptr<TVKCollection>> TVKProductListController::selectedCollections() const {
    QList<std::shared_ptr<TVKCollection>> collections;
    for (const auto& object : selection())
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(object)) collections.append(collection);
    return collections;
}

void TVKProductListController::selectRowsByUser(const QList<int>& rows) {
    if (!m_list) view();
    QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    for (int row : rows)
        if (row >= 0 && row < m_list->count()) m_list->item(row)->setSelected(true);
    blocker.unblock();
    userSelectionChanged();
}

void TVKProductListController::validateSelection() {
    if (!m_list) return;
    const bool wasBuilding = m_building;
    m_building = true;
    if (m_requiresSelection && !m_rows.isEmpty() && m_list->selectedItems().isEmpty())
        m_list->item(0)->setSelected(true);
    else if (!m_requiresSelection)
        m_list->clearSelection();
    m_building = wasBuilding;
}

void TVKProductListController::reloadDataPreservingSelection() {
    const auto selected = selection();
    const bool allSelected = !selectedRows().isEmpty() && m_rows.at(selectedRows().first()).type == Row::AllProducts;
    buildProductList();
    if (allSelected) return;
    setSelection(selected);
}

void TVKProductListController::userSelectionChanged() {
    if (m_building || m_restoring) return;
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty() && m_rows.at(rows.first()).type == Row::AddCollection) {
        createCollection({});
        return;
    }
    const auto collections = selectedCollections();
    if (!collections.isEmpty()) {
        const auto collection = collections.first();
        showProductListForCollection(collection, true);
        QVariantMap state = m_listContext->stateForKey(serializedId());
        state.insert(TVKProductListContext::kCollectionKey, uriOf(collection));
        m_listContext->storeState(state, serializedId());
        validateSelection();
        return;
    }
    if (!selectedApps().isEmpty()) postSelectionChanged();
    saveState();
}

void TVKProductListController::postSelectionChanged() {
    platform::NotificationCenter::defaultCenter().post(kSelectionChangedNotification, this);
}

void TVKProductListController::saveState() {
    if (m_collectionList) return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || m_rows.at(rows.first()).type == Row::AllProducts) {
        m_listContext->storeState({}, serializedId());
        return;
    }
    QStringList uris;
    for (const auto& product : selectedApps()) uris.append(uriOf(product));
    m_listContext->storeState({{TVKProductListContext::kSelectionKey, uris}}, serializedId());
}

void TVKProductListController::clearState() { m_listContext->storeState({}, serializedId()); }

platform::store::ManagedObjectPtr TVKProductListController::objectForUri(const QString& uri) const {
    for (const Row& row : m_rows)
        if (row.object && uriOf(row.object) == uri) return row.object;
    return nullptr;
}

void TVKProductListController::restoreState(bool restoreNavigation) {
    const QVariantMap state = m_listContext->stateForKey(serializedId());
    if (state.isEmpty()) return;
    m_restoring = true;
    if (restoreNavigation && state.contains(TVKProductListContext::kInAppPurchaseKey)) {
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(
                objectForUri(state.value(TVKProductListContext::kInAppPurchaseKey).toString())))
            showPurchaseListForProduct(product, false);
    } else if (restoreNavigation && state.contains(TVKProductListContext::kCollectionKey)) {
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(
                objectForUri(state.value(TVKProductListContext::kCollectionKey).toString())))
            showProductListForCollection(collection, false);
    } else if (!m_collectionList && state.contains(TVKProductListContext::kSelectionKey)) {
        QList<platform::store::ManagedObjectPtr> objects;
        for (const QVariant& uri : state.value(TVKProductListContext::kSelectionKey).toList())
            if (auto object = objectForUri(uri.toString())) objects.append(object);
        if (!objects.isEmpty()) setSelection(objects);
        validateSelection();
    }
    m_restoring = false;
}

void TVKProductListController::showPurchaseListForProduct(const std::shared_ptr<TVKProduct>& product, bool animate) {
    TVKNavigationController* navigation = navigationController();
    if (!navigation || !product) return;
    auto list = std::make_unique<TVKProductListController>(product, m_listContext, m_defaults, false, m_alerts);
    list->setStorePageOpener(m_openStorePage);
    list->setConfigureSetup(m_configureSetup);
    list->setRequiresSelection(true);
    navigation->pushViewController(std::move(list), animate);
}

void TVKProductListController::showProductListForCollection(const std::shared_ptr<TVKCollection>& collection,
                                                            bool animate) {
    // The collection list sits in the split's lower pane; its product list covers the pane.
    TVKSplitViewController* split = splitViewController();
    TVKNavigationController* navigation = split ? split->navigationController() : navigationController();
    if (!navigation || !collection) return;
    auto list = std::make_unique<TVKProductListController>(collection, m_listContext, m_defaults, false, m_alerts);
    list->setStorePageOpener(m_openStorePage);
    list->setConfigureSetup(m_configureSetup);
    list->setHideInAppPurchases(true);
    list->setRequiresSelection(true);
    navigation->pushViewController(std::move(list), animate);
}

void TVKProductListController::showInAppPurchasesOfRow(int row) {
    if (!rowOffersInAppPurchases(row)) return;
    auto product = std::static_pointer_cast<TVKProduct>(m_rows.at(row).object);
    showPurchaseListForProduct(product, true);
    QVariantMap state = m_listContext->stateForKey(serializedId());
    state.insert(TVKProductListContext::kInAppPurchaseKey, uriOf(product));
    m_listContext->storeState(state, serializedId());
}

void TVKProductListController::viewWillAppear(int kind) {
    TVKNavigationController* navigation = m_collectionList ? nullptr : navigationController();
    if (navigation) {
        navigation->setHeaderText(headerText(), kind);
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source)) {
            QPointer<TVKProductListController> self(this);
            navigation->setHeaderTextCallback([self, collection](const QString& edited) {
                const QString name = edited.trimmed();
                if (name.isEmpty() || !self) return collection->name();
                collection->setName(name);
                return name;
            });
        }
    }
    if (kind == TVKTransition::Back)
        validateSelection();
    else
        restoreState(true);
}

void TVKProductListController::viewDidAppear(int kind) {
    Q_UNUSED(kind);
    saveState();
    if (!m_collectionList) postSelectionChanged();
}

void TVKProductListController::viewWillDisappear(int kind) {
    if (kind == TVKTransition::Back) {
        clearState();
        m_tokens.clear();  // a popped list may linger until deleted: it no longer reacts
    }
    if (std::dynamic_pointer_cast<TVKCollection>(m_source))
        if (TVKNavigationController* navigation = navigationController()) navigation->setHeaderTextCallback(nullptr);
}

void TVKProductListController::showHiddenAppsChanged() {
    const bool showHidden = m_defaults && m_defaults->boolForKey(kShowHiddenAppsKey);
    if (showHidden == m_lastShowHidden) return;
    m_lastShowHidden = showHidden;
    // A list out of sight keeps its rows until it is built again.
    if (!isViewLoaded() || !isVisible()) return;
    reloadDataPreservingSelection();
    postSelectionChanged();
}

void TVKProductListController::save() {
    const ManagedObjectContextPtr context = managedObjectContext();
    if (!context) return;
    QPointer<TVKProductListController> self(this);
    // Refused, the list shows again what the store holds.
    screens::saveOrReport(context, m_alerts, isViewLoaded() ? view() : nullptr, [self] {
        if (self) self->reloadDataPreservingSelection();
    });
}
