#include "common/download_import/steps_reports/report_import_cache.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_vendor.h"

#include <algorithm>

void ReportImportCache::clear() {
    m_accountId = platform::store::ObjectId();
    m_account.reset();
    m_products.reset();
    m_vendors.clear();
    m_vendorsSeen.clear();
    m_reports.reset();
    m_countriesWithSales.clear();
}

bool ReportImportCache::hasCountriesWithSales(const std::shared_ptr<TVKProduct>& product, const QList<qint64>& identifiers) {
    const QString text = product->countryIdentifiersWithSalesString();
    CountriesWithSales& known = m_countriesWithSales[product.get()];
    if (!known.product || known.text != text || known.text.isNull() != text.isNull()) {
        known.product = product;
        known.text = text;
        const QList<qint64> parsed = product->countryIdentifiersWithSales();
        known.identifiers = QSet<qint64>(parsed.cbegin(), parsed.cend());
    }
    return std::all_of(identifiers.cbegin(), identifiers.cend(), [&](qint64 c) { return known.identifiers.contains(c); });
}

ReportImportCache::Products* ReportImportCache::products(const std::shared_ptr<TVKConnectAccount>& account,
                                                         platform::Error* error) {
    if (m_products) return &*m_products;
    const ManagedObjectContextPtr context = account && account->context() ? account->context()->shared_from_this() : nullptr;
    if (!context) return nullptr;
    const auto found = tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@"),
                                                     {platform::objectVariant(account)}, error);
    if (!found) return nullptr;
    Products products;
    products.reserve(found->size());
    for (const auto& product : *found) {
        const QString identifier = product->appleIdentifier();
        if (!identifier.isNull()) products.insert(identifier, product);
    }
    m_products = std::move(products);
    return &*m_products;
}

std::shared_ptr<TVKVendor> ReportImportCache::vendor(const std::shared_ptr<TVKConnectAccount>& account,
                                                     const QString& identifier) {
    if (const auto it = m_vendors.constFind(identifier); it != m_vendors.constEnd()) return *it;
    auto vendor = account ? account->findOrCreateVendorForAppleIdentifier(identifier) : nullptr;
    if (vendor) m_vendors.insert(identifier, vendor);
    return vendor;
}

ReportImportCache::ReportKey ReportImportCache::keyFor(const std::shared_ptr<TVKReport>& report) {
    const auto vendor = report->vendor();
    if (vendor) m_vendorsSeen.insert(vendor.get(), vendor);
    return {report->startDate(), report->endDate(), report->type(), vendor.get()};
}

std::optional<QList<std::shared_ptr<TVKReport>>> ReportImportCache::reports(
    const std::shared_ptr<TVKConnectAccount>& account, const platform::Date& start, const platform::Date& end,
    const QString& type, const std::shared_ptr<TVKVendor>& vendor, platform::Error* error) {
    if (!m_reports) {
        const ManagedObjectContextPtr context =
            account && account->context() ? account->context()->shared_from_this() : nullptr;
        if (!context) return std::nullopt;
        const auto found = tvk_findInContext<TVKReport>(context, QStringLiteral("connectAccount == %@"),
                                                        {platform::objectVariant(account)}, error);
        if (!found) return std::nullopt;
        m_reports.emplace();
        m_reports->reserve(found->size());
        for (const auto& report : *found) (*m_reports)[keyFor(report)].append(report);
    }
    if (vendor) m_vendorsSeen.insert(vendor.get(), vendor);
    return m_reports->value({start, end, type, vendor.get()});
}

void ReportImportCache::addReport(const std::shared_ptr<TVKReport>& report) {
    if (!report || !m_reports) return;
    (*m_reports)[keyFor(report)].append(report);
}
