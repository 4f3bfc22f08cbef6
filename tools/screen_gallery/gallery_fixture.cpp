/*
 * Fills a store with made accounts, products, sales figures, payments, reviews and ratings. The
 * work runs in one block on the root context, and a store whose owner already has accounts is left
 * untouched. A fixed plan is walked in order, and one running seed gives each product and purchase
 * its icon colour or its daily figures, so the plan's order is part of the result. Daily rows are
 * written first and summed into weeks, months and years as they go. The rows are saved before the
 * cached totals are rebuilt from them, and a second save keeps those totals.
 */
#include "tools/screen_gallery/gallery_fixture.h"

#include "common/analytics/calculations.h"
#include "common/catalogue/store_front.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/managed_object_context.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QUuid>

#include <array>
#include <cmath>

namespace gallery_fixture {

namespace {

using platform::Date;
using platform::Decimal;

// Both ends count, so the first day is 729 days before yesterday. The growth formula divides by
// the same number.
constexpr int kDays = 730;  // two years up to yesterday

// The price stays text so that it is parsed straight into a Decimal and never passes through a
// double. Purchases carry only a name: each sells a quarter of its parent's daily units at 1.99.
struct ProductPlan {
    const char* name;
    qint64 type;
    double dailyUnits;  // around this many a day
    const char* price;  // dollars a unit
    QList<const char*> purchases;
};

struct AccountPlan {
    const char* name;
    QList<ProductPlan> products;
};

// Position matters here. Seeds, identifiers, payment sizes and icon colours come from the running
// order, so an entry put in the middle changes those behind it, while one added at the end leaves
// the earlier ones alone. The very first product is also the one that gets the reviews, ratings
// and event.
const QList<AccountPlan>& accounts() {
    static const QList<AccountPlan> list = {
        {"Harbor Apps",
         {{"Atlas Maps", TVKProduct::kTypeIPhoneApp, 140, "2.99", {"Offline Regions", "Topo Layers", "Pro Upgrade"}},
          {"Beacon Timer", TVKProduct::kTypeIPhoneApp, 60, "0.99", {}},
          {"Cinder Notes", TVKProduct::kTypeIPadApp, 45, "4.99", {"Themes Pack", "Sync Plus"}},
          {"Drift Weather", TVKProduct::kTypeIPhoneApp, 220, "0.99", {}},
          {"Ember Tasks", TVKProduct::kTypeMacApp, 12, "9.99", {"Lifetime License"}},
          {"Fable Reader", TVKProduct::kTypeIPhoneApp, 30, "1.99", {}}}},
        {"Pine Studio",
         {{"Granite Chess", TVKProduct::kTypeIPhoneApp, 80, "1.99", {"Puzzle Pack"}},
          {"Harvest Journal", TVKProduct::kTypeIPadApp, 25, "3.99", {}}}},
        {"Quill Books", {{"Northern Tales", TVKProduct::kTypeIBook, 15, "6.99", {}}}},
    };
    return list;
}

// The same figures on every run: a small generator seeded by product and day.
double wobble(quint32 seed) {
    // Three xor-shift steps on 32 bits, then the last three decimal digits as a fraction from 0 to
    // 0.999. Seed 1 becomes 8193, stays so after the right shift, then becomes 270369, which gives
    // 0.369. A seed of 0 would stay 0, so callers start from 1.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return (seed % 1000) / 1000.0;
}

// Turns a calendar day into the instant at which it begins in Pacific time. Starting from midnight
// UTC would give the day before, since it is then still afternoon there.
Date pacificMidnight(const QDate& day) {
    static const platform::Calendar calendar = tvk_pacificUSCalendar();
    // Noon UTC lies in the same Pacific day.
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    return tvk_dateForStartOfDayWithDate(calendar, Date::fromUnixSeconds(double(noon.toSecsSinceEpoch())));
}

// Draws a rounded tile with one white letter and returns it as PNG bytes. The transparent fill
// comes first because a new QImage holds undefined pixels, and the corners outside the tile are
// never painted.
QByteArray iconData(const QColor& color, const QString& letter) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 92, 92), 20, 20);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(54);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, letter);
    // Painting is finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Figures {
    qint64 units = 0;
    Decimal revenue;
    void add(qint64 u, const Decimal& r) {
        units += u;
        revenue += r;
    }
};

// Writes one row for one period; the entity name decides whether it is a day, week, month or year.
// Both dates are inclusive and stored as the start of their day, so a daily row has equal start
// and end.
void addSummary(const ManagedObjectContextPtr& context, const QString& entity, const std::shared_ptr<TVKProduct>& product,
                const QDate& first, const QDate& last, const Figures& figures) {
    auto summary = tvk_insertIntoContext(entity, context);
    summary->setValueForKey(QStringLiteral("product"), platform::objectVariant(product));
    summary->setValueForKey(QStringLiteral("startDate"), QVariant::fromValue(pacificMidnight(first)));
    summary->setValueForKey(QStringLiteral("endDate"), QVariant::fromValue(pacificMidnight(last)));
    const QVariant units = QVariant::fromValue(figures.units);
    const QVariant revenue = QVariant::fromValue(figures.revenue);
    // Every unit counts as paid, so paid and total agree, and the three revenue fields hold the
    // same sum.
    for (const char* key : {"paidUnits", "totalUnits"}) summary->setValueForKey(QString::fromLatin1(key), units);
    for (const char* key : {"paidUnitRevenueInUSD", "totalRevenueInUSD", "totalRevenueWithIAdsInUSD"})
        summary->setValueForKey(QString::fromLatin1(key), revenue);
}

// Daily figures, and the weekly (Monday to Sunday), monthly and yearly ones made of them.
void addFigures(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKProduct>& product, quint32 seed,
                double dailyUnits, const Decimal& price, const QDate& yesterday) {
    const QDate first = yesterday.addDays(-(kDays - 1));
    // Keyed by the first day of each period. The subscript creates an empty entry the first time a
    // period is met.
    QMap<QDate, Figures> weeks, months, years;
    for (QDate day = first; day <= yesterday; day = day.addDays(1)) {
        // Growth runs from 0.55 to about 1.25 of the planned units and the wobble from 0.7 to just
        // under 1.3. The product is evaluated from the left in doubles, so the division by kDays
        // is not an integer one. Multiplying the seed by 7919, more than the 730 days, keeps the
        // generator seeds of two products from overlapping.
        const int index = int(first.daysTo(day));
        // Growing over the two years, busier at weekends, with a launch bump.
        double units = dailyUnits * (0.55 + 0.7 * index / kDays) * (0.7 + 0.6 * wobble(seed * 7919u + quint32(index)));
        // Qt numbers Monday 1 to Sunday 7, so this takes Saturday and Sunday.
        if (day.dayOfWeek() >= 6) units *= 1.3;
        // The first five days of each 180-day stretch, beginning with day 0.
        if (index % 180 < 5) units *= 2.2;
        // Rounded to whole units before pricing, so revenue is an exact multiple of the price.
        // With 140 planned units, index 365 and a wobble of 0.5, a weekend day gives 140 * 0.9 *
        // 1.0 * 1.3 = 163.8, so 164 units and 490.36 at 2.99.
        const qint64 sold = qint64(std::llround(units));
        const Decimal revenue = price * Decimal::fromInt64(sold);
        Figures dayFigures;
        dayFigures.add(sold, revenue);
        addSummary(context, QStringLiteral("TVKDailySummary"), product, day, day, dayFigures);
        // Steps back to the week's Monday: a Wednesday (3) goes back two days, a Sunday (7) six, a
        // Monday none.
        weeks[day.addDays(1 - day.dayOfWeek())].add(sold, revenue);
        months[QDate(day.year(), day.month(), 1)].add(sold, revenue);
        years[QDate(day.year(), 1, 1)].add(sold, revenue);
    }
    // Only whole periods have a report of their own.
    for (auto it = weeks.constBegin(); it != weeks.constEnd(); ++it)
        if (it.key() >= first && it.key().addDays(6) <= yesterday)
            addSummary(context, QStringLiteral("TVKWeeklySummary"), product, it.key(), it.key().addDays(6), it.value());
    for (auto it = months.constBegin(); it != months.constEnd(); ++it) {
        // The day before the next month's first, which is right for every month length and for
        // leap years.
        const QDate last = it.key().addMonths(1).addDays(-1);
        if (it.key() >= first && last <= yesterday)
            addSummary(context, QStringLiteral("TVKMonthlySummary"), product, it.key(), last, it.value());
    }
    // The span holds one whole calendar year, or two when it ends on 31 December with no leap day
    // inside.
    for (auto it = years.constBegin(); it != years.constEnd(); ++it) {
        const QDate last(it.key().year(), 12, 31);
        if (it.key() >= first && last <= yesterday)
            addSummary(context, QStringLiteral("TVKYearlySummary"), product, it.key(), last, it.value());
    }
}

void addReviews(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKProduct>& product, const QDate& yesterday) {
    const struct {
        const char* version;  // empty: the store gave none
        int stars;
        const char* title;
        const char* text;
        const char* reviewer;
    } samples[] = {
        {"3.2", 5, "Finally offline maps that work", "Downloaded the whole coast before my trip, flawless.", "coastwalker"},
        {"3.2", 4, "Great, one wish", "Would love a dark theme for night hikes.", "pixelpusher"},
        {"", 3, "Decent", "Does the job. Review written before versions were shown.", "oldtimer"},
        {"3.1", 2, "Crashes on start", "Since the update it closes right away on my tablet.", "tabletfan"},
        {"3.1", 5, "Muito bom", "Funciona muito bem, recomendo para todos.", "lucas_rj"},
        {"3.0", 1, "Lost my regions", "After the update every downloaded region was gone.", "annoyed"},
    };
    // Counts the samples from 1, newest first: they are dated 4, 8 and so on up to 24 days before
    // yesterday, and the first three stay unread.
    int age = 1;
    for (const auto& sample : samples) {
        auto review = tvk_insertIntoContext<TVKReview>(context);
        review->setProduct(product);
        // An empty version is left unset rather than stored as an empty string.
        if (*sample.version) review->setVersion(QString::fromLatin1(sample.version));
        review->setStarRating(sample.stars);
        review->setTitle(QString::fromUtf8(sample.title));
        review->setText(QString::fromUtf8(sample.text));
        review->setReviewer(QString::fromLatin1(sample.reviewer));
        review->setRead(age > 3);
        review->setDate(pacificMidnight(yesterday.addDays(-age * 4)));
        ++age;
    }
}

void addPayments(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKConnectAccount>& account,
                 const QDate& yesterday, int scale) {
    // The store pays a month's proceeds about five weeks after the month ends.
    for (int back = 2; back <= 13; ++back) {
        // Counted from the first of the month, so stepping back never meets a day that the target
        // month lacks. The loop covers twelve earned months.
        const QDate earned = QDate(yesterday.year(), yesterday.month(), 1).addMonths(-back);
        auto payment = tvk_insertIntoContext<TVKPayment>(context);
        payment->setConnectAccount(account);
        payment->setCurrencyCode(QStringLiteral("USD"));
        // Built as text so that the cents are exact. With scale 3 and back 2 it is 3 * 974 and 14
        // cents, "2922.14". The cents are padded to two digits, since "5.7" would mean seventy
        // cents.
        const QString amount = QStringLiteral("%1.%2").arg(scale * (900 + back * 37)).arg(back * 7 % 100, 2, 10, QChar(u'0'));
        payment->setAmount(Decimal::fromString(amount.toStdString()));
        payment->setEarnedDate(pacificMidnight(earned));
        payment->setPaidOnDate(pacificMidnight(earned.addMonths(1).addDays(33)));
        // The two newest payments stay unreconciled, so both states appear.
        payment->setReconciled(back > 3);
    }
}

}  // namespace

void addStoreRatings(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKProduct>& product) {
    const struct {
        const char* country;
        qint64 type;  // 0 all versions, 1 the current one
        std::array<qint64, 5> counts;  // one star first
    } stores[] = {
        {"US", 0, {12, 6, 9, 31, 74}},
        {"US", 1, {2, 1, 1, 8, 19}},
        {"GB", 0, {3, 1, 4, 9, 22}},
        {"GB", 1, {1, 0, 1, 2, 6}},
    };
    double averages = 0;
    int averaged = 0;
    for (const auto& store : stores) {
        const StoreFront* front = StoreFront::storeFrontForCountryCode(QString::fromLatin1(store.country));
        // A country without a store front is skipped and does not count towards the mean.
        if (!front) continue;
        auto breakdown = tvk_insertIntoContext<TVKRatingsBreakdown>(context);
        if (!breakdown) continue;
        breakdown->setProduct(product);
        breakdown->setRatingsType(store.type);
        breakdown->setCountryIdentifier(front->countryIdentifier());
        breakdown->setOneStarRatings(store.counts[0]);
        breakdown->setTwoStarRatings(store.counts[1]);
        breakdown->setThreeStarRatings(store.counts[2]);
        breakdown->setFourStarRatings(store.counts[3]);
        breakdown->setFiveStarRatings(store.counts[4]);
        // Runs after all five counts are set and before the average is read below.
        breakdown->recalculate();
        // The store's page shows its average to the half star; the download averages those.
        if (store.type == 0) {
            // Doubling, rounding and halving gives half stars: 4.13 becomes 8.26, then 8, then
            // 4.0. A missing average counts as 0 and still takes part in the mean.
            averages += std::round(breakdown->averageRating().value_or(0) * 2) / 2;
            ++averaged;
        }
    }
    // With no all-versions breakdown made, the product's rating is left alone and nothing is
    // divided by zero.
    if (averaged > 0) product->setStarRating(averages / averaged);
}

bool fill(const ManagedObjectContextPtr& root, QString* error) {
    bool ok = true;
    // The call waits for the block, so the locals captured by reference stay valid. A return
    // inside leaves only the block; the result travels through ok.
    root->performAndWait([&] {
        auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        // Leaves ok true, so an already filled store counts as success. An owner without accounts
        // is reused below instead of being made twice.
        if (owner && !owner->connectAccounts().isEmpty()) return;
        if (!owner) {
            owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setEmail(QStringLiteral("gallery@example.com"));
            owner->setActive(true);
        }
        // The day is taken in Pacific time, like the stored dates; in the UTC evening hours and
        // just after UTC midnight the two calendars can differ.
        const QDate yesterday = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("America/Los_Angeles")).date().addDays(-1);
        quint32 seed = 1;
        int accountIndex = 0;
        QList<std::shared_ptr<TVKConnectAccount>> made;
        for (const AccountPlan& plan : accounts()) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QString::fromUtf8(plan.name));
            // A fixed identifier per account, the same on every run. The index fills a single
            // digit, so the pattern holds for at most ten accounts.
            account->setUuid(QUuid::fromString(QStringLiteral("{6a1f0c3e-0000-4000-8000-00000000000%1}").arg(accountIndex))
                                 .toString(QUuid::WithoutBraces)
                                 .toUpper());
            account->setTarvekAccount(owner);
            int productIndex = 0;
            for (const ProductPlan& productPlan : plan.products) {
                auto product = tvk_insertIntoContext<TVKProduct>(root);
                const QString name = QString::fromUtf8(productPlan.name);
                product->setName(name);
                product->setProductTypeIdentifier(productPlan.type);
                // Accounts are 1000 apart, products 10, and purchases take the numbers just after
                // their product: the third product of the first account is 700000020 and its
                // second purchase 700000022. A tenth purchase would collide with the next product.
                product->setAppleIdentifier(QString::number(700000000 + accountIndex * 1000 + productIndex * 10));
                product->setConnectAccount(account);
                // Reads the seed before addFigures advances it, so icon and figures share one
                // number. The first product has hue 47; its three purchases use up seeds 2 to 4,
                // so the next has seed 5 and hue 235.
                product->setIconData(iconData(QColor::fromHsv((seed * 47) % 360, 150, 190), name.left(1)));
                tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(product);
                const Decimal price = Decimal::fromString(std::string_view(productPlan.price));
                addFigures(root, product, seed++, productPlan.dailyUnits, price, yesterday);
                if (productIndex == 0 && accountIndex == 0) {
                    addReviews(root, product, yesterday);
                    addStoreRatings(root, product);
                    auto event = tvk_insertIntoContext<TVKEvent>(root);
                    event->setProduct(product);
                    event->setName(QStringLiteral("Version 3.2"));
                    event->setType(0);
                    event->setStart(pacificMidnight(yesterday.addDays(-20)));
                }
                int purchaseIndex = 1;
                for (const char* purchaseName : productPlan.purchases) {
                    auto purchase = tvk_insertIntoContext<TVKProduct>(root);
                    purchase->setName(QString::fromUtf8(purchaseName));
                    purchase->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
                    purchase->setAppleIdentifier(
                        QString::number(700000000 + accountIndex * 1000 + productIndex * 10 + purchaseIndex++));
                    purchase->setConnectAccount(account);
                    purchase->setParent(product);
                    tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(purchase);
                    addFigures(root, purchase, seed++, productPlan.dailyUnits / 4, Decimal::fromString("1.99"), yesterday);
                }
                ++productIndex;
            }
            // Scales of 3, 2 and 1 for the three accounts; a fourth would get 0 and lose the
            // whole-dollar part of its payments.
            addPayments(root, account, yesterday, 3 - accountIndex);
            made << account;
            ++accountIndex;
        }
        platform::Error saveError;
        // A failure here ends the block before any totals are built. The error pointer may be
        // null.
        if (!root->save(&saveError)) {
            ok = false;
            if (error) *error = saveError.localizedDescription();
            return;
        }
        // As an import ends: the cached totals the Dashboard and the header read.
        const std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(root);
        // Only the accounts made in this run are rebuilt, and one for which no Calculations object
        // comes back is passed over.
        for (const auto& account : made)
            if (auto calculations = Calculations::calculationsWithAccount(account, converter))
                calculations->updateCacheWithFullRebuild(true);
        // Keeps what the rebuild changed in the context.
        if (!root->save(&saveError)) {
            ok = false;
            if (error) *error = saveError.localizedDescription();
        }
    });
    return ok;
}

}  // namespace gallery_fixture
