/*
 * Turns an account's partners into plain rows that a view can show without touching the stored
 * objects. partnerLines drives it: for each partner it joins the contact parts, takes the two
 * totals from sumsForPartner and the child rows from shareLines. The rows carry object ids, so
 * partnerOfItem can find an owning partner by searching finished rows alone. Nothing is kept
 * between calls, so a change in the store shows only in rows built afresh.
 */
#include "desktop/modules/finances/partners_query.h"

#include "common/model/entities/entity_classes.h"
#include "common/money/currency_converter.h"

#include <QStringList>
#include <algorithm>

namespace partners {

Sums sumsForPartner(const std::shared_ptr<TVKPartner>& partner, const CurrencyConverter& converter) {
    Sums sums;
    if (!partner || !partner->connectAccount()) return sums;
    for (const auto& payment : partner->connectAccount()->payments()) {
        const auto currency = converter.currencyForCode(payment->currencyCode());
        for (const auto& obligation : partner->obligationsForPayment(payment, &converter)) {
            const auto owed = converter.convertToSelectedCurrency(obligation->amountOwed(), currency, payment->earnedDate());
            // An amount that has no conversion is skipped: obligations of 30 and 20 where only the
            // 30 converts give 30 owed.
            if (owed) sums.owed += *owed;
        }
    }
    for (const auto& share : partner->shares())
        for (const auto& record : share->partnerPayments()) {
            const auto payment = record->payment();
            // Only records marked as paid and tied to a payment count, since the payment supplies
            // the currency and the date.
            if (!payment || !record->paid()) continue;
            const auto paid = converter.convertToSelectedCurrency(
                record->amountPaid(), converter.currencyForCode(payment->currencyCode()), payment->earnedDate());
            if (paid) sums.paid += *paid;
        }
    return sums;
}

namespace {

QList<ShareLine> shareLines(const std::shared_ptr<TVKPartner>& partner) {
    struct Line {
        std::shared_ptr<TVKProduct> product;
        std::shared_ptr<TVKPartnerShare> share;
    };
    QList<Line> lines;
    QList<std::shared_ptr<TVKProduct>> shared;
    // Collected in full first, so an app whose own share comes later in the list does not get a
    // heading as well.
    for (const auto& share : partner->shares()) shared << share->product();
    for (const auto& share : partner->shares()) {
        lines << Line{share->product(), share};
        const auto parent = share->product() ? share->product()->parent() : nullptr;
        // Noting the parent as listed keeps it to one heading: with in-app purchases B and C
        // shared and their app A not, B adds A and C finds it there.
        if (parent && !shared.contains(parent)) {
            shared << parent;
            lines << Line{parent, nullptr};
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        // Lines without a product sort first, and two of them count as equal, which keeps the
        // order strict as the sort requires.
        if (!a.product || !b.product) return bool(b.product);
        return a.product->compare(b.product) < 0;
    });
    QList<ShareLine> out;
    for (const Line& line : lines) {
        ShareLine shown;
        shown.name = line.product ? line.product->nameToDisplay() : QString();
        shown.indented = line.product && line.product->isInAppPurchase() && line.share;
        if (line.share) {
            shown.share = line.share->objectId();
            shown.split = line.share->percentSummary();
        }
        out << shown;
    }
    return out;
}

}  // namespace

QList<PartnerLine> partnerLines(const std::shared_ptr<TVKConnectAccount>& account, const CurrencyConverter& converter) {
    auto partners = account ? account->partners() : QList<std::shared_ptr<TVKPartner>>();
    std::stable_sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    QList<PartnerLine> lines;
    for (const auto& partner : partners) {
        PartnerLine line;
        line.partner = partner->objectId();
        line.name = partner->name();
        QStringList contact;
        for (const QString& part : {partner->contactName(), partner->email(), partner->phoneNumber()})
            if (!part.isEmpty()) contact << part;
        line.contact = contact.join(QStringLiteral(", "));
        line.sums = sumsForPartner(partner, converter);
        line.shares = shareLines(partner);
        lines << line;
    }
    return lines;
}

platform::store::ObjectId partnerOfItem(const QList<PartnerLine>& lines, const platform::store::ObjectId& item) {
    for (const PartnerLine& line : lines) {
        if (line.partner == item) return line.partner;
        // Headings carry a null share id, so a null item is turned away here; otherwise it would
        // match the first heading.
        for (const ShareLine& share : line.shares)
            if (!item.isNull() && share.share == item) return line.partner;
    }
    return {};
}

}  // namespace partners
