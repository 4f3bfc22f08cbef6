/*
 * Supplies the rows and texts that the dialogs' item views display, from lists a caller hands in.
 * A caller fetches the sorted accounts with tvk_connectAccountsByName and passes them to a model's
 * set method, which swaps the whole list inside a model reset; views then pull texts through data
 * and headerData. The one path back is setData, which writes a typed vendor identifier straight to
 * the account object. The lists must hold no null pointers, because rows are dereferenced
 * unchecked.
 */
#include "desktop/dialogs/dialog_models.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_vendor.h"

#include <algorithm>

QList<std::shared_ptr<TVKConnectAccount>> tvk_connectAccountsByName(const ManagedObjectContextPtr& context) {
    if (!context) return {};
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context);
    if (!owner) return {};
    QList<std::shared_ptr<TVKConnectAccount>> accounts = owner->connectAccounts();
    // Works on a local list. The comparison is case-sensitive, so "Zeta" comes before "alpha";
    // accounts with equal names keep the order the owner gave them.
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    return accounts;
}

// --- KXAccountListModel ---

void KXAccountListModel::setAccounts(QList<std::shared_ptr<TVKConnectAccount>> accounts) {
    // The swap has to sit between the two reset calls: views drop their indexes and selection
    // here, so a caller that wants the selection back looks the row up again with rowOfAccount.
    beginResetModel();
    m_accounts = std::move(accounts);
    endResetModel();
}

// Matches the same object or a different object with the same objectId, so an account fetched
// separately is still found. The first match wins.
int KXAccountListModel::rowOfAccount(const std::shared_ptr<TVKConnectAccount>& account) const {
    if (!account) return -1;
    for (int row = 0; row < m_accounts.size(); ++row)
        if (m_accounts.at(row) == account || m_accounts.at(row)->objectId() == account->objectId()) return row;
    return -1;
}

// The table is flat: a valid parent is a cell, and cells have no children, hence 0.
int KXAccountListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_accounts.size()); }
int KXAccountListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant KXAccountListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_accounts.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_accounts.at(index.row())->name();
    return {};
}

QVariant KXAccountListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return tr("Account");
    return {};
}

// --- KXVendorIdsModel ---

void KXVendorIdsModel::setAccounts(QList<std::shared_ptr<TVKConnectAccount>> accounts) {
    beginResetModel();
    m_accounts = std::move(accounts);
    endResetModel();
}

int KXVendorIdsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_accounts.size()); }
int KXVendorIdsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

namespace {
// "85012345, 85067890": the account's vendors as its reports name them.
QString reportVendorsText(const TVKConnectAccount& account) {
    // Vendors without an identifier are skipped, so an account with none gives an empty text.
    QStringList numbers;
    for (const auto& vendor : account.vendors())
        if (!vendor->appleIdentifier().isEmpty()) numbers << vendor->appleIdentifier();
    // Shorter numbers go first, then text order, which is numeric order for digits without leading
    // zeros: "912" comes before "85012345", where plain text order would reverse them. Two vendors
    // sharing a number show it once.
    std::sort(numbers.begin(), numbers.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    numbers.removeDuplicates();
    return numbers.join(QStringLiteral(", "));
}
}  // namespace

QVariant KXVendorIdsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_accounts.size()) return {};
    // The edit role gives the same text as the display role, so an in-place editor opens with the
    // present identifier instead of an empty field.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
    const auto& account = m_accounts.at(index.row());
    switch (index.column()) {
        case NameColumn:
            return account->name();
        case ReportVendorsColumn:
            return reportVendorsText(*account);
        default:
            return account->appleIdentifier();
    }
}

// Returns false, with no signal, for a wrong role, column or row and when the account refuses the
// value. Surrounding spaces go first: " 85012345 " is stored as "85012345", and a text of spaces
// alone counts as empty and is passed on as a null string.
bool KXVendorIdsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() != VendorIdColumn || index.row() >= m_accounts.size())
        return false;
    const QString text = value.toString().trimmed();
    const auto& account = m_accounts.at(index.row());
    if (!account->setAppleIdentifier(text.isEmpty() ? QString() : text)) return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags KXVendorIdsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Must name the same column that setData accepts, or views would open editors whose input is
    // refused.
    if (index.column() == VendorIdColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant KXVendorIdsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case NameColumn:
            return tr("Account");
        case ReportVendorsColumn:
            return tr("Vendors in Reports");
        default:
            return tr("Vendor ID");
    }
}

// --- KXBadReportsModel ---

void KXBadReportsModel::setBadReports(QList<BadReport> reports) {
    beginResetModel();
    m_reports = std::move(reports);
    endResetModel();
}

int KXBadReportsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_reports.size()); }
int KXBadReportsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant KXBadReportsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_reports.size()) return {};
    const BadReport& report = m_reports.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (index.column() == 0) return report.name();
        // The substitute exists in the display alone; badReports() still returns the report with
        // its empty reason.
        return report.reason().isEmpty() ? tr("Unknown reason") : report.reason();
    }
    return {};
}

QVariant KXBadReportsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? tr("Report") : tr("Reason");
}
