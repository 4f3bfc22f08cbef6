#pragma once
// The preferences window: one window for the whole run, shown and hidden, never
// rebuilt. A toolbar selects its tabs (General, Accounts); the window takes the
// height of the selected tab's content plus its chrome, keeping its top edge, and
// animates the change when the toolbar switched the tab.
//
// The General tab writes the application-wide settings as they are chosen: the
// display currency (the converter stores the code, then "CurrencyChanged" is
// posted), rounding ("RoundingChanged"), the update choice (the updater's switches),
// the preferred store front, the graph palette, the dashboard background and the
// report backups; it also signs in to and out of the maker's service. The Accounts
// tab is PreferencesAccountsTab.
//
// The window works in its own main-queue child of the document's root. Closing it
// saves that context into the root and, when an account was changed since it
// opened, posts KXAccountDataUpdatedNotification once. Main thread.

#include "desktop/dialogs/preferences/preferences_choices.h"
#include "desktop/shell/app_services.h"
#include "desktop/kit/dialog_base.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/notification_center.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CurrencyConverter;
class PreferencesAccountsTab;
class PreferencesSheets;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPropertyAnimation;
class QStackedWidget;
class QToolBar;
class QWidget;
class TarvekService;
class TVKConnectAccount;
class TVKPagingSelectionView;
class TVKTarvekAccount;

namespace platform {
class UserDefaults;
}

// What the window is given besides the application's services.
struct PreferencesEnvironment {
    // The updater's two switches; without them the choice lives in the user defaults.
    std::function<preferences::UpdateSwitches()> readUpdateSwitches;
    std::function<void(const preferences::UpdateSwitches&)> writeUpdateSwitches;
    // After a sign-in as another service account (the document's windows follow it).
    std::function<void()> serviceAccountChanged;
    // The backup folder chooser: answers the folder, none when cancelled. Default:
    // the folder panel.
    std::function<void(QWidget* window, std::function<void(const std::optional<QString>&)> answer)> chooseFolder;
    // Copies every stored report to the backup folder now (the document's command).
    std::function<void()> backupReports;
    // How long the window's height change lasts (0: at once).
    int resizeMilliseconds = 200;
};

class KXPreferencesController : public QObject {
    Q_OBJECT
public:
    enum Tab { GeneralTab = 0, AccountsTab = 1 };

    KXPreferencesController(const AppServices& services, PreferencesEnvironment environment,
                            std::shared_ptr<PreferencesSheets> sheets, QObject* parent = nullptr);
    ~KXPreferencesController() override;

    QWidget* panel() const { return m_panel; }
    bool isVisible() const;
    // Brings the window to the front; the first time after a close it refreshes the
    // update choice and the account list.
    void showWindow();
    // Orders the window out without closing it.
    void hideWindow();
    // The toolbar's action: the tab, animated.
    void selectTab(int tab);
    void selectAccountsTab();
    void selectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    int selectedTab() const;
    // The content of a tab: the view whose height the window follows.
    QWidget* tabContent(int tab) const;
    void fitPanelToContents(bool animate);

    const ManagedObjectContextPtr& managedObjectContext() const { return m_context; }
    const std::shared_ptr<TVKTarvekAccount>& tarvekAccount() const { return m_tarvekAccount; }
    PreferencesAccountsTab* accountsTab() const { return m_accountsTab; }
    bool displaying() const { return m_displaying; }

    // The General tab's actions, as its controls send them.
    void currencyChanged(const QString& name);
    void roundingChanged(bool rounded);
    void updatePreferencesChanged(int choice);
    void refreshUpdatePreferences();
    void setSelectedCountryIndex(int index);
    void setBackupPath(const QString& path);
    void chooseBackupFolder();
    // "Back Up Now": every stored report copied to the backup folder.
    void backup();
    void login();
    void logout();

signals:
    // The service account shown changed (sign-in, sign-out, another account).
    void tarvekAccountChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    QWidget* buildGeneralTab();
    void windowDidBecomeKey();
    void windowWillClose();
    void accountChanged();
    void loggedIn(bool success, const std::shared_ptr<TVKTarvekAccount>& account,
                  const std::shared_ptr<TVKTarvekAccount>& previous);
    void refreshServiceAccount();
    void refreshPagingSelections();
    DialogPresenter presenter() const;
    std::shared_ptr<TarvekService> service() const;

    AppServices m_services;
    PreferencesEnvironment m_environment;
    std::shared_ptr<PreferencesSheets> m_sheets;
    platform::UserDefaults& m_defaults;
    ManagedObjectContextPtr m_context;
    std::unique_ptr<CurrencyConverter> m_converter;
    std::shared_ptr<TVKTarvekAccount> m_tarvekAccount;
    platform::NotificationCenter::Token m_accountObserver;
    bool m_displaying = false;

    QPointer<QWidget> m_panel;
    QToolBar* m_toolbar = nullptr;
    QList<QAbstractButton*> m_tabButtons;
    QStackedWidget* m_tabView = nullptr;
    QComboBox* m_currencyPopUp = nullptr;
    QCheckBox* m_roundingSwitch = nullptr;
    QComboBox* m_updatePopUp = nullptr;
    QComboBox* m_storeFrontPopUp = nullptr;
    TVKPagingSelectionView* m_graphColorSelectionView = nullptr;
    TVKPagingSelectionView* m_dashboardBackgroundSelectionView = nullptr;
    QCheckBox* m_backupSwitch = nullptr;
    QLabel* m_backupPathLabel = nullptr;
    QLabel* m_serviceAccountLabel = nullptr;
    QAbstractButton* m_loginButton = nullptr;
    QAbstractButton* m_logoutButton = nullptr;
    PreferencesAccountsTab* m_accountsTab = nullptr;
    QPropertyAnimation* m_resize = nullptr;
    class PagingDelegate;
    std::unique_ptr<PagingDelegate> m_pagingDelegate;
};
