/*
 * Shows the rows of a TVKProductListModel in a list widget and turns clicks, edits and drops into
 * model calls and pushed sub-lists. One class serves both the product lists and the collection
 * list. Rows and widget items have the same order, so a row number is valid for both once
 * reloadTable has run. A selection made by the user ends in userSelectionChanged, which opens a
 * sub-list or saves and announces the choice. m_building mutes the widget's signals while code
 * changes items, m_restoring mutes selection changes while a saved state is applied, and
 * m_editingRow marks the row whose new name is awaited.
 */
#include "desktop/modules/details/product_list_controller.h"

#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_menu.h"
#include "desktop/modules/details/product_list_widgets.h"
#include "desktop/kit/split_view_controller.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/bundle_images.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"

#include <QHash>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kPlainRowHeight = 24;
constexpr int kPurchasesRowHeight = 43;
}  // namespace

// The rows are built before any view exists; reloadTable and validateSelection do nothing until
// loadView has made the widget. The observers differ by kind: product lists follow the hidden
// products and the switch that shows them, the collection list follows new collections.
TVKProductListController::TVKProductListController(const platform::store::ManagedObjectPtr& source,
                                                   std::shared_ptr<TVKProductListContext> listContext,
                                                   platform::UserDefaults* defaults, bool collectionList,
                                                   std::shared_ptr<Alerts> alerts)
    : m_model(new TVKProductListModel(source, std::move(listContext), defaults, collectionList, std::move(alerts), this)),
      m_menu(new TVKProductListMenu(this)) {
    QPointer<TVKProductListController> self(this);
    m_model->setAlertAnchor([self]() -> QWidget* { return self && self->isViewLoaded() ? self->view() : nullptr; });
    // Refused, the list (and a collection's name in the header) shows again what the store holds.
    connect(m_model, &TVKProductListModel::refused, this, [this] {
        reloadDataPreservingSelection();
        // The explicit this is needed, because the constructor's own parameter hides the method
        // source(). The navigation header belongs to the list on top, so only the current
        // controller writes to it.
        if (std::dynamic_pointer_cast<TVKCollection>(this->source()))
            if (TVKNavigationController* navigation = navigationController();
                navigation && navigation->currentViewController() == this)
                navigation->setHeaderText(headerText());
    });
    buildProductList();
    // The observers last as long as their tokens in m_tokens, and the callbacks check the guarded
    // pointer. The first one is limited to changes of this list's own context.
    auto& center = platform::NotificationCenter::defaultCenter();
    // A row shows its object's name and icon as they are now, whoever changed them.
    if (const ManagedObjectContextPtr context = managedObjectContext())
        m_tokens.push_back(center.addObserver(platform::store::ObjectsDidChangeNotification, context.get(),
                                              [self](const platform::Notification& n) {
                                                  if (self) self->showChangedRows(n);
                                              }));
    if (!collectionList) {
        m_tokens.push_back(
            center.addObserver(TVKProductListModel::kVisibilityChangedNotification, [self](const platform::Notification&) {
                // While hidden products are shown, hiding one does not change which rows there
                // are, so no rebuild is needed.
                if (self && !self->m_model->showHiddenApps()) self->buildProductList();
            }));
        if (defaults) {
            m_lastShowHidden = m_model->showHiddenApps();
            m_tokens.push_back(
                defaults->observe(TVKProductListModel::kShowHiddenAppsKey, [self](const QString&, const QVariant&) {
                    if (self) self->showHiddenAppsChanged();
                }));
        }
    } else {
        m_tokens.push_back(
            center.addObserver(TVKProductListModel::kCollectionAddedNotification, [self](const platform::Notification& n) {
                if (self) self->collectionAdded(n);
            }));
    }
}

TVKProductListController::~TVKProductListController() = default;

void TVKProductListController::setRequiresSelection(bool required) {
    m_requiresSelection = required;
    validateSelection();
}

QListWidget* TVKProductListController::listView() {
    view();
    return m_list;
}

// Builds the widget, which is the whole view of a product list; a collection list is wrapped in a
// box with a header row above it. The items and the first selection are set before the signals are
// connected, so opening a list does not count as a choice by the user.
QWidget* TVKProductListController::loadView() {
    const bool collectionList = isCollectionList();
    auto* list = new TVKProductListWidget(this);
    list->setAccessibleName(collectionList ? tr("Collections") : tr("Products"));
    m_list = list;
    list->setItemDelegate(new TVKPurchasesRowDelegate(list));
    reloadTable();
    validateSelection();
    QObject::connect(list, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) { showInAppPurchasesOfRow(m_list->row(item)); });
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this] { userSelectionChanged(); });
    QObject::connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The signal comes for other changes of an item's data too, not just for edits. Only a
        // change to the awaited row outside a rebuild is taken as a name typed by the user.
        if (m_building || m_editingRow < 0 || !m_list) return;
        const int row = m_list->row(item);
        if (row == m_editingRow) finishRename(row, item->text());
    });
    if (!collectionList) return list;
    // The collection list sits under the products with a header of its own.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QLabel(headerText(), box);
    // QLabel would otherwise detect markup in the text and render it as rich text.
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

// Rebuilds the model's rows, then the items, then the selection, because each step reads the one
// before. The old selection is lost; reloadDataPreservingSelection wraps this to keep it.
// m_building ends as false whatever it was, so a call from inside another guarded stretch would
// end that guard early.
void TVKProductListController::buildProductList() {
    m_building = true;
    m_model->buildRows();
    reloadTable();
    validateSelection();
    m_building = false;
}

int TVKProductListController::rowHeight(int row) const {
    if (isCollectionList() || !m_model->isRow(row)) return kPlainRowHeight;
    return rowOffersInAppPurchases(row) ? kPurchasesRowHeight : kPlainRowHeight;
}

// Replaces the items with one per model row, in the same order; the methods that pass a row number
// between list and model rely on this.
void TVKProductListController::reloadTable() {
    if (!m_list) return;
    const bool wasBuilding = m_building;
    m_building = true;
    m_list->clear();
    for (int row = 0; row < rows().size(); ++row) {
        const Row& r = rows().at(row);
        auto* item = new QListWidgetItem;
        showRowObject(item, r);
        item->setData(product_list::kRowRole, row);
        item->setSizeHint(QSize(0, rowHeight(row)));
        if (r.type == Row::Product) {
            const QString line = m_model->purchasesLine(row);
            if (!line.isNull()) item->setData(product_list::kPurchasesLineRole, line);
        }
        if (r.type == Row::AddCollection) item->setForeground(QColor::fromRgbF(0.39, 0.39, 0.39));
        m_list->addItem(item);
    }
    m_building = wasBuilding;
}

void TVKProductListController::showRowObject(QListWidgetItem* item, const Row& row) {
    // Names come from the store and the user: always plain text.
    item->setText(tvk_productListRowName(row));
    if (row.type == Row::Product)
        item->setIcon(QIcon(QPixmap::fromImage(std::static_pointer_cast<TVKProduct>(row.object)->smallIcon())));
}

// Refreshes names and icons in place, without a rebuild, so the selection and the order of the
// rows stay as they are. Rows are not added, removed or sorted again here.
void TVKProductListController::showChangedRows(const platform::Notification& notification) {
    const auto changes = platform::store::objectsDidChangeOf(notification);
    if (!changes || !m_list || m_building) return;
    // A merged download refreshes many objects, few of them rows: each is looked up once.
    QHash<const void*, int> rowByObject;
    const auto& listed = rows();
    for (int row = 0; row < listed.size(); ++row)
        if (listed.at(row).object) rowByObject.insert(listed.at(row).object.get(), row);
    m_building = true;
    for (const auto* objects : {&changes->updated, &changes->refreshed})
        for (const auto& object : *objects) {
            // An object without a row gives -1 and is skipped. A row beyond the end of the table
            // is skipped too, as the model can be ahead of the table until reloadTable runs.
            const int row = rowByObject.value(object.get(), -1);
            // A name being edited keeps the person's text.
            if (row < 0 || row == m_editingRow || row >= m_list->count()) continue;
            showRowObject(m_list->item(row), rows().at(row));
        }
    m_building = false;
}

QList<int> TVKProductListController::selectedRows() const {
    QList<int> selected;
    if (!m_list) return selected;
    for (QListWidgetItem* item : m_list->selectedItems()) selected.append(m_list->row(item));
    // The widget does not promise an order for its selected items. Callers take first() as the
    // topmost row, so the rows are sorted.
    std::sort(selected.begin(), selected.end());
    return selected;
}

// The all-products row stands for the objects of all rows below it and overrides the rest of the
// selection: with the rows All, A, B and C, selecting All and B gives A, B and C.
QList<platform::store::ManagedObjectPtr> TVKProductListController::selection() const {
    QList<platform::store::ManagedObjectPtr> objects;
    for (int row : selectedRows()) {
        if (rows().at(row).type == Row::AllProducts) {
            objects.clear();
            for (int i = row + 1; i < rows().size(); ++i) objects.append(rows().at(i).object);
            return objects;
        }
        if (rows().at(row).object) objects.append(rows().at(row).object);
    }
    return objects;
}

// Selects by object, not by row number, so it still works after a rebuild has moved rows; objects
// without a row are ignored. The guard keeps this from being saved or announced as the user's
// choice.
void TVKProductListController::setSelection(const QList<platform::store::ManagedObjectPtr>& objects) {
    if (!m_list) view();
    const bool wasBuilding = m_building;
    m_building = true;
    m_list->clearSelection();
    for (int row = 0; row < rows().size(); ++row)
        if (rows().at(row).object && objects.contains(rows().at(row).object)) m_list->item(row)->setSelected(true);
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

// Signals are blocked while the selection is put together, and userSelectionChanged is then called
// once; otherwise it could run for the clearing and again for each row.
void TVKProductListController::selectRowsByUser(const QList<int>& selected) {
    if (!m_list) view();
    QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    for (int row : selected)
        if (row >= 0 && row < m_list->count()) m_list->item(row)->setSelected(true);
    blocker.unblock();
    userSelectionChanged();
}

// Brings the selection in line with m_requiresSelection: an empty one gets row 0 if a selection is
// required, and a present one is cleared if not. After the clearing, a click on the same row is a
// change again, so a collection can be opened a second time.
void TVKProductListController::validateSelection() {
    if (!m_list) return;
    const bool wasBuilding = m_building;
    m_building = true;
    if (m_requiresSelection && !rows().isEmpty() && m_list->selectedItems().isEmpty()) m_list->item(0)->setSelected(true);
    else if (!m_requiresSelection) m_list->clearSelection();
    m_building = wasBuilding;
}

void TVKProductListController::reloadDataPreservingSelection() {
    const auto selected = selection();
    const QList<int> selectedNow = selectedRows();
    // Read before the rebuild replaces the rows. Selecting the objects again one by one would turn
    // the single all-products row into a selection of the separate rows below it, so that case is
    // left to validateSelection.
    const bool allSelected = !selectedNow.isEmpty() && rows().at(selectedNow.first()).type == Row::AllProducts;
    buildProductList();
    if (allSelected) return;
    setSelection(selected);
}

// Handles the new selection by its kind. The add row acts as a button and makes an empty
// collection. Of selected collections the first is opened and recorded as open. Otherwise the
// selection is saved, and announced only if it holds products.
void TVKProductListController::userSelectionChanged() {
    if (m_building || m_restoring) return;
    const QList<int> selected = selectedRows();
    if (!selected.isEmpty() && rows().at(selected.first()).type == Row::AddCollection) {
        createCollection({});
        return;
    }
    const auto collections = selectedCollections();
    if (!collections.isEmpty()) {
        showProductListForCollection(collections.first(), true);
        m_model->recordOpenSubList(TVKProductListContext::kCollectionKey, collections.first());
        validateSelection();
        return;
    }
    if (!selectedApps().isEmpty()) postSelectionChanged();
    saveState();
}

void TVKProductListController::postSelectionChanged() {
    platform::NotificationCenter::defaultCenter().post(TVKProductListModel::kSelectionChangedNotification, this);
}

// The collection list stores no selection, since its state records the collection that is open. An
// empty state stands for no selection as well as for all products, and a later restoreState then
// has nothing to apply.
void TVKProductListController::saveState() {
    if (isCollectionList()) return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty() || rows().at(selected.first()).type == Row::AllProducts) {
        m_model->storeState({});
        return;
    }
    QStringList uris;
    for (const auto& product : selectedApps()) uris.append(uriOf(product));
    m_model->storeState({{TVKProductListContext::kSelectionKey, uris}});
}

void TVKProductListController::clearState() { m_model->storeState({}); }

// Applies at most one part of the saved state: an open purchases list first, then an open
// collection, then the selection. An object that can no longer be found is skipped. Sub-lists are
// pushed without animation, and m_restoring keeps the whole step from being handled as a choice by
// the user.
void TVKProductListController::restoreState(bool restoreNavigation) {
    const QVariantMap state = m_model->savedState();
    if (state.isEmpty()) return;
    m_restoring = true;
    if (restoreNavigation && state.contains(TVKProductListContext::kInAppPurchaseKey)) {
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(
                m_model->objectForUri(state.value(TVKProductListContext::kInAppPurchaseKey).toString())))
            showPurchaseListForProduct(product, false);
    } else if (restoreNavigation && state.contains(TVKProductListContext::kCollectionKey)) {
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(
                m_model->objectForUri(state.value(TVKProductListContext::kCollectionKey).toString())))
            showProductListForCollection(collection, false);
    } else if (!isCollectionList() && state.contains(TVKProductListContext::kSelectionKey)) {
        QList<platform::store::ManagedObjectPtr> objects;
        for (const QVariant& uri : state.value(TVKProductListContext::kSelectionKey).toList())
            if (auto object = m_model->objectForUri(uri.toString())) objects.append(object);
        if (!objects.isEmpty()) setSelection(objects);
        validateSelection();
    }
    m_restoring = false;
}

// A sub-list is a product list that shares the saved states, defaults and alerts with this one and
// takes over its callbacks. The caller owns it until it is pushed.
std::unique_ptr<TVKProductListController> TVKProductListController::makeSubList(
    const platform::store::ManagedObjectPtr& source) const {
    auto list =
        std::make_unique<TVKProductListController>(source, m_model->listContext(), m_model->defaults(), false, m_model->alerts());
    list->setStorePageOpener(m_openStorePage);
    list->setConfigureSetup(m_configureSetup);
    return list;
}

void TVKProductListController::showPurchaseListForProduct(const std::shared_ptr<TVKProduct>& product, bool animate) {
    TVKNavigationController* navigation = navigationController();
    if (!navigation || !product) return;
    auto list = makeSubList(product);
    list->setRequiresSelection(true);
    navigation->pushViewController(std::move(list), animate);
}

void TVKProductListController::showProductListForCollection(const std::shared_ptr<TVKCollection>& collection, bool animate) {
    // The collection list sits in the split's lower pane; its product list covers the pane.
    TVKSplitViewController* split = splitViewController();
    TVKNavigationController* navigation = split ? split->navigationController() : navigationController();
    if (!navigation || !collection) return;
    auto list = makeSubList(collection);
    list->setHideInAppPurchases(true);
    list->setRequiresSelection(true);
    navigation->pushViewController(std::move(list), animate);
}

void TVKProductListController::showInAppPurchasesOfRow(int row) {
    if (!rowOffersInAppPurchases(row)) return;
    auto product = std::static_pointer_cast<TVKProduct>(rows().at(row).object);
    showPurchaseListForProduct(product, true);
    m_model->recordOpenSubList(TVKProductListContext::kInAppPurchaseKey, product);
}

void TVKProductListController::viewWillAppear(int kind) {
    TVKNavigationController* navigation = isCollectionList() ? nullptr : navigationController();
    if (navigation) {
        navigation->setHeaderText(headerText(), kind);
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(source())) {
            QPointer<TVKProductListController> self(this);
            // A name edited in the header is kept at once, as one edited in a row is.
            navigation->setHeaderTextCallback([self, collection](const QString& edited) {
                if (self) self->m_model->renameObject(collection, edited);
                // Returning the collection's current name makes the header show what was kept, not
                // what was typed.
                return collection->name();
            });
        }
    }
    // Back means that a list above this one was popped. Restoring here could push again the list
    // that was just closed, so the state is applied only on the other ways in.
    if (kind == TVKTransition::Back) {
        // The collection list shows again when its collection's product list was
        // popped: that list is closed, and neither a reload nor the next start reopens it.
        if (isCollectionList()) clearState();
        validateSelection();
    } else {
        restoreState(true);
    }
}

void TVKProductListController::viewDidAppear(int kind) {
    Q_UNUSED(kind);
    // For a product list shown again after a sub-list, this puts the plain selection in place of
    // the record of that open sub-list.
    saveState();
    if (!isCollectionList()) postSelectionChanged();
}

// Back means this list is being popped, so its saved state goes and its observers end. The header
// callback is removed for each kind of transition, because the header passes to another
// controller.
void TVKProductListController::viewWillDisappear(int kind) {
    if (kind == TVKTransition::Back) {
        clearState();
        m_tokens.clear();  // a popped list may linger until deleted: it no longer reacts
    }
    if (std::dynamic_pointer_cast<TVKCollection>(source()))
        if (TVKNavigationController* navigation = navigationController()) navigation->setHeaderTextCallback(nullptr);
}

void TVKProductListController::showHiddenAppsChanged() {
    const bool showHidden = m_model->showHiddenApps();
    if (showHidden == m_lastShowHidden) return;
    m_lastShowHidden = showHidden;
    // A list out of sight keeps its rows until it is built again.
    if (!isViewLoaded() || !isVisible()) return;
    reloadDataPreservingSelection();
    // The rebuild may have dropped selected products, and it selects without announcing, so the
    // change is posted here.
    postSelectionChanged();
}

// --- Commands that need the list's rows on screen ---

QMenu* TVKProductListController::contextMenuForRow(int row) { return m_menu->menuForRow(row); }

void TVKProductListController::rename(int row) {
    if (!m_list || !m_model->isRow(row) || !rows().at(row).object) return;
    m_editingRow = row;
    QListWidgetItem* item = m_list->item(row);
    // Setting the flag emits itemChanged, which with m_editingRow set would count as a finished
    // edit. m_building hides it, and its old value is put back for a caller that had set it. Items
    // become editable only here, so a plain double-click on another row does not start an edit.
    const bool wasBuilding = m_building;
    m_building = true;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_building = wasBuilding;
    m_list->editItem(item);
}

void TVKProductListController::finishRename(int row, const QString& text) {
    m_editingRow = -1;
    if (!m_model->isRow(row)) return;
    m_model->renameObject(rows().at(row).object, text);
    // An empty edit leaves the stored name; rebuilding shows it again.
    reloadDataPreservingSelection();
}

void TVKProductListController::resetDisplayName(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return;
    m_model->resetDisplayName(product);
    reloadDataPreservingSelection();
}

void TVKProductListController::configureProduct(int row) {
    if (!m_model->isRow(row)) return;
    auto product = std::dynamic_pointer_cast<TVKProduct>(rows().at(row).object);
    if (!product) return;
    m_configure = std::make_unique<TVKConfigureProductController>(m_model->alerts());
    if (m_configureSetup) m_configureSetup(*m_configure);
    m_configure->setProduct(product);
    // The rectangle is in the coordinates of the viewport, not of the list widget, so the viewport
    // has to be the anchor. Without a list the rectangle stays empty and the anchor is null.
    QRect rect;
    if (m_list) rect = m_list->visualItemRect(m_list->item(row));
    m_configure->showPopoverRelativeToRect(rect, m_list ? m_list->viewport() : nullptr, Qt::RightEdge);
}

void TVKProductListController::openInStore(const std::shared_ptr<TVKProduct>& product) {
    if (product && m_openStorePage) m_openStorePage(product);
}

void TVKProductListController::collectionAdded(const platform::Notification& notification) {
    auto* poster = static_cast<const TVKProductListController*>(notification.sender);
    buildProductList();
    // Only the collection list of the window that made it opens the name for editing.
    const QWidget* mine = isViewLoaded() ? view()->window() : nullptr;
    const QWidget* theirs = poster && poster->m_list ? poster->m_list->window() : nullptr;
    if (poster != this && (!mine || mine != theirs)) return;
    const QString uri = notification.userInfo.value(QStringLiteral("collection")).toString();
    const int row = m_model->rowOfObject(m_model->objectForUri(uri));
    if (row >= 0) rename(row);
}

void TVKProductListController::removeFromCollection(const std::shared_ptr<TVKProduct>& product) {
    m_model->removeFromCollection(product);
    reloadTable();
    validateSelection();
    // Only the list on top may do this, since popCurrentViewController removes the current
    // controller, whichever that is.
    if (rows().isEmpty())
        if (TVKNavigationController* navigation = navigationController())
            if (navigation->currentViewController() == this) navigation->popCurrentViewController().release()->deleteLater();
}

void TVKProductListController::removeCollection(const std::shared_ptr<TVKCollection>& collection) {
    m_model->removeCollection(collection);
    reloadTable();
    validateSelection();
}

// --- Drag and drop ---

QMimeData* TVKProductListController::dragDataForRows(const QList<int>& dragged) const {
    if (isCollectionList() || dragged.isEmpty()) return nullptr;
    QStringList uris;
    for (int row : dragged) {
        // One row that is not a product cancels the whole drag, so a selection that includes the
        // all-products row gives null. The data object is created after this loop, so there is
        // nothing to free here.
        if (!m_model->isRow(row) || rows().at(row).type != Row::Product) return nullptr;
        uris.append(uriOf(rows().at(row).object));
    }
    auto* data = new QMimeData;
    details::writeProductDrag(data, uriOf(connectAccount()), uris);
    return data;
}

bool TVKProductListController::canDropOnRow(const QMimeData* data, int row) const {
    return isCollectionList() && m_model->isRow(row) && data && data->hasFormat(details::kProductMimeType);
}

int TVKProductListController::acceptDrop(const QMimeData* data, int row) {
    if (!canDropOnRow(data, row)) return 0;
    // Only products of this list's own account are taken, whatever the payload claims.
    return m_model->addDroppedProducts(details::productUrisFromDrop(data, uriOf(connectAccount())), row);
}

// --- The collection list's disclosure ---

QAbstractButton* TVKProductListController::makeDisclosureButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    button->setStyleSheet(QStringLiteral("QToolButton { background: #e4e8ef; border: none; }"));
    QObject::connect(button, &QToolButton::clicked, this, [this] { showOrHideView(); });
    m_disclosure = button;
    setCollapsed(m_collapsed);
    return button;
}

QString TVKProductListController::disclosureImage() const {
    return m_collapsed ? QStringLiteral("disclosure_up") : QStringLiteral("disclosure_down");
}

void TVKProductListController::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    if (m_disclosure) {
        QIcon icon;
        for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(platform::bundleImage(disclosureImage(), ratio)));
        m_disclosure->setIcon(icon);
        m_disclosure->setAccessibleName(collapsed ? tr("Show Collections") : tr("Hide Collections"));
        m_disclosure->setToolTip(m_disclosure->accessibleName());
    }
    TVKSplitViewController* split = splitViewController();
    // A split already in the wanted state is left alone, so a call that only reports what the
    // split has done ends here.
    if (!split || split->collapsed() == collapsed) return;
    if (collapsed) split->collapseSecondView();
    else split->expandSecondView();
}

void TVKProductListController::showOrHideView() {
    // The split's own state decides, not m_collapsed; that member and the button are left to
    // setCollapsed.
    TVKSplitViewController* split = splitViewController();
    if (!split) return;
    if (split->collapsed()) split->expandSecondView();
    else split->collapseSecondView();
}
