/*
 * Derives what the program shows and asks about a product from its stored attributes: type,
 * display name, icon, store address, sale dates, revenue with in-app purchases and sort order, and
 * fetches products by various conditions. The icon and the answer to whether the name needs its
 * type are cached in the object, and willTurnIntoFault resets them. Inserting a product or
 * changing its name or account is reported to tvk_product_names, which needToShowProductType
 * consults for products that have an account. Long id lists are meant to go through
 * productIdsInContext and then readProductsInParts.
 */
#include "common/model/tvk_product.h"

#include "common/model/context_defaults.h"

#include "common/money/decimal_sum.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/stored_image.h"
#include "common/model/tvk_app_ranking_day.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product_names.h"
#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/catalogue/store_front.h"
#include "common/services/remote/product_identifier.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/variant_number.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <array>

using platform::Date;
using platform::Decimal;
using platform::store::AttributeType;
using platform::store::ObjectId;
using platform::store::Predicate;

namespace {

// The position fixes the number: entry 0 is type 1 and entry 6 is type 7. Reordering the names
// would change the meaning of stored types.
const std::array<QString, 7> kTypeNames{
    QStringLiteral("Mac"),
    QStringLiteral("iPhone"),
    QStringLiteral("iPad"),
    QStringLiteral("Universal"),
    QStringLiteral("iBook"),
    QStringLiteral("In-App Purchase"),
    QStringLiteral("In-App Subscription"),
};


QVariant arg(qint64 v) { return QVariant::fromValue(v); }

// A null date stands for "unknown" and never wins over a known one; the result is null only when
// both are.
Date earlier(const Date& a, const Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return b < a ? b : a;
}

Date later(const Date& a, const Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return a < b ? b : a;
}

// A CSS colour text: "#rgb", "#rrggbb", a colour name, "rgb(r, g, b)" or
// "rgba(r, g, b, a)" with a from 0 to 1.
std::optional<QColor> colorFromCSS(const QString& text) {
    const QString css = text.trimmed();
    static const QRegularExpression functional(
        QStringLiteral(R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9]*\.?[0-9]+)\s*)?\)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = functional.match(css);
    if (m.hasMatch()) {
        // The pattern lets three digits through, so the range is checked here: rgb(300, 0, 0) is
        // no colour. An alpha above 1 is clamped instead, so 1.5 counts as 1.
        const int r = m.captured(1).toInt(), g = m.captured(2).toInt(), b = m.captured(3).toInt();
        if (r > 255 || g > 255 || b > 255) return std::nullopt;
        QColor color(r, g, b);
        if (m.hasCaptured(4)) color.setAlphaF(std::clamp(m.captured(4).toFloat(), 0.0f, 1.0f));
        return color;
    }
    // Hex forms and colour names are left to Qt, which answers an invalid colour for a text it
    // does not know.
    const QColor color = QColor::fromString(css);
    if (!color.isValid()) return std::nullopt;
    return color;
}

bool onMainThread() {
    // Without an application object there is no main thread to compare with, and the answer is
    // false.
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

// --- Types ---

QList<qint64> TVKProduct::inAppPurchaseTypes() { return {kTypeInAppPurchase, kTypeInAppSubscription}; }

QString TVKProduct::typeNameForType(std::optional<qint64> type) {
    // Types count from 1, array entries from 0: type 3 reads entry 2, "iPad". An absent type, 0
    // and 8 are out of range and must not reach the array.
    if (!type || *type < 1 || *type > qint64(kTypeNames.size())) return QStringLiteral("");
    return kTypeNames[size_t(*type - 1)];
}

std::optional<qint64> TVKProduct::typeForTypeName(const QString& name) {
    // The inverse of typeNameForType: the match is exact, including case, and entry 2 gives type
    // 3.
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return qint64(i + 1);
    return std::nullopt;
}

std::optional<qint64> TVKProduct::typeValue() const { return productTypeIdentifier(); }

QString TVKProduct::typeName() const { return typeNameForType(typeValue()); }

void TVKProduct::setTypeName(const QString& name) {
    // A null name leaves the type as it is, whereas a name that is not in the list clears it.
    if (name.isNull()) return;
    setProductTypeIdentifier(typeForTypeName(name));
}

// An absent type equals none of the constants, so every one of these tests answers false for a
// product without a type.
bool TVKProduct::isMacApp() const { return typeValue() == kTypeMacApp; }
bool TVKProduct::isIPhoneApp() const { return typeValue() == kTypeIPhoneApp; }
bool TVKProduct::isIPadApp() const { return typeValue() == kTypeIPadApp; }
bool TVKProduct::isUniversalApp() const { return typeValue() == kTypeUniversalApp; }
bool TVKProduct::isIosApp() const { return isIPhoneApp() || isIPadApp() || isUniversalApp(); }
bool TVKProduct::isIBook() const { return typeValue() == kTypeIBook; }
bool TVKProduct::isRegularInAppPurchase() const { return typeValue() == kTypeInAppPurchase; }
bool TVKProduct::isInAppSubscription() const { return typeValue() == kTypeInAppSubscription; }
bool TVKProduct::isInAppPurchase() const { return isRegularInAppPurchase() || isInAppSubscription(); }

// A product without a type passes as a regular one here, because only the two in-app types are
// excluded.
bool TVKProduct::isVisibleRegularProduct() const { return !isInAppPurchase() && !hidden() && !removedFromStore(); }

void TVKProduct::setHidden(bool hidden) { setHiddenApp(hidden); }

qsizetype TVKProduct::numberOfInAppPurchases() const { return inAppPurchases().size(); }

// --- Names ---

bool TVKProduct::needToShowProductType() const {
    if (isInAppPurchase()) return false;
    // The answer is kept until the object turns into a fault, so that showing a name repeatedly
    // does not ask the store each time.
    if (!m_nameConflictChecked) {
        if (!context()) {
            m_nameConflictChecked = true;
        } else {
            const auto account = connectAccount();
            // The account's names are read once for every product of it; a product
            // without account counts its namesakes in the whole store.
            std::optional<bool> shared;
            if (account) {
                shared = tvk_product_names::isNameShared(context()->shared_from_this(), account->objectId(), name());
            } else if (const auto count = countOfProductsInContext(context()->shared_from_this(), name(), account)) {
                // The count takes in this product too, so a namesake exists only from 2 upwards.
                shared = *count > 1;
            }
            // A read that failed is asked again next time rather than taken as "no twin".
            m_nameConflictChecked = shared.has_value();
            m_needsProductType = shared.value_or(false);
        }
    }
    return m_needsProductType;
}

QString TVKProduct::nameWithTypeIfNeeded() const {
    // Both parts are filled in by one arg call, so a "%2" inside a product's name is not taken for
    // a placeholder. The result, such as "Chess (iPad)", is cached; it stays null when no type is
    // needed, and nameToDisplay relies on that to fall back to the plain name.
    if (needToShowProductType() && m_nameWithType.isNull()) m_nameWithType = QStringLiteral("%1 (%2)").arg(name(), typeName());
    return m_nameWithType;
}

QString TVKProduct::nameToDisplay() const {
    // A name chosen by the user wins over everything and also spares the search for namesakes.
    const QString custom = displayName();
    if (!custom.isEmpty()) return custom;
    const QString withType = nameWithTypeIfNeeded();
    if (!withType.isNull()) return withType;
    return name();
}

QString TVKProduct::nonuniqueNameToDisplay() const {
    // Leaves out the type, so products that share a name look alike here, and no store lookup is
    // made.
    const QString custom = displayName();
    return custom.isEmpty() ? name() : custom;
}

// An empty text is stored as null, which removes the custom name and lets nameToDisplay fall back
// to the product's own.
void TVKProduct::setNameToDisplay(const QString& name) { setDisplayName(name.isEmpty() ? QString() : name); }

QString TVKProduct::parentProductName() const {
    if (!isInAppPurchase()) return QString();
    const auto p = parent();
    return p ? p->nameToDisplay() : QString();
}

// --- Pictures, colour, links ---

QImage TVKProduct::icon() const {
    // Only a read on the main thread subscribes, and only once; a first read on another thread
    // leaves that to a later one on the main thread.
    if (!m_listensForProductData && onMainThread()) {
        m_listensForProductData = true;
        // The observer holds a weak pointer, so the subscription does not keep the product alive;
        // a notice that comes after its end finds nothing to lock. The const cast below is needed
        // because this method is const and can hand out only a const pointer.
        std::weak_ptr<const platform::store::ManagedObject> weak = weak_from_this();
        m_productDataToken = platform::NotificationCenter::defaultCenter().addObserver(
            KXProductDataUpdatedNotification, [weak](const platform::Notification&) {
                if (auto self = std::const_pointer_cast<TVKProduct>(std::dynamic_pointer_cast<const TVKProduct>(weak.lock())))
                    self->productDataUpdated();
            });
    }
    if (!m_icon) {
        const QImage stored = tvk_imageFromData(iconData());
        // The default picture is cached as well, so missing or unreadable icon data is not decoded
        // again on each call.
        m_icon = stored.isNull() ? defaultImage() : stored;
    }
    return *m_icon;
}

QImage TVKProduct::defaultImage() const {
    if (isInAppPurchase()) return tvk_resourceImage(QStringLiteral("default_iap_95"));
    if (isIBook()) return tvk_resourceImage(QStringLiteral("default_book_95"));
    return tvk_resourceImage(QStringLiteral("default_app_95"));
}

bool TVKProduct::setIconData(const QByteArray& data, platform::Error* error) {
    const bool ok = TVKProductBase::setIconData(data, error);
    // Without this the cached picture would outlive the data it was decoded from. It is dropped
    // whether or not the base class accepted the new data.
    dropIcon();
    return ok;
}

void TVKProduct::productDataUpdated() { dropIcon(); }

std::optional<QColor> TVKProduct::nativeGraphColor() const {
    const QString css = graphColor();
    if (css.isNull()) return std::nullopt;
    return colorFromCSS(css);
}

QUrl TVKProduct::storeURL(const QString& configuredHost) const {
    const QString identifier = appleIdentifier();
    // Only an identifier the store could know is put into the address: a report's
    // text of any length or kind never reaches the browser.
    if (isInAppPurchase() || !product_identifier::isSendable(identifier)) return QUrl();
    // A book carries its identifier in the path, everything else in the query: 123 gives
    // "/us/book/id123?mt=11" or "viewSoftware?id=123&mt=8".
    const QString pathAndQuery = isIBook() ? QStringLiteral("/us/book/id%1?mt=11").arg(identifier)
                                           : QStringLiteral("/WebObjects/MZStore.woa/wa/viewSoftware?id=%1&mt=8").arg(identifier);
    const QString host = tvk_storeWebHost(configuredHost, context());
    if (host.isEmpty()) return QUrl();
    // Strict mode makes a malformed host yield an invalid address instead of one that Qt has tried
    // to repair.
    return QUrl(QStringLiteral("http://") + host + pathAndQuery, QUrl::StrictMode);
}

const StoreFront* TVKProduct::preferredStoreFront() const {
    // The product's own country comes first, then the default from the settings, then the US
    // store. An own identifier that matches no store front goes straight to the US one, without a
    // look at the settings.
    std::optional<qint64> identifier = preferredStoreCountryIdentifier();
    if (!identifier) {
        const QVariant fallback = tvk_userDefaultsForContext(context()).value(TVKPreferredStoreFrontDefaults);
        bool ok = false;
        const qint64 value = fallback.toLongLong(&ok);
        if (fallback.isValid() && ok) identifier = value;
    }
    if (identifier)
        if (const StoreFront* front = StoreFront::storeFrontForCountryIdentifier(*identifier)) return front;
    return StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
}

// --- Dates and countries ---

Date TVKProduct::firstSaleDateIncludingIAd() const { return earlier(firstSaleDate(), firstIAdSaleDate()); }
// With only one of the two dates known, that one is the answer.
Date TVKProduct::lastSaleDateIncludingIAd() const { return later(lastSaleDate(), lastIAdSaleDate()); }

QList<qint64> TVKProduct::countryIdentifiersWithSales() const {
    QList<qint64> identifiers;
    const QString text = countryIdentifiersWithSalesString();
    if (text.isEmpty()) return identifiers;
    // Read for every product of every imported report: no text is copied.
    for (const QStringView piece : QStringView(text).tokenize(u',')) {
        bool ok = false;
        const qint64 value = piece.trimmed().toLongLong(&ok);
        if (ok && !identifiers.contains(value)) identifiers << value;
    }
    return identifiers;
}

void TVKProduct::setCountryIdentifiersWithSales(const QList<qint64>& identifiers) {
    QStringList pieces;
    QSet<qint64> seen;
    for (qint64 value : identifiers) {
        // Repeats are dropped while the given order is kept: 3, 1, 3 is stored as "3,1".
        if (seen.contains(value)) continue;
        seen.insert(value);
        pieces << QString::number(value);
    }
    setCountryIdentifiersWithSalesString(pieces.join(QLatin1Char(',')));
}

void TVKProduct::addCountryIdentifiersWithSales(const QList<qint64>& identifiers) {
    QList<qint64> all = countryIdentifiersWithSales();
    for (qint64 value : identifiers)
        if (!all.contains(value)) all << value;
    // Written only if something new came in, so a repeated import of the same countries leaves the
    // attribute untouched.
    if (all != countryIdentifiersWithSales()) setCountryIdentifiersWithSales(all);
}

// --- Revenue ---

namespace {

Decimal revenueOfPurchases(const QList<std::shared_ptr<TVKProduct>>& purchases, const QString& key) {
    QList<std::optional<Decimal>> values;
    // A value is added for every purchase, even an absent one; treating those is left to tvk_sum.
    for (const auto& purchase : purchases) values << tvk_totalsValue(purchase->totals(), key);
    return tvk_sum(values);
}

}  // namespace

Decimal TVKProduct::lastDaysOfRevenueFromInAppPurchasesForKey(const QString& key) const {
    return revenueOfPurchases(inAppPurchases(), key);
}

Decimal TVKProduct::lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(const QString& totalsKey,
                                                                         const QString& purchasesKey) const {
    return lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(totalsKey, purchasesKey, inAppPurchases());
}

// Takes the purchases from the caller, so that a list already at hand is not read from the
// relation again. The two keys are separate because the product's own total and that of its
// purchases are read from different columns.
Decimal TVKProduct::lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(
    const QString& totalsKey, const QString& purchasesKey, const QList<std::shared_ptr<TVKProduct>>& inAppPurchases) const {
    return tvk_sum(
        QList<std::optional<Decimal>>{tvk_totalsValue(totals(), totalsKey), revenueOfPurchases(inAppPurchases, purchasesKey)});
}

// A macro, since QStringLiteral accepts only literals. In each window the product's own key
// includes ad revenue while the purchases' key does not: lastDayOfRevenue adds
// lastDayTotalRevenueWithIAds of the app to lastDayTotalRevenue of each purchase.
#define TVK_REVENUE_WINDOW(Name, Own, Purchases)                                                                     \
    Decimal TVKProduct::Name##IncludingInAppPurchases() const {                                                      \
        return lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(QStringLiteral(Own), QStringLiteral(Purchases)); \
    }
TVK_REVENUE_WINDOW(lastDayOfRevenue, "lastDayTotalRevenueWithIAds", "lastDayTotalRevenue")
TVK_REVENUE_WINDOW(last7DaysOfRevenue, "last7DaysTotalRevenueWithIAds", "last7DaysTotalRevenue")
TVK_REVENUE_WINDOW(last14DaysOfRevenue, "last14DaysTotalRevenueWithIAds", "last14DaysTotalRevenue")
TVK_REVENUE_WINDOW(lastMonthOfRevenue, "lastMonthTotalRevenueWithIAds", "lastMonthTotalRevenue")
TVK_REVENUE_WINDOW(last6MonthsOfRevenue, "last6MonthsTotalRevenueWithIAds", "last6MonthsTotalRevenue")
TVK_REVENUE_WINDOW(lastYearOfRevenue, "lastYearTotalRevenueWithIAds", "lastYearTotalRevenue")
TVK_REVENUE_WINDOW(totalRevenue, "totalRevenueWithIAds", "totalRevenue")
#undef TVK_REVENUE_WINDOW

#define TVK_IN_APP_WINDOW(Name, Key)                                           \
    Decimal TVKProduct::Name##FromInAppPurchases() const {                     \
        return lastDaysOfRevenueFromInAppPurchasesForKey(QStringLiteral(Key)); \
    }
TVK_IN_APP_WINDOW(last7DaysOfRevenue, "last7DaysTotalRevenue")
TVK_IN_APP_WINDOW(last14DaysOfRevenue, "last14DaysTotalRevenue")
TVK_IN_APP_WINDOW(lastMonthOfRevenue, "lastMonthTotalRevenue")
TVK_IN_APP_WINDOW(last6MonthsOfRevenue, "last6MonthsTotalRevenue")
TVK_IN_APP_WINDOW(lastYearOfRevenue, "lastYearTotalRevenue")
TVK_IN_APP_WINDOW(totalRevenue, "totalRevenue")
#undef TVK_IN_APP_WINDOW

// --- Rankings ---

std::shared_ptr<TVKAppRankingDay> TVKProduct::dailyRankingForRank(qint64 rank, const Date& date) {
    if (!context()) return nullptr;
    auto row = tvk_insertIntoContext<TVKAppRankingDay>(context()->shared_from_this());
    if (!row) return nullptr;
    // shared_from_this requires that the product is already held by a shared pointer, as objects
    // of a context are.
    row->setProduct(std::static_pointer_cast<TVKProduct>(shared_from_this()));
    row->setDate(date);
    row->setRank(rank);
    // With a single rank known for the day, that rank is also its maximum.
    row->setMaxRank(rank);
    return row;
}

std::shared_ptr<TVKAppRankingHour> TVKProduct::hourlyRankingForRank(qint64 rank, const Date& date) {
    // Works like dailyRankingForRank, except that an hour's row gets no maximum. Null means that
    // there was no context or that the insert failed.
    if (!context()) return nullptr;
    auto row = tvk_insertIntoContext<TVKAppRankingHour>(context()->shared_from_this());
    if (!row) return nullptr;
    row->setProduct(std::static_pointer_cast<TVKProduct>(shared_from_this()));
    row->setDate(date);
    row->setRank(rank);
    return row;
}

// --- Order ---

namespace {

// QString::compare promises only the sign of its result, so it is brought to -1, 0 or 1 here.
int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Two instances with the same object id count as one product. The second argument may be null, the
// first must not be.
bool same(const TVKProduct* a, const std::shared_ptr<TVKProduct>& b) {
    return b && (a == b.get() || a->objectId() == b->objectId());
}

}  // namespace

int TVKProduct::compareNameToProduct(const std::shared_ptr<TVKProduct>& other) const {
    if (!other) return 1;
    // Case is ignored at first, so "chess" and "Chess" tie and the identifier decides. Identifiers
    // are compared as text, which puts "10" before "9".
    const int byName = QString::compare(nameToDisplay(), other->nameToDisplay(), Qt::CaseInsensitive);
    if (byName != 0) return sign(byName);
    return sign(QString::compare(appleIdentifier(), other->appleIdentifier()));
}

int TVKProduct::compare(const std::shared_ptr<TVKProduct>& other) const {
    if (!other) return 1;
    if (same(this, other)) return 0;
    const auto myParent = parent();
    const auto otherParent = other->parent();
    // An app stands directly before its own purchases whatever their names are; the next test is
    // the same rule seen from the purchase.
    if (same(this, otherParent)) return -1;
    if (myParent && same(myParent.get(), other)) return 1;

    const auto self = std::const_pointer_cast<TVKProduct>(std::static_pointer_cast<const TVKProduct>(shared_from_this()));
    // An in-app purchase is placed where its app is; one whose app is unknown stands
    // for itself, so every pair still has an order.
    const auto placeOf = [](const std::shared_ptr<TVKProduct>& p, const std::shared_ptr<TVKProduct>& parentOfP) {
        return p->isInAppPurchase() && parentOfP ? parentOfP : p;
    };
    // Example: the purchase "Zoom" of the app "Alpha" is compared as "Alpha" and so comes before
    // the app "Beta", although its own name would put it last.
    const auto mine = placeOf(self, myParent);
    const auto theirs = placeOf(other, otherParent);
    // Both stand at the same place, so their own names decide. Comparing the places instead would
    // make all purchases of one app equal.
    if (same(mine.get(), theirs)) return compareNameToProduct(other);  // purchases of one app
    return mine->compareNameToProduct(theirs);
}

void TVKProduct::sortProducts(QList<std::shared_ptr<TVKProduct>>& products) {
    // A stable sort keeps the incoming order of products that compare as equal, such as two with
    // the same name and identifier.
    std::stable_sort(products.begin(), products.end(), [](const auto& a, const auto& b) { return a && a->compare(b) < 0; });
}

// --- Key-value coding ---

QVariant TVKProduct::valueForKey(const QString& key) const {
    QVariant value;
    valueForKey(key, &value);
    return value;
}

bool TVKProduct::valueForKey(const QString& key, QVariant* value) const {
    // These keys are computed, not stored, so they are answered before the base class is asked. A
    // new computed key needs a branch here to be readable by name.
    if (key == QLatin1String("nameToDisplay")) *value = nameToDisplay();
    else if (key == QLatin1String("typeName")) *value = typeName();
    else if (key == QLatin1String("hidden")) *value = hidden();
    else if (key == QLatin1String("pinned")) *value = pinned();
    else if (key == QLatin1String("isIosApp")) *value = isIosApp();
    else if (key == QLatin1String("isInAppPurchase")) *value = isInAppPurchase();
    else if (key == QLatin1String("parentProductName")) {
        // A missing parent name becomes an invalid variant, so a reader by key can tell it from a
        // text.
        const QString name = parentProductName();
        *value = name.isNull() ? QVariant() : QVariant(name);
    } else return TVKProductBase::valueForKey(key, value);
    return true;
}

QStringList TVKProduct::keyPathsForValuesAffectingKey(const QString& key) const {
    // Observers of a computed key hear of a change through the stored keys listed for it: setting
    // hiddenApp also counts as a change of "hidden". Keys not listed go to the base class.
    if (key == QLatin1String("nameToDisplay")) return {QStringLiteral("name"), QStringLiteral("displayName")};
    if (key == QLatin1String("hidden")) return {QStringLiteral("hiddenApp")};
    if (key == QLatin1String("icon") || key == QLatin1String("smallIcon")) return {QStringLiteral("iconData")};
    if (key == QLatin1String("nativeGraphColor")) return {QStringLiteral("graphColor")};
    if (key == QLatin1String("pinned")) return {QStringLiteral("pinnedToDashboard")};
    if (key == QLatin1String("isIosApp") || key == QLatin1String("isInAppPurchase"))
        return {QStringLiteral("productTypeIdentifier")};
    if (key == QLatin1String("storeURL")) return {QStringLiteral("productTypeIdentifier"), QStringLiteral("appleIdentifier")};
    return TVKProductBase::keyPathsForValuesAffectingKey(key);
}

void TVKProduct::awakeFromInsert() {
    TVKProductBase::awakeFromInsert();
    // A new product may be the namesake of an existing one, so what is known about shared names
    // has to be looked at again.
    tvk_product_names::productsChangedInContext(context());
}

void TVKProduct::didChangeValueForKey(const QString& key) {
    // Just these two keys decide which products are namesakes within an account, so changes to
    // others are not reported.
    if (key == QLatin1String("name") || key == QLatin1String("connectAccount"))
        tvk_product_names::productsChangedInContext(context());
    TVKProductBase::didChangeValueForKey(key);
}

void TVKProduct::willTurnIntoFault() {
    TVKProductBase::willTurnIntoFault();
    // Token and flag are reset together; if the flag stayed set, a later icon() would never
    // subscribe again.
    m_productDataToken = platform::NotificationCenter::Token();
    m_listensForProductData = false;
    dropIcon();
    // The name answers depend on other products as well, so an object that is filled again works
    // them out afresh. The cached text must go back to null, since nameWithTypeIfNeeded builds it
    // only then.
    m_nameConflictChecked = false;
    m_needsProductType = false;
    m_nameWithType = QString();
}

// --- Class operations ---

std::optional<quint64> TVKProduct::countOfProductsInContext(const ContextPtr& context, const QString& name,
                                                            const std::shared_ptr<TVKConnectAccount>& account) {
    // No value means "could not count", which is not the same as 0: needToShowProductType asks
    // again later in that case.
    if (!context) return std::nullopt;
    // Without an account the condition is left out entirely; comparing with nil would count only
    // the products that have no account.
    const auto predicate = account ? Predicate::parse(QStringLiteral("name == %@ AND connectAccount == %@"),
                                                      {name, platform::objectVariant(account)})
                                   : Predicate::parse(QStringLiteral("name == %@"), {name});
    if (!predicate) return std::nullopt;
    return tvk_countInContext(tvk_entityName(), context, *predicate);
}

QList<std::shared_ptr<TVKProduct>> TVKProduct::findPinnedProductsForAccount(const std::shared_ptr<TVKConnectAccount>& account,
                                                                            const ContextPtr& context) {
    if (!context || !account) return {};
    platform::Error error;
    // In-app purchases and hidden products are left out even when pinned. Removal from the store
    // is not tested here, unlike in findAllRegularProductsInContext.
    const auto found = tvk_findInContext<TVKProduct>(
        context,
        QStringLiteral("pinnedToDashboard == YES AND connectAccount == %@ AND productTypeIdentifier != %@ AND "
                       "productTypeIdentifier != %@ AND hiddenApp == NO"),
        {platform::objectVariant(account), arg(kTypeInAppPurchase), arg(kTypeInAppSubscription)}, &error);
    if (!found) {
        qWarning().noquote() << "Error finding the pinned products:" << error.debugString();
        return {};
    }
    return *found;
}

std::shared_ptr<TVKProduct> TVKProduct::findProductWithAppleIdentifier(const QString& appleIdentifier,
                                                                       const ContextPtr& context) {
    // "appleIdentifier == nil" would find any product without one.
    if (!context || appleIdentifier.isNull()) return nullptr;
    return tvk_findFirstInContext<TVKProduct>(context, QStringLiteral("appleIdentifier == %@"), {appleIdentifier});
}

QList<std::shared_ptr<TVKProduct>> TVKProduct::findAllRegularProductsInContext(const ContextPtr& context) {
    const auto account = TVKTarvekAccount::sharedAccountForContext(context);
    // Without an active account "connectAccount.tarvekAccount == nil" would find the
    // products of accounts that belong to no one.
    if (!account) return {};
    platform::Error error;
    // Products hang on a connect account, and that on the tarvek account, so the last condition
    // gathers the products of all connect accounts of the active one.
    const auto found = tvk_findInContext<TVKProduct>(
        context,
        QStringLiteral("productTypeIdentifier != %@ AND productTypeIdentifier != %@ AND hiddenApp == %@ AND "
                       "removedFromStore == %@ AND connectAccount.tarvekAccount == %@"),
        {arg(kTypeInAppPurchase), arg(kTypeInAppSubscription), false, false, platform::objectVariant(account)}, &error);
    if (!found) {
        qWarning().noquote() << "Error finding the regular products:" << error.debugString();
        return {};
    }
    return *found;
}

std::optional<QList<ObjectId>> TVKProduct::productIdsInContext(const ContextPtr& context, const QString& predicateFormat,
                                                               const QVariantList& arguments, platform::Error* error) {
    if (!context) return std::nullopt;
    // A predicate that cannot be parsed gives no value, while a valid one without matches gives an
    // empty list.
    const auto predicate = Predicate::parse(predicateFormat, arguments, error);
    if (!predicate) return std::nullopt;
    platform::store::FetchRequest request;
    request.entityName = tvk_entityName();
    request.predicate = *predicate;
    // Only ids are fetched, so a large result can be loaded afterwards in portions through
    // readProductsInParts.
    request.resultType = platform::store::FetchResultType::ObjectIds;
    return context->fetchObjectIds(request, error);
}

bool TVKProduct::readProductsInParts(const ContextPtr& context, const QList<ObjectId>& ids,
                                     const std::function<bool(const QList<std::shared_ptr<TVKProduct>>&)>& part,
                                     platform::Error* error) {
    if (!context) return false;
    // Walks the ids in steps of kProductsPerPart; mid() cuts the last step short. With steps of
    // 100, 250 ids would be read as 100, 100 and 50.
    for (qsizetype first = 0; first < ids.size(); first += kProductsPerPart) {
        const QList<ObjectId> wanted = ids.mid(first, kProductsPerPart);
        QVariantList list;
        list.reserve(wanted.size());
        for (const ObjectId& id : wanted) list << QVariant::fromValue(id);
        const auto found = tvk_findInContext<TVKProduct>(context, QStringLiteral("self IN %@"), {QVariant(list)}, error);
        if (!found) return false;
        // The fetch promises no order, so the products are keyed by id and then lined up as the
        // caller listed them.
        QHash<ObjectId, std::shared_ptr<TVKProduct>> byId;
        byId.reserve(found->size());
        for (const auto& product : *found)
            if (product) byId.insert(product->objectId(), product);
        QList<std::shared_ptr<TVKProduct>> ordered;
        ordered.reserve(byId.size());
        // An id whose product was not found is passed over, so a part can be shorter than its
        // portion or even empty.
        for (const ObjectId& id : wanted)
            if (const auto product = byId.value(id)) ordered << product;
        // The callback ends the reading early by answering false. That still counts as success;
        // false from this method means a missing context or a failed fetch.
        if (!part(ordered)) return true;
    }
    return true;
}

namespace {

// Runs over all products of the context, as the empty predicate filters nothing. A failure is
// logged and gives a null date, which callers cannot tell from having no dates.
Date dateAggregate(const TVKProduct::ContextPtr& context, const QString& function, const QString& key) {
    platform::Error error;
    const auto value =
        tvk_aggregate(TVKProduct::tvk_entityName(), function, context, key, AttributeType::Date, Predicate(), &error);
    if (!value) {
        qWarning().noquote() << "Error aggregating" << key << "of the products:" << error.debugString();
        return Date();
    }
    return value->value<Date>();
}

}  // namespace

Date TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(const ContextPtr& context) {
    if (!context) return Date();
    return dateAggregate(context, QStringLiteral("min:"), QStringLiteral("firstSaleDate"));
}

Date TVKProduct::lastSaleDateForAnyProductIncludingIAdsWithContext(const ContextPtr& context) {
    if (!context) return Date();
    // Since later() passes over null dates, one of the two aggregates may come back empty and the
    // other still counts.
    return later(dateAggregate(context, QStringLiteral("max:"), QStringLiteral("lastSaleDate")),
                 dateAggregate(context, QStringLiteral("max:"), QStringLiteral("lastIAdSaleDate")));
}

Date TVKProduct::lastRankingDateForAccountId(const ObjectId& accountId, const ContextPtr& context) {
    if (context && !accountId.isNull()) {
        const auto predicate = Predicate::parse(QStringLiteral("connectAccount == %@"), {QVariant::fromValue(accountId)});
        // The keys are tried in order of preference: the last sale date is used only if no product
        // of the account has a ranking update date, or if that query fails.
        for (const QString& key : {QStringLiteral("lastRankingServerUpdateDate"), QStringLiteral("lastSaleDate")}) {
            if (!predicate) break;
            platform::Error error;
            const auto rows = tvk_aggregate(tvk_entityName(), QStringLiteral("max:"), context, key, AttributeType::Undefined,
                                            *predicate, {}, QStringLiteral("rankingDate"), &error);
            if (!rows) {
                qWarning().noquote() << "Error aggregating" << key << "of the products:" << error.debugString();
                continue;
            }
            if (rows->isEmpty()) continue;
            const QVariant value = rows->first().value(QStringLiteral("rankingDate"));
            // A row can come back without a value, for instance when no product has the date set;
            // the next key is tried then.
            if (!value.isValid() || value.isNull()) continue;
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            // Fractions of a second are cut off: 1000.75 becomes 1000.
            if (ok) return Date::fromReferenceSeconds(double(qint64(seconds)));
        }
    }
    // Reached without a context or account id, or when neither key gave a date. The caller
    // therefore gets the current time, not a null date, for an account with no history.
    return platform::Clock::current().now();
}
