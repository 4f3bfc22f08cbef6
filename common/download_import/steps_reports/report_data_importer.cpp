/*
 * Turns the lines of one sales report into stored products, one report object, and summary and
 * record rows, and turns rows of ad figures into dated day objects. applyReport picks the vendor
 * and hands the data to importData, which loads the account's products, matches or makes a product
 * per line while ReportLineSums adds up the figures, links purchases to their parents and then
 * writes the sums as rows. The steps share the product map, the first store error and the failure
 * reason, so their order matters. With a cache, products and stored reports are asked of it
 * instead of the store.
 */
#include "common/download_import/steps_reports/report_data_importer.h"

#include "common/download_import/steps_reports/read_report.h"
#include "common/download_import/steps_reports/report_calculator.h"
#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/download_import/steps_reports/report_import_cache.h"
#include "common/download_import/steps_reports/report_line.h"
#include "common/download_import/steps_reports/report_line_sums.h"
#include "common/download_import/steps_reports/report_plausibility.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/report_types.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"
#include "common/model/tvk_vendor.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/context_defaults.h"
#include "common/services/remote/outside_text.h"

#include "platform/foundation/decimal.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <optional>

using platform::Date;
using platform::Decimal;

namespace {

// A missing object becomes an empty QVariant, so the query argument list keeps its length and each
// %@ its place.
QVariant objectArgument(const std::shared_ptr<platform::store::ManagedObject>& object) {
    return object ? platform::objectVariant(object) : QVariant();
}

// What a cut identifier is called where the cut is told.
const QString kVendorIdentifier = QStringLiteral("vendor identifier");
const QString kParentIdentifier = QStringLiteral("parent identifier");

// The product's name as a failure quotes it (outside_text::cut): one the reader kept
// to its start is told by its length in the report, as the whole name would be.
QString quotedProductName(const ReportLine& line) {
    // A read length of 0 means the reader kept the whole name, which can then be cut as it stands.
    // Otherwise only the part that keptLength gives is real text of the report, and readLength
    // goes along so that the quote can tell the full length.
    const qsizetype readLength = line.readLength(ReportLine::Name::Product);
    const QString& name = line.productName();
    if (readLength == 0) return outside_text::cut(name);
    return outside_text::cutStart(QStringView(name).left(outside_names::keptLength(name)), readLength);
}

// The texts an ad-figure value may carry around its number.
QString strippedAdValue(const QVariant& value) {
    // Turns "$1,234.50" into "1234.50" and "12.5%" into "12.5": the percent sign is dropped and
    // the number is not divided by 100. A comma counts as a grouping sign, so "1,5" becomes "15".
    QString text = value.toString();
    text.remove(QLatin1Char('$'));
    text.remove(QLatin1Char('%'));
    text.remove(QLatin1Char(','));
    return text.trimmed();
}

}  // namespace

std::unique_ptr<ReportDataImporter> ReportDataImporter::importerForAccount(std::shared_ptr<TVKConnectAccount> account,
                                                                           std::shared_ptr<TVKVendor> vendor) {
    return std::make_unique<ReportDataImporter>(std::move(account), std::move(vendor));
}

ReportDataImporter::ReportDataImporter(std::shared_ptr<TVKConnectAccount> account, std::shared_ptr<TVKVendor> vendor)
    : m_account(std::move(account)), m_vendor(std::move(vendor)) {
    // Shares ownership of the context, so it outlives the work done here even if its other holders
    // let go. Without an account or a context m_context stays null, and importData and
    // importIAdReport then return false at once.
    if (m_account && m_account->context()) m_context = m_account->context()->shared_from_this();
}

ReportDataImporter::~ReportDataImporter() = default;

// ---- report --------------------------------------------------------------------

void ReportDataImporter::loadProducts() {
    // Points m_products at the map the lines are matched against: the cache's map if there is a
    // cache, else the importer's own. It is set to the own, empty map first, so it is not null
    // after an early return. A failed read shows only in m_storeError, which importData checks
    // right after the call.
    m_productsByIdentifier.clear();
    m_products = &m_productsByIdentifier;
    if (!m_context || !m_account) return;
    platform::Error error;
    if (m_cache) {
        // The cache's map is used in place, not copied, so a product that productForReportLine
        // adds goes into the cache's map as well.
        if (auto* cached = m_cache->products(m_account, &error)) {
            m_products = cached;
            return;
        }
        qWarning().noquote() << "Error fetching the products of an account:" << error.debugString();
        m_storeError = error;
        return;
    }
    const auto products =
        tvk_findInContext<TVKProduct>(m_context, QStringLiteral("connectAccount == %@"), {objectArgument(m_account)}, &error);
    if (!products) {
        // Going on would make every product anew.
        qWarning().noquote() << "Error fetching the products of an account:" << error.debugString();
        m_storeError = error;
        return;
    }
    m_productsByIdentifier.reserve(products->size());
    for (const auto& product : *products) {
        // A product without an identifier cannot be matched to a line and is left out. Should two
        // products carry the same identifier, the later one in the list takes the place of the
        // earlier.
        const QString identifier = product->appleIdentifier();
        if (!identifier.isNull()) m_productsByIdentifier.insert(identifier, product);
    }
}

// Imports one read report with an importer made for this call alone, and passes its results out
// through the optional pointers. An empty monthly free report counts as imported without a line
// being read. Other monthly free reports need a start date but are not asked looksValid(); the
// rest must pass it.
bool ReportDataImporter::applyReport(const ReadReport& report, const std::shared_ptr<TVKConnectAccount>& account,
                                     const std::shared_ptr<CurrencyConverter>& converter,
                                     const std::shared_ptr<TVKReport>& reportToReimport, std::function<void()> storeReadsDone,
                                     platform::Error* storeError, ReportImportCache* cache, QString* failureReason,
                                     outside_names::Cuts* cutNames) {
    const std::shared_ptr<ReportDataWrapper>& rows = report.rows();
    if (!account || !rows) return false;
    // The vendor is found or made first, also for a report whose rows are not read.
    auto importer = importerForAccount(account, cache ? cache->vendor(account, report.vendorId())
                                                      : account->findOrCreateVendorForAppleIdentifier(report.vendorId()));
    importer->setCache(cache);
    if (reportToReimport) importer->setReportToReimport(reportToReimport);
    importer->setStoreReadsDone(std::move(storeReadsDone));
    if (report.kind() == ReportKind::MonthlyFree && rows->startDateString().isEmpty()) {
        qWarning("Monthly free report %s names no dates", qPrintable(report.fileName()));
        return false;
    }
    if (report.kind() == ReportKind::EmptyMonthlyFree) return true;
    if (report.kind() != ReportKind::MonthlyFree && !report.looksValid()) return false;
    // The converter has to be in place before importData, which is where the lines are parsed.
    rows->setCurrencyConverter(converter);
    const bool imported = importer->importData(*rows);
    // The caller's store error is written only when there is one, so an earlier error is not wiped
    // by a report that went well. The failure reason is replaced each time, also by an empty one.
    // Cut names are added only for an imported report.
    if (storeError && !importer->storeError().isNull()) *storeError = importer->storeError();
    if (failureReason) *failureReason = importer->failureReason();
    if (imported && cutNames) cutNames->add(importer->cutNames());
    return imported;
}

// Runs the steps of one import and clears what an earlier run left in the error, the reason and
// the cut names. Past the context check each way out calls storeReadsDone(), so whoever waits for
// the reads is also told after a failure. Nothing is rolled back here: what was changed before a
// false result is still in the context.
bool ReportDataImporter::importData(ReportDataWrapper& data) {
    if (!m_context) return false;
    m_storeError = platform::Error();
    m_cutNames = {};
    m_failureReason.clear();
    if (const QString missing = ReportPlausibility::missingColumnReason(data); !missing.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Report %1 is not imported: %2").arg(data.fileName(), missing);
        m_failureReason = missing;
        storeReadsDone();
        return false;
    }
    loadProducts();
    if (!m_storeError.isNull()) {
        storeReadsDone();
        return false;
    }
    std::shared_ptr<TVKReport> report;
    ReportLineSums sums(m_cache);
    bool success = createReportAndLinesForData(data, report, sums) && m_storeError.isNull();
    if (success) {
        // Waits until the lines are through, because a purchase may stand in the report before the
        // app it belongs to.
        assignParentsForInAppPurchases();
        success = doCalculationsForReport(report, sums);
    }
    storeReadsDone();
    return success;
}

void ReportDataImporter::storeReadsDone() {
    if (!m_storeReadsDone) return;
    // The handler is taken out and the member cleared before the call, so it runs at most once,
    // even if it leads back here. importData can therefore call this at its end although
    // createReportAndLinesForData did so earlier. The explicit nullptr is needed because a
    // moved-from std::function has no specified content.
    const auto handler = std::move(m_storeReadsDone);
    m_storeReadsDone = nullptr;
    handler();
}

// Sets up the report at the first line that passes the checks, then matches each line to a product
// and adds it to the sums. The block returns true to go on and false to stop, with success telling
// whether stopping was a failure. A file that yields no line leaves success false. For a report
// stored already, success is true and the report stays null.
bool ReportDataImporter::createReportAndLinesForData(ReportDataWrapper& data, std::shared_ptr<TVKReport>& report,
                                                     ReportLineSums& sums) {
    m_productsSeen.clear();
    report = m_reportToReimport;
    // True only until the first good line has emptied and refilled the stored report. After that
    // line the date and plausibility checks are skipped too, as neither this flag nor a null
    // report asks for them.
    bool reimport = bool(m_reportToReimport);
    bool success = false;
    // The report's dates, read once it is set up.
    const TVKReport* datesOf = nullptr;
    Date reportStart, reportEnd;
    data.parseReportLinesWithBlock([&](const std::shared_ptr<ReportLine>& line, const QString& error) {
        if (!line) {
            qWarning().noquote() << QStringLiteral("Error parsing report '%1': %2").arg(data.fileName(), error);
            m_failureReason = error;
            success = false;
            return false;
        }
        if ((reimport || !report) && (data.startDate().isNull() || data.endDate().isNull())) {
            // Stored undated, it would count as the duplicate of every later undated
            // report of its type and vendor.
            const QString start = data.quotedStartDateString();
            const QString end = data.quotedEndDateString();
            qWarning().noquote() << QStringLiteral("Report %1 has no readable start or end date (\"%2\", \"%3\")")
                                        .arg(data.fileName(), start, end);
            m_failureReason = QStringLiteral("Its start or end date cannot be read (\"%1\", \"%2\").").arg(start, end);
            success = false;
            return false;
        }
        // Asked before anything is deleted or inserted, so a re-import with implausible dates
        // leaves the stored report and its rows as they were.
        if (reimport || !report) {
            const QString implausible = ReportPlausibility::implausibleDatesReason(data, tvk_userDefaultsForContext(m_context));
            if (!implausible.isEmpty()) {
                qWarning().noquote() << QStringLiteral("Report %1 is not imported: %2").arg(data.fileName(), implausible);
                m_failureReason = implausible;
                success = false;
                return false;
            }
        }
        if (reimport) {
            cleanupDataForReport(report);
            setUpReport(*report, data);
            reimport = false;
        } else if (!report) {
            if (data.reportType().isEmpty()) {
                qWarning().noquote() << QStringLiteral("Unable to detemine report type for file: %1").arg(data.fileName());
                m_failureReason = QStringLiteral("Its type cannot be told from its file name.");
                success = false;
                return false;
            }
            // False can mean that no such report is stored or that the search failed. The store
            // error is therefore looked at next; without that, a failed search would lead to a
            // second copy of the report.
            if (reportAlreadyExistsForData(data)) {
                success = true;
                return false;
            }
            if (!m_storeError.isNull()) {
                success = false;
                return false;
            }
            report = tvk_insertIntoContext<TVKReport>(m_context);
            if (!report) {
                success = false;
                return false;
            }
            setUpReport(*report, data);
            // Its key now: the rows made for it name it by its permanent id, and its
            // save has a thousand references less to swap (should the key not be had,
            // the save gives it one, as for any new object).
            m_context->obtainPermanentIds({report});
            // Comes after setUpReport, so the cache is given a report whose type, dates, account
            // and vendor are already filled in.
            if (m_cache) m_cache->addReport(report);
            // The products and the duplicate check were the last reads.
            storeReadsDone();
        }
        // Reads the dates once per report instead of once per line. It has to follow setUpReport,
        // which for a re-import may have just changed them.
        if (datesOf != report.get()) {
            reportStart = report->startDate();
            reportEnd = report->endDate();
            datesOf = report.get();
        }
        auto product = productForReportLine(*line, reportStart, reportEnd);
        // No product comes back for an empty name, an identifier that is empty or only blanks, or
        // a failed insert. One such line fails the whole report, since leaving it out would make
        // the sums too low.
        if (!product) {
            const QString identifier = outside_text::cut(line->appleIdentifier());
            const QString name = outside_text::cut(line->productName());
            const QString country = outside_text::cut(line->countryCodeString());
            qWarning().noquote() << QStringLiteral("Unable to parse report line: %1 %2 %3").arg(identifier, name, country);
            qWarning().noquote() << QStringLiteral(
                                        "Tarvek couldn't find either the product name or the Apple Identifier. "
                                        "Skipping report: %1")
                                        .arg(data.fileName());
            m_failureReason = QStringLiteral(
                                  "A line names no product that can be kept (identifier \"%1\", name "
                                  "\"%2\", country \"%3\").")
                                  .arg(identifier, name, country);
            success = false;
            return false;
        }
        sums.add(line, product);
        success = true;
        return true;
    });
    return success;
}

// Looks for a stored report with the same type, dates, account and vendor, in the cache or in the
// store. A failed search returns false and sets m_storeError, so the caller has to check both.
bool ReportDataImporter::reportAlreadyExistsForData(ReportDataWrapper& data) {
    const QString type = data.reportType();
    platform::Error error;
    const auto found = m_cache
                           ? m_cache->reports(m_account, data.startDate(), data.endDate(), type, m_vendor, &error)
                           : tvk_findInContext<TVKReport>(
                                 m_context,
                                 QStringLiteral("startDate == %@ AND endDate == %@ AND type = %@ AND connectAccount == %@ AND "
                                                "vendor == %@"),
                                 {QVariant::fromValue(data.startDate()), QVariant::fromValue(data.endDate()), type,
                                  objectArgument(m_account), objectArgument(m_vendor)},
                                 &error);
    if (!found) {
        qWarning().noquote() << "Error looking for a stored report:" << error.debugString();
        m_storeError = error;
        return false;
    }
    if (found->isEmpty()) return false;
    std::shared_ptr<TVKReport> duplicate;
    if (type == TVKReportTypeMonthlyFinancial) {
        // One file per region shares the dates; the file name tells them apart.
        const QString fileName = data.fileName();
        for (const auto& candidate : *found)
            if (candidate->fileName() == fileName) {
                duplicate = candidate;
                break;
            }
        if (!duplicate) return false;
    } else {
        duplicate = found->first();
    }
    // A report stored without this id takes it from the file at hand. This is the one change made
    // to a duplicate; its lines are not read again.
    if (!duplicate->tarvekId()) duplicate->setTarvekId(data.tarvekId());
    return true;
}

// Fills a new report and refills one that is imported again. The type, dates, account and vendor
// set here are the values reportAlreadyExistsForData searches by, so a change to one of the two
// has to be made in the other as well.
void ReportDataImporter::setUpReport(TVKReport& report, ReportDataWrapper& data) const {
    report.setType(data.reportType());
    report.setStartDate(data.startDate());
    report.setEndDate(data.endDate());
    report.setStartDateString(data.startDateString());
    report.setEndDateString(data.endDateString());
    report.setConnectAccount(m_account);
    report.setVendor(m_vendor);
    report.setTarvekId(data.tarvekId());
    report.setFileName(data.fileName());
}

// Empties a report before its re-import: its records and summaries go, while the report object and
// the products stay. The rows are gathered first and deleted together, so the report's own
// collections are not changed while they are walked.
void ReportDataImporter::cleanupDataForReport(const std::shared_ptr<TVKReport>& report) {
    if (!report) return;
    ManagedObjectList doomed;
    for (const auto& record : report->records()) doomed.append(record);
    for (const auto& summary : report->allSummaries()) doomed.append(summary);
    tvk_deleteObjectsInArray(m_context, doomed);
}

std::shared_ptr<TVKProduct> ReportDataImporter::productForReportLine(const ReportLine& line, const TVKReport& report) {
    return productForReportLine(line, report.startDate(), report.endDate());
}

// Finds or makes the product of a line and brings it up to date. The first line of a product in a
// report does the full work; later ones take a short way out that only fills in missing
// identifiers. The identifier is tried as written, then trimmed, so a padded " 123 " finds the
// product kept under "123" instead of making a second one.
std::shared_ptr<TVKProduct> ReportDataImporter::productForReportLine(const ReportLine& line, const Date& reportStart,
                                                                     const Date& reportEnd) {
    if (line.productName().isEmpty() || line.appleIdentifier().isEmpty()) return nullptr;
    QString identifier = line.appleIdentifier();
    std::shared_ptr<TVKProduct> product;
    // Lines of one product often follow each other, and this saves them the map lookup. The
    // comparison uses the identifier as the line spells it, while the trimmed form is remembered
    // beside it: after " 123 " the next " 123 " gives "123" without a trim.
    if (m_lastProduct && identifier == m_lastLineIdentifier) {
        product = m_lastProduct;
        identifier = m_lastIdentifier;
    } else {
        product = m_products->value(identifier);
        if (!product) {
            identifier = kxf_trim(identifier);
            if (identifier.isEmpty()) return nullptr;
            product = m_products->value(identifier);
        }
        if (product) rememberLine(line, identifier, product);
    }
    // A later line of the report changes the product's dates and names no more
    // (its first line set them, or they belong to a newer report): only an
    // identifier the product still lacks may come from it.
    if (product && !reportEnd.isNull()) {
        if (const auto seen = m_productsSeen.find(product.get()); seen != m_productsSeen.end()) {
            if (seen->vendorIdentifierMissing && !line.vendorIdentifier().isNull()) {
                product->setVendorIdentifier(m_cutNames.bound(line.vendorIdentifier(), kVendorIdentifier));
                // Asked again of the product rather than set to false, so the flag follows what
                // the product really holds after the set.
                seen->vendorIdentifierMissing = product->vendorIdentifier().isNull();
            }
            if (seen->parentIdentifierMissing && !line.parentIdentifier().isNull()) {
                product->setParentIdentifier(m_cutNames.bound(line.parentIdentifier(), kParentIdentifier));
                seen->parentIdentifierMissing = product->parentIdentifier().isNull();
            }
            return product;
        }
    }
    const bool isNew = !product;
    if (isNew) {
        product = tvk_insertIntoContext<TVKProduct>(m_context);
        if (!product) return nullptr;
        product->setConnectAccount(m_account);
        product->setTotals(tvk_insertIntoContext<TVKProductTotals>(m_context));
    }

    const Date firstSale = product->firstSaleDate();
    // The first sale date only moves back in time. A report without a start date leaves it alone.
    if (!reportStart.isNull() && (firstSale.isNull() || kxf_before(reportStart, firstSale)))
        product->setFirstSaleDate(reportStart);
    if (product->vendorIdentifier().isNull())
        product->setVendorIdentifier(m_cutNames.bound(line.vendorIdentifier(), kVendorIdentifier));
    if (product->parentIdentifier().isNull())
        product->setParentIdentifier(m_cutNames.bound(line.parentIdentifier(), kParentIdentifier));

    // Only a strictly later end date counts as newer. If the last sale is day 31, a report ending
    // on day 31 changes no names and one ending on day 15 does not either, so reports may be
    // imported in any order. A product with no last sale date takes the names whatever the
    // report's dates.
    const Date lastSale = product->lastSaleDate();
    if (lastSale.isNull() || (!reportEnd.isNull() && reportEnd > lastSale)) {
        // The newest report decides the product's names and type.
        if (m_account) m_account->updateLastSaleDate(reportEnd);
        product->setLastSaleDate(reportEnd);
        const auto type = line.productTypeIdentifier();
        // A name the reader kept to its start already is taken as it is.
        const auto bound = [&](const QString& text, ReportLine::Name name, const QString& what) {
            return m_cutNames.bound(text, what, line.readLength(name));
        };
        ReportImportCache::ProductNames names{
            bound(line.productName(), ReportLine::Name::Product, QStringLiteral("product name")),
            bound(line.labelOrStudioOrNetworkOrDeveloperOrPublisher(), ReportLine::Name::Label,
                  QStringLiteral("label or publisher")),
            bound(line.companyName(), ReportLine::Name::Company, QStringLiteral("developer or artist")),
            bound(line.imprint(), ReportLine::Name::Imprint, QStringLiteral("imprint")),
            bound(line.isrcOrIsbn(), ReportLine::Name::IsrcOrIsbn, QStringLiteral("ISRC or ISBN")),
            type ? std::optional<qint64>(*type) : std::nullopt};
        // What the batch gave it last time is what it holds: set again, nothing would change.
        const bool namesHeld = m_cache && !isNew && m_cache->hasProductNames(product, names);
        if (!namesHeld) product->setName(names.name);
        // Unlike the fill-in above, this replaces an identifier the product already has, as the
        // newest report decides. An empty one in the line does not wipe the stored one.
        if (!line.vendorIdentifier().isEmpty())
            product->setVendorIdentifier(m_cutNames.bound(line.vendorIdentifier(), kVendorIdentifier));
        if (!line.parentIdentifier().isEmpty())
            product->setParentIdentifier(m_cutNames.bound(line.parentIdentifier(), kParentIdentifier));
        if (product->appleIdentifier() != identifier) product->setAppleIdentifier(identifier);
        if (!namesHeld) {
            product->setProductTypeIdentifier(names.type);
            product->setLabelOrStudioOrNetworkOrDeveloperOrPublisher(names.label);
            product->setCompanyName(names.companyName);
            product->setImprint(names.imprint);
            product->setIsrcOrIsbn(names.isrcOrIsbn);
            // The names are moved away here, so this has to stay behind the setters that read
            // them.
            if (m_cache) m_cache->setProductNames(product, std::move(names));
        }
    }
    if (isNew) {
        // Entered under the trimmed identifier, so that the next line with it finds this product.
        // Without the entry each later line would make another one.
        m_products->insert(identifier, product);
        rememberLine(line, identifier, product);
    }
    // Marks the product as seen in this report, with the identifiers it still lacks. The set is
    // keyed by address and cleared at the start of each report, so the first line of the next
    // report does the full work again.
    m_productsSeen.insert(product.get(), {product->vendorIdentifier().isNull(), product->parentIdentifier().isNull()});
    return product;
}

void ReportDataImporter::rememberLine(const ReportLine& line, const QString& identifier,
                                      const std::shared_ptr<TVKProduct>& product) {
    m_lastLineIdentifier = line.appleIdentifier();
    m_lastIdentifier = identifier;
    m_lastProduct = product;
}

// Links in-app purchases and subscriptions without a parent to the product whose vendor identifier
// equals their parent identifier. It goes through all products in the map, not just those of this
// report, so a purchase stored earlier is linked once its app turns up.
void ReportDataImporter::assignParentsForInAppPurchases() {
    QList<std::shared_ptr<TVKProduct>> orphans;
    for (const auto& product : std::as_const(*m_products)) {
        const auto type = product->productTypeIdentifier();
        if (type && (*type == TVKProduct::kTypeInAppPurchase || *type == TVKProduct::kTypeInAppSubscription) &&
            !product->parent())
            orphans.append(product);
    }
    // The second map is built only if something needs a parent, which spares most of the work when
    // all are linked.
    if (orphans.isEmpty()) return;
    QHash<QString, std::shared_ptr<TVKProduct>> byVendorIdentifier;
    for (const auto& product : std::as_const(*m_products)) {
        const QString vendorIdentifier = product->vendorIdentifier();
        if (!vendorIdentifier.isNull()) byVendorIdentifier.insert(vendorIdentifier, product);
    }
    for (const auto& purchase : orphans) {
        const QString parentIdentifier = purchase->parentIdentifier();
        if (parentIdentifier.isEmpty()) continue;
        // A purchase that names its own vendor identifier as its parent is left without one, as it
        // would otherwise become its own parent.
        if (auto parent = byVendorIdentifier.value(parentIdentifier); parent && parent != purchase) purchase->setParent(parent);
    }
}

bool ReportDataImporter::doCalculationsForReport(const std::shared_ptr<TVKReport>& report, const ReportLineSums& sums) {
    // No lines means nothing to write, which is a success. A duplicate report arrives this way
    // with a null report, so this test has to stand before the one for null.
    if (sums.lineCount() == 0) return true;
    if (!report) return false;

    bool success = true;
    // Checks all products before a row is inserted, so a report refused here leaves no summary or
    // record rows. The loop goes on after a failure, so that each product with an unknown country
    // gets its own warning.
    for (const ReportLineSums::ProductSums& product : sums) {
        const auto& owner = product.total->product();
        if (m_cache) {
            m_cache->addCountriesWithSales(owner, product.countryIdentifiers);
        } else {
            const QList<qint64> known = owner->countryIdentifiersWithSales();
            // The product is written to only if a country is new to it: with 1 and 2 known, sales
            // in 2 change nothing, while sales in 2 and 3 do.
            const bool allKnown = std::all_of(product.countryIdentifiers.cbegin(), product.countryIdentifiers.cend(),
                                              [&](qint64 c) { return known.contains(c); });
            if (!allKnown) owner->addCountryIdentifiersWithSales(product.countryIdentifiers);
        }
        // Once success is false, further products over the limit are passed over, so the reason
        // names the first one.
        if (product.total->unitsBeyondLimit() && success) {
            const ReportLine& line = *product.total->exampleReportLine();
            m_failureReason = QStringLiteral("The units of \"%1\" (%2) in it add up to more than %3.")
                                  .arg(quotedProductName(line), outside_text::cut(line.appleIdentifier()))
                                  .arg(ReportLine::kMaxUnits);
            qWarning().noquote() << QStringLiteral("Report %1 is not imported: %2").arg(report->fileName(), m_failureReason);
            success = false;
        }
        // A country code that is not known fails the whole report, as its units would belong to no
        // country.
        if (product.lineWithoutCountry) {
            qWarning().noquote() << QStringLiteral("Could not find country for code: %1")
                                        .arg(outside_text::cut(product.lineWithoutCountry->countryCodeString()));
            success = false;
        }
    }
    if (!success) return false;

    // Thousands of rows per report that nothing reads before the save: inserted as
    // rows, without an object each (the values are those the objects would take).
    const auto& model = m_context->model();
    const TVKReportCalculator::RowLayout summaryLayout(model.entity(tvk_summaryEntityNameForReportType(report->type())));
    const TVKReportCalculator::RowLayout recordLayout(model.entity(QStringLiteral("TVKReportRecord")));
    // Checked before the first insert. The summary entity depends on the report type, and an
    // abstract entity cannot have rows of its own.
    if (!summaryLayout.isValid() || summaryLayout.entity->isAbstract() || !recordLayout.isValid()) {
        qWarning().noquote() << "No summaries can be made for reports of type" << report->type();
        return false;
    }
    // The rows name their report by this id and not through an object, which is why a new report
    // was given its permanent id when it was made.
    const platform::store::ObjectId reportId = report->objectId();
    auto insert = [&](const TVKReportCalculator& calculator, const TVKReportCalculator::RowLayout& layout, bool record) {
        platform::Error error;
        if (!m_context
                 ->insertRow(layout.entity, calculator.rowValues(layout, reportId, record, m_context->rowValuesToFill()), &error)
                 .isNull())
            return true;
        qWarning().noquote() << "Error adding a row of" << layout.entity->name() << error.debugString();
        return false;
    };
    // One summary row per product comes first, then one record row per product and country: two
    // products sold in three countries each give two summaries and six records. The first row that
    // fails ends the work.
    for (const ReportLineSums::ProductSums& product : sums)
        if (!insert(*product.total, summaryLayout, false)) return false;
    for (const ReportLineSums::ProductSums& product : sums)
        for (const auto& calculator : product.countries)
            if (!insert(calculator, recordLayout, true)) return false;
    return true;
}

std::shared_ptr<TVKReportSummary> ReportDataImporter::summaryForReportType(const QString& reportType) {
    // Null when nothing could be inserted, or when the entity named for the type is not a kind of
    // TVKReportSummary.
    return std::dynamic_pointer_cast<TVKReportSummary>(
        tvk_insertIntoContext(tvk_summaryEntityNameForReportType(reportType), m_context));
}

// ---- ad figures ----------------------------------------------------------------

std::shared_ptr<TVKIAdDayData> ReportDataImporter::iAdDayDataFromRow(const QVariantMap& row,
                                                                     const std::shared_ptr<TVKProduct>& product) {
    // The day is in the context from here on, even if none of its values can be read. A caller
    // that does not want it has to delete it, as importIAdReport does for a row without a date.
    auto day = tvk_insertIntoContext<TVKIAdDayData>(m_context);
    if (!day) return nullptr;
    day->setProduct(product);

    const auto decimalValue = [&](const QString& column) -> std::optional<Decimal> {
        const QString text = strippedAdValue(row.value(column));
        const Decimal value = Decimal::fromString(QStringView(text));
        if (value.isNaN()) {
            // A not-a-number decimal would poison every sum it reaches.
            qWarning().noquote() << QStringLiteral("Ignoring the ad figure '%1' of column %2: not a number")
                                        .arg(row.value(column).toString(), column);
            return std::nullopt;
        }
        return value;
    };
    const auto countValue = [&](const QString& column) -> std::optional<qint64> {
        const QString text = strippedAdValue(row.value(column));
        bool ok = false;
        // Counts are read as doubles, so "1,234.0" is accepted, and a fraction is cut off: "12.9"
        // gives 12. Above 2^53 a double no longer holds each whole number exactly.
        const double value = text.toDouble(&ok);
        // The bound lies a little below the largest qint64, about 9.22e18. Converting a double
        // beyond that range is undefined in C++, so such a value is dropped before the cast.
        if (!ok || !std::isfinite(value) || std::fabs(value) >= 9.0e18) {
            qWarning().noquote() << QStringLiteral("Ignoring the ad figure '%1' of column %2: not a number")
                                        .arg(row.value(column).toString(), column);
            return std::nullopt;
        }
        return qint64(value);
    };

    // Only the columns the row has are set; the others keep what a new object starts with, and
    // unknown columns are passed over.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const QString& column = it.key();
        // A QVariantMap is walked in key order, so "ttr" comes after "ctr" and would overwrite it
        // without the check.
        if (column == QLatin1String("ttr")) {
            // Both columns name the click-through rate; "ctr" wins when a row has both.
            if (!row.contains(QStringLiteral("ctr"))) day->setClickThroughRate(decimalValue(column));
        } else if (column == QLatin1String("ctr")) {
            day->setClickThroughRate(decimalValue(column));
        } else if (column == QLatin1String("ecpm")) {
            day->setECPM(decimalValue(column));
        } else if (column == QLatin1String("fillrate")) {
            day->setFillRate(decimalValue(column));
        } else if (column == QLatin1String("revenue")) {
            day->setRevenue(decimalValue(column));
        } else if (column == QLatin1String("impressions")) {
            day->setImpressions(countValue(column));
        } else if (column == QLatin1String("requests")) {
            day->setRequests(countValue(column));
        } else if (column == QLatin1String("date")) {
            const QString text = it.value().toString();
            day->setDateString(text);
            // Made at the first date and kept for the following rows. The fixed locale lets
            // English day and month names be read whatever the user's language, and the time zone
            // decides which moment the day stands for.
            if (!m_iAdDateFormatter)
                m_iAdDateFormatter = platform::DateFormatter::withFormat(QStringLiteral("EEEE, MMMM dd, yyyy"),
                                                                         tvk_pacificUSTimeZone(), QStringLiteral("en_US_POSIX"));
            day->setDate(m_iAdDateFormatter->dateFromString(text));
        }
    }
    return day;
}

// Makes the new days first, then deletes the stored ones in the range they cover, then widens the
// product's ad dates. Without a context, a product or rows it returns false and changes nothing.
bool ReportDataImporter::importIAdReport(const QList<QVariantMap>& rows, const std::shared_ptr<TVKProduct>& product) {
    if (!m_context || !product || rows.isEmpty()) return false;
    Date earliest;
    Date latest;
    int imported = 0;
    for (const QVariantMap& row : rows) {
        const auto day = iAdDayDataFromRow(row, product);
        if (!day) continue;
        // Counted before the date is looked at, so a list in which no date can be read still
        // returns true, although its days are deleted again.
        ++imported;
        const Date date = day->date();
        if (date.isNull()) {
            // No day to file it under and none to replace at the next import: kept,
            // it would come back once more with every download.
            qWarning().noquote() << QStringLiteral("A row of ad figures without a readable date (%1) is left out")
                                        .arg(outside_text::cut(row.value(QStringLiteral("date")).toString()));
            tvk_delete(day);
            continue;
        }
        if (earliest.isNull() || date < earliest) earliest = date;
        if (latest.isNull() || date > latest) latest = date;
    }
    if (imported == 0) return false;
    // A row whose date did not read takes no part in the range: the dated rows
    // still replace their stored days.
    if (earliest.isNull() || latest.isNull()) return true;

    ManagedObjectList replaced;
    // The days just made are in the same context and may turn up in this search. Their ids are
    // still temporary, which tells them from the stored ones; without the test the import would
    // delete its own rows.
    for (const auto& stored : TVKIAdDayData::dayDataForProduct(product, earliest, latest))
        if (!stored->objectId().isTemporary()) replaced.append(stored);
    tvk_deleteObjectsInArray(m_context, replaced);

    // The range only grows: with day 5 to 20 held, an import of day 3 to 10 sets the first day to
    // 3 and leaves the last at 20.
    const Date first = product->firstIAdSaleDate();
    if (first.isNull() || earliest < first) product->setFirstIAdSaleDate(earliest);
    const Date last = product->lastIAdSaleDate();
    if (last.isNull() || latest > last) product->setLastIAdSaleDate(latest);
    if (m_account) m_account->updateLastSaleDate(latest);
    return true;
}
