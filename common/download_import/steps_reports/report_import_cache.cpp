/*
 * Keeps in memory what a batch of imports would otherwise query for each report, filling each
 * table on first use and extending it as imports add objects. Products and reports are loaded for
 * the whole account by one query each, while vendors are looked up one at a time. Tables keyed by
 * an object's address also hold the object, so the address stays its own. The tables do not record
 * their account, so clear() has to run before another account is used.
 */
#include "common/download_import/steps_reports/report_import_cache.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_vendor.h"


// A pointer got from products() points into m_products and must not be used after this.
void ReportImportCache::clear() {
    m_accountId = platform::store::ObjectId();
    m_account.reset();
    m_products.reset();
    m_vendors.clear();
    m_vendorsSeen.clear();
    m_reports.reset();
    m_countriesWithSales.clear();
    m_productNames.clear();
    m_calculationRoom.reset();
}

namespace {

// QString treats a null and an empty text as equal, so nullness is compared separately: a null
// label and an empty one count as different.
bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

}  // namespace

bool ReportImportCache::ProductNames::operator==(const ProductNames& other) const {
    return type == other.type && sameText(name, other.name) && sameText(label, other.label) &&
           sameText(companyName, other.companyName) && sameText(imprint, other.imprint) && sameText(isrcOrIsbn, other.isrcOrIsbn);
}

bool ReportImportCache::hasProductNames(const std::shared_ptr<TVKProduct>& product, const ProductNames& names) const {
    const auto found = m_productNames.constFind(product.get());
    return found != m_productNames.cend() && found->names == names;
}

void ReportImportCache::setProductNames(const std::shared_ptr<TVKProduct>& product, ProductNames names) {
    m_productNames.insert(product.get(), {product, std::move(names)});
}

void ReportImportCache::addCountriesWithSales(const std::shared_ptr<TVKProduct>& product, const QList<qint64>& identifiers) {
    CountriesWithSales& known = m_countriesWithSales[product.get()];
    const QString text = product->countryIdentifiersWithSalesString();
    // Parsed again on the first look or when the text was changed outside this method; otherwise
    // the kept list and set are current. The set answers the lookups, the list keeps the order for
    // writing.
    if (!known.product || known.text != text || known.text.isNull() != text.isNull()) {
        known.product = product;
        known.text = text;
        known.list = product->countryIdentifiersWithSales();
        known.identifiers = QSet<qint64>(known.list.cbegin(), known.list.cend());
    }
    bool added = false;
    for (qint64 identifier : identifiers) {
        // Also skips repeats within the identifiers passed in: with 5,7 known, adding 7,9,9 gives
        // 5,7,9.
        if (known.identifiers.contains(identifier)) continue;
        known.identifiers.insert(identifier);
        known.list << identifier;
        added = true;
    }
    if (!added) return;
    // The text TVKProduct::setCountryIdentifiersWithSales writes for the list (its
    // identifiers are distinct): a growing list is written report after report.
    QString joined;
    // Only a reservation, at seven characters for each identifier with its comma; longer ones just
    // make the text grow.
    joined.reserve(known.list.size() * 7);
    for (qint64 identifier : std::as_const(known.list)) {
        if (!joined.isEmpty()) joined += QLatin1Char(',');
        joined += QString::number(identifier);
    }
    product->setCountryIdentifiersWithSalesString(joined);
    // Read back from the product rather than taken from the joined text, so that the next
    // comparison is against what the product itself returns.
    known.text = product->countryIdentifiersWithSalesString();
}

ReportImportCache::Products* ReportImportCache::products(const std::shared_ptr<TVKConnectAccount>& account,
                                                         platform::Error* error) {
    if (m_products) return &*m_products;
    const ManagedObjectContextPtr context = account && account->context() ? account->context()->shared_from_this() : nullptr;
    if (!context) return nullptr;
    const auto found =
        tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@"), {platform::objectVariant(account)}, error);
    // A failed read leaves m_products unset, so the next call queries again.
    if (!found) return nullptr;
    Products products;
    products.reserve(found->size());
    for (const auto& product : *found) {
        const QString identifier = product->appleIdentifier();
        // Products without an identifier are left out, and of two with the same identifier the
        // later one in the result stays.
        if (!identifier.isNull()) products.insert(identifier, product);
    }
    m_products = std::move(products);
    return &*m_products;
}

std::shared_ptr<TVKVendor> ReportImportCache::vendor(const std::shared_ptr<TVKConnectAccount>& account,
                                                     const QString& identifier) {
    if (const auto it = m_vendors.constFind(identifier); it != m_vendors.constEnd()) return *it;
    auto vendor = account ? account->findOrCreateVendorForAppleIdentifier(identifier) : nullptr;
    // Only a vendor that was found or made is kept; after a failure the next report asks again.
    if (vendor) m_vendors.insert(identifier, vendor);
    return vendor;
}

ReportImportCache::ReportKey ReportImportCache::keyFor(const std::shared_ptr<TVKReport>& report) {
    // A report without a vendor gets a null address in its key, and so matches a search with a
    // null vendor.
    const auto vendor = report->vendor();
    if (vendor) m_vendorsSeen.insert(vendor.get(), vendor);
    return {report->startDate(), report->endDate(), report->type(), vendor.get()};
}

std::optional<QList<std::shared_ptr<TVKReport>>> ReportImportCache::reports(const std::shared_ptr<TVKConnectAccount>& account,
                                                                            const platform::Date& start,
                                                                            const platform::Date& end, const QString& type,
                                                                            const std::shared_ptr<TVKVendor>& vendor,
                                                                            platform::Error* error) {
    if (!m_reports) {
        const ManagedObjectContextPtr context = account && account->context() ? account->context()->shared_from_this() : nullptr;
        if (!context) return std::nullopt;
        const auto found = tvk_findInContext<TVKReport>(context, QStringLiteral("connectAccount == %@"),
                                                        {platform::objectVariant(account)}, error);
        if (!found) return std::nullopt;
        m_reports.emplace();
        m_reports->reserve(found->size());
        for (const auto& report : *found) (*m_reports)[keyFor(report)].append(report);
    }
    if (vendor) m_vendorsSeen.insert(vendor.get(), vendor);
    // No match gives an empty list, which the caller can tell from the nullopt of a failed read.
    return m_reports->value({start, end, type, vendor.get()});
}

void ReportImportCache::addReport(const std::shared_ptr<TVKReport>& report) {
    // An index not loaded yet stays unset: started here with one report, it would pass in
    // reports() for the whole account's.
    if (!report || !m_reports) return;
    (*m_reports)[keyFor(report)].append(report);
}
