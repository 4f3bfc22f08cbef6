#pragma once
// The regions of the monthly financial reports and payments: groups of
// countries paid in one currency ("Americas", "Euro-Zone", "Japan",
// "Rest of World"...), read once from "CountriesByRegion.plist", and the short
// name of each region that the report file names carry.
//
// The shared map is made on first use (safe under concurrent first use) and
// only read afterwards, from any thread.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class RegionMap {
public:
    // Region name to an array of two-letter codes. A value that is not an
    // array leaves its region out. A code listed under two regions belongs
    // to the later of them in name order.
    explicit RegionMap(const QVariantMap& countryCodesByRegion);
    RegionMap(const RegionMap&) = delete;
    RegionMap& operator=(const RegionMap&) = delete;

    // The map of "CountriesByRegion.plist" (empty, with a warning, when the
    // resource cannot be read).
    static const RegionMap& sharedRegionMap();

    // Every region name, in no particular order.
    QStringList regions() const;
    // "All", then every region name in ascending order.
    QStringList regionsWithAll() const;
    // The region's codes; none for a name the map does not hold.
    std::optional<QStringList> countryCodesForRegion(const QString& region) const;
    // A text longer than two characters is first mapped to a code by the
    // country table (a country name gives its code); then the code's region,
    // compared exactly (case matters). Null for none.
    QString regionForCountryCode(const QString& text) const;
    // The distinct regions of the codes, in order of first appearance; codes
    // without a region are left out (names are not converted here).
    QStringList regionsForCountryCodes(const QStringList& codes) const;
    // The short name of a region of the fixed table ("Euro-Zone" -> "EU",
    // "Rest of World" -> "WW"); null for any other name.
    static QString shortNameForRegion(const QString& region);

private:
    QHash<QString, QStringList> m_countryCodesByRegion;
    QHash<QString, QString> m_regionsByCountryCode;
};
