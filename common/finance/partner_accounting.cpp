/*
 * Computes what a partner share earned from a payment and what is owed for it. The reports named
 * by the payment's lines are fetched and summed per product first, and those sums are then passed
 * to each obligation. An obligation picks the sales and ad splits in force at the earned date,
 * works out the matching amounts and adds them to its totals. Sales are a proportion of the
 * payment lines, while ads are summed from daily records over a fiscal period and converted.
 * Missing data mostly counts as zero instead of stopping the calculation.
 */
#include "common/finance/partner_accounting.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/money/currency_converter.h"
#include "common/finance/fiscal_calendar.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/report_types.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_payment_record.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"

#include <QSet>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

// Turns the object's raw context pointer into an owning one, so the context stays alive during the
// fetch that uses it.
ManagedObjectContextPtr contextOf(const platform::store::ManagedObject& object) {
    return object.context() ? object.context()->shared_from_this() : nullptr;
}

// Used for log text, where a missing date should stay readable.
QString dateText(const Date& date) {
    return date.isNull() ? QStringLiteral("(no date)") : Formatters::utcServerDateFormatter().stringFromDate(date);
}

}  // namespace

// --- PartnerFinancialReports ---

PartnerFinancialReports::PartnerFinancialReports(const QList<std::shared_ptr<TVKReport>>& reports) {
    for (const auto& report : reports) {
        // The id is the key under which payment lines find their report, so a report without one
        // could not be looked up.
        if (!report || !report->tarvekId()) continue;
        ReportSums sums;
        sums.report = report;
        for (const auto& record : report->records()) {
            const Decimal revenue = record->totalRevenueInUSD().value_or(Decimal());
            // Added before the product check on purpose: revenue of a record without a product
            // still belongs in the report's total, or the other products' ratios would come out
            // too high.
            sums.totalRevenue = sums.totalRevenue + revenue;
            const auto product = record->product();
            if (!product) continue;
            // operator[] creates zero sums on a product's first record, and later records of the
            // same product add to them.
            ProductSums& p = sums.byProduct[product->objectId()];
            p.revenue = p.revenue + revenue;
            p.units = p.units + Decimal::fromInt64(record->totalUnitsWithRevenue().value_or(0));
        }
        m_byTarvekId.insert(*report->tarvekId(), std::move(sums));
    }
}

// Gives an empty set for a null payment, for lines that name no report, for a missing context and
// for a failed fetch. The sales part then finds no report and comes to 0.
PartnerFinancialReports PartnerFinancialReports::forPayment(const std::shared_ptr<TVKPayment>& payment) {
    if (!payment) return {};
    const ManagedObjectContextPtr context = contextOf(*payment);
    QVariantList ids;
    QSet<qint64> seen;
    for (const auto& record : payment->records()) {
        const auto id = record->monthlyFinancialReportTarvekId();
        // Several lines may name the same report; its id goes into the query once.
        if (id && !seen.contains(*id)) {
            seen.insert(*id);
            ids << QVariant::fromValue(*id);
        }
    }
    if (ids.isEmpty() || !context) return {};
    platform::Error error;
    auto reports = tvk_findInContext<TVKReport>(context, QStringLiteral("type == %@ AND tarvekId != nil AND tarvekId IN %@"),
                                                {TVKReportTypeMonthlyFinancial, QVariant(ids)}, &error);
    if (!reports) {
        qWarning("Error fetching the financial reports of a payment: %s", qPrintable(error.localizedDescription()));
        return {};
    }
    return PartnerFinancialReports(*reports);
}

// The pointer refers to an entry inside this object's hash. It is valid as long as the object
// lives and is not assigned to, so callers should not keep it longer.
const PartnerFinancialReports::ReportSums* PartnerFinancialReports::reportWithTarvekId(qint64 tarvekId) const {
    const auto it = m_byTarvekId.constFind(tarvekId);
    return it == m_byTarvekId.constEnd() ? nullptr : &*it;
}

// --- TVKPartnerObligation ---

TVKPartnerObligation::TVKPartnerObligation(const std::shared_ptr<TVKPayment>& payment,
                                           const std::shared_ptr<TVKPartnerShare>& share,
                                           const PartnerFinancialReports& financialReports, const CurrencyConverter* converter) {
    // Without a payment or share the object keeps its defaults: null ids, no parts and zero
    // totals.
    if (!payment || !share) return;
    m_paymentId = payment->objectId();
    m_partnerShareId = share->objectId();
    m_currencyCode = payment->currencyCode();
    // This one date selects both splits, and the ad part uses it again for the fiscal period and
    // the exchange rate.
    const Date earned = payment->earnedDate();
    const auto salesSplit = share->salesSplitForDate(earned);
    const auto adSplit = share->iAdSplitForDate(earned);
    // With sales of 200 and a calculation value of 0.3, 200 is earned and 60 owed. A split without
    // a value still records the earnings but owes 0. Without a split the sales fields stay unset,
    // which differs from a part that came to 0.
    if (salesSplit) {
        Decimal units;
        const Decimal sales = amountForPayment(payment, share, financialReports, &units);
        m_salesTotalEarned = sales;
        m_salesAmountOwed = sales * salesSplit->calculationValue().value_or(Decimal());
        m_unitsSold = units;
        m_totalEarned = m_totalEarned + sales;
        m_amountOwed = m_amountOwed + *m_salesAmountOwed;
    }
    // Adds to the totals the sales part may have left: 200 earned and 60 owed there, plus ads of
    // 50 at 0.5, make 250 and 85.
    if (adSplit) {
        const Decimal ads = iAdAmountForPayment(payment, share, converter);
        m_adsTotalEarned = ads;
        m_adsAmountOwed = ads * adSplit->calculationValue().value_or(Decimal());
        m_totalEarned = m_totalEarned + ads;
        m_amountOwed = m_amountOwed + *m_adsAmountOwed;
    }
}

// Divides each payment line by revenue. If a line pays 700 and its report totals 1000 USD, of
// which the product made 300, the ratio is 0.3 and the product gets 210. Both revenues are in USD,
// so the ratio has no unit and the result stays in the line's own currency.
Decimal TVKPartnerObligation::amountForPayment(const std::shared_ptr<TVKPayment>& payment,
                                               const std::shared_ptr<TVKPartnerShare>& share,
                                               const PartnerFinancialReports& financialReports, Decimal* unitsSold) {
    Decimal amount;
    Decimal units;
    const auto product = share ? share->product() : nullptr;
    if (payment && product) {
        const ObjectId productId = product->objectId();
        for (const auto& record : payment->records()) {
            const auto tarvekId = record->monthlyFinancialReportTarvekId();
            if (!tarvekId) continue;
            const PartnerFinancialReports::ReportSums* report = financialReports.reportWithTarvekId(*tarvekId);
            if (!report) continue;
            const auto sums = report->byProduct.constFind(productId);
            // A product absent from the report, or with no net revenue there, adds neither an
            // amount nor units.
            if (sums == report->byProduct.constEnd() || sums->revenue.isZero()) continue;
            // The product's share of the report is a ratio; a report without a
            // total has none to give.
            if (report->totalRevenue.isZero() || report->totalRevenue.isNaN()) {
                // The revenue can sum to 0 while a product's own sum does not, for example 50 for
                // one product and -50 for another. Dividing would be meaningless, so the line is
                // left out and logged.
                qWarning("Financial report %lld has a total revenue of 0: its payment line adds nothing for %s",
                         static_cast<long long>(*tarvekId), qPrintable(product->name()));
                continue;
            }
            const Decimal ratio = sums->revenue / report->totalRevenue;
            amount = amount + record->paymentAmount().value_or(Decimal()) * ratio;
            units = units + sums->units;
        }
    }
    // Written on every path, so the caller gets 0 units even when the payment or product is
    // missing.
    if (unitsSold) *unitsSold = units;
    return amount;
}

// Sums the product's daily ad revenue over the whole fiscal period around the earned date, not
// just up to that date, and converts the sum once.
Decimal TVKPartnerObligation::iAdAmountForPayment(const std::shared_ptr<TVKPayment>& payment,
                                                  const std::shared_ptr<TVKPartnerShare>& share,
                                                  const CurrencyConverter* converter) {
    const auto product = share ? share->product() : nullptr;
    if (!payment || !product) return Decimal();
    const Date earned = payment->earnedDate();
    // A date outside the resource gives a null calendar, and a date between listed periods gives
    // no period; both end in 0 below without a warning.
    const auto calendar = TVKFiscalCalendar::calendarForDate(earned);
    const auto period = calendar ? calendar->periodForDate(earned) : std::nullopt;
    if (!period) return Decimal();
    const ManagedObjectContextPtr context = contextOf(*product);
    if (!context) return Decimal();
    // The period holds the whole of its last second.
    platform::Error error;
    // The upper limit is exclusive and one second past the stored end. For a period ending 30
    // March 23:59:59 it is 31 March 00:00:00, matching containsDate.
    auto days =
        tvk_findInContext<TVKIAdDayData>(context, QStringLiteral("product == %@ AND date >= %@ AND date < %@"),
                                         {QVariant::fromValue(product->objectId()), QVariant::fromValue(period->startDate()),
                                          QVariant::fromValue(period->endDate().addingSeconds(1))},
                                         &error);
    if (!days) {
        qWarning("Error fetching the ad days of %s: %s", qPrintable(product->name()), qPrintable(error.localizedDescription()));
        return Decimal();
    }
    Decimal revenueInUSD;
    for (const auto& day : *days) revenueInUSD = revenueInUSD + day->revenue().value_or(Decimal());
    // Returns before the conversion, so a product without ad revenue does not log a missing
    // exchange rate.
    if (revenueInUSD.isZero()) return Decimal();
    // Ad revenue is kept in USD; the obligation is in the payment's currency.
    std::optional<Decimal> converted;
    // Without a converter the value stays empty and takes the same path as a missing rate: a
    // warning, then 0.
    if (converter) {
        converted = converter->convert(revenueInUSD, converter->usdCurrency(),
                                       converter->currencyForCode(payment->currencyCode()), earned);
    }
    if (!converted) {
        qWarning("No exchange rate converts the ad revenue of %s (%s USD) to %s at %s: it is not counted",
                 qPrintable(product->name()), qPrintable(revenueInUSD.toString()), qPrintable(payment->currencyCode()),
                 qPrintable(dateText(earned)));
        return Decimal();
    }
    return *converted;
}

platform::Date tvk_firstSaleDateIncludingIAd(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return Date();
    const Date sale = product->firstSaleDate(), ad = product->firstIAdSaleDate();
    // Each missing date yields the other one, so with both missing the result is the null date in
    // ad.
    if (sale.isNull()) return ad;
    if (ad.isNull()) return sale;
    return ad < sale ? ad : sale;
}
