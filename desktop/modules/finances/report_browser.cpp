/*
 * Turns stored sales records and iAd days into flat ReportRow values, and prepares those rows for
 * display. Rows come from rowsForRecord or rowForIAdDay; filterByRegion, sortedRows, totals and
 * copyText then work on the finished rows without going back to the store. Amounts are read in US
 * dollars and converted while the row is built, so a change of currency means building the rows
 * again. The functions keep no rows between calls; the product name cache is passed in by the
 * caller. Labels for reports and the lookup of a stored report's file stand beside this path.
 */
#include "desktop/modules/finances/report_browser.h"

#include "common/catalogue/country_code_map.h"
#include "common/catalogue/region_map.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/date_formatter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace reports {

using platform::Decimal;

namespace {

// Free functions have no class context for translation, so it is fixed here; the translation
// entries must be filed under this same name.
QString tr(const char* text) { return QCoreApplication::translate("TVKReportViewController", text); }

// Each thread builds its formatter once and reuses it for later dates. A null date gives an empty
// string.
QString mediumDate(const platform::Date& date) {
    if (date.isNull()) return {};
    // The store's days are Pacific days: a report ending on the 7th ends on the 7th
    // for a user in any zone.
    thread_local const auto formatter = platform::DateFormatter::withStyles(
        platform::DateFormatter::Style::Medium, platform::DateFormatter::Style::None, tvk_losAngelesTimeZone());
    return formatter.stringFromDate(date);
}

// Ties one kind of sale to its accessors. A null revenue accessor means that the kind carries no
// money, which differs from a revenue of zero.
struct UnitKind {
    std::optional<qint64> (TVKReportSummaryBase::*units)() const;
    const char* saleType;
    std::optional<Decimal> (TVKReportSummaryBase::*revenue)() const;
};

// The order here is the order of a record's rows before sorting. The sale types are English source
// texts that go through tr when a row is made.
const UnitKind kUnitKinds[] = {
    {&TVKReportSummaryBase::educationalUnits, "Education", &TVKReportSummaryBase::educationalRevenueInUSD},
    {&TVKReportSummaryBase::freeUnits, "Free", nullptr},
    {&TVKReportSummaryBase::giftRedemptions, "Gift Redemption", &TVKReportSummaryBase::giftRedemptionRevenueInUSD},
    {&TVKReportSummaryBase::gifts, "Gift", &TVKReportSummaryBase::giftRevenueInUSD},
    {&TVKReportSummaryBase::paidUnits, "Paid", &TVKReportSummaryBase::paidUnitRevenueInUSD},
    {&TVKReportSummaryBase::promoUnits, "Promo", nullptr},
    {&TVKReportSummaryBase::refunds, "Refund", &TVKReportSummaryBase::refundRevenueInUSD},
    {&TVKReportSummaryBase::upgrades, "Upgrade", nullptr},
};

// Fills the names through the cache, so that a product met in many records has its name and its
// parent's looked up once. A cached name stays as it was for as long as the caller keeps the map.
// Without a product the row's fields are left untouched.
void setProduct(ReportRow& row, const std::shared_ptr<TVKProduct>& product, ProductNames& names) {
    if (!product) return;
    row.product = product->objectId();
    auto known = names.constFind(row.product);
    if (known == names.constEnd()) {
        const auto parent = product->parent();
        known = names.insert(row.product, {product->nameToDisplay(), parent ? parent->nameToDisplay() : QString()});
    }
    row.productName = known->first;
    row.parentProductName = known->second;
}

// An absent figure gives an empty text and not "0", so the two can be told apart.
QString text(const std::optional<Decimal>& value) { return value ? value->toString() : QString(); }
QString text(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

}  // namespace

QStringList reportTypes() { return TVKReport::reportTypes() + QStringList{kIAdsType}; }

QString titleForType(const QString& type) {
    if (type == kIAdsType) return tr("iAds");
    // The translation key is put together at run time: type "Daily" looks up "Daily Reports". The
    // temporary UTF-8 bytes live until translate returns, so the pointer must not be kept beyond
    // this expression.
    return QCoreApplication::translate("TVKReportViewController", (type + QStringLiteral(" Reports")).toUtf8().constData());
}

QString labelForReport(const std::shared_ptr<TVKReport>& report) {
    if (!report) return {};
    // A daily report is named by its end date alone; other types show the span from start to end.
    if (report->type() == QLatin1String("Daily")) return mediumDate(report->endDate());
    return tr("%1 - %2").arg(mediumDate(report->startDate()), mediumDate(report->endDate()));
}

QString labelForIAdDay(const std::shared_ptr<TVKIAdDayData>& day) { return day ? mediumDate(day->date()) : QString(); }

// Makes one row for each kind of sale with units. A record with 5 free and 10 paid units gives two
// rows, Free before Paid, which share product and country. A null record gives none.
QList<ReportRow> rowsForRecord(const std::shared_ptr<TVKReportRecord>& record, const CurrencyConverter& converter,
                               ProductNames& names) {
    QList<ReportRow> rows;
    if (!record) return rows;
    ReportRow base;
    setProduct(base, record->product(), names);
    // An unknown country leaves name and code empty; the row is still made, but filterByRegion
    // drops it as soon as a region is set.
    if (const auto id = record->countryIdentifier())
        if (const TVKCountry* country = CountryCodeMap::sharedCountryCodeMap().countryForIdentifier(*id)) {
            base.country = country->name();
            base.countryCode = country->code();
        }
    // The record's end date is the date handed to the converter for both the revenue and the unit
    // price.
    const platform::Date end = record->endDate();
    for (const UnitKind& kind : kUnitKinds) {
        const qint64 units = ((*record).*(kind.units))().value_or(0);
        // Absent units count as zero and are skipped. This also keeps the division by units below
        // from meeting a zero.
        if (units == 0) continue;
        ReportRow row = base;
        row.units = units;
        row.saleType = tr(kind.saleType);
        if (kind.revenue) {
            // A kind that can carry money but has none recorded gets zero, whereas kinds without
            // an accessor leave revenue and price unset.
            row.revenue = ((*record).*(kind.revenue))().value_or(Decimal());
            row.revenueCurrentCurrency = converter.convertToSelectedCurrencyFromUSD(row.revenue, end);
            row.revenueCurrentCurrencyString = converter.currencyStringFromNumber(row.revenueCurrentCurrency);
            // The price per unit is worked out in dollars first and converted afterwards: 7.00 for
            // 10 units gives 0.70, and that is converted.
            row.royaltyPrice = row.revenue->dividedBy(Decimal::fromInt64(units), platform::RoundingMode::Bankers);
            row.royaltyPriceCurrentCurrencyString =
                converter.currencyStringFromNumber(converter.convertToSelectedCurrencyFromUSD(row.royaltyPrice, end));
        }
        rows << row;
    }
    return rows;
}

// Builds the single row of an iAd day. The flag is set before the null check, so even an empty row
// is copied with the iAd columns.
ReportRow rowForIAdDay(const std::shared_ptr<TVKIAdDayData>& day, const CurrencyConverter& converter, ProductNames& names) {
    ReportRow row;
    row.isIAd = true;
    if (!day) return row;
    setProduct(row, day->product(), names);
    row.date = day->date();
    row.revenue = day->revenue();
    row.eCPM = day->eCPM();
    row.requests = day->requests();
    row.impressions = day->impressions();
    const Decimal hundred = Decimal::fromInt64(100);
    // The stored rates are percentages and the row holds fractions: 45 becomes 0.45. An absent
    // rate stays absent.
    if (const auto rate = day->fillRate()) row.fillRate = rate->dividedBy(hundred);
    if (const auto rate = day->clickThroughRate()) row.clickThroughRate = rate->dividedBy(hundred);
    if (row.revenue) {
        row.revenueCurrentCurrency = converter.convertToSelectedCurrencyFromUSD(row.revenue, row.date);
        row.revenueCurrentCurrencyString = converter.currencyStringFromNumber(row.revenueCurrentCurrency);
    }
    return row;
}

QStringList regionChoices(const RegionMap& regions) {
    QStringList names = regions.regions();
    // The "All" entry is sorted in with the region names, so its place depends on its translation;
    // callers should not count on a fixed index.
    names << tr("All");
    std::sort(names.begin(), names.end());
    return names;
}

// An empty region means no filter, while a region the map does not know gives no rows. Rows
// without a country code, iAd rows among them, match no region.
QList<ReportRow> filterByRegion(const QList<ReportRow>& rows, const QString& region, const RegionMap& regions) {
    if (region.isEmpty()) return rows;
    const auto codes = regions.countryCodesForRegion(region);
    QList<ReportRow> out;
    if (!codes) return out;
    for (const auto& row : rows)
        if (!row.countryCode.isEmpty() && codes->contains(row.countryCode)) out << row;
    return out;
}

// Units are added for every row, revenue only where a converted amount exists: 10 paid units at
// 7.00 in total and 5 free ones give 15 units and 7.00.
Totals totals(const QList<ReportRow>& rows) {
    Totals t;
    for (const auto& row : rows) {
        t.units += row.units;
        if (row.revenueCurrentCurrency) t.revenue += *row.revenueCurrentCurrency;
    }
    return t;
}

// Joins the fields with tabs, seven for an iAd row and six for a sale. Absent values stay as empty
// fields, so the columns still line up when pasted. Rates are copied as fractions.
QString copyText(const ReportRow& row, const CurrencyConverter&) {
    QStringList fields;
    if (row.isIAd)
        fields = {row.productName,    row.revenueCurrentCurrencyString, text(row.eCPM), text(row.requests), text(row.impressions),
                  text(row.fillRate), text(row.clickThroughRate)};
    else
        fields = {row.productName,
                  row.saleType,
                  QString::number(row.units),
                  row.royaltyPriceCurrentCurrencyString,
                  row.revenueCurrentCurrencyString,
                  row.country};
    return fields.join(QLatin1Char('\t'));
}

QString storedReportPath(const ReportStore& store, const QString& fileName, const std::shared_ptr<TVKConnectAccount>& account) {
    // Drops any folder part of the name, so "a/b/report.txt" is looked up as "report.txt" in the
    // account's own folder.
    const QString baseName = QFileInfo(fileName).fileName();
    if (baseName.isEmpty() || !account) return {};
    const QString folder = store.reportStorePathForAccount(account);
    const QString path = store.pathForName(baseName, account);
    if (folder.isEmpty() || path.isEmpty()) return {};
    // A link in the folder may point anywhere: only what really lies inside opens.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a file that does not exist, so a missing
    // report also ends in an empty result.
    const QString realPath = QFileInfo(path).canonicalFilePath();
    if (realFolder.isEmpty() || realPath.isEmpty()) return {};
    // The added slash makes the comparison stop at a folder boundary: "/r/one" must not match
    // "/r/one2/x".
    if (!realPath.startsWith(realFolder + QLatin1Char('/'))) return {};
    return realPath;
}

// The keys that fromSerialized accepts. A new key also needs a branch in compareRows, or sorting
// by it leaves the rows in their old order.
QStringList sortKeys() {
    return {QStringLiteral("product"),      QStringLiteral("saleType"),        QStringLiteral("units"),
            QStringLiteral("royaltyPrice"), QStringLiteral("revenue"),         QStringLiteral("country"),
            QStringLiteral("eCPM"),         QStringLiteral("requests"),        QStringLiteral("impressions"),
            QStringLiteral("fillRate"),     QStringLiteral("clickThroughRate")};
}

// A leading minus marks descending order: "-units" is units from high to low, and fromSerialized
// reads it back the same way.
QString SortDescriptor::serialized() const { return ascending ? key : QLatin1Char('-') + key; }

std::optional<SortDescriptor> SortDescriptor::fromSerialized(const QString& text) {
    SortDescriptor sort;
    sort.ascending = !text.startsWith(QLatin1Char('-'));
    sort.key = sort.ascending ? text : text.mid(1);
    // Refuses unknown keys, and with them an empty text or a lone minus, so the caller gets no
    // value and can fall back on its own order.
    if (!sortKeys().contains(sort.key)) return std::nullopt;
    return sort;
}

namespace {
// -1, 0 or 1; an absent figure orders first.
template <typename T>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    // With at least one side absent, the difference of the two flags decides: absent against
    // present is 0 - 1 = -1, and two absent figures are equal.
    if (!a || !b) return int(bool(a)) - int(bool(b));
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}
int compareRows(const ReportRow& a, const ReportRow& b, const QString& key) {
    if (key == QLatin1String("product")) return a.productName.localeAwareCompare(b.productName);
    if (key == QLatin1String("saleType")) return a.saleType.localeAwareCompare(b.saleType);
    if (key == QLatin1String("units")) return a.units < b.units ? -1 : (a.units > b.units ? 1 : 0);
    if (key == QLatin1String("royaltyPrice")) return compareOptional(a.royaltyPrice, b.royaltyPrice);
    if (key == QLatin1String("revenue")) return compareOptional(a.revenueCurrentCurrency, b.revenueCurrentCurrency);
    if (key == QLatin1String("country")) return a.country.localeAwareCompare(b.country);
    if (key == QLatin1String("eCPM")) return compareOptional(a.eCPM, b.eCPM);
    if (key == QLatin1String("requests")) return compareOptional(a.requests, b.requests);
    if (key == QLatin1String("impressions")) return compareOptional(a.impressions, b.impressions);
    if (key == QLatin1String("fillRate")) return compareOptional(a.fillRate, b.fillRate);
    if (key == QLatin1String("clickThroughRate")) return compareOptional(a.clickThroughRate, b.clickThroughRate);
    return 0;
}
}  // namespace

QList<ReportRow> sortedRows(const QList<ReportRow>& rows, const SortDescriptor& sort) {
    QList<ReportRow> out = rows;
    if (sort.key.isEmpty()) return out;
    // Descending order turns the test round instead of reversing the result, so rows that compare
    // equal keep their incoming order in both directions. Absent figures come first when ascending
    // and last when descending.
    std::stable_sort(out.begin(), out.end(), [&](const ReportRow& a, const ReportRow& b) {
        const int order = compareRows(a, b, sort.key);
        return sort.ascending ? order < 0 : order > 0;
    });
    return out;
}

}  // namespace reports
