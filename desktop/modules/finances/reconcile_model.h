#pragma once
// The Reconcile tab's state: the years and month rows of the account's payments,
// the item list (Payments, then the partners by name), the chosen year and item
// (remembered per account), what the chosen partner is owed per payment, and the
// figures for the module header.
//
// A load reads the account's payments in the background as the named operation
// "TVKLoadReconcileDataOperation" and builds the rows on the main thread; a newer
// load replaces the one before, whose result is never applied. Another account
// brings that account's remembered year and item, never the previous account's.
//
// Actions name their payment by its object identifier, never by a row index: rows
// are rebuilt on every reload, so an action confirmed after a reload still reaches
// the payment it was opened for. Each action is saved through to the store; when
// the store refuses it, saveFailed() carries the reason and the tab loads again
// from what the store holds. Main thread; the context is the window's.
#include "desktop/modules/finances/reconcile_query.h"
#include "desktop/shell/app_services.h"
#include "platform/foundation/notification_center.h"

#include <QObject>
#include <functional>
#include <memory>

class CurrencyConverter;
class TVKConnectAccount;
class TVKDataOperationManager;
class TVKPartner;
class TVKPayment;

class TVKReconcileModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectedYearKey = QStringLiteral("SelectedReconciliationYear-%1");
    static inline const QString kSelectedItemKey = QStringLiteral("SelectedReconciliationItem-%1");
    static inline const QString kLoadOperationName = QStringLiteral("TVKLoadReconcileDataOperation");

    struct Item {
        QString name;
        std::shared_ptr<TVKPartner> partner;  // none for "Payments"
    };

    TVKReconcileModel(const AppServices& services, ManagedObjectContextPtr context, QObject* parent = nullptr);
    ~TVKReconcileModel() override;

    const std::shared_ptr<TVKConnectAccount>& connectAccount() const { return m_account; }
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    // Loads everything again in the background, keeping the chosen year and item.
    void reloadData();
    int reloadCount() const { return m_reloadCount; }
    // Builds the years, items and rows of a load of the current account (a load of
    // another account is dropped). Public for the gallery and the tests.
    void apply(const reconcile::Load& load);
    int loadsApplied() const { return m_loadsApplied; }

    const QList<ReconcileYear>& years() const { return m_years; }
    // -1 without years.
    int selectedYearIndex() const { return m_selectedYear; }
    int selectedYear() const;  // the Pacific year; 0 without one
    void setSelectedYearIndex(int index);
    bool canPageBackward() const { return m_selectedYear > 0; }
    bool canPageForward() const { return m_selectedYear >= 0 && m_selectedYear + 1 < m_years.size(); }
    void pageYearBackward();
    void pageYearForward();
    // The month rows of the chosen year.
    QList<ReconcileRow> rows() const;

    const QList<Item>& items() const { return m_items; }
    int selectedItem() const { return m_selectedItem; }  // -1 for none
    void setSelectedItem(int index);
    std::shared_ptr<TVKPartner> selectedPartner() const;
    // One per month row; built on first use after every change.
    const QList<PartnerRow>& partnerRows();

    QString revenueTitle() const { return m_revenueTitle; }
    QString revenueString() const { return m_revenueString; }
    QString unitsTitle() const { return m_unitsTitle; }
    QString unitsString() const { return m_unitsString; }

    // Writes the flag through to the store at once; false when the payment is gone.
    bool setReconciled(const platform::store::ObjectId& payment, bool reconciled);
    // Pays (or unpays) every obligation of the chosen partner for the payment.
    bool setObligationsPaid(const platform::store::ObjectId& payment, bool paid);
    // Records (or removes) the statement of every obligation.
    bool setStatementGenerated(const platform::store::ObjectId& payment, bool generated);
    // The proposed file name of the chosen partner's statement for the payment; null
    // when either is missing.
    QString statementFileName(const platform::store::ObjectId& payment) const;
    // Builds the statement and writes it to the path; only a file written whole is
    // marked generated. The completion runs on the main queue with the outcome.
    void writeStatement(const platform::store::ObjectId& payment, const QString& path,
                        std::function<void(bool written, const platform::Error& error)> completion);

    CurrencyConverter& converter() const;

signals:
    // Years, rows, items, selections or figures changed.
    void changed();
    // A change was not kept by the store; the tab loads again.
    void saveFailed(const platform::Error& error);

private:
    std::shared_ptr<TVKPayment> paymentWithId(const platform::store::ObjectId& id) const;
    void restoreSelections();
    void rowsChanged();
    void updateFigures();
    void contextObjectsDidChange(const platform::Notification& notification);
    QString accountKey(const QString& format) const;
    // Saves through to the store; a refusal is reported and the tab loads again.
    void save();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::unique_ptr<TVKDataOperationManager> m_operationManager;
    std::shared_ptr<TVKConnectAccount> m_account;
    QList<ReconcileYear> m_years;
    int m_selectedYear = -1;
    QList<Item> m_items;
    int m_selectedItem = -1;
    bool m_mayStoreSelections = false;
    std::optional<QList<PartnerRow>> m_partnerRows;
    QString m_revenueTitle, m_revenueString, m_unitsTitle, m_unitsString;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    platform::NotificationCenter::Token m_changeToken;
    bool m_reloadQueued = false;
    int m_reloadCount = 0;
    int m_loadsApplied = 0;
};
