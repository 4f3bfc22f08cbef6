#pragma once
// The Reports tab's data without a window: the report types, the label of each
// stored report (its dates in the store's Pacific calendar, written in the user's
// locale), one row per product, country and sale type of a report, one row per ad
// day, the region filter, the totals, the copy text and the stored file to open.
// Runs on the queue of the objects' context.
#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CurrencyConverter;
class RegionMap;
class ReportStore;
class TVKConnectAccount;
class TVKIAdDayData;
class TVKReport;
class TVKReportRecord;

struct ReportRow {
    bool isIAd = false;
    platform::store::ObjectId product;
    QString productName;
    QString parentProductName;
    QString country;
    QString countryCode;
    qint64 units = 0;
    QString saleType;
    std::optional<platform::Decimal> revenue;  // USD, as reported
    std::optional<platform::Decimal> revenueCurrentCurrency;  // in the display currency
    QString revenueCurrentCurrencyString;
    std::optional<platform::Decimal> royaltyPrice;  // USD, revenue / units
    QString royaltyPriceCurrentCurrencyString;
    // Ad days.
    platform::Date date;
    std::optional<platform::Decimal> eCPM;
    std::optional<qint64> requests;
    std::optional<qint64> impressions;
    std::optional<platform::Decimal> fillRate;  // a fraction: 12.5 % is 0.125
    std::optional<platform::Decimal> clickThroughRate;
};

namespace reports {

inline const QString kIAdsType = QStringLiteral("iAds");

// The six report types, then "iAds".
QStringList reportTypes();
QString titleForType(const QString& type);

// "Daily": the end date; ad days: the date; others "%@ - %@" of start and end; in
// the medium date style.
QString labelForReport(const std::shared_ptr<TVKReport>& report);
QString labelForIAdDay(const std::shared_ptr<TVKIAdDayData>& day);

// The shown name and parent's name of each product met so far, so that a product
// with many rows is named once.
using ProductNames = QHash<platform::store::ObjectId, std::pair<QString, QString>>;

// One row per unit kind with a non-zero count.
QList<ReportRow> rowsForRecord(const std::shared_ptr<TVKReportRecord>& record, const CurrencyConverter& converter,
                               ProductNames& names);
ReportRow rowForIAdDay(const std::shared_ptr<TVKIAdDayData>& day, const CurrencyConverter& converter, ProductNames& names);

// "All" among the region names, in ascending order.
QStringList regionChoices(const RegionMap& regions);
// No region: every row. A region the map does not hold: none; rows without a
// country (ad days) never match a region.
QList<ReportRow> filterByRegion(const QList<ReportRow>& rows, const QString& region, const RegionMap& regions);

struct Totals {
    qint64 units = 0;
    platform::Decimal revenue;  // display currency
};
Totals totals(const QList<ReportRow>& rows);

// The order of the record table: a row key ("product", "saleType", "units",
// "royaltyPrice", "revenue", "country", "eCPM", "requests", "impressions",
// "fillRate", "clickThroughRate") and a direction. Its text form ("units" ascending,
// "-units" descending) is what the tab keeps in the user defaults; an empty key
// keeps the report's own order.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    QString serialized() const;
    // Null for a text that names no row key.
    static std::optional<SortDescriptor> fromSerialized(const QString& text);
};
QStringList sortKeys();
// Sorted by the key (rows without the figure first when ascending), stable.
QList<ReportRow> sortedRows(const QList<ReportRow>& rows, const SortDescriptor& sort);

// The row's copy text, tab-separated.
QString copyText(const ReportRow& row, const CurrencyConverter& converter);

// The stored file of a report: its base name only, and only a path that resolves
// inside the account's report folder; null otherwise.
QString storedReportPath(const ReportStore& store, const QString& fileName, const std::shared_ptr<TVKConnectAccount>& account);

}  // namespace reports
