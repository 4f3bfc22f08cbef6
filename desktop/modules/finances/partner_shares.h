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
class TVKProduct;

namespace partner_shares {

// A new partner of the account named "A Partner".
std::shared_ptr<TVKPartner> addPartner(const std::shared_ptr<TVKConnectAccount>& account,
                                       const ManagedObjectContextPtr& context);

// The account's products the partner may take a share in: not hidden, not removed
// from the store, and not shared with the partner already.
QList<std::shared_ptr<TVKProduct>> candidateProducts(const std::shared_ptr<TVKPartner>& partner);

// The first of the Pacific month of the product's first sale (ad sales included),
// or of now's month when it never sold; the time of day is kept.
platform::Date shareStartDate(const std::shared_ptr<TVKProduct>& product, const platform::Date& now);

// A share with a 0.5 sales split and a 0.5 ad split from shareStartDate.
std::shared_ptr<TVKPartnerShare> addShare(const std::shared_ptr<TVKPartner>& partner,
                                          const std::shared_ptr<TVKProduct>& product, const platform::Date& now,
                                          const ManagedObjectContextPtr& context);

// A split value as the user typed it: a fraction ("0.25") or a percentage ("25%",
// "25 %"); none for anything that is not a number or lies outside 0 to 1.
std::optional<platform::Decimal> parseSplitValue(const QString& text);

// Sets both splits of a simple share to the value; false when the share is not simple.
bool setSimpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const platform::Decimal& value);

}  // namespace partner_shares
