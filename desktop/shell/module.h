#pragma once
// A module of the account window (Dashboard, Stats, Details, Finances), as the main
// view knows it: made once per window by its factory, kept for the window's life,
// its view swapped in and out of the module container. Main thread.

#include "desktop/shell/app_services.h"

#include "platform/foundation/date.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <memory>

class TVKConnectAccount;
class QWidget;

// Moves between the modules of one account window (the window implements it). A
// module that sends the person elsewhere asks its context's navigator, never the
// widgets above it. Main thread.
class ModuleNavigator {
public:
    virtual ~ModuleNavigator() = default;
    // Details, with exactly these products selected.
    virtual void showProducts(const QList<platform::store::ObjectId>& products) = 0;
    // Finances' partners with the partner, or the partner share, selected (a null id:
    // the partners with nothing selected).
    virtual void showPartner(const platform::store::ObjectId& partner) = 0;
    virtual void showPartnerShare(const platform::store::ObjectId& partnerShare) = 0;
};

// What a module's factory is given. The account, the context and the navigator belong
// to the window.
struct ModuleContext {
    const AppServices* services = nullptr;
    ManagedObjectContextPtr context;  // the window's own main-queue context
    std::shared_ptr<TVKConnectAccount> account;  // an object of that context, or null
    ModuleNavigator* navigator = nullptr;  // null: the module stays where it is
};

// A tab that shows a date range the "set end date" command can move.
class DatedModuleTab {
public:
    virtual ~DatedModuleTab() = default;
    virtual platform::Date startDate() const = 0;
    virtual platform::Date endDate() const = 0;
    virtual platform::Date maxDateForDateSelection() const = 0;
    virtual bool canIncludeToday() const = 0;
    virtual void setStartDateEndDate(const platform::Date& start, const platform::Date& end) = 0;
};

class Module : public QObject {
    Q_OBJECT
public:
    // User-info keys of select(): a QList<platform::store::ObjectId> of products
    // (Details); an object id of a partner or of a partner share (Finances).
    static inline const QString kSelectedProductsKey = QStringLiteral("selectedProducts");
    static inline const QString kPartnerKey = QStringLiteral("partner");
    static inline const QString kPartnerShareKey = QStringLiteral("partnerShare");

    using QObject::QObject;
    ~Module() override = default;

    virtual ModuleType type() const = 0;
    // The module's view, made on first call; the module owns it (and deletes it when
    // it goes) even while the container holds it.
    virtual QWidget* view() = 0;
    // The window's account (or none); the module shows it from now on.
    virtual void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) = 0;
    // The stored data changed: load again.
    virtual void reloadData() = 0;
    // Sent just before the view is shown as the window's module.
    virtual void willBecomeMainModule() {}
    // What to select (keys above); the Finances module shows its partners for the
    // partner keys, also when neither is given.
    virtual void select(const QVariantMap& userInfo) { Q_UNUSED(userInfo); }
    // The current tab when it shows a date range, else null.
    virtual DatedModuleTab* currentDatedTab() { return nullptr; }

signals:
    // The current tab changed (what currentDatedTab answers may be another).
    void currentTabChanged();
};
