#pragma once
// The Partners tab's data without a window: the account's partners by name, each with
// its contact line, what it is owed and was paid, and its share lines (an app that is
// not shared itself heads its shared in-app purchases), in product order.
//
// The sums convert every amount into the display currency at its payment's earned
// date before adding, so payments in several currencies add up. Runs on the queue of
// the partners' context.
#include "platform/foundation/decimal.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QString>
#include <memory>

class CurrencyConverter;
class TVKConnectAccount;
class TVKPartner;

namespace partners {

struct Sums {
    platform::Decimal owed;  // paid and unpaid obligations alike
    platform::Decimal paid;
};
// Over every payment of the partner's account, in the display currency.
Sums sumsForPartner(const std::shared_ptr<TVKPartner>& partner, const CurrencyConverter& converter);

// A row under a partner: a share, or the heading of an app whose in-app purchases are
// shared while the app is not (no share then).
struct ShareLine {
    platform::store::ObjectId share;  // null for a heading
    QString name;
    bool indented = false;  // a shared in-app purchase
    QString split;  // the share's percent summary
    bool isHeading() const { return share.isNull(); }
};

struct PartnerLine {
    platform::store::ObjectId partner;
    QString name;
    QString contact;  // contact name, email and phone, those given
    Sums sums;
    QList<ShareLine> shares;
};

// The account's partners by name; none without an account.
QList<PartnerLine> partnerLines(const std::shared_ptr<TVKConnectAccount>& account, const CurrencyConverter& converter);

// The partner a line belongs to: the partner's own, or the one whose share or
// heading it is; null when no line holds the item.
platform::store::ObjectId partnerOfItem(const QList<PartnerLine>& lines, const platform::store::ObjectId& item);

}  // namespace partners
