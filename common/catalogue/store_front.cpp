/*
 * Builds the catalogue of store fronts from a resource on first use and answers look-ups, sorted
 * lists and check-box rows from it. Each store front finds its country through the shared country
 * table while it is being constructed, so the country indexes are filled in the same pass as the
 * others. The all-stores group is a separate static object, which the look-ups by name and by
 * store code test for before they turn to the indexes. Row lists are made by first choosing and
 * ordering store fronts, then converting them one by one.
 */
#include "common/catalogue/store_front.h"

#include "common/framework/utilities/dates/date_text.h"
#include "common/framework/utilities/text/resource_lists.h"
#include "common/catalogue/country_code_map.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/time_zone.h"

#include <QtDebug>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kAllStoreFrontsName = QStringLiteral("All");
const QString kAllStoreFrontsCode = QStringLiteral("AllStoreFronts");

// The vector owns the store fronts and the hashes only borrow them. Holding them through
// unique_ptr keeps their addresses fixed while the vector grows, which the borrowed pointers
// depend on.
struct Catalogue {
    std::vector<std::unique_ptr<const StoreFront>> storeFronts;
    StoreFront::Index byName;
    StoreFront::Index byStoreCode;
    StoreFront::Index byCountryCode;
    QHash<qint64, const StoreFront*> byCountryIdentifier;
};

const Catalogue& catalogue() {
    // Nothing called while this initialiser runs may call catalogue() again, as re-entering a
    // static's initialisation is undefined. The StoreFront constructor keeps to this: it asks only
    // the country table.
    static const std::unique_ptr<const Catalogue> shared = [] {
        auto made = std::make_unique<Catalogue>();
        const std::optional<QVariantMap> codes =
            kxf_dictionaryWithContentsOfFileFromResources(QStringLiteral("StoreCodes.plist"));
        if (!codes) qWarning() << "Store fronts: StoreCodes.plist cannot be read";
        const QVariantMap storeCodes = codes.value_or(QVariantMap());
        for (auto it = storeCodes.cbegin(); it != storeCodes.cend(); ++it) {
            // Only a string counts as a code; a number in the resource is treated like a missing
            // one and its entry is skipped.
            const QString code = it.value().typeId() == QMetaType::QString ? it.value().toString() : QString();
            if (it.key().isEmpty() || code.isEmpty()) {
                qWarning() << "Store fronts: skipping" << it.key() << "(no store-front code)";
                continue;
            }
            made->storeFronts.push_back(std::make_unique<const StoreFront>(it.key(), code));
            const StoreFront* storeFront = made->storeFronts.back().get();
            made->byName.insert(storeFront->name(), storeFront);
            // If two names carry the same code, the later in name order takes the place in this
            // index, since the map is walked in that order. Both remain in the vector and in
            // byName.
            made->byStoreCode.insert(storeFront->code(), storeFront);
            // The catalogue and the country table ship together; a store the
            // table does not know is still found by name and code.
            if (!storeFront->countryIdentifier()) {
                qWarning() << "Store fronts: the country table does not know" << storeFront->name();
                continue;
            }
            // Code and identifier are set together in the constructor, so past the check above the
            // optional holds a value and can be dereferenced.
            made->byCountryCode.insert(storeFront->countryCode(), storeFront);
            made->byCountryIdentifier.insert(*storeFront->countryIdentifier(), storeFront);
        }
        return std::unique_ptr<const Catalogue>(std::move(made));
    }();
    return *shared;
}

bool lessByName(const StoreFront* a, const StoreFront* b) { return a->compareByName(*b) < 0; }

// Takes the list by value, so sorting leaves the caller's list as it was.
QList<const StoreFront*> sortedByName(QList<const StoreFront*> storeFronts) {
    std::sort(storeFronts.begin(), storeFronts.end(), lessByName);
    return storeFronts;
}

}  // namespace

// The group test reads m_code, which the initialiser list has already set. For the group and for
// names without a country, the country code stays null and the identifier empty.
StoreFront::StoreFront(const QString& name, const QString& code) : m_name(name), m_code(code) {
    if (isAllStoreFrontGroup()) return;
    if (const TVKCountry* country = countryForStoreName(name)) {
        m_countryCode = country->code();
        m_countryIdentifier = country->identifier();
    }
}

StoreFront StoreFront::storeFrontWithName(const QString& name, const QString& code) { return StoreFront(name, code); }

QImage StoreFront::icon() const {
    if (isAllStoreFrontGroup()) return QImage(platform::pathInResources(QStringLiteral("globe.png")));
    return CountryCodeMap::sharedCountryCodeMap().imageForCountryName(m_name);
}

QImage StoreFront::smallIcon() const {
    const QImage image = icon();
    if (image.isNull()) return image;
    // The aspect ratio is given up to fill the square: a 64 by 48 flag becomes 16 by 16, not 16 by
    // 12.
    return image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString StoreFront::iconName() const {
    if (isAllStoreFrontGroup()) return QStringLiteral("globe@2x.png");
    return CountryCodeMap::sharedCountryCodeMap().hiResImageNameForCountryName(m_name);
}

bool StoreFront::isTopStoreFront() const { return topCountries().contains(m_name); }

// The code decides, not the name: a store front merely named "All" is not the group.
bool StoreFront::isAllStoreFrontGroup() const { return m_code == kAllStoreFrontsCode; }

int StoreFront::compareByName(const StoreFront& other) const {
    const int result = QString::compare(m_name, other.m_name, Qt::CaseSensitive);
    // QString::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

platform::Date StoreFront::dateFromStringInStoreFormat(const QString& text) const {
    // The defaults serve every store not named below, as in "05-Mar-2013"; each branch overrides
    // only what differs. The locale matters where the month is a word: Italy keeps the default
    // pattern but needs Italian month names.
    QString format = QStringLiteral("dd-MMM-yyyy");
    QString locale = QStringLiteral("en_US");
    if (m_name == QLatin1String("United States")) {
        format = QStringLiteral("MMM dd, yyyy");
    } else if (m_name == QLatin1String("Germany")) {
        format = QStringLiteral("dd.MM.yyyy");
        locale = QStringLiteral("en_US_POSIX");
    } else if (m_name == QLatin1String("France")) {
        format = QStringLiteral("dd MMM yyyy");
        locale = QStringLiteral("fr");
    } else if (m_name == QLatin1String("Italy")) {
        locale = QStringLiteral("it");
    }
    return kxf_dateFromString(text, format, platform::TimeZone::system(), locale);
}

const StoreFront::Index& StoreFront::storeFrontsByName() { return catalogue().byName; }

const StoreFront::Index& StoreFront::storeFrontsByStoreCode() { return catalogue().byStoreCode; }

const StoreFront::Index& StoreFront::storeFrontsByCountryCode() { return catalogue().byCountryCode; }

const QHash<qint64, const StoreFront*>& StoreFront::storeFrontsByCountryIdentifier() { return catalogue().byCountryIdentifier; }

QList<const StoreFront*> StoreFront::allStoreFronts() {
    QList<const StoreFront*> all;
    for (const auto& storeFront : catalogue().storeFronts) all.append(storeFront.get());
    return all;
}

QList<const StoreFront*> StoreFront::allStoreFrontsWithAllGroup() {
    // The group is put in front after sorting, because "Albania" would sort before "All".
    QList<const StoreFront*> all = sortedByName(allStoreFronts());
    all.prepend(groupOfAllStoreFronts());
    return all;
}

const StoreFront* StoreFront::groupOfAllStoreFronts() {
    static const StoreFront group(kAllStoreFrontsName, kAllStoreFrontsCode);
    return &group;
}

const StoreFront* StoreFront::storeFrontForCountryCode(const QString& countryCode) {
    // Only the argument is converted to upper case, so a store is found only if the country table
    // gives its code in upper case.
    return catalogue().byCountryCode.value(countryCode.toUpper());
}

const StoreFront* StoreFront::storeFrontForCountryIdentifier(qint64 identifier) {
    return catalogue().byCountryIdentifier.value(identifier);
}

QList<const StoreFront*> StoreFront::storeFrontsForCountryIdentifiers(const QList<qint64>& identifiers) {
    QList<const StoreFront*> found;
    // Repeated identifiers give repeated store fronts; nothing removes duplicates here.
    for (qint64 identifier : identifiers)
        if (const StoreFront* storeFront = storeFrontForCountryIdentifier(identifier)) found.append(storeFront);
    return found;
}

const StoreFront* StoreFront::storeFrontForStoreCode(const QString& code) {
    // The group has to be tested for first, because it is never put into the index.
    if (code == kAllStoreFrontsCode) return groupOfAllStoreFronts();
    return catalogue().byStoreCode.value(code);
}

const StoreFront* StoreFront::storeFrontForStoreName(const QString& name) {
    if (name == kAllStoreFrontsName) return groupOfAllStoreFronts();
    return catalogue().byName.value(name);
}

const TVKCountry* StoreFront::countryForStoreName(const QString& name) {
    const CountryCodeMap& countries = CountryCodeMap::sharedCountryCodeMap();
    // The name is turned into a code and the code into a country. The result can be null, which
    // the constructor checks for.
    return countries.countryForCode(countries.mapToShortForm(name));
}

QStringList StoreFront::topCountries() {
    // Matched exactly against store names by isTopStoreFront, so each spelling must equal the
    // resource's key.
    static const QStringList top{
        QStringLiteral("Australia"), QStringLiteral("Canada"),         QStringLiteral("China"),
        QStringLiteral("France"),    QStringLiteral("Germany"),        QStringLiteral("Italy"),
        QStringLiteral("Japan"),     QStringLiteral("United Kingdom"), QStringLiteral("United States"),
    };
    return top;
}

QVariantMap StoreFront::filterFromStoreFront(const StoreFront& storeFront) {
    QVariantMap row;
    row.insert(QStringLiteral("selected"), false);
    // The test is for null, not for empty: an empty but non-null name would still get its key.
    if (!storeFront.name().isNull()) row.insert(QStringLiteral("name"), storeFront.name());
    if (!storeFront.code().isNull()) row.insert(QStringLiteral("storeFrontCode"), storeFront.code());
    if (!storeFront.countryCode().isNull()) row.insert(QStringLiteral("countryCode"), storeFront.countryCode());
    // True for any of the nine names in topCountries(), whatever number the key suggests.
    row.insert(QStringLiteral("topEight"), storeFront.isTopStoreFront());
    const QImage icon = storeFront.icon();
    if (!icon.isNull()) row.insert(QStringLiteral("icon"), QVariant::fromValue(icon));
    return row;
}

QList<QVariantMap> StoreFront::storeFiltersFromStoreFronts(const QList<const StoreFront*>& storeFronts) {
    QList<QVariantMap> rows;
    rows.reserve(storeFronts.size());
    for (const StoreFront* storeFront : storeFronts)
        if (storeFront) rows.append(filterFromStoreFront(*storeFront));
    return rows;
}

QList<QVariantMap> StoreFront::allStoreFilters() { return storeFiltersFromStoreFronts(sortedByName(allStoreFronts())); }

QList<QVariantMap> StoreFront::storeFiltersWithTopListed() {
    // Two passes split the catalogue by the same list of names, so each store front appears
    // exactly once. Top names the catalogue lacks are skipped. Austria, for instance, follows
    // United States although it sorts before it.
    QList<const StoreFront*> ordered;
    for (const QString& name : topCountries())
        if (const StoreFront* storeFront = catalogue().byName.value(name)) ordered.append(storeFront);
    for (const StoreFront* storeFront : sortedByName(allStoreFronts()))
        if (!storeFront->isTopStoreFront()) ordered.append(storeFront);
    return storeFiltersFromStoreFronts(ordered);
}

QList<QVariantMap> StoreFront::storeFiltersForCountryIdentifiers(const QList<qint64>& identifiers) {
    // Rows keep the order of the identifiers and are not sorted by name.
    return storeFiltersFromStoreFronts(storeFrontsForCountryIdentifiers(identifiers));
}
