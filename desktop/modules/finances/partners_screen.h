#pragma once
// The Partners tab: the account's partners with their shares (an app that is not
// shared itself heads its shared in-app purchases), the selected partner's contact
// details in a form, the selected share's splits (TVKPartnerSplitsEditor), and what
// each partner is owed and was paid. The sums convert every amount into the display
// currency at its payment's earned date before adding, so payments in several
// currencies add up; the selected partner's sums are the tab's header figures. The
// selection is remembered per account. Main thread.
#include "common/model/managed_object_extensions.h"
#include "desktop/kit/popover.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Alerts;
class CurrencyConverter;
class SilkFormContainer;
class TVKConnectAccount;
class TVKPartner;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVKAddPartnerShareViewController;
class TVKPartnerShare;
class TVKPartnerSplitsEditor;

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
    static inline const QString kSelectedPartnerKey = QStringLiteral("SelectedPartnerInTable-%1");
    static inline const QString kSelectedShareKey = QStringLiteral("SelectedPartnerShareInTable-%1");
    TVKPartnerViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                             std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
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
    // Asks first when the partner has paid obligations.
    void deletePartner();
    // One candidate: its share is made at once; several: the pop-over offers them.
    void addPartnerShare();
    void addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products);
    // Asks first when the share has recorded partner payments.
    void removePartnerShare();
    // The selected partner's name or contact field ("contactName", "phoneNumber",
    // "email", "taxId"), as the form writes it when its editing ends.
    void setPartnerField(const QString& field, const QString& text);
    // The selected share's simple split from the editor's text; a text that is not
    // a number is refused and the editor shows the value again.
    bool setSplitText(const QString& text);

    TVKAddPartnerShareViewController* addShareController() const { return m_addShare.get(); }
    TVKPopover* addSharePopover() const { return m_addSharePopover; }
    TVKPartnerSplitsEditor* splitsEditor() const { return m_splits.get(); }

    // The header figures: the selected partner's owed and paid sums.
    QString revenueTitle() const { return m_revenueTitle; }
    QString revenueString() const { return m_revenueString; }
    QString unitsTitle() const { return m_unitsTitle; }
    QString unitsString() const { return m_unitsString; }

    QTreeWidget* tree() const { return m_tree; }
    SilkFormContainer* form() const { return m_form; }
    QLineEdit* splitField() const;
    int reloadCount() const { return m_reloadCount; }

signals:
    void figuresChanged();

private:
    CurrencyConverter& converter() const;
    QTreeWidgetItem* selectedRow() const;
    void selectionChanged();
    void updateFigures();
    void save();
    void storeSelection();
    void restoreSelection();
    QString key(const QString& format) const;
    // Asks before a deletion that takes recorded payments with it ("Delete" or
    // "Cancel", through the alerts); the action runs on "Delete".
    void confirm(const QString& message, const QString& informative, std::function<void()> action);

    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<Alerts> m_alerts;
    std::shared_ptr<TVKConnectAccount> m_account;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    QTreeWidget* m_tree = nullptr;
    SilkFormContainer* m_form = nullptr;
    QPushButton* m_deletePartnerButton = nullptr;
    QPushButton* m_addShareButton = nullptr;
    QPushButton* m_removeShareButton = nullptr;
    std::unique_ptr<TVKPartnerSplitsEditor> m_splits;
    std::unique_ptr<TVKAddPartnerShareViewController> m_addShare;
    QPointer<TVKPopover> m_addSharePopover;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    QHash<platform::store::ObjectId, partners::Sums> m_sums;
    QString m_revenueTitle, m_revenueString, m_unitsTitle, m_unitsString;
    // The selected row's object: its id turns permanent when a save reaches the store.
    std::weak_ptr<platform::store::ManagedObject> m_selected;
    platform::NotificationCenter::Token m_changeToken;
    bool m_reloadQueued = false;
    bool m_reloading = false;
    bool m_defaultsLoaded = false;
    int m_reloadCount = 0;
};
