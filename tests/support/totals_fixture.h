#pragma once
// A store of the application's model in a temporary folder, with builders for an
// account, its products, their report summaries of every kind and their ad days,
// for the cached totals and the summary calculators. Dates are Pacific midnights,
// as the store vendor dates its reports.

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/entities/entity_classes.h"

#include "platform/foundation/calendar.h"
#include "support/model_store.h"

namespace testing_support {

// Midnight (or the given time) of a Pacific calendar day.
inline platform::Date pacific(int y, int m, int d, int h = 0, int mi = 0) {
    platform::DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = 0;
    return kxf_dateFromComponents(c, tvk_pacificUSCalendar());
}

// "yyyy-MM-dd HH:mm" of the instant on the Pacific wall clock.
inline QString pacificText(const platform::Date& date) {
    if (date.isNull()) return QStringLiteral("(none)");
    const auto c = kxf_detailedComponentsWithCalendar(date, tvk_pacificUSCalendar());
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", c.year.value_or(0), c.month.value_or(0), c.day.value_or(0),
                             c.hour.value_or(0), c.minute.value_or(0));
}

// Runs blocks on the account context with on(f); saveAll() saves it and the root
// (calculators read "max" bounds from fetches).
class TotalsStoreFixture : public RealModelStore {
protected:
    // The following run on the context's queue.
    std::shared_ptr<TVKConnectAccount> makeAccount(const platform::Date& lastSale) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        account->setLastSaleDate(lastSale);
        return account;
    }
    std::shared_ptr<TVKProduct> makeProduct(const std::shared_ptr<TVKConnectAccount>& account, const QString& name,
                                            bool withTotals = true) {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setName(name);
        product->setConnectAccount(account);
        if (withTotals) {
            auto totals = tvk_insertIntoContext<TVKProductTotals>(context);
            totals->setProduct(product);
        }
        return product;
    }
    // A summary of the entity whose figures are all made from n (see figure()).
    platform::store::ManagedObjectPtr summary(const QString& entity, const std::shared_ptr<TVKProduct>& product,
                                              const platform::Date& start, const platform::Date& end, qint64 n) {
        auto s = tvk_insertIntoContext(entity, context);
        s->setValueForKey(QStringLiteral("product"), platform::objectVariant(product));
        s->setValueForKey(QStringLiteral("startDate"), QVariant::fromValue(start));
        s->setValueForKey(QStringLiteral("endDate"), QVariant::fromValue(end));
        for (const auto& [key, factor] : unitFactors()) s->setValueForKey(key, QVariant::fromValue(n * factor));
        for (const auto& [key, factor] : revenueFactors())
            s->setValueForKey(key, QVariant::fromValue(platform::Decimal::fromInt64(n) * factor));
        return s;
    }
    platform::store::ManagedObjectPtr daily(const std::shared_ptr<TVKProduct>& product, const platform::Date& day, qint64 n) {
        return summary(QStringLiteral("TVKDailySummary"), product, day, day, n);
    }
    std::shared_ptr<TVKIAdDayData> adDay(const std::shared_ptr<TVKProduct>& product, const platform::Date& day,
                                         const platform::Decimal& revenueInUSD) {
        auto d = tvk_insertIntoContext<TVKIAdDayData>(context);
        d->setProduct(product);
        d->setDate(day);
        d->setRevenue(revenueInUSD);
        return d;
    }

    // Every unit figure of a summary is n times its factor; totalUnits is set far
    // off on purpose (the totals never read it).
    static const QList<std::pair<QString, qint64>>& unitFactors() {
        static const QList<std::pair<QString, qint64>> f = {
            {"educationalUnits", 1}, {"freeUnits", 2},       {"gifts", 3},   {"giftRedemptions", 4},
            {"paidUnits", 5},        {"promoUnits", 6},      {"refunds", 7}, {"totalUnitsWithRevenue", 8},
            {"upgrades", 9},         {"totalUnits", 1000000}};
        return f;
    }
    // Every USD revenue of a summary is n times its factor.
    static const QList<std::pair<QString, platform::Decimal>>& revenueFactors() {
        static const QList<std::pair<QString, platform::Decimal>> f = {
            {"educationalRevenueInUSD", platform::Decimal::fromString(std::string_view("0.01"))},
            {"giftRevenueInUSD", platform::Decimal::fromString(std::string_view("0.02"))},
            {"giftRedemptionRevenueInUSD", platform::Decimal::fromString(std::string_view("0.03"))},
            {"paidUnitRevenueInUSD", platform::Decimal::fromString(std::string_view("0.05"))},
            {"refundRevenueInUSD", platform::Decimal::fromString(std::string_view("-0.07"))},
            {"totalRevenueInUSD", platform::Decimal::fromString(std::string_view("0.11"))}};
        return f;
    }
};

}  // namespace testing_support
