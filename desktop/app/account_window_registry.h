#pragma once
// The document's account windows: one per open window, which account a new one
// shows, the list saved for the next launch and its restore, and re-pointing or
// closing windows when accounts come and go or the service account changes.
// Owned by the document; main thread.

#include "desktop/shell/account_window.h"

#include "common/model/managed_object_extensions.h"

#include "platform/store/object_id.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TVKDocument;

namespace platform {
class UserDefaults;
}

class AccountWindowRegistry : public QObject {
    Q_OBJECT
public:
    // The user default that keeps the open account windows: a list of maps
    // {"account": the connect account's id as URI text, or a null value;
    //  "persistentId": text}.
    static inline const QString kOpenWindowPref = QStringLiteral("TarvekOpenWindowPref");

    // The document's store (its root context names the accounts) and defaults;
    // both outlive the registry.
    AccountWindowRegistry(TVKDocument& document, platform::UserDefaults& defaults, QObject* parent = nullptr);
    // The windows go without telling anyone (the store they show goes next).
    ~AccountWindowRegistry() override;

    void setWindowFactory(AccountWindowFactory factory) { m_windowFactory = std::move(factory); }
    // After a change of service account whose onboarding is not finished: the
    // first-launch window, then done (the windows are loaded). Null: the windows stay closed.
    void setShowFirstLaunch(std::function<void(std::function<void()> done)> show) { m_showFirstLaunch = std::move(show); }

    // The main window: the account window last activated, else the last opened.
    AccountWindow* mainWindowController() const;
    const std::vector<std::unique_ptr<AccountWindow>>& windowControllers() const { return m_windows; }
    const QStringList& windowIds() const { return m_windowIds; }
    QList<AccountWindow*> windowControllersForAccountID(const platform::store::ObjectId& account) const;
    // The account window whose window holds the widget, or null.
    AccountWindow* windowFor(QWidget* widget) const;

    void restoreOpenWindows();
    void saveOpenWindows();
    void reloadAllWindows();
    void createAccountWindow();
    // The connect account with the fewest windows (first in the account order among
    // equals), or a null id; the block runs on the main queue.
    void findAccountToLoad(std::function<void(const platform::store::ObjectId&)> block);
    AccountWindow* createWindowForAccountId(const platform::store::ObjectId& account, const QString& persistentId);
    // Shows the account in the account window that holds the widget.
    void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* widget);
    void updateForDeletedAccountIds(const QList<platform::store::ObjectId>& deleted,
                                    const QList<platform::store::ObjectId>& inserted);
    void loadWindowsForActiveTarvekAccount();
    void closeAllWindowsAndShowFirstLaunchIfNecessary();

signals:
    // The windows, the main window or the menu state changed.
    void windowsChanged();

private:
    void windowClosed(AccountWindow* window);
    void windowActivated(AccountWindow* window);
    void closeWindow(AccountWindow* window);

    TVKDocument& m_document;
    platform::UserDefaults& m_defaults;
    AccountWindowFactory m_windowFactory;
    std::function<void(std::function<void()> done)> m_showFirstLaunch;
    std::vector<std::unique_ptr<AccountWindow>> m_windows;
    // Closed windows waiting for their deferred deletion; those still waiting when the
    // registry goes are deleted with it, while what they write to on the way is there.
    QList<QPointer<AccountWindow>> m_closedWindows;
    QPointer<AccountWindow> m_mainWindow;
    QStringList m_windowIds;
};
