#pragma once
// One list of the Details module's left pane: an account's products (without in-app
// purchases), one product's in-app purchases, one collection's products, or the
// account's collections. Its rows and commands are the list's model
// (TVKProductListModel); this controller shows them, keeps the selection, opens the
// sub-lists and restores them from the pane's TVKProductListContext. Product lists
// post the model's selection notification when products become selected. Main thread.

#include "desktop/modules/details/product_list_model.h"
#include "desktop/shell/alerts.h"
#include "desktop/kit/navigation_controller.h"

#include "platform/foundation/notification_center.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAbstractButton;
class TVKConfigureProductController;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMimeData;
class TVKProductListMenu;

class TVKProductListController : public TVKNavigableController {
    Q_OBJECT
public:
    using Row = TVKProductListRow;

    // source: an account, a product (its in-app purchases) or a collection. Refused
    // saves are shown through the alerts (the application's; its own when null).
    TVKProductListController(const platform::store::ManagedObjectPtr& source, std::shared_ptr<TVKProductListContext> listContext,
                             platform::UserDefaults* defaults, bool collectionList = false,
                             std::shared_ptr<Alerts> alerts = nullptr);
    ~TVKProductListController() override;

    TVKProductListModel* model() const { return m_model; }
    const platform::store::ManagedObjectPtr& source() const { return m_model->source(); }
    bool isCollectionList() const { return m_model->isCollectionList(); }
    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_model->connectAccount(); }
    ManagedObjectContextPtr managedObjectContext() const { return m_model->managedObjectContext(); }
    bool requiresSelection() const { return m_requiresSelection; }
    void setRequiresSelection(bool required);
    bool hideInAppPurchases() const { return m_model->hideInAppPurchases(); }
    void setHideInAppPurchases(bool hide) { m_model->setHideInAppPurchases(hide); }

    const QList<Row>& rows() const { return m_model->rows(); }
    QListWidget* listView();
    QString serializedId() const { return m_model->serializedId(); }
    QString headerText() const { return m_model->headerText(); }
    int rowHeight(int row) const;
    bool rowOffersInAppPurchases(int row) const { return m_model->rowOffersInAppPurchases(row); }

    // The objects of the selected rows; all rows after "All Products" when it is selected.
    QList<platform::store::ManagedObjectPtr> selection() const;
    void setSelection(const QList<platform::store::ManagedObjectPtr>& objects);
    QList<std::shared_ptr<TVKProduct>> selectedApps() const;
    QList<std::shared_ptr<TVKCollection>> selectedCollections() const;
    QList<int> selectedRows() const;
    // Selects the rows as the user would (the list acts on it).
    void selectRowsByUser(const QList<int>& rows);

    void buildProductList();
    void reloadDataPreservingSelection();
    void saveState();
    void clearState();
    void restoreState(bool restoreNavigation);

    void showPurchaseListForProduct(const std::shared_ptr<TVKProduct>& product, bool animate);
    void showProductListForCollection(const std::shared_ptr<TVKCollection>& collection, bool animate);
    void showInAppPurchasesOfRow(int row);

    // The row's context menu (owned by the caller); null for none.
    QMenu* contextMenuForRow(int row);

    // Commands.
    void rename(int row);
    // The end of a name edit: an empty text restores the old name.
    void finishRename(int row, const QString& text);
    void resetDisplayName(const std::shared_ptr<TVKProduct>& product);
    void configureProduct(int row);
    void toggleProductHidden(const std::shared_ptr<TVKProduct>& product) { m_model->toggleProductHidden(product); }
    void openInStore(const std::shared_ptr<TVKProduct>& product);
    std::shared_ptr<TVKCollection> createCollection(const QList<std::shared_ptr<TVKProduct>>& products) {
        return m_model->createCollection(products);
    }
    void removeFromCollection(const std::shared_ptr<TVKProduct>& product);
    void addProductToCollection(const std::shared_ptr<TVKProduct>& product, const std::shared_ptr<TVKCollection>& collection) {
        m_model->addProductToCollection(product, collection);
    }
    void toggleShowHiddenApps() { m_model->toggleShowHiddenApps(); }
    void removeCollection(const std::shared_ptr<TVKCollection>& collection);
    TVKConfigureProductController* configureProductController() const { return m_configure.get(); }
    // The row whose name is being edited after a command (-1 for none).
    int editingRow() const { return m_editingRow; }

    // Drag and drop.
    QMimeData* dragDataForRows(const QList<int>& rows) const;
    bool canDropOnRow(const QMimeData* data, int row) const;
    // Adds the dropped products of this list's account to the row's collection (or a
    // new one on "Add new collection"); answers how many were taken.
    int acceptDrop(const QMimeData* data, int row);

    void viewWillAppear(int kind) override;
    void viewDidAppear(int kind) override;
    void viewWillDisappear(int kind) override;

    // The collection list's header button: collapses the split's lower pane, or
    // expands it when collapsed; its picture follows ("disclosure_up" collapsed,
    // "disclosure_down" open).
    void showOrHideView();
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    QString disclosureImage() const;
    QAbstractButton* disclosureButton() const { return m_disclosure; }
    void viewCollapsed() override { setCollapsed(true); }
    void viewExpanded() override { setCollapsed(false); }

    static QString uriOf(const platform::store::ManagedObjectPtr& object) { return tvk_productListUri(object); }
    // Opens a product's store page (the module knows the store's host); sub-lists inherit it.
    using StorePageOpener = std::function<void(const std::shared_ptr<TVKProduct>&)>;
    void setStorePageOpener(StorePageOpener opener) { m_openStorePage = std::move(opener); }
    // Readies each configuration pop-over the list opens (the window's navigator, the
    // competitor lookup); sub-lists inherit it.
    using ConfigureSetup = std::function<void(TVKConfigureProductController&)>;
    void setConfigureSetup(ConfigureSetup setup) { m_configureSetup = std::move(setup); }

protected:
    QWidget* loadView() override;

private:
    void reloadTable();
    static void showRowObject(QListWidgetItem* item, const Row& row);
    void showChangedRows(const platform::Notification& notification);
    QAbstractButton* makeDisclosureButton(QWidget* parent);
    void validateSelection();
    void userSelectionChanged();
    void postSelectionChanged();
    void collectionAdded(const platform::Notification& notification);
    void showHiddenAppsChanged();
    std::unique_ptr<TVKProductListController> makeSubList(const platform::store::ManagedObjectPtr& source) const;

    TVKProductListModel* m_model;
    TVKProductListMenu* m_menu;
    bool m_requiresSelection = false;
    bool m_building = false;
    bool m_restoring = false;
    bool m_lastShowHidden = false;
    int m_editingRow = -1;
    QPointer<QListWidget> m_list;
    std::unique_ptr<TVKConfigureProductController> m_configure;
    bool m_collapsed = false;
    QPointer<QAbstractButton> m_disclosure;
    std::vector<platform::NotificationCenter::Token> m_tokens;
    StorePageOpener m_openStorePage;
    ConfigureSetup m_configureSetup;
};
