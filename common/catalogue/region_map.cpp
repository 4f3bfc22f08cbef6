/*
 * Turns a dictionary of region names and country codes into two hashes, one per direction of
 * look-up, which the constructor fills and the other methods only read. Questions about a code go
 * to the reverse hash; regionForCountryCode first sends longer texts through the shared country
 * table. The short names come from a separate fixed table that takes nothing from the resource.
 */
#include "common/catalogue/region_map.h"

#include "common/framework/utilities/text/resource_lists.h"
#include "common/catalogue/country_code_map.h"

#include <QSet>
#include <QtDebug>

RegionMap::RegionMap(const QVariantMap& countryCodesByRegion) {
    // QVariantMap walks in name order, so the region that wins a doubly
    // listed code is always the same one.
    for (auto it = countryCodesByRegion.cbegin(); it != countryCodesByRegion.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList) {
            qWarning() << "Region map: region" << it.key() << "has no list of country codes";
            continue;
        }
        QStringList codes;
        for (const QVariant& code : it.value().toList()) {
            // Elements that are not strings are dropped without a warning. The region itself is
            // kept even when no code is left, with an empty list.
            if (code.typeId() != QMetaType::QString) continue;
            codes.append(code.toString());
            // Inserting replaces an earlier region for the same code, but that region's own list
            // keeps the code. A code under both "Canada" and "Japan" is thus in both lists, while
            // its region is "Japan".
            m_regionsByCountryCode.insert(code.toString(), it.key());
        }
        m_countryCodesByRegion.insert(it.key(), codes);
    }
}

const RegionMap& RegionMap::sharedRegionMap() {
    // The lambda runs once, so a failed read leaves the map empty for the rest of the process;
    // there is no second try.
    static const RegionMap shared([] {
        const std::optional<QVariantMap> regions =
            kxf_dictionaryWithContentsOfFileFromResources(QStringLiteral("CountriesByRegion.plist"));
        if (!regions) qWarning() << "Region map: CountriesByRegion.plist cannot be read";
        return regions.value_or(QVariantMap());
    }());
    return shared;
}

QStringList RegionMap::regions() const { return m_countryCodesByRegion.keys(); }

QStringList RegionMap::regionsWithAll() const {
    QStringList sorted = regions();
    sorted.sort();
    // Added after the sort to stay in front: a region named "Africa" would otherwise come before
    // "All".
    sorted.prepend(QStringLiteral("All"));
    return sorted;
}

std::optional<QStringList> RegionMap::countryCodesForRegion(const QString& region) const {
    auto found = m_countryCodesByRegion.constFind(region);
    // None means an unknown region, which differs from the empty list of a known region without
    // usable codes.
    if (found == m_countryCodesByRegion.constEnd()) return std::nullopt;
    return *found;
}

QString RegionMap::regionForCountryCode(const QString& text) const {
    // Texts of up to two characters are taken as codes as they stand, so "us" does not find the
    // region listed for "US".
    const QString code = text.size() > 2 ? CountryCodeMap::sharedCountryCodeMap().mapToShortForm(text) : text;
    return m_regionsByCountryCode.value(code);
}

QStringList RegionMap::regionsForCountryCodes(const QStringList& codes) const {
    QStringList regions;
    QSet<QString> seen;
    for (const QString& code : codes) {
        const QString region = m_regionsByCountryCode.value(code);
        // A null string is what value() gives for an unknown code. Codes whose regions are Japan,
        // India, Japan yield Japan, India.
        if (region.isNull() || seen.contains(region)) continue;
        seen.insert(region);
        regions.append(region);
    }
    return regions;
}

QString RegionMap::shortNameForRegion(const QString& region) {
    // Fixed by the report file names; built once, never changed.
    static const QHash<QString, QString> shortNames{
        {QStringLiteral("Americas"), QStringLiteral("US")},
        {QStringLiteral("Australia"), QStringLiteral("AU")},
        {QStringLiteral("Canada"), QStringLiteral("CA")},
        {QStringLiteral("China"), QStringLiteral("CN")},
        {QStringLiteral("Denmark"), QStringLiteral("DK")},
        {QStringLiteral("Euro-Zone"), QStringLiteral("EU")},
        {QStringLiteral("Hong Kong"), QStringLiteral("HK")},
        {QStringLiteral("India"), QStringLiteral("IN")},
        {QStringLiteral("Indonesia"), QStringLiteral("ID")},
        {QStringLiteral("Israel"), QStringLiteral("IL")},
        {QStringLiteral("Japan"), QStringLiteral("JP")},
        {QStringLiteral("Mexico"), QStringLiteral("MX")},
        {QStringLiteral("New Zealand"), QStringLiteral("NZ")},
        {QStringLiteral("Norway"), QStringLiteral("NO")},
        {QStringLiteral("Russia"), QStringLiteral("RU")},
        {QStringLiteral("Saudi Arabia"), QStringLiteral("SA")},
        {QStringLiteral("Singapore"), QStringLiteral("SG")},
        {QStringLiteral("South Africa"), QStringLiteral("ZA")},
        {QStringLiteral("Sweden"), QStringLiteral("SE")},
        {QStringLiteral("Switzerland"), QStringLiteral("CH")},
        {QStringLiteral("Taiwan"), QStringLiteral("TW")},
        {QStringLiteral("Turkey"), QStringLiteral("TR")},
        {QStringLiteral("United Arab Emirates"), QStringLiteral("AE")},
        {QStringLiteral("United Kingdom"), QStringLiteral("GB")},
        {QStringLiteral("Rest of World"), QStringLiteral("WW")},
    };
    return shortNames.value(region);
}
