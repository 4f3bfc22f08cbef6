#pragma once
// The TVKProduct entity class: one product of a connect account (an app, a book, an
// in-app purchase or an in-app subscription): its type and the names shown for it,
// its icon, graph colour, store link and store front, its revenue with its in-app
// purchases over the cached periods, new ranking rows, the order of product lists,
// and the finders and aggregates over all products.
//
// Every operation runs on the queue of the object's context (class operations on the
// queue of the context they are given).

#include "common/model/entities/tvk_product_base.h"

#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"

#include <QColor>
#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

class StoreFront;
class TVKAppRankingDay;
class TVKAppRankingHour;
class TVKConnectAccount;
class TVKTarvekAccount;

namespace platform::store {
class ManagedObjectContext;
}

// Posted (on the main thread) when new product data was imported; products whose icon
// was shown drop their cached icon.
inline const QString KXProductDataUpdatedNotification = QStringLiteral("KXProductDataUpdatedNotification");
// Posted (on the main thread) when connect accounts were added, and when an account's
// own data (its name, its products) was edited; every account window reloads.
inline const QString KXAccountAddedNotification = QStringLiteral("KXAccountAddedNotification");
inline const QString KXAccountDataUpdatedNotification = QStringLiteral("KXAccountDataUpdatedNotification");
// The user default naming the country identifier of the preferred store front.
inline const QString TVKPreferredStoreFrontDefaults = QStringLiteral("TVKPreferredStoreFrontDefaults");

class TVKProduct : public TVKProductBase {
public:
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;

    // productTypeIdentifier values.
    static constexpr qint64 kTypeMacApp = 1;
    static constexpr qint64 kTypeIPhoneApp = 2;
    static constexpr qint64 kTypeIPadApp = 3;
    static constexpr qint64 kTypeUniversalApp = 4;
    static constexpr qint64 kTypeIBook = 5;
    static constexpr qint64 kTypeInAppPurchase = 6;
    static constexpr qint64 kTypeInAppSubscription = 7;

    // The two in-app types, 6 and 7.
    static QList<qint64> inAppPurchaseTypes();
    // "Mac", "iPhone", "iPad", "Universal", "iBook", "In-App Purchase",
    // "In-App Subscription"; the empty text for no or another type.
    static QString typeNameForType(std::optional<qint64> type);
    // The type of an exact type name; none for another text.
    static std::optional<qint64> typeForTypeName(const QString& name);

    // --- Type ---
    QString typeName() const;
    // A null name changes nothing; a name of no type leaves the product without one.
    void setTypeName(const QString& name);
    bool isIosApp() const;  // 2, 3, 4
    bool isMacApp() const;
    bool isIPhoneApp() const;
    bool isIPadApp() const;
    bool isUniversalApp() const;
    bool isIBook() const;
    bool isInAppPurchase() const;  // 6, 7
    bool isRegularInAppPurchase() const;
    bool isInAppSubscription() const;
    // No in-app purchase, not hidden, not removed from the store.
    bool isVisibleRegularProduct() const;

    bool hidden() const { return hiddenApp(); }
    void setHidden(bool hidden);
    bool pinned() const { return pinnedToDashboard(); }
    qsizetype numberOfInAppPurchases() const;

    // --- Names ---
    // The user's display name when not empty; else the name with the type when
    // another product of the account has the same name; else the name.
    QString nameToDisplay() const;
    // The user's display name when not empty, else the name.
    QString nonuniqueNameToDisplay() const;
    // Stores the text as displayName; the empty text is stored as absent.
    void setNameToDisplay(const QString& name);
    void resetDisplayName() { setNameToDisplay(QString()); }
    // Asked once per object (until it turns into a fault): whether another product of
    // the same account has exactly this name. Always false for in-app purchases. The
    // account's names are read once per context until one of its products is
    // inserted, deleted, renamed or moved (tvk_product_names.h), so an object met
    // later answers without reading them again.
    bool needToShowProductType() const;
    // "<name> (<type name>)" when the type is needed; a null text otherwise.
    QString nameWithTypeIfNeeded() const;
    // An in-app purchase's parent's nameToDisplay; null otherwise or without parent.
    QString parentProductName() const;

    // --- Pictures, colour, links ---
    // The icon from iconData, else the default image; cached. The first call on the
    // main thread also starts listening for KXProductDataUpdatedNotification, which
    // drops the cache.
    QImage icon() const;
    QImage smallIcon() const { return icon(); }
    // "default_iap_95", "default_book_95" or "default_app_95" from the resources.
    QImage defaultImage() const;
    // Stores the bytes (observers of iconData and icon hear it) and drops the cached icon.
    bool setIconData(const QByteArray& data, platform::Error* error = nullptr);
    // The colour of the CSS colour text in graphColor; none without one or for a
    // text that names no colour.
    std::optional<QColor> nativeGraphColor() const;
    // The public store page on the store's web host (tvk_storeWebHost: the document's
    // TVKPublicStoreWebHost, else the configured one): none for in-app purchases and
    // for an appleIdentifier the store could not know (product_identifier::isSendable),
    // so the browser is never handed an address built of a report's text.
    QUrl storeURL(const QString& configuredHost) const;
    // The store front of preferredStoreCountryIdentifier, else of the user default
    // TVKPreferredStoreFrontDefaults, else of "US"; an identifier the catalogue does
    // not know gives "US" too. Null only when the catalogue has no "US".
    const StoreFront* preferredStoreFront() const;

    // --- Dates and countries ---
    platform::Date firstSaleDateIncludingIAd() const;  // the earlier present one
    platform::Date lastSaleDateIncludingIAd() const;  // the later present one
    // The identifiers in countryIdentifiersWithSalesString ("143441,143455"), in its
    // order, each once; pieces that are no integer are skipped.
    QList<qint64> countryIdentifiersWithSales() const;
    // Stored joined with ","; duplicates are stored once. An empty list stores the
    // empty text.
    void setCountryIdentifiersWithSales(const QList<qint64>& identifiers);
    // The present identifiers followed by the new ones.
    void addCountryIdentifiersWithSales(const QList<qint64>& identifiers);

    // --- Revenue with in-app purchases (absent values count 0) ---
    // The sum over the in-app purchases of totals.<key>.
    platform::Decimal lastDaysOfRevenueFromInAppPurchasesForKey(const QString& key) const;
    // totals.<totalsKey> plus the in-app sum of <purchasesKey>.
    platform::Decimal lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(const QString& totalsKey,
                                                                           const QString& purchasesKey) const;
    // The same over the given in-app purchases, for callers that read the purchases
    // of many products in one fetch.
    platform::Decimal lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(
        const QString& totalsKey, const QString& purchasesKey, const QList<std::shared_ptr<TVKProduct>>& inAppPurchases) const;
    platform::Decimal lastDayOfRevenueIncludingInAppPurchases() const;
    platform::Decimal last7DaysOfRevenueIncludingInAppPurchases() const;
    platform::Decimal last14DaysOfRevenueIncludingInAppPurchases() const;
    platform::Decimal lastMonthOfRevenueIncludingInAppPurchases() const;
    platform::Decimal last6MonthsOfRevenueIncludingInAppPurchases() const;
    platform::Decimal lastYearOfRevenueIncludingInAppPurchases() const;
    platform::Decimal totalRevenueIncludingInAppPurchases() const;
    platform::Decimal last7DaysOfRevenueFromInAppPurchases() const;
    platform::Decimal last14DaysOfRevenueFromInAppPurchases() const;
    platform::Decimal lastMonthOfRevenueFromInAppPurchases() const;
    platform::Decimal last6MonthsOfRevenueFromInAppPurchases() const;
    platform::Decimal lastYearOfRevenueFromInAppPurchases() const;
    platform::Decimal totalRevenueFromInAppPurchases() const;

    // --- Rankings: new rows in the product's context; the caller fills the chart ---
    // date, rank and maxRank = rank.
    std::shared_ptr<TVKAppRankingDay> dailyRankingForRank(qint64 rank, const platform::Date& date);
    std::shared_ptr<TVKAppRankingHour> hourlyRankingForRank(qint64 rank, const platform::Date& date);

    // --- Order: negative, 0 or positive ---
    // nameToDisplay without regard to case, then appleIdentifier.
    int compareNameToProduct(const std::shared_ptr<TVKProduct>& other) const;
    // Each in-app purchase right after its app: an in-app purchase is placed by its
    // parent (one without parent by itself), purchases of one parent by name.
    int compare(const std::shared_ptr<TVKProduct>& other) const;
    // Sorts a list with compare.
    static void sortProducts(QList<std::shared_ptr<TVKProduct>>& products);

    void productDataUpdated();

    // Derived keys for key-value coding and in-memory predicates: nameToDisplay,
    // typeName, hidden, pinned, isIosApp, isInAppPurchase, parentProductName.
    QVariant valueForKey(const QString& key) const override;
    bool valueForKey(const QString& key, QVariant* value) const override;
    using platform::store::ManagedObject::valueForKeyPath;
    // A new name or account changes which names of the account are shared.
    void didChangeValueForKey(const QString& key) override;

    // --- Class operations ---
    // Products named exactly `name` (of the account when one is given); no value
    // when they cannot be counted (no context, a failed fetch).
    static std::optional<quint64> countOfProductsInContext(const ContextPtr& context, const QString& name,
                                                           const std::shared_ptr<TVKConnectAccount>& account);
    // The account's pinned, visible products that are no in-app purchases; no order.
    static QList<std::shared_ptr<TVKProduct>> findPinnedProductsForAccount(const std::shared_ptr<TVKConnectAccount>& account,
                                                                           const ContextPtr& context);
    static std::shared_ptr<TVKProduct> findProductWithAppleIdentifier(const QString& appleIdentifier, const ContextPtr& context);
    // The visible, not removed products that are no in-app purchases, of every account
    // of the context's active service account; none without one.
    static QList<std::shared_ptr<TVKProduct>> findAllRegularProductsInContext(const ContextPtr& context);
    // A whole catalogue is read a part at a time where each product's values would be
    // held together: a title alone may be 4,096 characters.
    static constexpr qsizetype kProductsPerPart = 500;
    // The ids of the products the predicate finds, as the context sees them, read
    // without values; none when they cannot be read (the error set).
    static std::optional<QList<platform::store::ObjectId>> productIdsInContext(const ContextPtr& context,
                                                                               const QString& predicateFormat,
                                                                               const QVariantList& arguments,
                                                                               platform::Error* error = nullptr);
    // Hands the products of the ids to `part`, kProductsPerPart at a time, each part in
    // the ids' order (a product that is gone is left out); only the part being read
    // is held here. Stops when `part` answers false. False (the error set) when a
    // part cannot be read.
    static bool readProductsInParts(const ContextPtr& context, const QList<platform::store::ObjectId>& ids,
                                    const std::function<bool(const QList<std::shared_ptr<TVKProduct>>&)>& part,
                                    platform::Error* error = nullptr);
    // Over saved data: the earliest firstSaleDate of all products (ad dates not included).
    static platform::Date firstSaleDateForAnyProductIncludingIadsWithContext(const ContextPtr& context);
    // Over saved data: the later of the latest lastSaleDate and lastIAdSaleDate.
    static platform::Date lastSaleDateForAnyProductIncludingIAdsWithContext(const ContextPtr& context);
    // Over saved data: the account's newest lastRankingServerUpdateDate, else its
    // newest lastSaleDate, in whole seconds; else the current time.
    static platform::Date lastRankingDateForAccountId(const platform::store::ObjectId& accountId, const ContextPtr& context);

protected:
    TVKProduct() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
    void awakeFromInsert() override;
    void willTurnIntoFault() override;

private:
    std::optional<qint64> typeValue() const;
    void dropIcon() const { m_icon.reset(); }

    mutable std::optional<QImage> m_icon;
    mutable platform::NotificationCenter::Token m_productDataToken;
    mutable bool m_listensForProductData = false;
    mutable bool m_nameConflictChecked = false;
    mutable bool m_needsProductType = false;
    mutable QString m_nameWithType;
};
