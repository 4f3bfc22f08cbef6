#pragma once
// Module 3 of an account window, "Finances": the account header above the folder
// tabs Reconcile, Partners and Reports, and the chosen tab's view under them. The
// chosen tab is remembered under "SelectedFinancialFolder"; the header shows the
// chosen tab's figures. Main thread.
#include "desktop/kit/folder_view.h"
#include "desktop/shell/module.h"

#include <QPointer>
#include <memory>

class TVKAccountHeaderController;
class TVKPartnerViewController;
class TVKReconcileViewController;
class TVKReportViewController;
class QLabel;
class QStackedLayout;

class TVKFinancesViewController : public Module, public TVKFolderViewDataSource {
    Q_OBJECT
public:
    static inline const QString kSelectedFolderKey = QStringLiteral("SelectedFinancialFolder");
    enum Tab { ReconcileTab = 0, PartnersTab = 1, ReportsTab = 2 };

    explicit TVKFinancesViewController(const ModuleContext& context);
    ~TVKFinancesViewController() override;

    ModuleType type() const override { return ModuleType::Finances; }
    QWidget* view() override;
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) override;
    void reloadData() override;
    void willBecomeMainModule() override { reloadData(); }
    // The partner or share ids of the user info (Module::kPartnerKey, kPartnerShareKey).
    void select(const QVariantMap& userInfo) override;
    // Shows the Partners tab and, on a later main-queue turn, selects the item there
    // (a partner or a partner share; none selects nothing).
    void showPartnersAndSelectItem(const platform::store::ObjectId& item);

    QList<TVKFolderTab> tabsForFolderView(TVKFolderView* view) override;
    void selectedTabChanged(TVKFolderView* view, int index) override;

    int selectedTab() const;
    TVKFolderView* folderView() const { return m_folderView; }
    TVKAccountHeaderController* headerController() const { return m_header.get(); }
    TVKReconcileViewController* reconcileController() const { return m_reconcile.get(); }
    TVKPartnerViewController* partnerController() const { return m_partners.get(); }
    TVKReportViewController* reportController() const { return m_reports.get(); }

private:
    void loadView();
    void showSelectedTab();
    void copyFigures();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::unique_ptr<TVKAccountHeaderController> m_header;
    std::unique_ptr<TVKReconcileViewController> m_reconcile;
    std::unique_ptr<TVKPartnerViewController> m_partners;
    std::unique_ptr<TVKReportViewController> m_reports;
    // The view may go first, with a window that holds it; the tabs' figures still
    // arrive then.
    QPointer<QWidget> m_view;
    QPointer<TVKFolderView> m_folderView;
    QPointer<QStackedLayout> m_content;
};

// The Finances module's factory, for the account window's module list.
std::unique_ptr<Module> makeFinancesModule(const ModuleContext& context);
