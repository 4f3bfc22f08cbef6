// The report generator: as many countries as asked, up to the store countries of
// the catalogue, and the same text for the same options as it always gave.
#include "tools/report_generator/report_generator.h"

#include "common/catalogue/country_code_map.h"

#include <QCryptographicHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The country codes of the day's lines.
QStringList codesOfDay(const report_generator::Options& options) {
    QStringList codes;
    const QStringList lines = report_generator::dailySalesReport(options.firstDay, options).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) codes << lines[i].split(u'\t').value(12);
    return codes;
}

TEST(ReportGenerator, MakesAsManyCountriesAsAskedUpToTheCatalogue) {
    const CountryCodeMap& catalogue = CountryCodeMap::sharedCountryCodeMap();
    const int all = int(report_generator::countries().size());
    ASSERT_GT(all, 100);  // the catalogue's store countries, not the forty with currencies of their own
    report_generator::Options options;
    options.products = 1;
    options.density = 1.0;  // every product sells in every country
    for (const int asked : {1, 21, 40, 41, all, all + 10}) {
        options.countries = asked;
        const QStringList codes = codesOfDay(options);
        EXPECT_EQ(codes.size(), std::min(asked, all)) << asked;
        EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size()) << asked;
        for (const QString& code : codes) EXPECT_TRUE(catalogue.countryForCode(code)) << code.toStdString();
    }
}

TEST(ReportGenerator, TheSameOptionsGiveTheSameReportsAsBefore) {
    // Five days of seven products in the forty first countries, as the generator
    // wrote them when it knew only those forty.
    report_generator::Options options;
    options.products = 7;
    options.countries = 40;
    options.density = 0.5;
    QByteArray all;
    for (QDate day(2013, 2, 26); day <= QDate(2013, 3, 2); day = day.addDays(1))
        all += report_generator::dailySalesReport(day, options).toUtf8();
    EXPECT_EQ(all.size(), 70668);
    EXPECT_EQ(QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex(),
              QByteArray("32ebbae157d27fe8d42f63d366b80e89a8ae6dbf"));
}

}  // namespace
