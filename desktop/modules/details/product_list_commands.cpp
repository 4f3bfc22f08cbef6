// The product lists' context menus, commands, collections and drops.
#include "desktop/modules/details/product_list_controller.h"

#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/screen_save.h"
#include "desktop/shell/split_view_controller.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/bundle_images.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCollator>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

// Builds the menu for a right-click on a row; the caller owns the unparented QMenu it returns.
// Rows outside the list, the all-products row and the add row have no menu and give null. The
// entries come from details_rules as data, and each command becomes a QAction whose handler calls
// back into this controller.
QMenu* TVKProductListController::contextMenuForRow(int row) {
    if (row < 0 || row >= m_rows.size()) return nullptr;
    // A click outside the selection first selects the clicked row, so that the entries and
    // commands built on selectedApps() concern it. The collection list skips this, because
    // userSelectionChanged would open the collection.
    if (!m_collectionList && !selectedRows().contains(row)) selectRowsByUser({row});
    const Row target = m_rows.at(row);
    if (target.type == Row::AllProducts || target.type == Row::AddCollection) return nullptr;

    auto* menu = new QMenu;
    QList<details::MenuEntry> entries;
    std::shared_ptr<TVKProduct> product;
    QList<std::shared_ptr<TVKCollection>> collectionsWithout;
    if (m_collectionList) {
        entries = details::collectionMenuEntries();
    } else {
        product = std::static_pointer_cast<TVKProduct>(target.object);
        if (auto account = connectAccount()) {
            for (const auto& collection : account->collections())
                if (!collection->products().contains(product)) collectionsWithout.append(collection);
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Names that differ only in case compare equal, as do two collections both named
            // Untitled. The URI then decides, so the order is the same each time the menu opens.
            std::sort(collectionsWithout.begin(), collectionsWithout.end(), [&](const auto& a, const auto& b) {
                const int order = collator.compare(a->name(), b->name());
                return order != 0 ? order < 0 : uriOf(a) < uriOf(b);
            });
        }
        details::ProductMenuState state;
        state.plural = selectedApps().size() > 1;
        state.hasDisplayName = !product->displayName().isNull();
        state.hidden = product->hidden();
        state.inAppPurchase = product->isInAppPurchase();
        state.inCollectionList = bool(std::dynamic_pointer_cast<TVKCollection>(m_source));
        state.showHiddenApps = m_defaults && m_defaults->boolForKey(kShowHiddenAppsKey);
        // The names keep the order of collectionsWithout, because the submenu loop below finds the
        // collection by its entry's index.
        for (const auto& collection : collectionsWithout) state.collectionsWithout.append(collection->name());
        entries = details::productMenuEntries(state);
    }
    // The menu is not tied to the controller's lifetime, so the handlers check this pointer before
    // they use it.
    QPointer<TVKProductListController> self(this);
    for (const details::MenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        if (!entry.submenu.isEmpty()) {
            QMenu* sub = menu->addMenu(entry.title);
            for (int i = 0; i < entry.submenu.size(); ++i) {
                const auto collection = collectionsWithout.at(i);
                QAction* action = sub->addAction(entry.submenu.at(i).title);
                // Using the menu as the connection's context ties the handler, and the shared
                // pointers it captured, to the menu's life.
                QObject::connect(action, &QAction::triggered, menu, [self, product, collection] {
                    if (self) self->addProductToCollection(product, collection);
                });
            }
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        action->setObjectName(entry.action);
        if (entry.action == QLatin1String("toggleShowHiddenApps")) {
            action->setObjectName(QStringLiteral("showHiddenProductMenu"));
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        // Copies are taken because entry and target are locals that are gone by the time the user
        // picks a command.
        const QString name = entry.action;
        const auto object = target.object;
        QObject::connect(action, &QAction::triggered, menu, [self, name, object, row] {
            if (!self) return;
            auto product = std::dynamic_pointer_cast<TVKProduct>(object);
            auto collection = std::dynamic_pointer_cast<TVKCollection>(object);
            if (name == QLatin1String("rename")) self->rename(row);
            else if (name == QLatin1String("resetDisplayName")) self->resetDisplayName(product);
            else if (name == QLatin1String("configureProduct")) self->configureProduct(row);
            else if (name == QLatin1String("toggleProductHidden")) self->toggleProductHidden(product);
            else if (name == QLatin1String("openInITunes")) self->openInStore(product);
            else if (name == QLatin1String("createCollectionWithSelectedProducts")) self->createCollection(self->selectedApps());
            else if (name == QLatin1String("removeFromCollection")) self->removeFromCollection(product);
            else if (name == QLatin1String("toggleShowHiddenApps")) self->toggleShowHiddenApps();
            else if (name == QLatin1String("removeCollection")) self->removeCollection(collection);
        });
    }
    return menu;
}

// Opens the row's name for editing in place; a row without an object cannot be renamed. The result
// arrives later through the list's itemChanged signal, which calls finishRename for m_editingRow.
void TVKProductListController::rename(int row) {
    if (!m_list || row < 0 || row >= m_rows.size() || !m_rows.at(row).object) return;
    m_editingRow = row;
    QListWidgetItem* item = m_list->item(row);
    const bool wasBuilding = m_building;
    m_building = true;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_building = wasBuilding;
    m_list->editItem(item);
}

// Stores the trimmed text as the product's display name or the collection's name; blanks alone
// count as an empty edit. m_editingRow is cleared first, so that changes to items during the
// rebuild are not taken for another edit.
void TVKProductListController::finishRename(int row, const QString& text) {
    m_editingRow = -1;
    if (row < 0 || row >= m_rows.size()) return;
    const auto object = m_rows.at(row).object;
    const QString name = text.trimmed();
    if (!name.isEmpty()) {
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(object)) product->setNameToDisplay(name);
        if (auto collection = std::dynamic_pointer_cast<TVKCollection>(object)) collection->setName(name);
        save();
    }
    // An empty edit leaves the stored name; rebuilding shows it again.
    reloadDataPreservingSelection();
}

void TVKProductListController::resetDisplayName(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return;
    product->resetDisplayName();
    save();
    reloadDataPreservingSelection();
}

// Shows the configuration pop-over beside the row; rows that hold no product are ignored.
// Assigning m_configure destroys the controller of an earlier pop-over, so a list has at most one.
void TVKProductListController::configureProduct(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    auto product = std::dynamic_pointer_cast<TVKProduct>(m_rows.at(row).object);
    if (!product) return;
    m_configure = std::make_unique<TVKConfigureProductController>(m_alerts);
    m_configure->setProduct(product);
    if (m_configureSetup) m_configureSetup(*m_configure);
    QRect rect;
    if (m_list) rect = m_list->visualItemRect(m_list->item(row));
    m_configure->showPopoverRelativeToRect(rect, m_list ? m_list->viewport() : nullptr, Qt::RightEdge);
}

// Flips the flag and saves before posting, so that observers which rebuild their rows read the new
// value. The first notification names this list as its sender, the second the product, which it
// also carries as a value.
void TVKProductListController::toggleProductHidden(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return;
    product->setHiddenApp(!product->hidden());
    save();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kSelectionChangedNotification, this);
    center.post(kVisibilityChangedNotification, product.get(), platform::objectVariant(product));
}

void TVKProductListController::openInStore(const std::shared_ptr<TVKProduct>& product) {
    if (product && m_openStorePage) m_openStorePage(product);
}

// Inserts a collection with a placeholder name, the account and the given products; an empty list
// of products makes an empty collection. Without a context nothing is created and null is
// returned.
std::shared_ptr<TVKCollection> TVKProductListController::createCollection(
    const QList<std::shared_ptr<TVKProduct>>& products) {
    const ManagedObjectContextPtr context = managedObjectContext();
    if (!context) return nullptr;
    auto collection = tvk_insertIntoContext<TVKCollection>(context);
    collection->setName(tr("Untitled"));
    collection->setConnectAccount(connectAccount());
    for (const auto& product : products) collection->addProductsObject(product);
    // The notification below identifies the collection by its URI, and collectionAdded looks for a
    // row with that same URI, so the object's id is settled before anything is saved or posted.
    tvk_obtainPermanentIdsForObjects(context, {collection});
    save();
    platform::NotificationCenter::defaultCenter().post(kCollectionAddedNotification, this, QVariant(),
                                                       {{QStringLiteral("collection"), uriOf(collection)}});
    return collection;
}

void TVKProductListController::collectionAdded(const platform::Notification& notification) {
    // The cast is unchecked: whoever posts this notification must pass a product list controller,
    // or null, as the sender.
    auto* poster = static_cast<const TVKProductListController*>(notification.sender);
    buildProductList();
    // Only the collection list of the window that made it opens the name for editing.
    const QWidget* mine = isViewLoaded() ? view()->window() : nullptr;
    const QWidget* theirs = poster && poster->m_list ? poster->m_list->window() : nullptr;
    // The poster itself goes on in any case. Another list goes on only if its view is loaded and
    // its window is the poster's; the others stop here with their rows rebuilt.
    if (poster != this && (!mine || mine != theirs)) return;
    const QString uri = notification.userInfo.value(QStringLiteral("collection")).toString();
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).object && uriOf(m_rows.at(row).object) == uri) {
            rename(row);
            break;
        }
}

void TVKProductListController::removeFromCollection(const std::shared_ptr<TVKProduct>& product) {
    auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source);
    if (!collection || !product) return;
    collection->removeProductsObject(product);
    save();
    buildProductList();
    // An emptied list closes itself. The popped controller is the object whose method is still
    // running, so it is released from the unique pointer and deleted later by the event loop
    // instead of at once.
    if (m_rows.isEmpty())
        if (TVKNavigationController* navigation = navigationController())
            if (navigation->currentViewController() == this) navigation->popCurrentViewController().release()->deleteLater();
}

void TVKProductListController::addProductToCollection(const std::shared_ptr<TVKProduct>& product,
                                                      const std::shared_ptr<TVKCollection>& collection) {
    if (!product || !collection) return;
    collection->addProductsObject(product);
    if (!collection->context()) return;
    QPointer<TVKProductListController> self(this);
    // The alert gets a view to attach to only if one is loaded, because view() would build it. The
    // callback holds a guarded pointer and does nothing once the list is gone.
    screens::saveOrReport(collection->context()->shared_from_this(), m_alerts, isViewLoaded() ? view() : nullptr,
                          [self] {
                              if (self) self->reloadDataPreservingSelection();
                          });
}

// Only the setting is written. Product lists observe this key and rebuild themselves, so the other
// lists on the same defaults follow as well.
void TVKProductListController::toggleShowHiddenApps() {
    if (m_defaults) m_defaults->setValue(kShowHiddenAppsKey, !m_defaults->boolForKey(kShowHiddenAppsKey));
}

void TVKProductListController::removeCollection(const std::shared_ptr<TVKCollection>& collection) {
    if (!collection) return;
    tvk_delete(collection);
    save();
    buildProductList();
}

// --- Drag and drop ---

QMimeData* TVKProductListController::dragDataForRows(const QList<int>& rows) const {
    if (m_collectionList || rows.isEmpty()) return nullptr;
    QStringList uris;
    for (int row : rows) {
        if (row < 0 || row >= m_rows.size() || m_rows.at(row).type != Row::Product) return nullptr;
        uris.append(uriOf(m_rows.at(row).object));
    }
    auto* data = new QMimeData;
    details::writeProductDrag(data, uriOf(connectAccount()), uris);
    return data;
}

// Looks at the format alone, not at the account or the products inside, so a row may accept the
// hover and acceptDrop still add nothing.
bool TVKProductListController::canDropOnRow(const QMimeData* data, int row) const {
    return m_collectionList && row >= 0 && row < m_rows.size() && data &&
           data->hasFormat(details::kProductMimeType);
}

// Adds the dropped products to the collection on the row, or to a new one on the add row, and
// returns how many products were taken from the payload. Products already in the collection count
// too.
int TVKProductListController::acceptDrop(const QMimeData* data, int row) {
    if (!canDropOnRow(data, row)) return 0;
    const ManagedObjectContextPtr context = managedObjectContext();
    const auto account = connectAccount();
    if (!context || !account) return 0;
    // Only products of this list's own account are taken, whatever the payload claims.
    QList<std::shared_ptr<TVKProduct>> products;
    for (const QString& uri : details::productUrisFromDrop(data, uriOf(account))) {
        const auto id = tvk_managedObjectIDForURIRepresentation(context, uri);
        if (id.isNull()) continue;
        auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(context, id));
        // A URI that resolves to nothing or to another kind of object is skipped. Repeated URIs
        // are taken once: A, A and B give 2 products.
        if (product && product->connectAccount() == account && !products.contains(product)) products.append(product);
    }
    // Checked before the add row is handled, so that a drop without usable products leaves no
    // empty collection behind.
    if (products.isEmpty()) return 0;
    if (m_rows.at(row).type == Row::AddCollection) {
        createCollection(products);
        return int(products.size());
    }
    auto collection = std::dynamic_pointer_cast<TVKCollection>(m_rows.at(row).object);
    if (!collection) return 0;
    for (const auto& product : products) collection->addProductsObject(product);
    save();
    return int(products.size());
}

// --- The collection list's disclosure ---

QAbstractButton* TVKProductListController::makeDisclosureButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    button->setStyleSheet(QStringLiteral("QToolButton { background: #e4e8ef; border: none; }"));
    QObject::connect(button, &QToolButton::clicked, this, [this] { showOrHideView(); });
    // The member must be set before setCollapsed runs, which gives the button its icon and names
    // and skips them while m_disclosure is null.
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
    if (!split || split->collapsed() == collapsed) return;
    if (collapsed) split->collapseSecondView();
    else split->expandSecondView();
}

void TVKProductListController::showOrHideView() {
    TVKSplitViewController* split = splitViewController();
    if (!split) return;
    if (split->collapsed()) split->expandSecondView();
    else split->collapseSecondView();
}
