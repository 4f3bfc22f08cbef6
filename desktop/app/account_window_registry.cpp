/*
 * Keeps the open account windows in one owning list and makes, re-points and closes them as
 * accounts change. Work that needs the store goes through the root context's perform and returns
 * to the main queue as plain ids or flags, where a QPointer check drops it if its registry or
 * window has gone. A new window goes from the factory into the list before it is shown, and a
 * closing one leaves the list at once but is deleted later. Persistent ids of closed windows queue
 * up for new ones to reuse. The window factory must be set before any window is asked for.
 */
#include "desktop/app/account_window_registry.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QHash>
#include <QWidget>

#include <algorithm>

using platform::store::ObjectId;

AccountWindowRegistry::AccountWindowRegistry(TVKDocument& document, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(document), m_defaults(defaults) {}

// Disconnecting first keeps a window that reports its closing during destruction from re-entering
// windowClosed while the list is being cleared. Closed windows whose deferred deletion has not run
// are deleted here; the QPointers are null for those already gone, and deleting null does nothing.
AccountWindowRegistry::~AccountWindowRegistry() {
    for (const auto& window : m_windows) window->disconnect(this);
    m_mainWindow.clear();
    m_windows.clear();
    for (const QPointer<AccountWindow>& closed : std::as_const(m_closedWindows)) delete closed.data();
}

// The remembered window counts only while it is still in the list: a closed one stays alive until
// its deferred deletion, so a non-null QPointer alone is not enough. Otherwise the last opened
// window is taken, or null when there is none.
AccountWindow* AccountWindowRegistry::mainWindowController() const {
    if (m_mainWindow)
        for (const auto& window : m_windows)
            if (window.get() == m_mainWindow.data()) return window.get();
    return m_windows.empty() ? nullptr : m_windows.back().get();
}

AccountWindow* AccountWindowRegistry::windowFor(QWidget* widget) const {
    if (!widget) return nullptr;
    for (const auto& window : m_windows)
        if (window->window() == widget || window->window() == widget->window()) return window.get();
    return nullptr;
}

QList<AccountWindow*> AccountWindowRegistry::windowControllersForAccountID(const ObjectId& account) const {
    QList<AccountWindow*> out;
    for (const auto& window : m_windows)
        if (window->connectAccountId() == account) out << window.get();
    return out;
}

// Returns null when no factory is set or the factory makes nothing; the list and the main window
// are then unchanged. The signals are connected and the window is listed before showWindow, so an
// activation or close reported while it is being shown finds it in place.
AccountWindow* AccountWindowRegistry::createWindowForAccountId(const ObjectId& account, const QString& persistentId) {
    if (!m_windowFactory) {
        qWarning("TarvekDocument: no account window can be made before the window factory is set");
        return nullptr;
    }
    std::unique_ptr<AccountWindow> made = m_windowFactory(account);
    if (!made) return nullptr;
    AccountWindow* window = made.get();
    // Before the window loads, so it takes that id's saved frame.
    if (!persistentId.isEmpty()) window->setPersistentId(persistentId);
    connect(window, &AccountWindow::windowWillClose, this, [this](AccountWindow* closing) { windowClosed(closing); });
    connect(window, &AccountWindow::windowActivated, this, [this](AccountWindow* active) { windowActivated(active); });
    connect(window, &AccountWindow::menuStateChanged, this, &AccountWindowRegistry::windowsChanged);
    m_windows.push_back(std::move(made));
    m_mainWindow = window;
    window->showWindow();
    emit windowsChanged();
    return window;
}

// The saved id is taken inside the callback, not before the account search, so a registry
// destroyed meanwhile loses nothing and two pending calls cannot take the same id. Ids are reused
// in the order their windows closed. With no account the window is still made, with a null id.
void AccountWindowRegistry::createAccountWindow() {
    QPointer<AccountWindowRegistry> self(this);
    findAccountToLoad([self](const ObjectId& account) {
        if (!self) return;
        const QString persistentId = self->m_windowIds.isEmpty() ? QString() : self->m_windowIds.takeFirst();
        // An id no window took waits for the next one.
        if (!self->createWindowForAccountId(account, persistentId) && !persistentId.isEmpty())
            self->m_windowIds.prepend(persistentId);
    });
}

// Without a root context the block gets a null id at once, before this call returns; otherwise it
// runs later from the main queue, so callers must cope with both.
void AccountWindowRegistry::findAccountToLoad(std::function<void(const ObjectId&)> block) {
    QHash<ObjectId, int> windowCounts;
    for (const auto& window : m_windows) ++windowCounts[window->connectAccountId()];
    const ManagedObjectContextPtr root = m_document.managedObjectContext();
    if (!root) {
        if (block) block(ObjectId());
        return;
    }
    // The counts are copied into the block, so m_windows is not touched from the context's side.
    root->perform([root, windowCounts, block = std::move(block)] {
        QList<ObjectId> accounts;
        if (const auto owner = TVKTarvekAccount::sharedAccountForContext(root))
            for (const auto& account : owner->connectAccounts())
                if (account) accounts << account->objectId();
        ObjectId chosen;
        const int n = int(accounts.size());
        // The account with the fewest windows; among equals the first one.
        for (int k = 0; n > 0; ++k) {
            const ObjectId& candidate = accounts[k % n];
            // Round k / n accepts an account with at most k / n windows. With A showing 2 and B
            // showing 1, k = 0 and k = 1 need a count below 1 and fail, k = 2 tests A for 2 < 2
            // and fails, and k = 3 tests B for 1 < 2 and chooses it. With no accounts the loop is
            // not entered and the id stays null.
            if (windowCounts.value(candidate) < k / n + 1) {
                chosen = candidate;
                break;
            }
        }
        platform::DispatchQueue::main().async([block, chosen] {
            if (block) block(chosen);
        });
    });
}

// Entries whose account cannot be found are dropped; when none is left, one window is opened
// through the usual account choice, so a start does not end up with an empty list.
void AccountWindowRegistry::restoreOpenWindows() {
    const QVariantList saved = m_defaults.value(kOpenWindowPref).toList();
    const ManagedObjectContextPtr root = m_document.managedObjectContext();
    if (saved.isEmpty() || !root) {
        createAccountWindow();
        return;
    }
    QPointer<AccountWindowRegistry> self(this);
    root->perform([root, saved, self] {
        QList<QPair<ObjectId, QString>> restore;
        for (const QVariant& item : saved) {
            const QVariantMap entry = item.toMap();
            const QVariant account = entry.value(QStringLiteral("account"));
            // A window saved without an account holds a null value here, not text, and is not
            // restored.
            if (account.metaType().id() != QMetaType::QString) continue;
            const ObjectId id = root->objectIdForUri(account.toString());
            if (id.isNull() || !root->existingObjectWithId(id)) continue;  // the account is gone
            restore.append({id, entry.value(QStringLiteral("persistentId")).toString()});
        }
        platform::DispatchQueue::main().async([self, restore] {
            if (!self) return;
            for (const auto& [id, persistentId] : restore) self->createWindowForAccountId(id, persistentId);
            if (restore.isEmpty()) self->createAccountWindow();
        });
    });
}

// Replaces the whole saved list, in opening order. With no windows open it stores an empty list,
// which restoreOpenWindows treats like no saved list.
void AccountWindowRegistry::saveOpenWindows() {
    QVariantList list;
    for (const auto& window : m_windows) {
        const ObjectId account = window->connectAccountId();
        list << QVariantMap{
            {QStringLiteral("account"), account.isNull() ? QVariant::fromValue(nullptr) : QVariant(account.uriRepresentation())},
            {QStringLiteral("persistentId"), window->persistentId()}};
    }
    m_defaults.setValue(kOpenWindowPref, list);
}

void AccountWindowRegistry::reloadAllWindows() {
    for (const auto& window : m_windows) window->reloadData();
    saveOpenWindows();
}

// May run twice for one window, from its own signal and from closeWindow; the second call finds it
// no longer listed and returns, so its persistent id is queued only once.
void AccountWindowRegistry::windowClosed(AccountWindow* window) {
    const auto found =
        std::find_if(m_windows.begin(), m_windows.end(), [window](const auto& kept) { return kept.get() == window; });
    if (found == m_windows.end()) return;
    m_windowIds.append(window->persistentId());
    // Deleted later: the window is still inside its own close.
    m_closedWindows.removeAll(nullptr);
    m_closedWindows.append(found->get());
    // release() gives up ownership first, so erasing the entry destroys an empty pointer and not
    // the window.
    found->release()->deleteLater();
    m_windows.erase(found);
    emit windowsChanged();
}

void AccountWindowRegistry::windowActivated(AccountWindow* window) {
    m_mainWindow = window;
    emit windowsChanged();
}

// Callers that walk several windows must walk a copy of the pointers, since this erases from
// m_windows.
void AccountWindowRegistry::closeWindow(AccountWindow* window) {
    window->close();
    // A window that closes later still leaves the list now.
    windowClosed(window);
}

void AccountWindowRegistry::setConnectAccountForWindow(const ObjectId& account, QWidget* widget) {
    if (AccountWindow* window = windowFor(widget)) {
        window->loadConnectAccountId(account);
        emit windowsChanged();
    }
}

void AccountWindowRegistry::updateForDeletedAccountIds(const QList<platform::store::ObjectId>& deleted,
                                                       const QList<platform::store::ObjectId>& inserted) {
    for (const ObjectId& gone : deleted) {
        for (AccountWindow* window : windowControllersForAccountID(gone)) {
            // Checked again for each window, so the last one is kept and re-pointed instead of
            // closed. With two windows, both on a deleted account, the first is closed and the
            // second gets another account, or a null id when none is left.
            if (m_windows.size() > 1) {
                closeWindow(window);
                continue;
            }
            QPointer<AccountWindow> only(window);
            findAccountToLoad([only](const ObjectId& account) {
                if (only) only->loadConnectAccountId(account);
            });
        }
    }
    // Windows that show no account, such as one opened before any existed, take the first inserted
    // one.
    if (!inserted.isEmpty())
        for (AccountWindow* window : windowControllersForAccountID(ObjectId())) window->loadConnectAccountId(inserted.first());
    emit windowsChanged();
}

// The first window is kept and given an account of the now active service account. The others are
// closed before the search, so only the kept window is counted in it.
void AccountWindowRegistry::loadWindowsForActiveTarvekAccount() {
    if (m_windows.empty()) {
        createAccountWindow();
        return;
    }
    QList<AccountWindow*> others;
    for (std::size_t i = 1; i < m_windows.size(); ++i) others << m_windows[i].get();
    for (AccountWindow* window : others) closeWindow(window);
    QPointer<AccountWindow> first(m_windows.front().get());
    findAccountToLoad([first](const ObjectId& account) {
        if (first) first->loadConnectAccountId(account);
    });
}

// The onboarding flag is read inside the context's perform, and the windows are handled back on
// the main queue. A missing service account counts as onboarding not finished. Without a root
// context nothing changes.
void AccountWindowRegistry::closeAllWindowsAndShowFirstLaunchIfNecessary() {
    const ManagedObjectContextPtr root = m_document.managedObjectContext();
    if (!root) return;
    QPointer<AccountWindowRegistry> self(this);
    root->perform([root, self] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        const bool finished = account && account->firstLaunchFinished();
        platform::DispatchQueue::main().async([self, finished] {
            if (!self) return;
            if (finished) {
                self->loadWindowsForActiveTarvekAccount();
                return;
            }
            // Copied because closeWindow removes each window from m_windows during the loop.
            QList<AccountWindow*> all;
            for (const auto& window : self->m_windows) all << window.get();
            for (AccountWindow* window : all) self->closeWindow(window);
            if (!self->m_showFirstLaunch) {
                qWarning("TarvekDocument: the first-launch window is not available; the windows stay closed");
                return;
            }
            // The windows come back from the list last saved in the defaults; closing them here
            // does not save, so that list is still the one from before.
            self->m_showFirstLaunch([self] {
                if (self) self->restoreOpenWindows();
            });
        });
    });
}
