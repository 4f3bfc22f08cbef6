// The catalogue and money resources shipped with the application: each one
// parses, has the shape its reader expects, and agrees with the others.
// A country, store front or currency missing here makes every report or
// ranking that names it fail, so the cross-references are checked in full.

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Loads the bundled plists, JSON and gzip resources through small helpers and checks their types,
// uniqueness and cross-references. The helpers record trouble with EXPECT and still return a
// value, so a missing or malformed file fails the test while its caller goes on with an empty
// container. For the country checks, loadCountries turns the country table into three indexes, and
// the store-front and region tests look names and codes up in them. The currency, fiscal calendar
// and category tests need no country index. No state passes from one test to another; each reads
// its files afresh.
QVariant readPlist(const QString& name) {
    platform::Error error;
    const QVariant value = platform::readPropertyListFromFile(platform::pathInResources(name), &error);
    EXPECT_TRUE(value.isValid()) << name.toStdString() << ": " << error.localizedDescription().toStdString();
    return value;
}

// A plist can parse and still have another kind of root, so the type is checked apart from
// readPlist's own check. An invalid value becomes an empty list and the caller's loop runs zero
// times, which leaves the failure recorded here as the sign of trouble. EXPECT is needed because
// gtest's ASSERT macros return void and cannot stand in a function that returns a value.
QVariantList readPlistArray(const QString& name) {
    const QVariant value = readPlist(name);
    EXPECT_EQ(value.typeId(), QMetaType::QVariantList) << name.toStdString();
    return value.toList();
}

// Does for a dictionary root what readPlistArray does for an array. The QVariantMap iterates in
// key order, whatever the order in the file.
QVariantMap readPlistDictionary(const QString& name) {
    const QVariant value = readPlist(name);
    EXPECT_EQ(value.typeId(), QMetaType::QVariantMap) << name.toStdString();
    return value.toMap();
}

// Returns the bytes unparsed, since one caller has to inflate them before they are JSON. If the
// file does not open, the result is an empty array.
QByteArray readFile(const QString& name) {
    QFile file(platform::pathInResources(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The bytes carry no file name, so "what" labels the failures. After a parse error the document is
// null and object() gives an empty object, in which later look-ups find nothing.
QJsonObject parseJsonObject(const QByteArray& bytes, const std::string& what) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << what << ": " << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject()) << what;
    return document.object();
}

// Inflates a gzip stream in memory, all or nothing: a bad header, damaged data or a stream that
// stops early gives an empty array, never the part read so far. Input that ends too soon makes
// inflate return Z_BUF_ERROR once it can get no further, which also ends the loop.
QByteArray gunzip(const QByteArray& compressed) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS tells zlib to expect a gzip header and trailer. With MAX_WBITS alone
    // it would expect a zlib header and reject the file.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    QByteArray out;
    char buffer[16384];
    int status = Z_OK;
    // Each turn refills the same 16384-byte buffer: 40000 bytes of output would come as 16384,
    // 16384 and 7232. The turn that returns Z_STREAM_END still has its bytes appended, because the
    // status is tested after the append.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this turn wrote.
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Z_STREAM_END means that the gzip trailer was reached and its checksum agreed.
    return status == Z_STREAM_END ? out : QByteArray();
}

// Tests the stored type, because a text such as "12" would pass through toLongLong() just as well
// as a number.
bool isInteger(const QVariant& value) { return value.typeId() == QMetaType::LongLong; }

// The country table as the store catalogue and the report reader index it.
struct Countries {
    QMap<QString, QVariantMap> byCode;
    // One identifier leads to one code; the check before the insert in loadCountries reports a
    // repeat.
    QMap<qint64, QString> codeByIdentifier;
    // A country may have several names, so several keys can lead to the same code, but one name
    // must not lead to two countries.
    QMap<QString, QString> codeByName;
};

// Checks the entries while it indexes them. A faulty entry is reported and still inserted, and a
// repeated key replaces the earlier value, so the indexes can be used after a failure but then
// hold the last entry of a kind.
Countries loadCountries() {
    Countries countries;
    for (const QVariant& entry : readPlistArray("CountryDetails.plist")) {
        const QVariantMap country = entry.toMap();
        const QString code = country.value("code").toString();
        const QVariant identifier = country.value("identifier");
        SCOPED_TRACE(code.toStdString());
        // A missing code reads as an empty string and fails here too.
        EXPECT_TRUE(QRegularExpression("^[A-Z]{2}$").match(code).hasMatch());
        EXPECT_TRUE(isInteger(identifier));
        EXPECT_EQ(country.value("names").typeId(), QMetaType::QVariantList);
        const QVariantList names = country.value("names").toList();
        EXPECT_FALSE(names.isEmpty());
        for (const QVariant& nameValue : names) {
            const QString name = nameValue.toString();
            EXPECT_EQ(nameValue.typeId(), QMetaType::QString);
            // A name of two characters would be taken for a code; spaces at
            // the ends would be trimmed away before the look-up.
            EXPECT_GT(name.size(), 2) << name.toStdString();
            EXPECT_EQ(name, name.trimmed());
            // The look-up must come before the insert, or every name would be found as its own
            // repeat. The index spans the whole table, so a name shared by two countries is caught
            // as well as one repeated within a country.
            EXPECT_FALSE(countries.codeByName.contains(name)) << "name listed twice: " << name.toStdString();
            countries.codeByName.insert(name, code);
        }
        EXPECT_FALSE(countries.byCode.contains(code)) << "code listed twice";
        EXPECT_FALSE(countries.codeByIdentifier.contains(identifier.toLongLong())) << "identifier listed twice";
        countries.byCode.insert(code, country);
        countries.codeByIdentifier.insert(identifier.toLongLong(), code);
    }
    return countries;
}

// Store name -> store-front code, checked against the country table.
QMap<QString, QString> loadStoreFrontsByCountryCode(const Countries& countries) {
    // The result runs from country code to store name. The store-front codes themselves are
    // checked for shape and repeats and not returned.
    QMap<QString, QString> storeNameByCountryCode;
    QSet<QString> storeFrontCodes;
    const QVariantMap stores = readPlistDictionary("StoreCodes.plist");
    for (auto it = stores.cbegin(); it != stores.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value().typeId(), QMetaType::QString);
        const QString storeFrontCode = it.value().toString();
        // Six digits starting with 14: "143441" passes, "14344" does not.
        EXPECT_TRUE(QRegularExpression("^14\\d{4}$").match(storeFrontCode).hasMatch()) << storeFrontCode.toStdString();
        EXPECT_FALSE(storeFrontCodes.contains(storeFrontCode)) << "store-front code listed twice";
        storeFrontCodes.insert(storeFrontCode);
        // Without the skip, an unknown name would be filed under an empty country code, and a
        // second one would be reported as two stores for the same country.
        if (!countries.codeByName.contains(it.key())) {
            ADD_FAILURE() << "store name unknown to the country table";
            continue;
        }
        const QString countryCode = countries.codeByName.value(it.key());
        // The dictionary's keys differ by nature, but two of them may be names of the same
        // country, for instance a long and a short form. That shows up only after both are turned
        // into the code.
        EXPECT_FALSE(storeNameByCountryCode.contains(countryCode)) << "two stores for " << countryCode.toStdString();
        storeNameByCountryCode.insert(countryCode, it.key());
    }
    return storeNameByCountryCode;
}

}  // namespace

// The helper checks that every store name belongs to a country; the loop over the table here
// checks the other direction. Together they pair countries and stores one to one.
TEST(CatalogueResources, CountriesAndStoreFrontsAgree) {
    const Countries countries = loadCountries();
    const QMap<QString, QString> stores = loadStoreFrontsByCountryCode(countries);
    // A lower bound, so added stores do not fail the test while a shortened file does.
    EXPECT_GE(stores.size(), 155);

    // Every country of the table has a store, so every identifier stored in
    // reports, rankings and reviews finds its store front again.
    for (const QString& code : countries.byCode.keys()) EXPECT_TRUE(stores.contains(code)) << code.toStdString();

    // The countries that reports and rankings name, by code.
    const QStringList reported{"US", "CA", "MX", "GB", "DE", "FR", "IT", "ES", "NL", "SE", "NO", "DK", "CH", "AT", "BE",
                               "IE", "PT", "FI", "PL", "RU", "TR", "AU", "NZ", "JP", "CN", "HK", "TW", "KR", "SG", "IN",
                               "ID", "TH", "MY", "PH", "VN", "BR", "AR", "CL", "CO", "PE", "ZA", "AE", "SA", "IL", "EG",
                               "NG", "KE", "GR", "LU", "CZ", "HU", "RO", "BG", "HR", "SK", "SI", "EE", "LV", "LT", "CY",
                               "MT", "IS", "UA", "KZ", "PK", "QA", "KW", "BH", "OM", "JO", "LB", "MO", "VE", "EC", "UY",
                               "PY", "BO", "CR", "PA", "DO", "GT", "SV", "HN", "NI", "JM", "TT", "TZ", "GH", "UG", "LK",
                               "NP", "KH", "LA", "MN", "BN", "MK", "MD", "AM", "BY", "AZ", "UZ"};
    // The loop over the table cannot notice a country that is absent from both files. This fixed
    // list can.
    for (const QString& code : reported) EXPECT_TRUE(stores.contains(code)) << code.toStdString();

    // Store fronts known by heart, and the country names the store catalogue
    // and the icon download look up by name.
    const QVariantMap storeCodes = readPlistDictionary("StoreCodes.plist");
    // Elsewhere the store-front codes are checked for shape and repeats, so two swapped codes
    // would go unnoticed. These pairs fix actual values.
    const QMap<QString, QString> known{{"United States", "143441"}, {"Germany", "143443"},   {"United Kingdom", "143444"},
                                       {"Canada", "143455"},        {"Australia", "143460"}, {"Japan", "143462"},
                                       {"China", "143465"}};
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        EXPECT_EQ(storeCodes.value(it.key()).toString(), it.value()) << it.key().toStdString();
    for (const char* top :
         {"Australia", "Canada", "China", "France", "Germany", "Italy", "Japan", "United Kingdom", "United States"})
        EXPECT_TRUE(storeCodes.contains(top)) << top;

    // A country identifier is never a store-front code.
    for (const QVariant& code : storeCodes) EXPECT_FALSE(countries.codeByIdentifier.contains(code.toLongLong()));
}

// Shows that the regions divide the country table: the set of regions is exact, every code in them
// is known, none occurs twice and no country is left out.
TEST(CatalogueResources, EveryCountryIsInOneReportRegion) {
    const Countries countries = loadCountries();
    const QVariantMap regions = readPlistDictionary("CountriesByRegion.plist");
    // The regions the financial reports' file names stand for.
    const QStringList expected{"Americas",
                               "Australia",
                               "Canada",
                               "China",
                               "Denmark",
                               "Euro-Zone",
                               "Hong Kong",
                               "India",
                               "Indonesia",
                               "Israel",
                               "Japan",
                               "Mexico",
                               "New Zealand",
                               "Norway",
                               "Russia",
                               "Saudi Arabia",
                               "Singapore",
                               "South Africa",
                               "Sweden",
                               "Switzerland",
                               "Taiwan",
                               "Turkey",
                               "United Arab Emirates",
                               "United Kingdom",
                               "Rest of World"};
    // Both lists are sorted so that the comparison does not depend on how the expected names are
    // written down, with "Rest of World" last. Equality catches an extra region as well as a
    // missing one.
    QStringList names = regions.keys();
    QStringList sortedExpected = expected;
    names.sort();
    sortedExpected.sort();
    EXPECT_EQ(names, sortedExpected);

    QMap<QString, QString> regionByCode;
    for (auto it = regions.cbegin(); it != regions.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value().typeId(), QMetaType::QVariantList);
        // An empty region would otherwise slip through, since the loop over its codes would have
        // nothing to check.
        EXPECT_FALSE(it.value().toList().isEmpty());
        for (const QVariant& codeValue : it.value().toList()) {
            const QString code = codeValue.toString();
            EXPECT_TRUE(countries.byCode.contains(code)) << code.toStdString();
            // The trace names the region being read and the message the one that had the code
            // first, so a failure shows both places.
            EXPECT_FALSE(regionByCode.contains(code))
                << code.toStdString() << " also in " << regionByCode.value(code).toStdString();
            regionByCode.insert(code, it.key());
        }
    }
    // The loop above goes from region to country; this goes from country to region and finds
    // countries that no region lists.
    for (const QString& code : countries.byCode.keys()) EXPECT_TRUE(regionByCode.contains(code)) << code.toStdString();

    // Two countries in each other's regions would still pass the checks above, so a few
    // memberships are fixed by value.
    const QMap<QString, QString> samples{{"US", "Americas"},
                                         {"BR", "Americas"},
                                         {"DE", "Euro-Zone"},
                                         {"IE", "Euro-Zone"},
                                         {"GB", "United Kingdom"},
                                         {"JP", "Japan"},
                                         {"AE", "United Arab Emirates"},
                                         {"KR", "Rest of World"},
                                         {"CA", "Canada"},
                                         {"MX", "Mexico"}};
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        EXPECT_EQ(regionByCode.value(it.key()), it.value()) << it.key().toStdString();
}

// Checks the currency list entry by entry, then that the currencies needed elsewhere are among
// them.
TEST(CatalogueResources, SupportedCurrencies) {
    QSet<QString> names, codes;
    QSet<qint64> identifiers;
    QMap<QString, qint64> identifierByCode;
    for (const QVariant& entry : readPlistArray("SupportedCurrencies.plist")) {
        const QVariantMap currency = entry.toMap();
        const QString code = currency.value("code").toString();
        SCOPED_TRACE(code.toStdString());
        EXPECT_TRUE(QRegularExpression("^[A-Z]{3}$").match(code).hasMatch());
        EXPECT_EQ(currency.value("name").typeId(), QMetaType::QString);
        EXPECT_TRUE(isInteger(currency.value("identifier")));
        // Look-ups go by name, code and identifier: a repeat would hide an entry.
        EXPECT_FALSE(names.contains(currency.value("name").toString()));
        EXPECT_FALSE(codes.contains(code));
        EXPECT_FALSE(identifiers.contains(currency.value("identifier").toLongLong()));
        names.insert(currency.value("name").toString());
        codes.insert(code);
        identifiers.insert(currency.value("identifier").toLongLong());
        // Kept beyond the loop so that the identifier of AED can be looked up by code.
        identifierByCode.insert(code, currency.value("identifier").toLongLong());
    }
    ASSERT_TRUE(identifierByCode.contains("USD"));
    ASSERT_TRUE(identifierByCode.contains("AED"));
    // Zero is a real identifier here and also what value() returns for a missing key. The ASSERT
    // on "AED" above must come first, or this would pass without an entry.
    EXPECT_EQ(identifierByCode.value("AED"), 0);
    // The currencies of the report regions and of the proceeds.
    for (const char* code : {"USD", "EUR", "GBP", "JPY", "AUD", "CAD", "CHF", "CNY", "DKK", "HKD", "IDR", "ILS",
                             "INR", "MXN", "NOK", "NZD", "RUB", "SAR", "SEK", "SGD", "TRY", "TWD", "ZAR", "AED"})
        EXPECT_TRUE(codes.contains(code)) << code;
}

// Each dated set of rates in the seed must name the supported currencies, no more and no fewer,
// USD aside.
TEST(CatalogueResources, CurrencyRateSeedCoversEverySupportedCurrency) {
    QSet<QString> supported;
    for (const QVariant& entry : readPlistArray("SupportedCurrencies.plist"))
        supported.insert(entry.toMap().value("code").toString());
    supported.remove("USD");  // USD has the rate 1 and no stored rates

    const QByteArray json = gunzip(readFile("CurrencyRates.json.gz"));
    // gunzip gives an empty array for every kind of failure, and the checks below would mean
    // nothing without content.
    ASSERT_FALSE(json.isEmpty()) << "not gzip";
    const QJsonObject seed = parseJsonObject(json, "CurrencyRates.json.gz");
    EXPECT_GE(seed.size(), 2);
    for (auto it = seed.begin(); it != seed.end(); ++it) {
        bool ok = false;
        // The keys are times in seconds since 1970, written as text. A key that is no number gives
        // 0 and so fails the bound below as well.
        const double seconds = it.key().toDouble(&ok);
        EXPECT_TRUE(ok) << it.key().toStdString();
        // The bound is 1199145600. A key counted from 2001 instead of 1970 would fall short of it:
        // 1 March 2013 would be 383788800.
        EXPECT_GT(seconds, QDateTime(QDate(2008, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
        const QJsonObject rates = it.value().toObject();
        QSet<QString> codes;
        for (auto rate = rates.begin(); rate != rates.end(); ++rate) {
            codes.insert(rate.key());
            // A decimal text with "." whatever the locale, greater than zero.
            EXPECT_TRUE(rate.value().isString()) << rate.key().toStdString();
            // Accepts "1" and "0.7512" but not "1,5", ".5", "1e-3" or a sign. "0.0" fits the
            // pattern, hence the separate check that the rate is above zero.
            EXPECT_TRUE(QRegularExpression("^\\d+(\\.\\d+)?$").match(rate.value().toString()).hasMatch());
            EXPECT_GT(rate.value().toString().toDouble(), 0.0);
        }
        // Comparing whole sets finds a currency without a rate and a rate for a currency that is
        // not supported; USD among the rates would fail too.
        EXPECT_EQ(codes, supported) << "at " << it.key().toStdString();
    }
}

// Walks the years in order and the periods within them, carrying the last end date along, so a gap
// or overlap anywhere between 2008 and 2030 is found.
TEST(CatalogueResources, FiscalYearsAreContiguousFourFourFiveCalendars) {
    const QJsonObject years = parseJsonObject(readFile("FiscalCalendars.json"), "FiscalCalendars.json");
    // A missing or misspelt date becomes an invalid QDate, which the ASSERT in the period loop
    // catches.
    const auto day = [](const QJsonValue& value) { return QDate::fromString(value.toString(), "yyyy/MM/dd"); };
    const auto lastSaturdayOfSeptember = [](int year) {
        // Steps back six days at most. For 2013 it starts on Monday the 30th and stops at Saturday
        // the 28th.
        QDate date(year, 9, 30);
        while (date.dayOfWeek() != Qt::Saturday) date = date.addDays(-1);
        return date;
    };

    QDate previousEnd;
    for (int year = 2008; year <= 2030; ++year) {
        SCOPED_TRACE(year);
        ASSERT_TRUE(years.contains(QString::number(year)));
        const QJsonArray periods = years.value(QString::number(year)).toArray();
        // Must stop the test on failure: first() and last() below may not be called on an empty
        // array.
        ASSERT_EQ(periods.size(), 12);
        const QDate start = day(periods.first().toObject().value("start"));
        const QDate end = day(periods.last().toObject().value("end"));
        EXPECT_EQ(end, lastSaturdayOfSeptember(year));
        // The first year, 2008, has no earlier end to join on to.
        if (previousEnd.isValid()) {
            EXPECT_EQ(start, previousEnd.addDays(1));
        }
        // daysTo leaves out one of the two end days, hence the added 1. Fiscal 2013 runs from
        // 2012/09/30 to 2013/09/28: 363 + 1 = 364 days, 52 weeks. Days left over by the division
        // show up in the period checks below, which require whole weeks.
        const qint64 weeks = (start.daysTo(end) + 1) / 7;
        EXPECT_TRUE(weeks == 52 || weeks == 53);

        QDate next = start;
        for (qsizetype i = 0; i < periods.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const QDate periodStart = day(periods[i].toObject().value("start"));
            const QDate periodEnd = day(periods[i].toObject().value("end"));
            ASSERT_TRUE(periodStart.isValid() && periodEnd.isValid());
            // For the first period this holds by construction, as next starts out as the year's
            // start; from the second on it rules out gaps and overlaps.
            EXPECT_EQ(periodStart, next);
            EXPECT_EQ(periodStart.dayOfWeek(), Qt::Sunday);
            EXPECT_EQ(periodEnd.dayOfWeek(), Qt::Saturday);
            // 4-4-5 weeks a quarter; a 53-week year's extra week goes to the first period.
            const qint64 expectedWeeks = (i % 3 == 2 ? 5 : 4) + (i == 0 && weeks == 53 ? 1 : 0);
            // Index 0 has 4 weeks, or 5 in a 53-week year; indexes 2, 5, 8 and 11 have 5. Fiscal
            // 2012 has 53 weeks, so its first period lasts 35 days, from 2011/09/25 to 2011/10/29.
            EXPECT_EQ(periodStart.daysTo(periodEnd) + 1, expectedWeeks * 7);
            next = periodEnd.addDays(1);
        }
        previousEnd = end;
    }
    // The loop has found all 23 years, so an equal size means that there are no others.
    EXPECT_EQ(years.size(), 2030 - 2008 + 1);

    // Years checked by hand.
    const QJsonArray fiscal2013 = years.value("2013").toArray();
    EXPECT_EQ(fiscal2013.first().toObject().value("start").toString(), "2012/09/30");
    EXPECT_EQ(fiscal2013.last().toObject().value("end").toString(), "2013/09/28");
    const QJsonArray fiscal2012 = years.value("2012").toArray();
    // The 53-week case, where the first period is a week longer than usual.
    EXPECT_EQ(fiscal2012.first().toObject().value("start").toString(), "2011/09/25");
    EXPECT_EQ(fiscal2012.first().toObject().value("end").toString(), "2011/10/29");
}

// The three category files share one shape, so one loop checks them against a table of the genre
// ids each must contain.
TEST(CatalogueResources, StoreCategories) {
    struct Resource {
        const char* name;
        // The genre id that the file's "Top Overall" entry must carry.
        const char* topGenre;
        QStringList genres;  // genre ids that rankings and the demonstration account use
    };
    const Resource resources[] = {
        {"IOSCategories.plist", "36", {"6014", "6002", "6005", "7003", "7012", "7015", "7017"}},
        {"MacCategories.plist", "39", {"12001", "12006", "12011", "12013"}},
        {"IBookCategories.plist", "38", {"9031", "9032"}},
    };
    for (const Resource& resource : resources) {
        SCOPED_TRACE(resource.name);
        const QVariantMap categories = readPlistDictionary(resource.name);
        QMap<QString, QString> nameByGenre;
        for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QVariantMap category = it.value().toMap();
            // The ids must be stored as text. toString() would turn a number into the same digits
            // and hide the difference, so the type is checked first.
            EXPECT_EQ(category.value("genreId").typeId(), QMetaType::QString);
            EXPECT_EQ(category.value("id").typeId(), QMetaType::QString);
            EXPECT_EQ(category.value("isRoom").typeId(), QMetaType::Bool);
            const QString genre = category.value("genreId").toString();
            EXPECT_TRUE(QRegularExpression("^\\d+$").match(genre).hasMatch()) << genre.toStdString();
            // nameByGenre turns the dictionary round, from id to category name, which lets the
            // message name the category that used the id first.
            EXPECT_FALSE(nameByGenre.contains(genre)) << "genre id also used by " << nameByGenre.value(genre).toStdString();
            nameByGenre.insert(genre, it.key());
        }
        // If "Top Overall" is missing, the chain of look-ups ends in an empty string and the
        // comparison fails.
        EXPECT_EQ(categories.value("Top Overall").toMap().value("genreId").toString(), resource.topGenre);
        for (const QString& genre : resource.genres) EXPECT_TRUE(nameByGenre.contains(genre)) << genre.toStdString();
    }
}
