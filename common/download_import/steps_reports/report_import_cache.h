#pragma once
// What a batch of report imports into one account reads from the store once
// instead of once per report: the account, its products by store identifier, its
// vendors and its reports by type, dates and vendor. Each report's import would
// otherwise wait for the root's queue (where every read of a child context runs)
// several times, behind the root's writes.
//
// Used on the queue of the import's context only. It grows with what the imports
// make and must be cleared whenever that context is rolled back (the objects the
// rolled-back import made are gone, and kept objects may have reverted). It
// assumes no other context adds products, vendors or reports to the account
// during the batch: imports run one at a time.

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class TVKConnectAccount;
class TVKProduct;
class TVKReport;
class TVKVendor;

class ReportImportCache {
public:
    using Products = QHash<QString, std::shared_ptr<TVKProduct>>;

    // Forgets everything read and made.
    void clear();

    // The account once looked up under the id; null until then.
    const std::shared_ptr<TVKConnectAccount>& account() const { return m_account; }
    const platform::store::ObjectId& accountId() const { return m_accountId; }
    void setAccount(const platform::store::ObjectId& id, std::shared_ptr<TVKConnectAccount> account) {
        m_accountId = id;
        m_account = std::move(account);
    }

    // The account's products by store identifier, read on first use; the importer
    // adds the products it makes. Null (and the error set) when they cannot be read.
    Products* products(const std::shared_ptr<TVKConnectAccount>& account, platform::Error* error);

    // The account's vendor for the identifier a report names, found or made as
    // TVKConnectAccount::findOrCreateVendorForAppleIdentifier does.
    std::shared_ptr<TVKVendor> vendor(const std::shared_ptr<TVKConnectAccount>& account, const QString& identifier);

    // The account's reports of the type and dates with the vendor (as the query of
    // the same fields would give them), read on first use. None (and the error set)
    // when they cannot be read.
    std::optional<QList<std::shared_ptr<TVKReport>>> reports(const std::shared_ptr<TVKConnectAccount>& account,
                                                             const platform::Date& start, const platform::Date& end,
                                                             const QString& type, const std::shared_ptr<TVKVendor>& vendor,
                                                             platform::Error* error);
    // A report just made, with its type, dates and vendor set.
    void addReport(const std::shared_ptr<TVKReport>& report);

    // Adds the identifiers missing from the product's list of countries with sales,
    // as TVKProduct::addCountryIdentifiersWithSales does (the list unchanged when
    // none is missing). The list is parsed again only when its text changed since
    // the last look: every report asks for every product it names.
    void addCountriesWithSales(const std::shared_ptr<TVKProduct>& product, const QList<qint64>& identifiers);

    // The names and type the importer last gave a product in the batch (only it sets
    // them there): every report names every product, mostly as the one before did,
    // and the same values need not be set again.
    struct ProductNames {
        QString name, label, companyName, imprint, isrcOrIsbn;
        std::optional<qint64> type;
        // Equal texts, and null where the other is null: the store tells them apart.
        bool operator==(const ProductNames& other) const;
    };
    bool hasProductNames(const std::shared_ptr<TVKProduct>& product, const ProductNames& names) const;
    void setProductNames(const std::shared_ptr<TVKProduct>& product, ProductNames names);

    // Room the importer keeps from report to report for its sums (its own type; an
    // importer lives for one report), held until the cache is cleared or goes.
    std::shared_ptr<void>& calculationRoom() { return m_calculationRoom; }

private:
    struct ReportKey {
        platform::Date start;
        platform::Date end;
        QString type;
        const void* vendor;  // kept alive in m_vendorsSeen
        bool operator==(const ReportKey&) const = default;
    };
    friend size_t qHash(const ReportKey& key, size_t seed) { return qHashMulti(seed, key.start, key.end, key.type, key.vendor); }
    ReportKey keyFor(const std::shared_ptr<TVKReport>& report);

    platform::store::ObjectId m_accountId;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::optional<Products> m_products;
    QHash<QString, std::shared_ptr<TVKVendor>> m_vendors;
    // Every vendor a key names, so that no key's address is reused by another object.
    QHash<const void*, std::shared_ptr<TVKVendor>> m_vendorsSeen;
    std::optional<QHash<ReportKey, QList<std::shared_ptr<TVKReport>>>> m_reports;
    struct CountriesWithSales {
        std::shared_ptr<TVKProduct> product;  // keeps the key's address its own
        QString text;
        QList<qint64> list;  // as the product reads it
        QSet<qint64> identifiers;
    };
    QHash<const TVKProduct*, CountriesWithSales> m_countriesWithSales;
    struct KeptNames {
        std::shared_ptr<TVKProduct> product;  // keeps the key's address its own
        ProductNames names;
    };
    QHash<const TVKProduct*, KeptNames> m_productNames;
    std::shared_ptr<void> m_calculationRoom;
};
