#pragma once
// The Partners tab: the account's partners with their contact details, and under
// each its shares with the split summary and what it is owed and was paid. The
// sums convert every amount into the display currency at its payment's earned
// date before adding, so payments in several currencies add up. Main thread.
#include "common/model/managed_object_extensions.h"
#include "desktop/kit/popover.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class CurrencyConverter;
class TVKConnectAccount;
class TVKPartner;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TVKAddPartnerShareViewController;
class TVKPartnerShare;

class TVKProduct;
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

    // The partner of the selected row (a partner row or one of its shares).
    std::shared_ptr<TVKPartner> selectedPartner() const;
    std::shared_ptr<TVKPartnerShare> selectedShare() const;
    void addPartner();
    // One candidate: its share is made at once; several: the pop-over offers them.
    void addPartnerShare();
    void addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products);
    // The selected share's simple split from the editor's text; a text that is not
    // a fraction or percentage is refused and the editor shows the value again.
    bool setSplitText(const QString& text);
    TVKAddPartnerShareViewController* addShareController() const { return m_addShare.get(); }
    TVKPopover* addSharePopover() const { return m_addSharePopover; }

    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* splitField() const { return m_splitField; }
    int reloadCount() const { return m_reloadCount; }

private:
    CurrencyConverter& converter() const;

    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<TVKConnectAccount> m_account;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    void selectionChanged();
    void save();

    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_splitField = nullptr;
    QPushButton* m_addShareButton = nullptr;
    std::unique_ptr<TVKAddPartnerShareViewController> m_addShare;
    QPointer<TVKPopover> m_addSharePopover;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    platform::NotificationCenter::Token m_changeToken;
    bool m_reloadQueued = false;
    int m_reloadCount = 0;
};
