/*
 * Builds the account header, the folder tabs and three tab controllers, and keeps the header's
 * figures in step with the chosen tab. The controllers exist from construction on, but their views
 * are made by the first call to view(). A tab change arrives in selectedTabChanged, which switches
 * two stacked layouts, posts the graph notification, copies the figures and stores the index. A
 * figuresChanged signal reaches the header only while its sender's tab is the chosen one.
 */
#include "desktop/modules/finances/finances_module.h"

#include "desktop/graphs/graph_notifications.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/reconcile_screen.h"
#include "desktop/modules/finances/reports_screen.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {


constexpr int kFolderHeight = 117;
const QColor kContentBackground = QColor(0xEE, 0xEE, 0xEE);
const QColor kContentText = QColor(0x22, 0x22, 0x22);

}  // namespace

// The services are copied, or default-built when the context has none, so later code uses
// m_services without a null check. It is declared before the controllers and therefore ready when
// they are made from it.
TVKFinancesViewController::TVKFinancesViewController(const ModuleContext& context)
    : m_services(context.services ? *context.services : AppServices()), m_context(context.context), m_account(context.account) {
    m_header = std::make_unique<TVKAccountHeaderController>(m_services.defaults);
    m_reconcile = std::make_unique<TVKReconcileViewController>(m_services, m_context);
    connect(m_reconcile.get(), &TVKReconcileViewController::editPartner, this,
            &TVKFinancesViewController::showPartnersAndSelectItem);
    m_partners = std::make_unique<TVKPartnerViewController>(m_context, m_services.userDefaults(), m_services.alerts);
    m_reports = std::make_unique<TVKReportViewController>(m_context, m_services.userDefaults(), m_services.reportStore,
                                                          m_services.importRuns(), m_services.dataModel, m_services.alerts);
    // A tab may announce new figures while another one is chosen; the test in these three handlers
    // keeps it from overwriting the header with figures of a tab that is not shown.
    connect(m_reports.get(), &TVKReportViewController::figuresChanged, this, [this] {
        if (selectedTab() == ReportsTab) copyFigures();
    });
    connect(m_reconcile.get(), &TVKReconcileViewController::figuresChanged, this, [this] {
        if (selectedTab() == ReconcileTab) copyFigures();
    });
    connect(m_partners.get(), &TVKPartnerViewController::figuresChanged, this, [this] {
        if (selectedTab() == PartnersTab) copyFigures();
    });
}

// m_view is a QPointer, so when a window has already deleted the view it reads null here and
// nothing is deleted twice.
TVKFinancesViewController::~TVKFinancesViewController() {
    // The tabs' views live in this view; let it go before their controllers.
    if (m_view) delete m_view.data();
}

QWidget* TVKFinancesViewController::view() {
    if (!m_view) loadView();
    return m_view;
}

// Runs once per view, called by view(). The tabs' views are created and placed first, then they
// get the account, and only then is a tab chosen, so the tab that comes up already has its
// account.
void TVKFinancesViewController::loadView() {
    m_view = new QWidget;
    m_view->setAccessibleName(tr("Finances"));
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header->setAccount(m_account);
    m_header->setHeaderTitle(tr("Finances"));
    m_header->setShowProductTotals(m_services.userDefaults().boolForKey(QStringLiteral("ShowTotalSalesForProducts")));
    column->addWidget(m_header->view());

    m_folderView = new TVKFolderView;
    m_folderView->setAccessibleName(tr("Finances Tabs"));
    m_folderView->setFixedHeight(kFolderHeight);
    // One holder for every tab's bar: the folder view owns (and deletes) what it is given.
    auto* overlay = new QWidget;
    // Pages go in in the order of the Tab enum, here and in m_content below, because
    // showSelectedTab uses one folder index for both stacks.
    auto* overlays = new QStackedLayout(overlay);
    overlays->addWidget(m_reconcile->overlayView());
    overlays->addWidget(m_partners->overlayView());
    overlays->addWidget(m_reports->overlayView());
    m_folderView->setOverlayView(overlay);
    column->addWidget(m_folderView);

    // The tabs' own panel: their texts are dark, so they sit on a light ground of
    // their own, whatever the window's background behind the module is.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FinancesContent"));
    content->setAutoFillBackground(true);
    QPalette ground = content->palette();
    // The Disabled group is left alone, so disabled texts keep their paler colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        ground.setColor(group, QPalette::Window, kContentBackground);
        ground.setColor(group, QPalette::WindowText, kContentText);
    }
    content->setPalette(ground);
    m_content = new QStackedLayout(content);
    m_content->addWidget(m_reconcile->view());
    m_content->addWidget(m_partners->view());
    m_content->addWidget(m_reports->view());
    column->addWidget(content, 1);

    m_reconcile->setConnectAccount(m_account);
    m_partners->setConnectAccount(m_account);
    m_reports->setConnectAccount(m_account);
    // The folder view gets its tabs from this object, so the data source has to be set before an
    // index can pick one of them.
    m_folderView->setDataSource(this);
    m_folderView->setSelectedIndex(int(m_services.userDefaults().integerForKey(kSelectedFolderKey)));
    // Fills the header here as well, so the first figures do not depend on the selection above
    // having reported a change.
    copyFigures();
}

// The order must match the Tab enum, since the position of a tab in this list is what
// selectedTab() compares with ReconcileTab, PartnersTab and ReportsTab.
QList<TVKFolderTab> TVKFinancesViewController::tabsForFolderView(TVKFolderView*) {
    // Titles dark enough for their textures (3:1 for their large type, on the darkest part).
    return {TVKFolderTab(tr("Reconcile"), QColor::fromRgbF(0.15f, 0.26f, 0.03f), QStringLiteral("tab_texture_green")),
            TVKFolderTab(tr("Partners"), QColor::fromRgbF(0.36f, 0.22f, 0.02f), QStringLiteral("tab_texture_gold")),
            TVKFolderTab(tr("Reports"), QColor::fromRgbF(0.36f, 0.20f, 0.05f), QStringLiteral("tab_texture_orange"))};
}

// Without a folder view, before loading or after its deletion, the answer is 0, which is
// ReconcileTab.
int TVKFinancesViewController::selectedTab() const { return m_folderView ? m_folderView->selectedIndex() : 0; }

// The index argument is not used: selectedTab() asks the folder view, which must therefore hold
// the new index before it calls this.
void TVKFinancesViewController::selectedTabChanged(TVKFolderView*, int) {
    showSelectedTab();
    platform::NotificationCenter::defaultCenter().post(TVKGraphWillHideNotification, this);
    copyFigures();
    m_services.userDefaults().setValue(kSelectedFolderKey, selectedTab());
    emit currentTabChanged();
}

void TVKFinancesViewController::showSelectedTab() {
    if (!m_content) return;
    const int index = selectedTab();
    m_content->setCurrentIndex(index);
    // The holder belongs to the folder view, so its stack is looked up there each time instead of
    // being kept in a member.
    if (auto* overlays =
            m_folderView->overlayView() ? qobject_cast<QStackedLayout*>(m_folderView->overlayView()->layout()) : nullptr)
        overlays->setCurrentIndex(index);
}

// The header holds copies of the texts, so this has to run after each tab change and each
// figuresChanged of the chosen tab; otherwise it goes on showing the old ones.
void TVKFinancesViewController::copyFigures() {
    if (selectedTab() == ReconcileTab) {
        const auto* model = m_reconcile->model();
        m_header->setRevenueString(model->revenueString());
        m_header->setRevenueTitle(model->revenueTitle());
        m_header->setUnitsString(model->unitsString());
        m_header->setUnitsTitle(model->unitsTitle());
    } else if (selectedTab() == ReportsTab) {
        m_header->setRevenueString(m_reports->revenueString());
        m_header->setRevenueTitle(m_reports->revenueTitle());
        m_header->setUnitsString(m_reports->unitsString());
        m_header->setUnitsTitle(m_reports->unitsTitle());
    } else {
        m_header->setRevenueString(m_partners->revenueString());
        m_header->setRevenueTitle(m_partners->revenueTitle());
        m_header->setUnitsString(m_partners->unitsString());
        m_header->setUnitsTitle(m_partners->unitsTitle());
    }
}

void TVKFinancesViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    m_header->setAccount(account);
    // Without a view only the account is remembered, and loadView hands it to the tabs later.
    if (!m_view) return;
    m_partners->setConnectAccount(account);
    m_reconcile->setConnectAccount(account);
    m_reports->setConnectAccount(account);
    reloadData();
}

void TVKFinancesViewController::reloadData() {
    if (!m_view) return;
    m_reconcile->reloadData();
    m_partners->reloadData();
}

void TVKFinancesViewController::select(const QVariantMap& userInfo) {
    platform::store::ObjectId item = userInfo.value(kPartnerShareKey).value<platform::store::ObjectId>();
    // A share id goes before a partner id: the partner is looked at only when the share id is
    // missing or null. With neither, a null id is passed on.
    if (item.isNull()) item = userInfo.value(kPartnerKey).value<platform::store::ObjectId>();
    showPartnersAndSelectItem(item);
}

void TVKFinancesViewController::showPartnersAndSelectItem(const platform::store::ObjectId& item) {
    // m_folderView is null until the view is loaded, so this call has to come before the selection
    // below.
    view();
    m_folderView->setSelectedIndex(PartnersTab);
    QPointer<TVKFinancesViewController> self(this);
    // The item is captured by value because the caller's reference may be gone by the time the
    // timer fires. With this object as the timer's context, the call is dropped if the module is
    // destroyed first.
    QTimer::singleShot(0, this, [self, item] {
        if (self) self->m_partners->selectItem(item);
    });
}

std::unique_ptr<Module> makeFinancesModule(const ModuleContext& context) {
    return std::make_unique<TVKFinancesViewController>(context);
}
