/*
 * Works out what a partner is owed for store payments and keeps the stored payment records in step
 * with the obligations handed in. Obligations are built anew from a payment and a share on every
 * call; the lasting state sits in TVKPartnerPayment records, which are found by share and payment
 * and laid over the computed figures. Paying, unpaying and marking statements change the record
 * first and then the caller's obligation. The paid total is summed from the records of the shares,
 * while the owed total is summed by building the obligations of every payment of the account.
 */
#include "common/model/tvk_partner.h"

#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_partner_payment.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_product.h"

using platform::Date;
using platform::Decimal;

ManagedObjectContextPtr TVKPartner::contextPtr() const { return context() ? context()->shared_from_this() : nullptr; }

QList<TVKPartnerObligationPtr> TVKPartner::obligationsForPayment(const std::shared_ptr<TVKPayment>& payment) const {
    const ManagedObjectContextPtr context = contextPtr();
    if (!context) return {};
    const auto converter = tvk_currencyConverterForContext(context);
    return obligationsForPayment(payment, converter.get());
}

QList<TVKPartnerObligationPtr> TVKPartner::obligationsForPayment(const std::shared_ptr<TVKPayment>& payment,
                                                                 const CurrencyConverter* converter) const {
    QList<TVKPartnerObligationPtr> obligations;
    const ManagedObjectContextPtr context = contextPtr();
    if (!payment || !context) return obligations;
    const Date earned = payment->earnedDate();
    const PartnerFinancialReports reports = PartnerFinancialReports::forPayment(payment);
    for (const auto& share : shares()) {
        const Date firstSale = tvk_firstSaleDateIncludingIAd(share->product());
        // Example: a product first sold on 10 May takes no part in a payment earned on 30 April. A
        // missing date on either side does not skip the share here, but without an earned date
        // both split lookups answer null and the share drops out below.
        if (!firstSale.isNull() && !earned.isNull() && firstSale > earned) continue;
        const auto salesSplit = share->salesSplitForDate(earned);
        const auto adSplit = share->iAdSplitForDate(earned);
        // A split counts only if it exists, has a value and that value is a number above 0. An
        // absent value and NaN are ruled out before the comparison.
        const auto above0 = [](const std::shared_ptr<TVKPartnerSplit>& split) {
            const auto value = split ? split->calculationValue() : std::nullopt;
            return value && !value->isNaN() && *value > Decimal();
        };
        // One usable split is enough: a sales value of 0 with an ad value of 0.5 still makes an
        // obligation.
        if (!above0(salesSplit) && !above0(adSplit)) continue;
        auto obligation = std::make_shared<TVKPartnerObligation>(payment, share, reports, converter);
        if (const auto record = TVKPartnerPayment::findByPartnerObligation(*obligation, context)) {
            obligation->setPaid(record->paid());
            obligation->setReportGenerated(!record->reportGenerationDate().isNull());
            // A paid record freezes the amount, so later changes to splits or exchange rates do
            // not alter what was settled. A record that is not paid leaves the computed amount in
            // place.
            if (record->paid()) obligation->setAmountOwed(record->amountPaid().value_or(Decimal()));
        }
        obligations << obligation;
    }
    return obligations;
}

std::shared_ptr<TVKPartnerPayment> TVKPartner::findOrCreatePartnerPaymentForObligation(const TVKPartnerObligation& obligation) {
    const ManagedObjectContextPtr context = contextPtr();
    if (!context) return nullptr;
    // Looking first keeps repeated calls on the same record, whether they come from paying or from
    // marking a statement.
    if (auto existing = TVKPartnerPayment::findByPartnerObligation(obligation, context)) return existing;
    auto record = tvk_insertIntoContext<TVKPartnerPayment>(context);
    if (!record) return nullptr;
    const auto payment = std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(context, obligation.paymentId()));
    const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(context, obligation.partnerShareId()));
    record->setPayment(payment);
    record->setShare(share);
    record->setAmountPaid(Decimal());
    record->setFullAmount(payment ? payment->amount() : std::nullopt);
    // The amount owed is noted at creation, while amountPaid starts at 0 and moves only when the
    // obligation is paid.
    record->setPartnerAmount(obligation.amountOwed());
    record->setDate(Date::now());
    record->setPaid(false);
    tvk_obtainPermanentIdsForObjects(context, {record});
    return record;
}

// Rewrites the amounts even on a record that already exists, since marking a statement may have
// made it earlier. If 40 was owed then and 45 is owed now, both the paid and the partner amount
// become 45.
void TVKPartner::payObligation(TVKPartnerObligation& obligation) {
    const auto record = findOrCreatePartnerPaymentForObligation(obligation);
    if (record) {
        record->setPaid(true);
        record->setAmountPaid(obligation.amountOwed());
        record->setPartnerAmount(obligation.amountOwed());
        const auto payment = record->payment();
        record->setFullAmount(payment ? payment->amount() : std::nullopt);
        record->setDate(Date::now());
        tvk_obtainPermanentIdsForObjects(contextPtr(), {record});
    }
    obligation.setPaid(true);
}

void TVKPartner::unpayObligation(TVKPartnerObligation& obligation) {
    // Only looks up and never creates: without a record there is no payment to take back. The
    // record itself stays, and its statement date with it.
    if (const auto record = TVKPartnerPayment::findByPartnerObligation(obligation, contextPtr())) {
        record->setPaid(false);
        record->setAmountPaid(Decimal());
    }
    obligation.setPaid(false);
}

void TVKPartner::markReportGeneratedForObligation(TVKPartnerObligation& obligation, const Date& date) {
    if (const auto record = findOrCreatePartnerPaymentForObligation(obligation)) record->setReportGenerationDate(date);
    obligation.setReportGenerated(true);
}

void TVKPartner::unmarkReportGeneratedForObligation(TVKPartnerObligation& obligation) {
    // A null date is the stored form of "no statement made"; obligationsForPayment derives the
    // flag from it.
    if (const auto record = findOrCreatePartnerPaymentForObligation(obligation)) record->setReportGenerationDate(Date());
    obligation.setReportGenerated(false);
}

bool TVKPartner::hasPaidObligations() const {
    if (shares().isEmpty()) return false;
    const ManagedObjectContextPtr context = contextPtr();
    if (!context) return false;
    platform::Error error;
    // One match settles the question, so no list is fetched. Null without an error simply means
    // that nothing is paid.
    const auto found = tvk_findFirstInContext<TVKPartnerPayment>(context, QStringLiteral("share.partner == %@ AND paid == YES"),
                                                                 {QVariant::fromValue(objectId())}, &error);
    if (!found && !error.isNull())
        qWarning("Error fetching the paid obligations of a partner: %s", qPrintable(error.localizedDescription()));
    return found != nullptr;
}

Decimal TVKPartner::amountPaidToPartner() const {
    Decimal total;
    for (const auto& share : shares()) total = total.plus(share->amountPaid(), platform::RoundingMode::Plain);
    return total;
}

Decimal TVKPartner::amountOwedToPartner() const {
    const ManagedObjectContextPtr context = contextPtr();
    if (!context) return Decimal();
    const auto converter = tvk_currencyConverterForContext(context);
    return amountOwedToPartner(converter.get());
}

Decimal TVKPartner::amountOwedToPartner(const CurrencyConverter* converter) const {
    Decimal total;
    const ManagedObjectContextPtr context = contextPtr();
    const auto account = connectAccount();
    // Payments are reached through the connect account, so a partner without one is owed 0.
    if (!context || !account) return total;
    platform::Error error;
    const auto payments = tvk_findInContext<TVKPayment>(context, QStringLiteral("connectAccount == %@"),
                                                        {QVariant::fromValue(account->objectId())}, &error);
    if (!payments) {
        qWarning("Error fetching the payments of a partner's account: %s", qPrintable(error.localizedDescription()));
        return total;
    }
    // The same converter serves every payment. Each obligation adds its amountOwed, which for a
    // paid one is the recorded amount.
    for (const auto& payment : *payments)
        for (const auto& obligation : obligationsForPayment(payment, converter))
            total = total.plus(obligation->amountOwed(), platform::RoundingMode::Plain);
    return total;
}
