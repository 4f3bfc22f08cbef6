/*
 * Checks the catalogue of store fronts: finding one by name, store code, country code or country
 * identifier, listing them, turning them into filter rows, and reading dates written in a store's
 * own style. The static functions of StoreFront hand out pointers to shared objects, so the tests
 * compare pointers to show that different keys lead to one object. The group for all stores can be
 * found like a store but stays out of the indexes and the plain list. The country and region
 * resources are read too, to show that the tables agree with each other.
 */
#include "common/catalogue/store_front.h"

#include "common/framework/utilities/text/resource_lists.h"
#include "common/catalogue/country_code_map.h"
#include "common/catalogue/region_map.h"

#include <QSet>
#include <gtest/gtest.h>

// The object found by name is the reference in the first loop; the other finders and the index
// maps must return that same pointer. The second loop takes two steps for spellings that are no
// store name: the text gives a country, and the country's code gives the store front.
TEST(StoreFront, LookUpsByEveryKey) {
    const struct {
        const char* name;
        const char* code;
        const char* countryCode;
        qint64 identifier;
    } stores[] = {
        {"United States", "143441", "US", 840}, {"Germany", "143443", "DE", 276},     {"United Kingdom", "143444", "GB", 826},
        {"Canada", "143455", "CA", 124},        {"Australia", "143460", "AU", 36},    {"Japan", "143462", "JP", 392},
        {"China", "143465", "CN", 156},         {"South Korea", "143466", "KR", 410}, {"Kosovo", "143624", "XK", 383},
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.name);
        const StoreFront* byName = StoreFront::storeFrontForStoreName(s.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName->name(), s.name);
        EXPECT_EQ(byName->code(), s.code);
        EXPECT_EQ(byName->countryCode(), s.countryCode);
        // Comparing with an optional makes a missing identifier fail, where a plain number could
        // hide it behind a default.
        EXPECT_EQ(byName->countryIdentifier(), std::optional<qint64>(s.identifier));
        EXPECT_EQ(byName->description(), s.name);
        EXPECT_FALSE(byName->isAllStoreFrontGroup());
        // Every index answers the same object.
        EXPECT_EQ(StoreFront::storeFrontForStoreCode(s.code), byName);
        EXPECT_EQ(StoreFront::storeFrontForCountryCode(s.countryCode), byName);
        // The finder accepts a country code in lower case, while store codes and store names must
        // be written exactly, as the next test shows with "allstorefronts" and "united states".
        EXPECT_EQ(StoreFront::storeFrontForCountryCode(QString(s.countryCode).toLower()), byName);
        EXPECT_EQ(StoreFront::storeFrontForCountryIdentifier(s.identifier), byName);
        EXPECT_EQ(StoreFront::storeFrontsByName().value(s.name), byName);
        EXPECT_EQ(StoreFront::storeFrontsByStoreCode().value(s.code), byName);
        EXPECT_EQ(StoreFront::storeFrontsByCountryCode().value(s.countryCode), byName);
        EXPECT_EQ(StoreFront::storeFrontsByCountryIdentifier().value(s.identifier), byName);
    }

    // Other spellings of a country find its country, not a store by name.
    const struct {
        const char* name;
        const char* countryCode;
    } spellings[] = {{"Korea, Republic of", "KR"},
                     {"Russian Federation", "RU"},
                     {"Viet Nam", "VN"},
                     {"United States of America", "US"},
                     {"Czechia", "CZ"},
                     {" Germany ", "DE"},
                     {"jp", "JP"}};
    for (const auto& s : spellings) {
        // This function returns a country and not a store front. It is more lenient than
        // storeFrontForStoreName: it trims spaces, takes other spellings and even a lower-case
        // code, so "jp" gives JP.
        const TVKCountry* country = StoreFront::countryForStoreName(s.name);
        ASSERT_NE(country, nullptr) << s.name;
        EXPECT_EQ(country->code(), s.countryCode);
        EXPECT_EQ(StoreFront::storeFrontForCountryCode(country->code())->countryCode(), s.countryCode);
    }
}

TEST(StoreFront, UnknownInputsFindNothing) {
    // Several inputs in these lists are valid keys of another kind, such as "143441" given as a
    // country code or "US" given as a store code or a name. They must miss, so a finder may not
    // fall back on the other indexes. Spaces are not trimmed here either: " us" finds nothing
    // although "us" would.
    for (const QString& code :
         {QString(), QString(""), QString("ZZ"), QString("USA"), QString(" us"), QString("United States"), QString("143441")})
        EXPECT_EQ(StoreFront::storeFrontForCountryCode(code), nullptr) << code.toStdString();
    for (const QString& code : {QString(), QString("US"), QString("999999"), QString("allstorefronts"), QString(" 143441")})
        EXPECT_EQ(StoreFront::storeFrontForStoreCode(code), nullptr) << code.toStdString();
    for (const QString& name :
         {QString(), QString("Atlantis"), QString("united states"), QString("US"), QString("Russian Federation"), QString("all")})
        EXPECT_EQ(StoreFront::storeFrontForStoreName(name), nullptr) << name.toStdString();
    // A store-front code or a missing number is no country identifier.
    for (qint64 identifier : {qint64(0), qint64(-1), qint64(143441), qint64(999)})
        EXPECT_EQ(StoreFront::storeFrontForCountryIdentifier(identifier), nullptr) << identifier;
    EXPECT_EQ(StoreFront::countryForStoreName("Atlantis"), nullptr);
    EXPECT_EQ(StoreFront::countryForStoreName(QString()), nullptr);

    // A store front made outside the catalogue for a name no country has.
    const StoreFront stray = StoreFront::storeFrontWithName("Atlantis", "140000");
    EXPECT_TRUE(stray.countryCode().isNull());
    EXPECT_FALSE(stray.countryIdentifier().has_value());
    EXPECT_TRUE(stray.icon().isNull());
    const QVariantMap row = StoreFront::filterFromStoreFront(stray);
    // A value that is unknown is left out of the row and not stored as null, so readers of a row
    // must expect these keys to be absent.
    EXPECT_FALSE(row.contains("countryCode"));
    EXPECT_FALSE(row.contains("icon"));
    EXPECT_EQ(row.value("storeFrontCode"), QVariant("140000"));
}

// The group is reached through two finders, by its name and by its code, but it is in none of the
// maps or the plain list checked here. Loops and counts over those therefore deal with single
// stores, and callers who want the group must ask for it.
TEST(StoreFront, TheAllStoresStoreFront) {
    const StoreFront* all = StoreFront::groupOfAllStoreFronts();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->name(), "All");
    EXPECT_EQ(all->code(), "AllStoreFronts");
    EXPECT_TRUE(all->isAllStoreFrontGroup());
    EXPECT_TRUE(all->countryCode().isNull());
    EXPECT_FALSE(all->countryIdentifier().has_value());
    // Other icon names are built from the country code. The group has no country code, so it has a
    // fixed icon.
    EXPECT_EQ(all->iconName(), "globe@2x.png");
    EXPECT_EQ(StoreFront::storeFrontForStoreCode("AllStoreFronts"), all);
    EXPECT_EQ(StoreFront::storeFrontForStoreName("All"), all);
    EXPECT_FALSE(StoreFront::storeFrontsByName().contains("All"));
    EXPECT_FALSE(StoreFront::storeFrontsByStoreCode().contains("AllStoreFronts"));
    EXPECT_FALSE(StoreFront::allStoreFronts().contains(all));
    // A range-for over a Qt map or hash runs over the values, so the loop variable is the store
    // front and not its key.
    for (const StoreFront* storeFront : StoreFront::storeFrontsByCountryIdentifier()) EXPECT_NE(storeFront, all);

    // Only the code makes the group.
    EXPECT_TRUE(StoreFront("Everything", "AllStoreFronts").isAllStoreFrontGroup());
    EXPECT_FALSE(StoreFront("All", "143441").isAllStoreFrontGroup());

    const QList<const StoreFront*> withAll = StoreFront::allStoreFrontsWithAllGroup();
    ASSERT_EQ(withAll.size(), StoreFront::allStoreFronts().size() + 1);
    EXPECT_EQ(withAll.first(), all);
    // "Afghanistan" sorts before "All", so the group is first because it is put there and not
    // because of its name.
    EXPECT_EQ(withAll.at(1)->name(), "Afghanistan");
    // The first pair compared is entries 1 and 2, which leaves the group out. Demanding less than
    // zero also rules out two stores of the same name.
    for (qsizetype i = 2; i < withAll.size(); ++i) EXPECT_LT(withAll.at(i - 1)->compareByName(*withAll.at(i)), 0);
}

TEST(StoreFront, EveryCountryOfTheTableHasItsStoreFront) {
    // Report lines, rankings and reviews name countries by code or identifier:
    // each must find its store front and its report region.
    const QVariantList details = kxf_arrayWithContentsOfFileFromResources("CountryDetails.plist").value_or(QVariantList());
    // Covers an unreadable resource as well: it arrives here as an empty list, and the loop would
    // have nothing to check.
    ASSERT_EQ(details.size(), 175);
    QSet<const StoreFront*> seen;
    for (const QVariant& value : details) {
        const QVariantMap country = value.toMap();
        const QString code = country.value("code").toString();
        SCOPED_TRACE(code.toStdString());
        const StoreFront* storeFront = StoreFront::storeFrontForCountryCode(code);
        ASSERT_NE(storeFront, nullptr);
        EXPECT_EQ(StoreFront::storeFrontForCountryIdentifier(country.value("identifier").toLongLong()), storeFront);
        EXPECT_EQ(storeFront->countryCode(), code);
        // The store's code is not in the country table, so it is taken from the object found and
        // must lead back to it.
        EXPECT_EQ(StoreFront::storeFrontForStoreCode(storeFront->code()), storeFront);
        EXPECT_EQ(storeFront->iconName(), code.toLower() + "@2x.png");
        EXPECT_FALSE(RegionMap::sharedRegionMap().regionForCountryCode(code).isNull());
        seen.insert(storeFront);
    }
    // The set drops repeated pointers, so 175 entries from 175 countries mean that no two
    // countries share a store front. With the list below at the same size, no store front is
    // without a country of the table.
    EXPECT_EQ(seen.size(), 175);
    EXPECT_EQ(StoreFront::allStoreFronts().size(), 175);
    EXPECT_EQ(StoreFront::storeFrontsByCountryCode().size(), 175);
    EXPECT_EQ(StoreFront::storeFrontsByCountryIdentifier().size(), 175);
}

TEST(StoreFront, StoreFrontsOfIdentifiersKeepTheirOrder) {
    // Identifiers that find nothing are skipped and leave no null entry; order and repeats are
    // kept. Of the five given, 0 and 143441 drop out, and 392, 840, 392 become Japan, United
    // States, Japan.
    const QList<const StoreFront*> found = StoreFront::storeFrontsForCountryIdentifiers({392, 0, 840, 143441, 392});
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0)->name(), "Japan");
    EXPECT_EQ(found.at(1)->name(), "United States");
    EXPECT_EQ(found.at(2)->name(), "Japan");
    EXPECT_TRUE(StoreFront::storeFrontsForCountryIdentifiers({}).isEmpty());

    // The rows follow the same rule: 999 is dropped, and 276 stays before 250 although it is the
    // larger number.
    const QList<QVariantMap> rows = StoreFront::storeFiltersForCountryIdentifiers({276, 999, 250});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value("name"), QVariant("Germany"));
    EXPECT_EQ(rows.at(1).value("name"), QVariant("France"));
}

TEST(StoreFront, FilterRows) {
    const QVariantMap germany = StoreFront::filterFromStoreFront(*StoreFront::storeFrontForStoreName("Germany"));
    // A new row starts unselected, whatever store it is made from.
    EXPECT_EQ(germany.value("selected"), QVariant(false));
    EXPECT_EQ(germany.value("name"), QVariant("Germany"));
    EXPECT_EQ(germany.value("storeFrontCode"), QVariant("143443"));
    EXPECT_EQ(germany.value("countryCode"), QVariant("DE"));
    EXPECT_EQ(germany.value("topEight"), QVariant(true));
    const QVariantMap austria = StoreFront::filterFromStoreFront(*StoreFront::storeFrontForStoreName("Austria"));
    EXPECT_EQ(austria.value("topEight"), QVariant(false));

    // The key "topEight" is a name and not a count: nine stores carry the flag, and the limits of
    // 9 below depend on the length of this list.
    const QStringList top{"Australia", "Canada", "China",          "France",       "Germany",
                          "Italy",     "Japan",  "United Kingdom", "United States"};
    EXPECT_EQ(StoreFront::topCountries(), top);

    const QList<QVariantMap> listed = StoreFront::storeFiltersWithTopListed();
    ASSERT_EQ(listed.size(), 175);
    QStringList names;
    for (const QVariantMap& row : listed) names.append(row.value("name").toString());
    // The list has two parts, each in name order: the nine top stores, then the other 166. A top
    // store is moved to the front and not repeated, which the set of names proves by still having
    // 175 entries.
    EXPECT_EQ(names.mid(0, 9), top);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 175);  // each store once
    QStringList rest = names.mid(9);
    QStringList sortedRest = rest;
    sortedRest.sort();
    EXPECT_EQ(rest, sortedRest);
    EXPECT_FALSE(rest.contains("Germany"));
    for (qsizetype i = 0; i < listed.size(); ++i) EXPECT_EQ(listed.at(i).value("topEight").toBool(), i < 9) << i;

    // Here the top stores have no block of their own: the rows run by name from the first to the
    // last.
    const QList<QVariantMap> all = StoreFront::allStoreFilters();
    ASSERT_EQ(all.size(), 175);
    EXPECT_EQ(all.first().value("name"), QVariant("Afghanistan"));
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_LT(all.at(i - 1).value("name").toString(), all.at(i).value("name").toString());

    // A null pointer in the list is passed over, so results of failed look-ups can be handed in as
    // they are. The order given is kept: JP comes before AT.
    const QList<QVariantMap> two = StoreFront::storeFiltersFromStoreFronts(
        {StoreFront::storeFrontForCountryCode("JP"), nullptr, StoreFront::storeFrontForCountryCode("AT")});
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).value("countryCode"), QVariant("JP"));
    EXPECT_EQ(two.at(1).value("countryCode"), QVariant("AT"));
}

// One day is written in the style of each store, with month names in the store's language, such as
// "mars" for France. Text in another store's style must give a null date and not a guess:
// "05.03.2013" is a date in Germany and nothing in the United States.
TEST(StoreFront, ReviewDatesInTheStoresStyle) {
    const struct {
        const char* store;
        const char* text;
        int year, month, day;  // 0: no date
    } cases[] = {
        {"United States", "Mar 05, 2013", 2013, 3, 5}, {"Germany", "05.03.2013", 2013, 3, 5},
        {"France", "05 mars 2013", 2013, 3, 5},        {"Italy", "05-mar-2013", 2013, 3, 5},
        {"Japan", "05-Mar-2013", 2013, 3, 5},          {"United States", "05.03.2013", 0, 0, 0},
        {"Germany", "Mar 05, 2013", 0, 0, 0},          {"Japan", "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.store) + " " + c.text);
        const platform::Date date = StoreFront::storeFrontForStoreName(c.store)->dateFromStringInStoreFormat(c.text);
        // Year 0 marks a row that expects no date; it must leave before the zero values reach
        // QDate.
        if (!c.year) {
            EXPECT_TRUE(date.isNull());
            continue;
        }
        // Midnight of that day in the system zone.
        const QDateTime local(QDate(c.year, c.month, c.day), QTime(0, 0), Qt::LocalTime);
        EXPECT_EQ(date, platform::Date::fromUnixMilliseconds(double(local.toMSecsSinceEpoch())));
    }
}
