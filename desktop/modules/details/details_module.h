#pragma once
// The Details module (type 2): the account's product, in-app purchase and collection
// lists on the left; on the right a header (icon, name, stars, review count, revenue
// and units) above folder tabs whose selected tab fills the rest. The current list's
// selection becomes the product group, handed only to the selected tab and only when
// it changed (same store identifiers = same group). The header's state is the
// module's TVKDetailsModel; this screen lays it out and binds it. Main thread.

#include "desktop/kit/folder_view.h"
#include "desktop/kit/small_interactive_views.h"
#include "desktop/modules/details/details_model.h"
#include "desktop/modules/details/product_list_context.h"
#include "desktop/modules/details/product_module_tab.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/module.h"

#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"

#include "desktop/kit/star_view.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QUrl>
#include <QSplitter>

#include <functional>
#include <memory>

class ProductGroup;
class TVKNavigationController;
class TVKProductListController;
class TVKReviewsTab;

namespace platform {
class UserDefaults;
}

class TVKDetailsModule : public Module, public TVKFolderViewDataSource {
    Q_OBJECT
public:
    static inline const QString kSelectedFolderKey = QStringLiteral("SelectedProductFolder");
    static inline const QString kShowTotalsKey = TVKDetailsModel::kShowTotalsKey;
    static constexpr int kAnalysisTab = 0;
    static constexpr int kReviewsTab = 1;
    // Where the source list's split keeps its divider.
    static inline const QString kSourceListSplitAutosaveName = QStringLiteral("SourceListSplitView");

    explicit TVKDetailsModule(const ModuleContext& context);
    ~TVKDetailsModule() override;

    ModuleType type() const override { return ModuleType::Details; }
    QWidget* view() override;
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) override;
    void reloadData() override;
    void select(const QVariantMap& userInfo) override;
    DatedModuleTab* currentDatedTab() override;

    // Back to the account's top-level list, then exactly these products selected.
    void setSelectedApps(const QList<platform::store::ObjectId>& products);

    const std::shared_ptr<ProductGroup>& productGroup() const { return m_model->productGroup(); }
    // Same object or same store identifiers: nothing happens.
    void setProductGroup(const std::shared_ptr<ProductGroup>& group);
    ProductModuleTab* currentProductModule() const { return m_current; }
    ProductModuleTab* tabAt(int index) const;
    TVKReviewsTab* reviewsTab() const { return m_reviews.get(); }
    int selectedTab() const;
    void selectTab(int index);
    bool reviewsViewShown() const { return m_reviewsViewShown; }
    // How many times each tab was handed a group.
    int handOverCount(int tab) const { return tab == 0 ? m_handOvers[0] : m_handOvers[1]; }
    // How many groups the list's selections made.
    int groupsMade() const { return m_groupsMade; }

    // The list whose selection makes the group: the top-level list, an in-app purchase
    // list over it, or a collection's product list.
    TVKProductListController* currentList() const;
    TVKProductListController* collectionList() const;
    TVKNavigationController* outerNavigation() const { return m_outer.get(); }

    // Header figures.
    TVKDetailsModel* model() const { return m_model.get(); }
    platform::Decimal totalRevenue() const { return m_model->totals().revenue; }
    qint64 totalUnits() const { return m_model->totals().units; }
    qint64 reviewCount() const { return m_model->totals().reviewCount; }
    QString displayRevenueString() const;
    QString displayRevenueTitle() const;
    QString displayUnitsString() const;
    QString displayUnitsTitle() const;
    // The Analysis tab's range figures (null while it has published none) and the
    // group they were computed for: the header shows them only for the selected group.
    void setSelectedRangeFigures(const QString& revenue, const QString& units, const QString& groupIdentifier);
    // Whether the header shows the group's all-time totals ("total revenue").
    bool showsProductTotals() const;
    QLabel* nameLabel() const { return m_nameLabel; }

    // The group's store page (a single product only), opened by a double click on the icon.
    QUrl storePage() const;
    void openStorePage();

    // A picture can be chosen while the group is one product (the group's rule).
    bool canChooseIcon() const;
    // The open panel for an image file (the header icon's "Choose Icon…"), then
    // chooseIconFromFile.
    void chooseIcon();
    // Reads an image file as the group's icon, at most 100 × 100; false (with the
    // alert) when it is no image.
    bool chooseIconFromFile(const QString& path);

    // TVKFolderViewDataSource
    QList<TVKFolderTab> tabsForFolderView(TVKFolderView* view) override;
    void selectedTabChanged(TVKFolderView* view, int index) override;

private:
    void buildSourceList();
    void selectionChanged();
    void updateSelectedFolder();
    void handGroupTo(int tab);
    void updateHeader();
    void roundingChanged();
    platform::UserDefaults* defaults() const;

    ModuleContext m_context;
    std::shared_ptr<TVKProductListContext> m_listContext;
    std::unique_ptr<TVKNavigationController> m_outer;
    std::unique_ptr<ProductModuleTab> m_analysis;
    std::unique_ptr<TVKReviewsTab> m_reviews;
    ProductModuleTab* m_current = nullptr;
    bool m_reviewsViewShown = true;
    int m_handOvers[2] = {0, 0};
    int m_groupsMade = 0;
    std::unique_ptr<TVKDetailsModel> m_model;
    std::vector<platform::NotificationCenter::Token> m_tokens;

    QPointer<QSplitter> m_view;
    QPointer<QWidget> m_leftPane, m_content;
    QPointer<TVKFolderView> m_folder;
    // The folder view's one overlay: a page per tab's strip of controls (the folder
    // view deletes an overlay it is told to replace, and the strips are the tabs').
    QPointer<QStackedWidget> m_overlays;
    QPointer<QWidget> m_noOverlay;
    QPointer<QAction> m_chooseIconAction;
    QPointer<KXClickableImageView> m_iconView;
    QPointer<QLabel> m_nameLabel, m_reviewsLabel, m_totalLabel, m_totalTitle, m_unitsLabel, m_unitsTitle;
    QPointer<TVKStarView> m_stars;
};

// The Details module's factory, for the account window's module list.
std::unique_ptr<Module> makeDetailsModule(const ModuleContext& context);
