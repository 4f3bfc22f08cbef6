/*
 * Checks the map between report regions, their short names and the country codes that belong to
 * them. Short names come from a static function and are held against a table; the region and
 * country questions go to the shared map, which the tests also compare with the country resource.
 * The last test builds small maps from tables of its own to reach cases such as a code listed
 * twice. A miss is shown by a null string, an empty list or an empty optional, depending on the
 * function asked.
 */
#include "common/catalogue/region_map.h"

#include "common/framework/utilities/text/resource_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const RegionMap& regions() { return RegionMap::sharedRegionMap(); }

}  // namespace

TEST(RegionMap, ShortNamesOfTheReportRegions) {
    const struct {
        const char* region;
        const char* shortName;
    } table[] = {
        {"Americas", "US"},
        {"Australia", "AU"},
        {"Canada", "CA"},
        {"China", "CN"},
        {"Denmark", "DK"},
        {"Euro-Zone", "EU"},
        {"Hong Kong", "HK"},
        {"India", "IN"},
        {"Indonesia", "ID"},
        {"Israel", "IL"},
        {"Japan", "JP"},
        {"Mexico", "MX"},
        {"New Zealand", "NZ"},
        {"Norway", "NO"},
        {"Russia", "RU"},
        {"Saudi Arabia", "SA"},
        {"Singapore", "SG"},
        {"South Africa", "ZA"},
        {"Sweden", "SE"},
        {"Switzerland", "CH"},
        {"Taiwan", "TW"},
        {"Turkey", "TR"},
        {"United Arab Emirates", "AE"},
        {"United Kingdom", "GB"},
        {"Rest of World", "WW"},
    };
    QStringList tableRegions;
    for (const auto& row : table) {
        EXPECT_EQ(RegionMap::shortNameForRegion(row.region), row.shortName) << row.region;
        tableRegions.append(row.region);
    }
    // The resource names exactly the regions of the table, so every report
    // file name has its region and every region its file name.
    QStringList resourceRegions = regions().regions();
    // Sorting both lists leaves their order out of the comparison, as the table ends with "Rest of
    // World" out of alphabetical order. A region added to the resource needs a row here and a
    // short name.
    resourceRegions.sort();
    tableRegions.sort();
    EXPECT_EQ(resourceRegions, tableRegions);

    // Region names must match to the letter: a missing hyphen or a lower-case spelling finds
    // nothing. A short name such as "US" is not accepted as a region either.
    for (const QString& other : {QString("EuroZone"), QString("euro-zone"), QString("All"), QString("US"), QString()})
        EXPECT_TRUE(RegionMap::shortNameForRegion(other).isNull()) << other.toStdString();
}

// The function takes a country code or a country name and trims spaces around it. Codes keep their
// case: " de" becomes "de", which is not "DE" and has no region.
TEST(RegionMap, RegionsOfCodesAndNames) {
    const struct {
        QString text;
        QString region;  // null: none
    } cases[] = {
        {"US", "Americas"},
        {"BR", "Americas"},
        {"DE", "Euro-Zone"},
        {"IE", "Euro-Zone"},
        {"JP", "Japan"},
        {"GB", "United Kingdom"},
        {"AE", "United Arab Emirates"},
        {"KR", "Rest of World"},
        {"United States", "Americas"},  // names are mapped to codes
        {"Korea, Republic of", "Rest of World"},
        {" Germany ", "Euro-Zone"},
        {"de", QString()},  // case matters
        {" de", QString()},  // "de" after trimming
        {"EU", QString()},  // a region's short name is no country
        {"WW", QString()},
        {"Atlantis", QString()},
        {"", QString()},
        {QString(), QString()},
    };
    // A null QString equals an empty one, so a row without a region passes with either.
    for (const auto& c : cases) EXPECT_EQ(regions().regionForCountryCode(c.text), c.region) << c.text.toStdString();

    // Regions come in the order of their first country, each once: DE gives Euro-Zone, JP gives
    // Japan, FR and IT add nothing new, and US gives Americas last. A sorted list would have begun
    // with Americas.
    EXPECT_EQ(regions().regionsForCountryCodes({"DE", "FR", "JP", "IT", "US"}), (QStringList{"Euro-Zone", "Japan", "Americas"}));
    // Codes only: names and unknown codes are left out.
    EXPECT_EQ(regions().regionsForCountryCodes({"Germany", "ZZ", "jp", "JP"}), QStringList{"Japan"});
    EXPECT_TRUE(regions().regionsForCountryCodes({}).isEmpty());
}

// Goes from each country's code to its region and back: the code must be in the list of the region
// that was found for it.
TEST(RegionMap, EveryCountryHasARegion) {
    const QVariantList details = kxf_arrayWithContentsOfFileFromResources("CountryDetails.plist").value_or(QVariantList());
    // value_or turns an unreadable resource into an empty list, and the loop below would then pass
    // without checking a single country.
    ASSERT_FALSE(details.isEmpty());
    for (const QVariant& country : details) {
        const QString code = country.toMap().value("code").toString();
        const QString region = regions().regionForCountryCode(code);
        EXPECT_FALSE(region.isNull()) << code.toStdString();
        EXPECT_TRUE(regions().countryCodesForRegion(region).value_or(QStringList()).contains(code));
    }
}

TEST(RegionMap, RegionListsAndCodes) {
    const QStringList withAll = regions().regionsWithAll();
    // The 25 regions of the table above plus "All".
    ASSERT_EQ(withAll.size(), 26);
    EXPECT_EQ(withAll.first(), "All");
    EXPECT_EQ(withAll.at(1), "Americas");
    // "All" is not a region but an entry put in front, so the check of the order starts after it.
    EXPECT_TRUE(std::is_sorted(withAll.begin() + 1, withAll.end()));

    // The optional tells an unknown region from one that has a list. "All" heads the list above
    // and still has no codes, so whoever offers that list must treat this entry apart.
    EXPECT_EQ(regions().countryCodesForRegion("Japan"), std::optional<QStringList>(QStringList{"JP"}));
    EXPECT_FALSE(regions().countryCodesForRegion("Euro Zone").has_value());
    EXPECT_FALSE(regions().countryCodesForRegion("All").has_value());
    EXPECT_FALSE(regions().countryCodesForRegion(QString()).has_value());
}

TEST(RegionMap, MadeFromOtherTables) {
    const RegionMap empty{QVariantMap()};
    EXPECT_EQ(empty.regionsWithAll(), QStringList{"All"});
    EXPECT_TRUE(empty.regionForCountryCode("US").isNull());

    // A code under two regions belongs to the later in name order; a region
    // without a list is left out; lower-case codes match only themselves.
    const RegionMap map(QVariantMap{{"Alpha", QVariantList{"AA", "XX"}}, {"Beta", QVariantList{"XX", "bb"}}, {"Broken", "AA"}});
    EXPECT_EQ(map.regionForCountryCode("XX"), "Beta");
    EXPECT_EQ(map.regionForCountryCode("AA"), "Alpha");
    EXPECT_EQ(map.regionForCountryCode("bb"), "Beta");
    EXPECT_TRUE(map.regionForCountryCode("BB").isNull());
    EXPECT_EQ(map.regionsWithAll(), (QStringList{"All", "Alpha", "Beta"}));
    // Only the way from code to region picks one owner. "XX" is answered with "Beta" above, yet it
    // stays in the list of "Alpha", so the two directions can differ for a code listed twice.
    EXPECT_EQ(map.countryCodesForRegion("Alpha"), std::optional<QStringList>(QStringList{"AA", "XX"}));
}
