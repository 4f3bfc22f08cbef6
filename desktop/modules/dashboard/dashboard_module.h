#pragma once
// Module 0 of an account window, "Dashboard": the account header, the sort button
// ("Sort by: …"), and a grid of product widgets on the chosen background picture,
// pinned products first. The data comes from TVKAccountDashboardModel; this class
// only lays out and binds. Widgets of products that stay keep their identity across
// loads. Main thread only.

#include "desktop/modules/dashboard/dashboard_model.h"
#include "desktop/shell/module.h"

#include <QHash>
#include <QPointer>

class TVKAccountDashboardWidgetController;
class TVKAccountHeaderController;
class TVKCollectionView;
class TVKPopupListViewController;
class TVKScrollView;
class TVKSilkChevronButton;

class TVKAccountDashboardController : public Module {
    Q_OBJECT
public:
    explicit TVKAccountDashboardController(const ModuleContext& context);
    ~TVKAccountDashboardController() override;

    ModuleType type() const override { return ModuleType::Dashboard; }
    QWidget* view() override;
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) override;
    void reloadData() override;

    TVKAccountDashboardModel* model() const { return m_model.get(); }
    TVKAccountHeaderController* headerController() const { return m_header.get(); }
    TVKSilkChevronButton* sortButton() const;
    TVKScrollView* dashboardScrollView() const;
    TVKCollectionView* dashboardCollectionView() const;
    // The widgets in the order shown.
    QList<TVKAccountDashboardWidgetController*> widgetControllers() const;
    // The widget of a product, or null.
    TVKAccountDashboardWidgetController* widgetForProduct(const platform::store::ObjectId& product) const;

    // Opens the sort list at the button; the choice sets the sort.
    void showSortPopover();
    TVKPopupListViewController* sortListController() const { return m_sortList; }
    // The button's look for the background picture in the defaults.
    void styleSortButton();
    // The zoom's animation length for every widget (tests shorten it).
    void setZoomDuration(double seconds) { m_zoomDuration = seconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void widgetsChanged();
    void applyBackground();
    void updateColumns();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    ModuleNavigator* m_navigator;
    std::unique_ptr<TVKAccountDashboardModel> m_model;
    std::unique_ptr<TVKAccountHeaderController> m_header;
    // The view and everything in it may go first, with a window that holds the view:
    // every widget is held by a guarded pointer.
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_contentArea;
    QPointer<TVKScrollView> m_scrollView;
    QPointer<TVKCollectionView> m_collectionView;
    QPointer<TVKSilkChevronButton> m_sortButton;
    TVKPopupListViewController* m_sortList = nullptr;
    QHash<TVKDashboardWidgetEntry*, QPointer<TVKAccountDashboardWidgetController>> m_widgets;
    QList<QPointer<TVKAccountDashboardWidgetController>> m_arranged;
    double m_zoomDuration = 0.6;
};

// The Dashboard module's factory, for the account window's module list.
std::unique_ptr<Module> makeDashboardModule(const ModuleContext& context);
