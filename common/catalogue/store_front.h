#pragma once
// One country store of the public store: its English country name and its
// numeric store-front code, and the catalogue of all of them, read once from
// "StoreCodes.plist" and indexed by name, store-front code, two-letter
// country code and numeric country identifier. The pseudo store front "All"
// (code "AllStoreFronts") stands for every store and is in none of the indexes.
//
// The catalogue is made on first use (safe under concurrent first use) and
// only read afterwards: the import queues look store fronts up at any time.
// Store fronts are immutable; the catalogue's live for the process, so the
// pointers the look-ups answer stay valid. A null pointer means none.

#include "platform/foundation/date.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class TVKCountry;

class StoreFront {
public:
    StoreFront(const QString& name, const QString& code);
    static StoreFront storeFrontWithName(const QString& name, const QString& code);

    const QString& name() const { return m_name; }
    const QString& code() const { return m_code; }
    // The store's country, through its name in the country table; null / none
    // for the all-stores store front and for a name the table does not know.
    const QString& countryCode() const { return m_countryCode; }
    std::optional<qint64> countryIdentifier() const { return m_countryIdentifier; }
    const QString& description() const { return m_name; }

    // Flag image of the country ("globe" for all stores); null when the bundle
    // has none. smallIcon is the same at 16 by 16.
    QImage icon() const;
    QImage smallIcon() const;
    QString iconName() const;

    bool isTopStoreFront() const;
    bool isAllStoreFrontGroup() const;
    // Plain comparison of the names: negative, zero or positive.
    int compareByName(const StoreFront& other) const;

    // A review date written in this store's style ("Mar 05, 2013" in the
    // United States, "05.03.2013" in Germany), in the system time zone; a null
    // date when the text does not match.
    platform::Date dateFromStringInStoreFormat(const QString& text) const;

    // The catalogue's indexes.
    using Index = QHash<QString, const StoreFront*>;
    static const Index& storeFrontsByName();
    static const Index& storeFrontsByStoreCode();
    static const Index& storeFrontsByCountryCode();
    static const QHash<qint64, const StoreFront*>& storeFrontsByCountryIdentifier();

    // Every store front of the catalogue, in no particular order.
    static QList<const StoreFront*> allStoreFronts();
    // The all-stores store front, then every store front sorted by name.
    static QList<const StoreFront*> allStoreFrontsWithAllGroup();
    static const StoreFront* groupOfAllStoreFronts();

    // Any case ("us" finds "US").
    static const StoreFront* storeFrontForCountryCode(const QString& countryCode);
    static const StoreFront* storeFrontForCountryIdentifier(qint64 identifier);
    // In the identifiers' order; identifiers without a store front are skipped.
    static QList<const StoreFront*> storeFrontsForCountryIdentifiers(const QList<qint64>& identifiers);
    // "AllStoreFronts" / "All" give the all-stores store front.
    static const StoreFront* storeFrontForStoreCode(const QString& code);
    static const StoreFront* storeFrontForStoreName(const QString& name);
    // The country of a store name (or of any name or code the table knows).
    static const TVKCountry* countryForStoreName(const QString& name);

    // Australia, Canada, China, France, Germany, Italy, Japan, United Kingdom,
    // United States, in that order.
    static QStringList topCountries();

    // Rows for store lists with check boxes: "selected" (false), "name",
    // "storeFrontCode", "countryCode", "topEight", "icon"; a key whose value is
    // missing is left out.
    static QVariantMap filterFromStoreFront(const StoreFront& storeFront);
    static QList<QVariantMap> storeFiltersFromStoreFronts(const QList<const StoreFront*>& storeFronts);
    // Rows of every store front, sorted by name.
    static QList<QVariantMap> allStoreFilters();
    // The top countries' rows in the top-country order, then the others by name.
    static QList<QVariantMap> storeFiltersWithTopListed();
    static QList<QVariantMap> storeFiltersForCountryIdentifiers(const QList<qint64>& identifiers);

private:
    QString m_name;
    QString m_code;
    QString m_countryCode;
    std::optional<qint64> m_countryIdentifier;
};
