#include "common/download_import/steps_reports/report_calculator.h"

#include "common/download_import/steps_reports/report_line.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"

#include <limits>

namespace {

// Report files are outside input: sums stop at the int64 range instead of
// wrapping around.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 saturatingAbs(qint64 value) {
    if (value == std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::max();
    return value < 0 ? -value : value;
}

}  // namespace

TVKReportCalculator::TVKReportCalculator(std::shared_ptr<const ReportLine> exampleReportLine,
                                         std::shared_ptr<TVKProduct> product)
    : m_exampleLine(std::move(exampleReportLine)), m_product(std::move(product)) {}

void TVKReportCalculator::addReportLine(const ReportLine& line) {
    // No revenue in USD: the line's currency had no rate. Its units still count;
    // a not-a-number sum would poison every total it reaches.
    const std::optional<platform::Decimal>& revenue = line.revenueInUSD();
    const bool hasRevenue = revenue && !revenue->isNaN();
    if (hasRevenue) m_totalRevenue += *revenue;
    else ++m_linesWithoutRevenue;

    const qint64 units = line.units().value_or(0);
    const unsigned saleType = unsigned(line.saleTypeIdentifier().value_or(0));
    switch (saleType) {
        case ReportLine::SaleTypeSale:
            m_paidUnits = saturatingAdd(m_paidUnits, units);
            if (hasRevenue) m_paidRevenue += *revenue;
            break;
        case ReportLine::SaleTypeFreeSale:
            m_freeUnits = saturatingAdd(m_freeUnits, units);
            break;
        case ReportLine::SaleTypeUpgrade:
            m_upgrades = saturatingAdd(m_upgrades, units);
            break;
        case ReportLine::SaleTypeRefund:
            m_refunds = saturatingAdd(m_refunds, saturatingAbs(units));
            if (hasRevenue) m_refundRevenue += *revenue;
            break;
        case ReportLine::SaleTypeGift:
            m_gifts = saturatingAdd(m_gifts, units);
            if (hasRevenue) m_giftRevenue += *revenue;
            break;
        case ReportLine::SaleTypeGiftRedemption:
            m_giftRedemptions = saturatingAdd(m_giftRedemptions, units);
            break;
        case ReportLine::SaleTypePromo:
            m_promoUnits = saturatingAdd(m_promoUnits, units);
            break;
        case ReportLine::SaleTypeEducation:
            m_educationalUnits = saturatingAdd(m_educationalUnits, units);
            if (hasRevenue) m_educationalRevenue += *revenue;
            break;
        default:
            break;
    }
}

qint64 TVKReportCalculator::totalUnitsWithRevenue() const {
    qint64 total = saturatingAdd(saturatingAdd(m_paidUnits, m_educationalUnits), m_gifts);
    return saturatingAdd(total, m_refunds == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                                                 : -m_refunds);
}

qint64 TVKReportCalculator::totalUnits() const { return saturatingAdd(totalUnitsWithRevenue(), m_freeUnits); }

void TVKReportCalculator::updateTimeSummary(TVKReportSummary& summary) const { setValuesForSummary(summary); }

void TVKReportCalculator::updateRecord(TVKReportRecord& record) const {
    if (m_exampleLine) record.setCountryIdentifier(m_exampleLine->countryIdentifier());
    setValuesForSummary(record);
}

void TVKReportCalculator::setValuesForSummary(TVKReportSummary& summary) const {
    if (m_exampleLine) {
        summary.setStartDate(m_exampleLine->startDate());
        summary.setEndDate(m_exampleLine->endDate());
    }
    // The store derives the product's to-many side from this to-one and mends
    // only lists already read, so a product with thousands of rows is not loaded.
    summary.setProduct(m_product);
    summary.setTotalUnitsWithRevenue(totalUnitsWithRevenue());
    summary.setEducationalUnits(m_educationalUnits);
    summary.setFreeUnits(m_freeUnits);
    summary.setGiftRedemptions(m_giftRedemptions);
    summary.setGifts(m_gifts);
    summary.setPaidUnits(m_paidUnits);
    summary.setPromoUnits(m_promoUnits);
    summary.setRefunds(m_refunds);
    summary.setTotalUnits(totalUnits());
    summary.setUpgrades(m_upgrades);
    summary.setEducationalRevenueInUSD(m_educationalRevenue);
    summary.setGiftRedemptionRevenueInUSD(giftRedemptionRevenueInUSD());
    summary.setGiftRevenueInUSD(m_giftRevenue);
    summary.setRefundRevenueInUSD(m_refundRevenue);
    summary.setPaidUnitRevenueInUSD(m_paidRevenue);
    summary.setTotalRevenueInUSD(m_totalRevenue);
}
