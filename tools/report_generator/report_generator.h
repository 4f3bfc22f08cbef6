#pragma once
// Writes daily sales report files of the store for tests and the import benchmark:
// one file per day ("S_D_<vendor>_<yyyyMMdd>.txt", gzip'ed as ".txt.gz" when asked)
// with the store's header and lines for products sold in countries. The output
// depends only on the options (the seed included).

#include <QDate>
#include <QString>
#include <QStringList>

namespace report_generator {

struct Options {
    int products = 10;
    int countries = 5;  // at most the store countries of the catalogue (countries().size())
    QDate firstDay = QDate(2012, 1, 1);
    QDate lastDay = QDate(2012, 1, 31);
    // The chance that a product sells in a country on a day.
    double density = 0.1;
    bool gzip = false;
    quint32 seed = 1;
    QString vendorId = QStringLiteral("80012345");
};

// The countries' codes and currencies the generator uses, in order: forty large
// stores with their own currencies first, then every other store country of the
// catalogue (resources/CountryDetails.plist) by code, priced in US dollars.
struct Country {
    QString code;
    QString currency;
    QString price;  // a typical customer price in that currency
};
const QList<Country>& countries();

// The file name of a day's report (without ".gz").
QString dailyFileName(const QDate& day, const Options& options);
// The text of a day's report.
QString dailySalesReport(const QDate& day, const Options& options);
// Writes the report of every day into the folder (made when missing); the paths
// written, or an empty list with *error set.
QStringList writeDailySalesReports(const QString& folder, const Options& options, QString* error = nullptr);

}  // namespace report_generator
