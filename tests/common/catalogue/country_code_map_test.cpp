/*
 * Checks how country names, two-letter codes and numeric identifiers are turned into one another,
 * and how the result picks a flag image. Tests of real data read the shared map, which the
 * resource test compares with the entries of CountryDetails.plist. Tests of the building rules
 * construct small maps of their own from hand-made entries, so duplicates and malformed input can
 * be tried without touching the shared one. Several checks compare pointers, because lookups by
 * code and by identifier must lead to the same country object.
 */
#include "common/catalogue/country_code_map.h"

#include "common/framework/utilities/text/resource_lists.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/bundle_images.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

const CountryCodeMap& countries() { return CountryCodeMap::sharedCountryCodeMap(); }

// The parameters are variants so that a test can pass a value of the wrong kind, such as a null
// code, a text identifier or a plain string in place of the name list.
QVariantMap entry(const QVariant& names, const QVariant& code, const QVariant& identifier) {
    return QVariantMap{{"names", names}, {"code", code}, {"identifier", identifier}};
}

}  // namespace

TEST(CountryCodeMap, ShortFormOfCodesAndNames) {
    // The expected results follow the length of the text as given. "us" has two characters and is
    // upper-cased, while " us " has four, so it is trimmed and looked up as a name, and the miss
    // leaves "us". A longer text that matches no name comes back with its blanks, as "  Atlantis "
    // shows.
    const struct {
        QString text;
        QString shortForm;
    } cases[] = {
        {"US", "US"},
        {"us", "US"},
        {"Us", "US"},
        {"zz", "ZZ"},  // two characters are a code, known or not
        {" us ", "us"},  // trimmed, not upper-cased
        {"\tde\t", "de"},
        {"United States", "US"},
        {"United States of America", "US"},
        {"  Germany\t", "DE"},  // a name with blanks around it
        {"Germany\u00a0", "DE"},  // a no-break space is a blank too
        {"Korea, Republic of", "KR"},  // other spellings of one country
        {"South Korea", "KR"},
        {"Russian Federation", "RU"},
        {"Viet Nam", "VN"},
        {"Czechia", "CZ"},
        {"Eswatini", "SZ"},
        {"Côte d'Ivoire", "CI"},
        {"Cote d'Ivoire", "CI"},
        {"Türkiye", "TR"},
        {"UAE", "AE"},
        {"Great Britain", "GB"},
        {"germany", "germany"},  // names match exactly
        {"Atlantis", "Atlantis"},  // unknown: the text as given
        {"  Atlantis ", "  Atlantis "},
        {"Germany\n", "Germany\n"},  // line breaks are not trimmed
        {"", ""},
        {"U", "U"},
    };
    for (const auto& c : cases) EXPECT_EQ(countries().mapToShortForm(c.text), c.shortForm) << c.text.toStdString();
    // A null string compares equal to an empty one in Qt, so this accepts either as the answer.
    EXPECT_TRUE(countries().mapToShortForm(QString()).isEmpty());
}

TEST(CountryCodeMap, CountriesByCodeAndIdentifier) {
    const TVKCountry* us = countries().countryForCode("US");
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(us->identifier(), 840);
    EXPECT_EQ(us->name(), "United States of America");  // the longest name
    // The first name in the list differs from name(), which shows that the list's order does not
    // decide the country's name.
    EXPECT_EQ(us->names().first(), "United States");
    EXPECT_EQ(countries().countryForIdentifier(840), us);

    const struct {
        qint64 identifier;
        const char* code;
    } known[] = {{276, "DE"}, {392, "JP"}, {826, "GB"}, {156, "CN"}, {410, "KR"}, {383, "XK"}, {384, "CI"}};
    for (const auto& k : known) {
        const TVKCountry* country = countries().countryForIdentifier(k.identifier);
        // A failed assertion ends the whole test, not just this round of the loop; it has to come
        // before the pointer is used.
        ASSERT_NE(country, nullptr) << k.identifier;
        EXPECT_EQ(country->code(), k.code);
        EXPECT_EQ(countries().countryForCode(k.code), country);
    }

    // Codes match exactly; a trimmed lower-case short form finds nothing.
    EXPECT_EQ(countries().countryForCode("us"), nullptr);
    EXPECT_EQ(countries().countryForCode(countries().mapToShortForm(" us ")), nullptr);
    for (const QString& code : {QString(), QString(""), QString("ZZ"), QString("USA"), QString("United States")})
        EXPECT_EQ(countries().countryForCode(code), nullptr) << code.toStdString();
    // A store-front code is no country identifier.
    for (qint64 identifier : {qint64(0), qint64(-840), qint64(143441), qint64(999)})
        EXPECT_EQ(countries().countryForIdentifier(identifier), nullptr) << identifier;
}

TEST(CountryCodeMap, EveryCountryOfTheResourceIsFoundByEveryKey) {
    const QVariantList details = kxf_arrayWithContentsOfFileFromResources("CountryDetails.plist").value_or(QVariantList());
    // Without this floor a missing resource would give an empty list, and the loop below would
    // pass having checked nothing.
    ASSERT_GE(details.size(), 175);
    for (const QVariant& value : details) {
        const QVariantMap country = value.toMap();
        const QString code = country.value("code").toString();
        SCOPED_TRACE(code.toStdString());
        const TVKCountry* found = countries().countryForCode(code);
        ASSERT_NE(found, nullptr);
        // This also catches two countries sharing an identifier: the later entry would replace the
        // earlier one, whose round would then find the wrong object.
        EXPECT_EQ(countries().countryForIdentifier(country.value("identifier").toLongLong()), found);
        EXPECT_EQ(countries().mapToShortForm(code.toLower()), code);
        for (const QVariant& name : country.value("names").toList())
            EXPECT_EQ(countries().mapToShortForm(name.toString()), code) << name.toString().toStdString();
        // The long form accepts a lower-case code, although countryForCode does not.
        EXPECT_EQ(countries().mapToLongForm(code.toLower()), found->name());
    }
}

TEST(CountryCodeMap, LongFormOfCodes) {
    EXPECT_EQ(countries().mapToLongForm("de"), "Germany");
    // "Korea, Republic of" has 18 characters and "South Korea" 11, so the longer one is the
    // answer.
    EXPECT_EQ(countries().mapToLongForm("KR"), "Korea, Republic of");
    // Not a code of the table, or not a code at all: unchanged.
    for (const QString& text : {QString("ZZ"), QString("x"), QString(""), QString("USA"), QString("Germany")})
        EXPECT_EQ(countries().mapToLongForm(text), text);
}

TEST(CountryCodeMap, TheLongestNameIsTheCountrysName) {
    // 13 and 24 characters; then two names of equal length.
    const CountryCodeMap map(QVariantList{
        entry(QVariantList{"United States", "United States of America"}, "US", 840),
        entry(QVariantList{"Aland", "Åland"}, "AX", 248),
    });
    EXPECT_EQ(map.countryForCode("US")->name(), "United States of America");
    // On a tie the earlier name stays. Both have five characters; counted in UTF-8 bytes, "Åland"
    // would have six and win.
    EXPECT_EQ(map.countryForCode("AX")->name(), "Aland");
    EXPECT_EQ(map.mapToShortForm("Åland"), "AX");
}

// Replacement works key by key: the second entry takes over identifier 1 and "Shared Name", but
// leaves the first entry's other keys in place.
TEST(CountryCodeMap, LaterEntriesReplaceEarlierOnesAndBadEntriesAreSkipped) {
    const CountryCodeMap map(QVariantList{
        entry(QVariantList{"Oldland", "Shared Name"}, "OL", 1),
        entry(QVariantList{"Newland", "Shared Name"}, "NL", 1),  // same identifier and name
        entry(QVariantList{"Nocode"}, QVariant(), 2),
        entry(QVariantList{"Emptycode"}, "", 3),
        entry(QVariantList{"Textnumber"}, "TN", "4"),
        entry(QVariantList{}, "NN", 5),
        entry("Notalist", "NA", 6),
        QVariant("not a dictionary"),
        QVariant(),
    });
    EXPECT_EQ(map.countryForIdentifier(1)->code(), "NL");
    EXPECT_EQ(map.mapToShortForm("Shared Name"), "NL");
    EXPECT_EQ(map.mapToShortForm("Oldland"), "OL");  // its own name still finds it
    // The entries without a usable code can be looked for by identifier but not by code, so this
    // loop covers them and the next one covers the rest.
    for (qint64 identifier : {2, 3, 4, 5, 6}) EXPECT_EQ(map.countryForIdentifier(identifier), nullptr) << identifier;
    for (const char* code : {"TN", "NN", "NA"}) EXPECT_EQ(map.countryForCode(code), nullptr) << code;

    // The braces matter: with parentheses around QVariantList() this line would declare a function
    // instead of a map.
    const CountryCodeMap empty{QVariantList()};
    EXPECT_EQ(empty.mapToShortForm("Germany"), "Germany");
    EXPECT_EQ(empty.countryForCode("DE"), nullptr);
}

TEST(CountryCodeMap, FlagImagesAreNamedByCode) {
    EXPECT_EQ(countries().imageNameForCountryName("Germany"), "de.png");
    EXPECT_EQ(countries().imageNameForCountryName("DE"), "de.png");
    EXPECT_EQ(countries().hiResImageNameForCountryName("United Kingdom"), "gb@2x.png");
    // The file name is the short form in lower case, so an unknown country still gets a name,
    // whether or not such an image exists.
    EXPECT_EQ(countries().imageNameForCountryName("Atlantis"), "atlantis.png");

    // A flag of the bundle's drawings is found by the country's name or code.
    const QImage byName = countries().imageForCountryName("Germany");
    const QImage byCode = countries().imageForCountryName("de");
    // Two null images compare equal, so the comparison below would prove nothing without this
    // check.
    EXPECT_FALSE(byName.isNull());
    EXPECT_EQ(byName.size(), platform::bundleImageSize("de"));
    EXPECT_EQ(byCode, byName);
    const CountryCodeMap map(QVariantList{entry(QVariantList{"Quuzland"}, "QQ", 999)});
    EXPECT_TRUE(map.imageForCountryName("Quuzland").isNull());  // a country without a drawing

    // Texts that are no country never reach the file system.
    for (const QString& text : {QString("Atlantis"), QString("../de"), QString("../../etc/passwd"), QString()})
        EXPECT_TRUE(map.imageForCountryName(text).isNull()) << text.toStdString();
}
