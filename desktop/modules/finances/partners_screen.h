#pragma once
// The Partners tab: the account's partners with their contact details, and under
// each its shares with the split summary and what it is owed and was paid. The
// sums convert every amount into the display currency at its payment's earned
// date before adding, so payments in several currencies add up. Main thread.
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/object_id.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CurrencyConverter;
class TVKConnectAccount;
class TVKPartner;
class QTreeWidget;
class QWidget;
namespace platform {
class UserDefaults;
}

namespace partners {
struct Sums {
    platform::Decimal owed;  // paid and unpaid obligations alike
    platform::Decimal paid;
};
// Over every payment of the partner's account, in the display currency.
Sums sumsForPartner(const std::shared_ptr<TVKPartner>& partner, const CurrencyConverter& converter);
}  // namespace partners

class TVKPartnerViewController : public QObject {
    Q_OBJECT
public:
    TVKPartnerViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~TVKPartnerViewController() override;

    QWidget* view();
    QWidget* overlayView();
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    void reloadData();
    // A partner or a partner share (or nothing): selects its row.
    void selectItem(const platform::store::ObjectId& item);
    platform::store::ObjectId selectedItem() const;

    QTreeWidget* tree() const { return m_tree; }
    int reloadCount() const { return m_reloadCount; }

private:
    CurrencyConverter& converter() const;

    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<TVKConnectAccount> m_account;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    QTreeWidget* m_tree = nullptr;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    platform::NotificationCenter::Token m_changeToken;
    bool m_reloadQueued = false;
    int m_reloadCount = 0;
};
