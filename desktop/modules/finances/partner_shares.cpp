#include "desktop/modules/finances/partner_shares.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/entities/entity_classes.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace partner_shares {

using platform::Decimal;

std::shared_ptr<TVKPartner> addPartner(const std::shared_ptr<TVKConnectAccount>& account,
                                       const ManagedObjectContextPtr& context) {
    if (!account || !context) return nullptr;
    auto partner = tvk_insertIntoContext<TVKPartner>(context);
    partner->setName(QCoreApplication::translate("TVKPartnerViewController", "A Partner"));
    partner->setConnectAccount(account);
    return partner;
}

QList<std::shared_ptr<TVKProduct>> candidateProducts(const std::shared_ptr<TVKPartner>& partner) {
    QList<std::shared_ptr<TVKProduct>> out;
    if (!partner || !partner->connectAccount()) return out;
    QList<std::shared_ptr<TVKProduct>> shared;
    for (const auto& share : partner->shares())
        if (share->product()) shared << share->product();
    for (const auto& product : partner->connectAccount()->products())
        if (!product->hidden() && !product->removedFromStore() && !shared.contains(product)) out << product;
    return out;
}

platform::Date shareStartDate(const std::shared_ptr<TVKProduct>& product, const platform::Date& now) {
    platform::Date date = product ? product->firstSaleDateIncludingIAd() : platform::Date();
    if (date.isNull()) date = now;
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    const int day = pacific.components(platform::CalendarUnit::Day, date).day.value_or(1);
    return pacific.dateByAdding(platform::CalendarUnit::Day, 1 - day, date);
}

std::shared_ptr<TVKPartnerShare> addShare(const std::shared_ptr<TVKPartner>& partner,
                                          const std::shared_ptr<TVKProduct>& product, const platform::Date& now,
                                          const ManagedObjectContextPtr& context) {
    if (!partner || !product || !context) return nullptr;
    auto share = tvk_insertIntoContext<TVKPartnerShare>(context);
    share->setPartner(partner);
    share->setProduct(product);
    const platform::Date start = shareStartDate(product, now);
    for (qint64 type : {TVKPartnerSplit::kSalesSplitType, TVKPartnerSplit::kIAdSplitType}) {
        auto split = tvk_insertIntoContext<TVKPartnerSplit>(context);
        split->setSplitType(type);
        split->setStartDate(start);
        split->setCalculationType(0);
        split->setCalculationValue(Decimal::fromString(std::string_view("0.5")));
        split->setShare(share);
    }
    return share;
}

std::optional<Decimal> parseSplitValue(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?|\\.\\d+)\\s*(%?)\\s*$"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    Decimal value = Decimal::fromString(match.captured(1));
    if (value.isNaN()) return std::nullopt;
    if (!match.captured(2).isEmpty()) value = value.dividedBy(Decimal::fromInt64(100));
    if (value > Decimal::fromInt64(1)) return std::nullopt;
    return value;
}

bool setSimpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const Decimal& value) {
    if (!share || !share->isSimpleSplit()) return false;
    for (const auto& split : share->splits()) split->setCalculationValue(value);
    return true;
}

}  // namespace partner_shares
