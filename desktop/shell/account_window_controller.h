#pragma once
// One account window: a top-level window whose content is a main view, with its own
// main-queue child context of the document's root (every save of the root is merged
// into it on the main queue), a persistent identity that names its saved frame, and
// the entry points through which other screens switch it to a module. Main thread.

#include "desktop/shell/account_window.h"
#include "desktop/shell/app_services.h"
#include "desktop/shell/module.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class KXMainViewController;
class TVKAccountWindowController;
class TVKConnectAccount;
class TVKPartner;
class TVKPartnerShare;
class TVKProduct;

// The window itself: it tells its controller when it closes, activates, moves or resizes.
class TVKAccountMainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

signals:
    void closing();
    void activated();
    void frameChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TVKAccountWindowController : public AccountWindow, public ModuleNavigator {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 600;
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;

    // The user default under which the frame of the window with this identity is kept.
    static QString frameDefaultsKey(const QString& persistentId);

    // A null account id shows none. The window is not made yet.
    TVKAccountWindowController(const platform::store::ObjectId& account, const AppServices& services);
    ~TVKAccountWindowController() override;

    QString persistentId() const override { return m_persistentId; }
    void setPersistentId(const QString& persistentId) override;

    platform::store::ObjectId connectAccountId() const override;
    void loadConnectAccountId(const platform::store::ObjectId& account) override;
    void reloadData() override;
    ManagedObjectContextPtr managedObjectContext() const override { return m_context; }

    QWidget* window() override;
    void showWindow() override;
    void close() override;

    bool canSetEndDate() const override;
    void setEndDateToToday() override;

    // The account shown (an object of this window's context), or null.
    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_account; }
    // Stores the account, hands it to the main view and retitles the window.
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    // "Tarvek" without an account.
    QString windowTitle() const;

    // Details with these products selected; Finances with a partner or a partner share
    // (nothing given: the partners with nothing selected).
    void goToDetailsModuleAndSelectProducts(const QList<platform::store::ObjectId>& products);
    void goToFinancialModuleAndSelectPartner(const platform::store::ObjectId& partner);
    void goToFinancialModuleAndSelectPartnerShare(const platform::store::ObjectId& partnerShare);
    // The same moves, asked by the window's modules.
    void showProducts(const QList<platform::store::ObjectId>& products) override { goToDetailsModuleAndSelectProducts(products); }
    void showPartner(const platform::store::ObjectId& partner) override { goToFinancialModuleAndSelectPartner(partner); }
    void showPartnerShare(const platform::store::ObjectId& partnerShare) override {
        goToFinancialModuleAndSelectPartnerShare(partnerShare);
    }

    // Made with the window.
    KXMainViewController* mainViewController() const { return m_mainView; }
    const AppServices& services() const { return m_services; }

private:
    void makeWindow();
    void saveFrame();
    void restoreFrame();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    platform::NotificationCenter::Token m_mergeToken;
    std::shared_ptr<TVKConnectAccount> m_account;
    platform::store::KeyObservation m_nameObservation;  // the title follows a rename
    QString m_persistentId;
    std::unique_ptr<TVKAccountMainWindow> m_window;
    KXMainViewController* m_mainView = nullptr;
    bool m_restoring = false;
    bool m_closing = false;
};
