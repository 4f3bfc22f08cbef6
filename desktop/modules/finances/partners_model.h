#pragma once
// The Partners tab's state: the account's partner lines (partners_query.h), the
// selected row (a partner, a share, or a heading, which belongs to its partner), the
// header figures of the selected partner, and the changes the tab makes to partners
// and shares. The selection is remembered per account and restored by the first load
// of an account; later loads keep the selected object when it is still listed.
//
// Loads run only once the tab is shown (setShown). Partners, shares, splits, the
// partner payments the Reconcile tab writes and the store payments change the sums: a
// burst of such changes in the window's context loads once, on the next turn of the
// main loop. Every change is saved through screens::saveOrReport; a refusal is shown
// and the tab loads what the store holds. Main thread; no widget of its own (the
// anchor only places the alerts).
#include "common/model/managed_object_extensions.h"
#include "desktop/modules/finances/partners_query.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class Alerts;
class CurrencyConverter;
class QWidget;
class TVKConnectAccount;
class TVKPartner;
class TVKPartnerShare;
class TVKProduct;
namespace platform {
class UserDefaults;
}

class TVKPartnersModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectedPartnerKey = QStringLiteral("SelectedPartnerInTable-%1");
    static inline const QString kSelectedShareKey = QStringLiteral("SelectedPartnerShareInTable-%1");

    TVKPartnersModel(ManagedObjectContextPtr context, platform::UserDefaults& defaults, std::shared_ptr<Alerts> alerts,
                     QObject* parent = nullptr);
    ~TVKPartnersModel() override;

    const ManagedObjectContextPtr& context() const { return m_context; }
    const std::shared_ptr<Alerts>& alerts() const { return m_alerts; }
    // Where alerts of refused changes appear.
    void setAlertAnchor(QWidget* anchor);
    QWidget* alertAnchor() const;
    CurrencyConverter& converter() const;

    const std::shared_ptr<TVKConnectAccount>& connectAccount() const { return m_account; }
    // Another account restores its own remembered selection on its first load.
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    // Nothing loads before the tab is shown; showing it loads.
    void setShown(bool shown);
    void reloadData();
    // A reload on the next turn of the main loop (a burst of asks loads once).
    void queueReload();
    int reloadCount() const { return m_reloadCount; }
    const QList<partners::PartnerLine>& lines() const { return m_lines; }

    // The row the person chose: its object (null for a heading) and the partner of
    // its line. Remembered for the account.
    void select(const platform::store::ObjectId& item, const platform::store::ObjectId& partner);
    // The selected row's object (its permanent id once a save made one); null for none
    // or a heading.
    platform::store::ObjectId selectedItem() const;
    // The partner of the selected row, and the selected share (none for a partner row).
    std::shared_ptr<TVKPartner> selectedPartner() const;
    std::shared_ptr<TVKPartnerShare> selectedShare() const;
    // Whether the selected row is a heading (selected, with no object of its own).
    bool headingSelected() const { return m_hasSelection && m_selectedItem.isNull(); }
    bool hasSelection() const { return m_hasSelection; }

    // The header figures: the selected partner's owed and paid sums.
    QString revenueTitle() const { return m_revenueTitle; }
    QString revenueString() const { return m_revenueString; }
    QString unitsTitle() const { return m_unitsTitle; }
    QString unitsString() const { return m_unitsString; }

    // A new partner "A Partner", selected.
    void addPartner();
    // Whether deleting takes recorded payments with it (the screen asks first then).
    bool deletingSelectedPartnerTakesPayments() const;
    bool removingSelectedShareTakesPayments() const;
    void deletePartner(const std::shared_ptr<TVKPartner>& partner);
    // Removes the share and selects its partner.
    void removePartnerShare(const std::shared_ptr<TVKPartnerShare>& share);
    // The selected partner's name or contact field ("name", "contactName",
    // "phoneNumber", "email", "taxId"); the same text changes nothing.
    void setPartnerField(const QString& field, const QString& text);
    static QString partnerField(const std::shared_ptr<TVKPartner>& partner, const QString& field);
    // The selected partner's candidate products.
    QList<std::shared_ptr<TVKProduct>> candidateProducts() const;
    // A share of each product that is still a candidate; the last made is selected.
    void addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products);

signals:
    // The lines were loaded again; the selection is the model's.
    void reloaded();
    // The selected row changed, or its partner's figures.
    void figuresChanged();

private:
    void contextObjectsDidChange(const platform::Notification& notification);
    void reloadSelecting(const platform::store::ObjectId& item);
    bool listed(const platform::store::ObjectId& item) const;
    void setSelection(const platform::store::ObjectId& item, const platform::store::ObjectId& partner);
    void clearSelection();
    void updateFigures();
    void save();
    void storeSelection();
    platform::store::ObjectId restoredSelection() const;
    QString key(const QString& format) const;

    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<Alerts> m_alerts;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<TVKConnectAccount> m_account;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    QList<partners::PartnerLine> m_lines;
    bool m_hasSelection = false;
    platform::store::ObjectId m_selectedItem;
    platform::store::ObjectId m_selectedPartner;
    // The selected row's object: its id turns permanent when a save reaches the store.
    std::weak_ptr<platform::store::ManagedObject> m_selected;
    QString m_revenueTitle, m_revenueString, m_unitsTitle, m_unitsString;
    platform::NotificationCenter::Token m_changeToken;
    bool m_shown = false;
    bool m_reloadQueued = false;
    bool m_defaultsLoaded = false;
    int m_reloadCount = 0;
};
