#pragma once
// Changes the Partners tab makes to partners, shares and splits, without a window.
// Each runs on the queue of the objects' context; the caller saves.
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class TVKConnectAccount;
class TVKPartner;
class TVKPartnerShare;
class TVKPartnerSplit;
class TVKProduct;

namespace partner_shares {

// A new partner of the account named "A Partner".
std::shared_ptr<TVKPartner> addPartner(const std::shared_ptr<TVKConnectAccount>& account, const ManagedObjectContextPtr& context);

// The account's products the partner may take a share in: not hidden, not removed
// from the store, and not shared with the partner already.
QList<std::shared_ptr<TVKProduct>> candidateProducts(const std::shared_ptr<TVKPartner>& partner);

// The first of the Pacific month of the product's first sale (ad sales included),
// or of now's month when it never sold; the time of day is kept.
platform::Date shareStartDate(const std::shared_ptr<TVKProduct>& product, const platform::Date& now);

// A share with a 0.5 sales split and a 0.5 ad split from shareStartDate.
std::shared_ptr<TVKPartnerShare> addShare(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKProduct>& product,
                                          const platform::Date& now, const ManagedObjectContextPtr& context);

// A split value as the user typed it: a fraction ("0.25") or a percentage ("25%",
// "25 %"); none for anything that is not a number or lies outside 0 to 1.
std::optional<platform::Decimal> parseSplitValue(const QString& text);

// Sets both splits of a simple share to the value; false when the share is not simple.
bool setSimpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const platform::Decimal& value);

// The simple editor's text: the value of the sales split in force now (else of the
// ad split) as plain decimal text; empty for no share or one that is not simple.
QString simpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const platform::Date& now);

// The share's splits of one type (0 sales, 1 ads), oldest first.
QList<std::shared_ptr<TVKPartnerSplit>> splitsOfType(const std::shared_ptr<TVKPartnerShare>& share, qint64 type);

// A 0.5 split of the type starting on the first of the month after the type's last
// split, but never before now's month (the first of now's month for a type without
// splits). Pacific months; the time of day of the date it starts from is kept.
std::shared_ptr<TVKPartnerSplit> addSplit(const std::shared_ptr<TVKPartnerShare>& share, qint64 type, const platform::Date& now,
                                          const ManagedObjectContextPtr& context);

// The months a split may start in (midnight of the first, Pacific): after its
// predecessor's month and before its successor's, so each list stays strictly
// increasing; the first split no earlier than the month of the earliest sale of any
// product, the last no later than December five years after now.
struct MonthLimits {
    platform::Date min, max;
};
MonthLimits monthLimits(const QList<std::shared_ptr<TVKPartnerSplit>>& splits, int row, const platform::Date& earliestSale,
                        const platform::Date& now);

// Moves the split to midnight of the first of the month of `month`.
void moveSplitToMonth(const std::shared_ptr<TVKPartnerSplit>& split, const platform::Date& month);

// The split's start month, as the user's locale writes "MMM yyyy" for a Pacific month.
QString monthLabel(const platform::Date& date);

}  // namespace partner_shares
