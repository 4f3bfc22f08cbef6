/*
 * Turns a list row into a context menu and routes the chosen item back to the list controller.
 * menuForRow settles the selection, gathers the row's facts into a state, lets the details rules
 * choose the entries and attaches the row's object to the items. When an item fires, its slot
 * reads that object back from the action's data and calls the matching controller command. Nothing
 * about the clicked row is stored here between the two steps.
 */
#include "desktop/modules/details/product_list_menu.h"

#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/product_list_model.h"
#include "desktop/support/menus.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"

#include <QMenu>

namespace {

// A separator returns early with just its flag, so it never carries a title or an action.
QVariantMap menuItemDescription(const details::MenuEntry& entry) {
    if (entry.separator) return {{QStringLiteral("separator"), true}};
    QVariantMap item{{QStringLiteral("title"), entry.title}, {QStringLiteral("action"), entry.action}};
    // The id lets menuForRow find this item again once the menu is built, without relying on its
    // title.
    if (entry.action == QLatin1String("toggleShowHiddenApps"))
        item.insert(QStringLiteral("menuId"), TVKProductListMenu::kShowHiddenMenuId);
    return item;
}

// Gives null when the sender is not a QAction, so the slots need no cast check of their own.
platform::store::ManagedObjectPtr menuItemObject(QObject* item) {
    auto* action = qobject_cast<QAction*>(item);
    return action ? platform::objectFromVariant<platform::store::ManagedObject>(action->data()) : nullptr;
}

// The checked cast turns an object of another type into null.
std::shared_ptr<TVKProduct> menuItemProduct(QObject* item) { return std::dynamic_pointer_cast<TVKProduct>(menuItemObject(item)); }

}  // namespace

// The list is also the QObject parent, so it deletes this object and the plain back pointer needs
// no ownership.
TVKProductListMenu::TVKProductListMenu(TVKProductListController* list) : QObject(list), m_list(list) {}

QMenu* TVKProductListMenu::menuForRow(int row) {
    TVKProductListModel* model = m_list->model();
    if (!model->isRow(row)) return nullptr;
    // Must run before the state is filled, because the plural flag and the create-collection
    // command read the selection. With rows 2 and 3 selected, opening the menu on 3 keeps both;
    // opening it on 5 leaves 5 alone.
    if (!model->isCollectionList() && !m_list->selectedRows().contains(row)) m_list->selectRowsByUser({row});
    const TVKProductListRow target = model->rows().at(row);
    if (target.type == TVKProductListRow::AllProducts || target.type == TVKProductListRow::AddCollection) return nullptr;

    auto* menu = new QMenu;
    const QVariant object = platform::objectVariant(target.object);
    if (model->isCollectionList()) {
        QVariantList descriptions;
        for (const auto& entry : details::collectionMenuEntries()) descriptions.append(menuItemDescription(entry));
        kxf_addItemsWithTarget(menu, this, object, descriptions);
        return menu;
    }
    // The unchecked cast relies on product lists holding nothing but products once the two special
    // row types are ruled out above.
    const auto product = std::static_pointer_cast<TVKProduct>(target.object);
    const auto collectionsWithout = tvk_collectionsWithout(model->connectAccount(), product);
    details::ProductMenuState state;
    state.plural = m_list->selectedApps().size() > 1;
    // Tests for null, not empty: an empty but non-null name still counts as a display name.
    state.hasDisplayName = !product->displayName().isNull();
    state.hidden = product->hidden();
    state.inAppPurchase = product->isInAppPurchase();
    state.inCollectionList = bool(std::dynamic_pointer_cast<TVKCollection>(model->source()));
    state.showHiddenApps = model->showHiddenApps();
    for (const auto& collection : collectionsWithout) state.collectionsWithout.append(collection->name());
    for (const details::MenuEntry& entry : details::productMenuEntries(state)) {
        if (entry.submenu.isEmpty()) {
            kxf_addItemsWithTarget(menu, this, object, {menuItemDescription(entry)});
            continue;
        }
        // "Add to Collection": one item per collection that lacks the product.
        QMenu* sub = menu->addMenu(entry.title);
        // Submenu entries pair with collections by position: entry 1 gets
        // collectionsWithout.at(1). The rules must therefore return one entry per name, in the
        // order given.
        for (int i = 0; i < entry.submenu.size(); ++i) {
            const QVariantMap pair{{QStringLiteral("product"), object},
                                   {QStringLiteral("collection"), platform::objectVariant(collectionsWithout.at(i))}};
            kxf_addItemsWithTarget(sub, this, pair, {menuItemDescription(entry.submenu.at(i))});
        }
    }
    // The show-hidden entry carries its check mark whether on or off.
    for (QAction* action : menu->actions())
        if (auto* item = qobject_cast<TVKMenuItem*>(action); item && item->menuId() == kShowHiddenMenuId) {
            item->setCheckable(true);
            item->setChecked(state.showHiddenApps);
        }
    return menu;
}

void TVKProductListMenu::rename(QObject* item) { m_list->rename(m_list->model()->rowOfObject(menuItemObject(item))); }

void TVKProductListMenu::resetDisplayName(QObject* item) { m_list->resetDisplayName(menuItemProduct(item)); }

void TVKProductListMenu::configureProduct(QObject* item) {
    m_list->configureProduct(m_list->model()->rowOfObject(menuItemObject(item)));
}

void TVKProductListMenu::toggleProductHidden(QObject* item) { m_list->toggleProductHidden(menuItemProduct(item)); }

void TVKProductListMenu::openInITunes(QObject* item) { m_list->openInStore(menuItemProduct(item)); }

void TVKProductListMenu::createCollectionWithSelectedProducts(QObject*) { m_list->createCollection(m_list->selectedApps()); }

void TVKProductListMenu::removeFromCollection(QObject* item) { m_list->removeFromCollection(menuItemProduct(item)); }

// Reads both objects from the map built in menuForRow, so the two keys must match those used
// there.
void TVKProductListMenu::addProductToCollection(QObject* item) {
    auto* action = qobject_cast<QAction*>(item);
    if (!action) return;
    const QVariantMap pair = action->data().toMap();
    m_list->addProductToCollection(platform::objectFromVariant<TVKProduct>(pair.value(QStringLiteral("product"))),
                                   platform::objectFromVariant<TVKCollection>(pair.value(QStringLiteral("collection"))));
}

void TVKProductListMenu::toggleShowHiddenApps(QObject*) { m_list->toggleShowHiddenApps(); }

void TVKProductListMenu::removeCollection(QObject* item) {
    m_list->removeCollection(std::dynamic_pointer_cast<TVKCollection>(menuItemObject(item)));
}
