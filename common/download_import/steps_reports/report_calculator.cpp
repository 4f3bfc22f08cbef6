/*
 * Adds report lines up into unit counts and USD revenues by sale type, then turns the sums into
 * stored rows in one of two ways. The setters fill an existing summary or record object; rowValues
 * fills a plain list of values, placed by a RowLayout worked out beforehand for the entity. Both
 * take their figures from setFigure, which keeps the two ways in agreement. A figure is known by
 * its index in figureKeys, and that order ties the keys, the switch and the layout together.
 * Writing neither closes nor resets the sums, so every line must be added before a row is written.
 */
#include "common/download_import/steps_reports/report_calculator.h"

#include "common/download_import/steps_reports/report_line.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"

#include "platform/foundation/variant_in_place.h"
#include "platform/store/managed_object_context.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Report files are outside input: sums stop at the int64 range instead of
// wrapping around (and are flagged long before).
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Only two operands of the same sign can overflow, so the sign of b alone tells which end of
    // the range was passed.
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// The lowest int64 has no positive counterpart and negating it would overflow, so it gives the
// highest value instead.
qint64 saturatingAbs(qint64 value) {
    if (value == std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::max();
    return value < 0 ? -value : value;
}

}  // namespace

// The example line may be null: dates and country are then left as they are on an object, or at
// their defaults in a row.
TVKReportCalculator::TVKReportCalculator(std::shared_ptr<const ReportLine> exampleReportLine, std::shared_ptr<TVKProduct> product)
    : m_exampleLine(std::move(exampleReportLine)), m_product(std::move(product)) {}

void TVKReportCalculator::addReportLine(const ReportLine& line) {
    // No revenue in USD: the line's currency had no rate. Its units still count;
    // a not-a-number sum would poison every total it reaches.
    const std::optional<platform::Decimal>& revenue = line.revenueInUSD();
    const bool hasRevenue = revenue && !revenue->isNaN();
    // The total takes the revenue of every sale type, also of those without a revenue sum of their
    // own (free sales, upgrades, gift redemptions, promos, unknown types), so it can differ from
    // the sum of the separate revenues.
    if (hasRevenue) m_totalRevenue += *revenue;
    else ++m_linesWithoutRevenue;

    const qint64 units = line.units().value_or(0);
    const unsigned saleType = unsigned(line.saleTypeIdentifier().value_or(0));
    switch (saleType) {
        case ReportLine::SaleTypeSale:
            addUnits(m_paidUnits, units);
            if (hasRevenue) m_paidRevenue += *revenue;
            break;
        case ReportLine::SaleTypeFreeSale:
            addUnits(m_freeUnits, units);
            break;
        case ReportLine::SaleTypeUpgrade:
            addUnits(m_upgrades, units);
            break;
        case ReportLine::SaleTypeRefund:
            // Refunds are counted as a positive number whichever sign the line uses: -3 and 3 both
            // add 3. The revenue below keeps its sign.
            addUnits(m_refunds, saturatingAbs(units));
            if (hasRevenue) m_refundRevenue += *revenue;
            break;
        case ReportLine::SaleTypeGift:
            addUnits(m_gifts, units);
            if (hasRevenue) m_giftRevenue += *revenue;
            break;
        case ReportLine::SaleTypeGiftRedemption:
            addUnits(m_giftRedemptions, units);
            break;
        case ReportLine::SaleTypePromo:
            addUnits(m_promoUnits, units);
            break;
        case ReportLine::SaleTypeEducation:
            addUnits(m_educationalUnits, units);
            if (hasRevenue) m_educationalRevenue += *revenue;
            break;
        // A sale type not listed here counts no units, though its revenue is already in the total.
        default:
            break;
    }
}

// The flag stays set once a sum has passed the limit, even if later lines of the opposite sign
// bring it back. Both ends are tested because units can be negative.
void TVKReportCalculator::addUnits(qint64& sum, qint64 units) {
    sum = saturatingAdd(sum, units);
    if (sum > ReportLine::kMaxUnits || sum < -ReportLine::kMaxUnits) m_unitsBeyondLimit = true;
}

// Refunds are held as a positive count, hence the subtraction: 10 paid, 2 educational, 1 gift and
// 3 refunds give 10. Upgrades, promo units and gift redemptions are in neither total.
qint64 TVKReportCalculator::totalUnitsWithRevenue() const {
    qint64 total = saturatingAdd(saturatingAdd(m_paidUnits, m_educationalUnits), m_gifts);
    return saturatingAdd(total,
                         m_refunds == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -m_refunds);
}

qint64 TVKReportCalculator::totalUnits() const { return saturatingAdd(totalUnitsWithRevenue(), m_freeUnits); }

void TVKReportCalculator::updateTimeSummary(TVKReportSummary& summary) const { setValuesForSummary(summary); }

void TVKReportCalculator::updateRecord(TVKReportRecord& record) const {
    if (m_exampleLine) record.setCountryIdentifier(m_exampleLine->countryIdentifier());
    setValuesForSummary(record);
}

// The position of a key is its figure's number: setFigure's cases and RowLayout::figures follow
// the same order, so a key added or moved here must be changed there too. The two dates must stay
// first, since other code takes index 2 as the first figure that needs no example line.
const std::array<QString, 18>& TVKReportCalculator::figureKeys() {
    static const std::array<QString, 18> keys{
        QStringLiteral("startDate"),
        QStringLiteral("endDate"),
        QStringLiteral("totalUnitsWithRevenue"),
        QStringLiteral("educationalUnits"),
        QStringLiteral("freeUnits"),
        QStringLiteral("giftRedemptions"),
        QStringLiteral("gifts"),
        QStringLiteral("paidUnits"),
        QStringLiteral("promoUnits"),
        QStringLiteral("refunds"),
        QStringLiteral("totalUnits"),
        QStringLiteral("upgrades"),
        QStringLiteral("educationalRevenueInUSD"),
        QStringLiteral("giftRedemptionRevenueInUSD"),
        QStringLiteral("giftRevenueInUSD"),
        QStringLiteral("refundRevenueInUSD"),
        QStringLiteral("paidUnitRevenueInUSD"),
        QStringLiteral("totalRevenueInUSD"),
    };
    return keys;
}

std::array<QVariant, 18> TVKReportCalculator::figureValues() const {
    std::array<QVariant, 18> values;
    for (size_t i = 0; i < values.size(); ++i) setFigure(values[i], i);
    return values;
}

// The variant must come in empty: for a null date, a missing example line or an unknown index
// nothing is written, and an old value would remain.
void TVKReportCalculator::setFigure(QVariant& empty, size_t index) const {
    // As the accessors write them: a null date makes the attribute absent. Made in
    // place, without a call into Qt: a row's values are made a million times.
    using platform::setVariantInPlace;
    switch (index) {
        case 0:
        case 1:
            if (m_exampleLine) {
                const platform::Date d = index == 1 ? m_exampleLine->endDate() : m_exampleLine->startDate();
                if (!d.isNull()) setVariantInPlace(empty, d);
            }
            return;
        case 2:
            // The explicit qint64 fixes the stored type of the counts; the revenues are stored as
            // the decimals they are.
            return setVariantInPlace<qint64>(empty, totalUnitsWithRevenue());
        case 3:
            return setVariantInPlace<qint64>(empty, m_educationalUnits);
        case 4:
            return setVariantInPlace<qint64>(empty, m_freeUnits);
        case 5:
            return setVariantInPlace<qint64>(empty, m_giftRedemptions);
        case 6:
            return setVariantInPlace<qint64>(empty, m_gifts);
        case 7:
            return setVariantInPlace<qint64>(empty, m_paidUnits);
        case 8:
            return setVariantInPlace<qint64>(empty, m_promoUnits);
        case 9:
            return setVariantInPlace<qint64>(empty, m_refunds);
        case 10:
            return setVariantInPlace<qint64>(empty, totalUnits());
        case 11:
            return setVariantInPlace<qint64>(empty, m_upgrades);
        case 12:
            return setVariantInPlace(empty, m_educationalRevenue);
        case 13:
            return setVariantInPlace(empty, giftRedemptionRevenueInUSD());
        case 14:
            return setVariantInPlace(empty, m_giftRevenue);
        case 15:
            return setVariantInPlace(empty, m_refundRevenue);
        case 16:
            return setVariantInPlace(empty, m_paidRevenue);
        case 17:
            return setVariantInPlace(empty, m_totalRevenue);
        default:
            return;
    }
}

void TVKReportCalculator::setValuesForSummary(TVKReportSummary& summary) const {
    // The store derives the product's to-many side from this to-one and mends
    // only lists already read, so a product with thousands of rows is not loaded.
    summary.setProduct(m_product);
    const std::array<QVariant, 18> values = figureValues();
    // The dates only with an example line.
    for (size_t i = m_exampleLine ? 0 : 2; i < values.size(); ++i) summary.setValueForKey(figureKeys()[i], values[i]);
}

// Works out the property positions once, so that filling a row needs no lookup by name. An index
// of -1 marks a property without a place.
TVKReportCalculator::RowLayout::RowLayout(const platform::store::EntityDescription* entity)
    : entity(entity),
      product(entity ? entity->propertyIndex(QStringLiteral("product")) : -1),
      report(entity ? entity->propertyIndex(QStringLiteral("report")) : -1),
      countryIdentifier(entity ? entity->propertyIndex(QStringLiteral("countryIdentifier")) : -1),
      defaults(platform::store::ManagedObjectContext::defaultRowValues(entity)) {
    for (size_t i = 0; i < figures.size(); ++i) figures[i] = entity ? entity->propertyIndex(figureKeys()[i]) : -1;
    // The reverse of figures, from property to source: if paidUnits (figure 7) were property 9,
    // figures[7] would be 9 and sources[9] would be 7. Properties that nothing claims keep
    // kDefault.
    sources.assign(defaults.size(), kDefault);
    for (size_t i = 0; i < figures.size(); ++i)
        if (figures[i] >= 0) sources[size_t(figures[i])] = int(i);
    if (product >= 0) sources[size_t(product)] = kProduct;
    if (report >= 0) sources[size_t(report)] = kReport;
    if (countryIdentifier >= 0) sources[size_t(countryIdentifier)] = kCountry;
}

// The country is not required: without that property no source is kCountry, and rowValues never
// asks for it.
bool TVKReportCalculator::RowLayout::isValid() const {
    return entity && product >= 0 && report >= 0 &&
           std::all_of(figures.cbegin(), figures.cend(), [](int index) { return index >= 0; });
}

platform::store::RowValues TVKReportCalculator::rowValues(const RowLayout& layout, const platform::store::ObjectId& report,
                                                          bool record, platform::store::RowValues values) const {
    // Clearing first matters: resize alone would keep the old values of a reused list, and
    // setFigure needs empty variants.
    values.clear();
    values.resize(layout.sources.size());
    // Each value made once, in its place; what the setters would leave alone keeps its default.
    for (size_t i = 0; i < layout.sources.size(); ++i) {
        QVariant& value = values[i];
        const int source = layout.sources[i];
        // Figures 0 and 1 are the dates; without an example line they fall through to the entity's
        // default.
        if (source >= 2 || (source >= 0 && m_exampleLine)) {
            setFigure(value, size_t(source));
        } else if (source == RowLayout::kProduct && m_product) {
            platform::setVariantInPlace(value, m_product->objectId());
        } else if (source == RowLayout::kReport) {
            platform::setVariantInPlace(value, report);
        } else if (source == RowLayout::kCountry && record && m_exampleLine) {
            // A line without a country leaves the value empty rather than at its default, because
            // this branch has already been taken.
            if (const auto country = m_exampleLine->countryIdentifier()) platform::setVariantInPlace<qint64>(value, *country);
        } else if (layout.defaults[i].isValid()) {
            value = layout.defaults[i];
        }
    }
    return values;
}
