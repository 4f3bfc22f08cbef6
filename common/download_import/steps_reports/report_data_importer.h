#pragma once
// Turns one parsed store report into stored data of one connect account: the
// report row, the products its lines name (found or created), the links from
// in-app purchases to their apps, one summary per product of the entity that
// belongs to the report type, and one record per product and country. It also
// imports a product's ad-network figures (one ad day per row).
//
// Works inside the account's context and never saves: the caller runs it on
// that context's queue, saves when it answers true and rolls back otherwise.
// One importer serves one report and is dropped afterwards.
//
// Speed: the account's products are fetched once per report (once per batch with
// a ReportImportCache) and every line is matched by a look-up; a product's dates
// and names are set from its first line in the report; lines are summed in
// memory, so a report inserts one summary per product and one record per product
// and country.

#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"

#include "platform/foundation/date.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CurrencyConverter;
class ReadReport;
class ReportImportCache;
class ReportDataWrapper;
class ReportLineSums;
class ReportLine;
class TVKConnectAccount;
class TVKIAdDayData;
class TVKProduct;
class TVKReport;
class TVKReportSummary;
class TVKVendor;

class ReportDataImporter {
public:
    // The vendor is none for ad-figure imports. The context is the account's.
    static std::unique_ptr<ReportDataImporter> importerForAccount(std::shared_ptr<TVKConnectAccount> account,
                                                                  std::shared_ptr<TVKVendor> vendor);
    ReportDataImporter(std::shared_ptr<TVKConnectAccount> account, std::shared_ptr<TVKVendor> vendor);
    ReportDataImporter(const ReportDataImporter&) = delete;
    ReportDataImporter& operator=(const ReportDataImporter&) = delete;
    ~ReportDataImporter();

    // Applies a read report to the account's context, on its queue: finds or makes
    // its vendor, converts its revenue with the converter and imports its rows
    // (replacing those of the report to re-import, when given). A monthly free
    // report without dates in its name is refused; an empty monthly free report is
    // accepted without rows; any other report must look valid. The answer is
    // importData's; a store that failed comes back in storeError (set, not null),
    // the names it cut are added to cutNames when it answers true.
    static bool applyReport(const ReadReport& report, const std::shared_ptr<TVKConnectAccount>& account,
                            const std::shared_ptr<CurrencyConverter>& converter,
                            const std::shared_ptr<TVKReport>& reportToReimport, std::function<void()> storeReadsDone,
                            platform::Error* storeError, ReportImportCache* cache = nullptr, QString* failureReason = nullptr,
                            outside_names::Cuts* cutNames = nullptr);

    // True when the report is stored, or was stored already (nothing imported
    // then but a missing service id and parent links). False when nothing may be
    // kept: a parse error, no report type, no readable start or end date, a line
    // without product name or identifier, a line without country, or no line at
    // all (each logged), or a store that could not be read (storeError).
    bool importData(ReportDataWrapper& data);
    // The failure of the store met by the last importData; null when none.
    const platform::Error& storeError() const { return m_storeError; }
    // Why the last importData kept nothing, in words for the person; empty when it
    // kept the report or the store failed.
    const QString& failureReason() const { return m_failureReason; }
    // The names and identifiers of products the last importData kept cut
    // (outside_names): a line's title of megabytes keeps its product.
    const outside_names::Cuts& cutNames() const { return m_cutNames; }

    // One ad day per row (keys: the normalised header names), linked to the
    // product; the product's stored days within the rows' dates are replaced and
    // its ad sale dates and the account's last sale date move. False without rows.
    bool importIAdReport(const QList<QVariantMap>& rows, const std::shared_ptr<TVKProduct>& product);

    // A stored report whose records and summaries the next importData replaces;
    // the report object itself stays.
    void setReportToReimport(std::shared_ptr<TVKReport> report) { m_reportToReimport = std::move(report); }
    const std::shared_ptr<TVKReport>& reportToReimport() const { return m_reportToReimport; }

    // Products, vendor and the duplicate check from a cache kept across the
    // reports of a batch instead of the store (may be null: read per report).
    void setCache(ReportImportCache* cache) { m_cache = cache; }

    // Called once per importData, as soon as it will read nothing more from the
    // store (at the latest when it ends).
    void setStoreReadsDone(std::function<void()> handler) { m_storeReadsDone = std::move(handler); }

    const std::shared_ptr<TVKConnectAccount>& account() const { return m_account; }
    const std::shared_ptr<TVKVendor>& vendor() const { return m_vendor; }
    const ManagedObjectContextPtr& context() const { return m_context; }
    // The account's products by store identifier; rebuilt by every importData
    // (kept in the cache, when there is one) and grown by the products it creates.
    const QHash<QString, std::shared_ptr<TVKProduct>>& productsByIdentifier() const { return *m_products; }

    // ---- steps of the import ---------------------------------------------------
    // Walks the lines; sets up or finds the report row and matches each line's
    // product. The report row comes back through the parameter; each accepted line
    // is added to the sums with its product and let go.
    bool createReportAndLinesForData(ReportDataWrapper& data, std::shared_ptr<TVKReport>& report, ReportLineSums& sums);
    // A stored report of the same type, dates, account and vendor (for monthly
    // financial reports also the same file name) exists; it takes the data's
    // service id when it has none.
    bool reportAlreadyExistsForData(ReportDataWrapper& data);
    void setUpReport(TVKReport& report, ReportDataWrapper& data) const;
    // Deletes the report's records and summaries.
    void cleanupDataForReport(const std::shared_ptr<TVKReport>& report);
    // The product of the line, found by store identifier or inserted; its dates
    // and (for the newest report) names and type follow the report. None for a
    // line without product name or identifier.
    std::shared_ptr<TVKProduct> productForReportLine(const ReportLine& line, const TVKReport& report);
    // The same with the report's dates read once (a report has a thousand lines).
    std::shared_ptr<TVKProduct> productForReportLine(const ReportLine& line, const platform::Date& reportStart,
                                                     const platform::Date& reportEnd);
    // In-app purchases without parent get the product whose vendor identifier is
    // their parent identifier.
    void assignParentsForInAppPurchases();
    // Writes one summary per product of the sums and one record per product and
    // country; false (nothing written) when a line had no country.
    bool doCalculationsForReport(const std::shared_ptr<TVKReport>& report, const ReportLineSums& sums);
    // A new summary of the report type's entity, inserted into the context.
    std::shared_ptr<TVKReportSummary> summaryForReportType(const QString& reportType);
    // A new ad day of the row, linked to the product. A value that is no number
    // leaves its attribute unset (logged); an unreadable date leaves the date
    // unset (the row keeps its date text).
    std::shared_ptr<TVKIAdDayData> iAdDayDataFromRow(const QVariantMap& row, const std::shared_ptr<TVKProduct>& product);

private:
    void loadProducts();
    void rememberLine(const ReportLine& line, const QString& identifier, const std::shared_ptr<TVKProduct>& product);
    void storeReadsDone();

    std::shared_ptr<TVKConnectAccount> m_account;
    std::shared_ptr<TVKVendor> m_vendor;
    ManagedObjectContextPtr m_context;
    QHash<QString, std::shared_ptr<TVKProduct>> m_productsByIdentifier;
    // m_productsByIdentifier, or the cache's.
    QHash<QString, std::shared_ptr<TVKProduct>>* m_products = &m_productsByIdentifier;
    ReportImportCache* m_cache = nullptr;
    // The products the current report's lines met so far, with what a later line
    // of theirs may still give them (their dates and names are settled by the first).
    struct ProductSeen {
        bool vendorIdentifierMissing;
        bool parentIdentifierMissing;
    };
    QHash<const TVKProduct*, ProductSeen> m_productsSeen;
    // The last line's identifier as it stood, the one it was found by and its
    // product: a report's lines come grouped by product.
    QString m_lastLineIdentifier, m_lastIdentifier;
    std::shared_ptr<TVKProduct> m_lastProduct;
    std::shared_ptr<TVKReport> m_reportToReimport;
    std::function<void()> m_storeReadsDone;
    std::optional<platform::DateFormatter> m_iAdDateFormatter;
    platform::Error m_storeError;
    QString m_failureReason;
    outside_names::Cuts m_cutNames;
};
