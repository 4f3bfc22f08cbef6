/*
 * Picks the revenue split in force at a date, tells whether a share can be summed up in one
 * percentage, and totals what was paid for it. Splits of both types lie in one collection, so each
 * question about splits filters by type first. Results are worked out from the current splits and
 * payments on every call; only the percent formatter is kept.
 */
#include "common/model/tvk_partner_share.h"

#include "common/model/tvk_partner_payment.h"

#include "platform/foundation/number_formatter.h"

#include <algorithm>

using platform::Date;
using platform::Decimal;

namespace {

QList<std::shared_ptr<TVKPartnerSplit>> splitsOfType(const TVKPartnerShare& share, qint64 type) {
    QList<std::shared_ptr<TVKPartnerSplit>> out;
    for (const auto& split : share.splits())
        if (split && split->splitType() == type) out << split;
    return out;
}

const platform::NumberFormatter& percentFormatter() {
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal);
        // The percent sign in the pattern scales the value by 100, so 0.5 is shown as "50%",
        // without decimals.
        f.setPositiveFormat(QStringLiteral("#,##0%"));
        return f;
    }();
    return formatter;
}

}  // namespace

std::shared_ptr<TVKPartnerSplit> TVKPartnerShare::activeSplitForDate(const Date& date, qint64 splitType) const {
    if (date.isNull()) return nullptr;
    auto splits = splitsOfType(*this, splitType);
    // A split without a start date is in force at no date.
    splits.removeIf([](const auto& split) { return split->startDate().isNull(); });
    // Ascending starts let the walk below stop at the first later one. With starts on 1 January
    // and 1 April, 15 March gets the January split, 1 April the April one, and a date before 1
    // January none.
    std::stable_sort(splits.begin(), splits.end(), [](const auto& a, const auto& b) { return a->startDate() < b->startDate(); });
    std::shared_ptr<TVKPartnerSplit> candidate;
    for (const auto& split : splits) {
        const Date start = split->startDate();
        if (start == date) return split;
        if (start > date) break;
        candidate = split;
    }
    return candidate;
}

std::shared_ptr<TVKPartnerSplit> TVKPartnerShare::salesSplitForDate(const Date& date) const {
    return activeSplitForDate(date, TVKPartnerSplit::kSalesSplitType);
}

std::shared_ptr<TVKPartnerSplit> TVKPartnerShare::iAdSplitForDate(const Date& date) const {
    return activeSplitForDate(date, TVKPartnerSplit::kIAdSplitType);
}

QList<std::shared_ptr<TVKPartnerSplit>> TVKPartnerShare::salesSplits() const {
    return splitsOfType(*this, TVKPartnerSplit::kSalesSplitType);
}

QList<std::shared_ptr<TVKPartnerSplit>> TVKPartnerShare::iAdSplits() const {
    return splitsOfType(*this, TVKPartnerSplit::kIAdSplitType);
}

bool TVKPartnerShare::isSimpleSplit() const {
    const auto sales = salesSplits();
    const auto ads = iAdSplits();
    // Past this check both lists hold one entry, which makes the first() calls valid.
    if (sales.size() != 1 || ads.size() != 1) return false;
    const auto& a = sales.first();
    const auto& b = ads.first();
    return a->startDate() == b->startDate() && a->calculationType() == b->calculationType() &&
           a->calculationValue() == b->calculationValue();
}

QString TVKPartnerShare::percentSummary() const {
    if (!isSimpleSplit()) return QStringLiteral("\u2014");
    // In a simple split both types have the same value, so the sales split speaks for both.
    const auto value = salesSplits().first()->calculationValue();
    return value ? percentFormatter().stringFromDecimal(*value) : QString();
}

bool TVKPartnerShare::hasPayments() const { return !partnerPayments().isEmpty(); }

Decimal TVKPartnerShare::amountPaid() const {
    Decimal total;
    // A payment without an amount adds 0.
    for (const auto& payment : partnerPayments())
        total = total.plus(payment->amountPaid().value_or(Decimal()), platform::RoundingMode::Plain);
    return total;
}
