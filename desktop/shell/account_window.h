#pragma once
// An account window as the document keeps it: the document makes windows through an
// AccountWindowFactory, lists them, re-points and closes them, and saves their
// identities. The account window controller implements it. Main thread.

#include "common/model/managed_object_extensions.h"

#include "platform/store/object_id.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

class AccountWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountWindow() override = default;

    // The window's identity: a new UUID at creation, or a saved one set before the
    // window is shown; it names the window's saved frame.
    virtual QString persistentId() const = 0;
    virtual void setPersistentId(const QString& persistentId) = 0;

    // The id of the connect account shown, or a null id when none is.
    virtual platform::store::ObjectId connectAccountId() const = 0;
    // Shows another account (a null id: none); an id that no longer resolves shows none.
    virtual void loadConnectAccountId(const platform::store::ObjectId& account) = 0;
    // Hands the account once more to the main view, its modules and the placeholder.
    virtual void reloadData() = 0;

    // The window's own main-queue child context of the root.
    virtual ManagedObjectContextPtr managedObjectContext() const = 0;

    // The top-level window, made on first call.
    virtual QWidget* window() = 0;
    // Brings the window to the front as the key window.
    virtual void showWindow() = 0;
    // Closes the window (windowWillClose is emitted).
    virtual void close() = 0;

    // The main view's answers for the menus: Details shows a date range the command
    // can move, and that command.
    virtual bool canSetEndDate() const { return false; }
    virtual void setEndDateToToday() {}

signals:
    // The window is closing; the document forgets it.
    void windowWillClose(AccountWindow* window);
    // The window became the active one (the document's main window).
    void windowActivated(AccountWindow* window);
    // What the menus ask changed (account, products, module, download state).
    void menuStateChanged();
};

// Makes an account window for an account id (null: none); the document then applies
// a persistent id when it has one and shows the window.
using AccountWindowFactory = std::function<std::unique_ptr<AccountWindow>(const platform::store::ObjectId& account)>;
