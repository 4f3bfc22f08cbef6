#pragma once
// What the small dialogs show, without widgets: the accounts to choose from, the
// accounts' vendor identifiers as an editable table, and the bad reports. Every
// text here comes from the store, a report or a user and is shown as plain text by
// the views (item views do not interpret markup). Main thread.

#include "common/download_import/steps_reports/bad_report.h"
#include "common/model/managed_object_extensions.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class TVKConnectAccount;

// The connect accounts of the context's active service account (none without
// one), in code-point order of their names so the list reads the same every time.
QList<std::shared_ptr<TVKConnectAccount>> tvk_connectAccountsByName(const ManagedObjectContextPtr& context);

// One column: the accounts' names.
class KXAccountListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setAccounts(QList<std::shared_ptr<TVKConnectAccount>> accounts);
    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_accounts; }
    // The row of the account, or -1.
    int rowOfAccount(const std::shared_ptr<TVKConnectAccount>& account) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<std::shared_ptr<TVKConnectAccount>> m_accounts;
};

// Three columns: the account's name and the vendor numbers its reports carry (the
// account's vendors, in number order; both read-only), and the vendor identifier kept
// for the account (its appleIdentifier, edited in place in the account's context; an
// empty text clears it).
class KXVendorIdsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ReportVendorsColumn = 1, VendorIdColumn = 2 };
    using QAbstractTableModel::QAbstractTableModel;
    void setAccounts(QList<std::shared_ptr<TVKConnectAccount>> accounts);
    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_accounts; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<std::shared_ptr<TVKConnectAccount>> m_accounts;
};

// Two columns: the report's name and why it was refused ("Unknown reason" when the
// import did not say).
class KXBadReportsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setBadReports(QList<BadReport> reports);
    const QList<BadReport>& badReports() const { return m_reports; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<BadReport> m_reports;
};
