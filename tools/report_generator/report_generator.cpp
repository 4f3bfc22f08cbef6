/*
 * Turns a seeded random stream into tab-separated sales texts and writes them to disk, one file
 * per day. writeDailySalesReports walks the range of days and, for each, asks dailySalesReport for
 * the text and dailyFileName for the name, then compresses the bytes if asked. dailySalesReport
 * crosses the products with the leading entries of countries(), a list built once and shared by
 * all days. Prices are handled as whole hundredths between reading and printing, so no
 * floating-point rounding gets into the amounts. Each day starts a generator of its own, so
 * nothing carries over from one day to the next.
 */
#include "report_generator.h"

#include "common/framework/utilities/files/gzip.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <random>

namespace report_generator {

namespace {

// The header line of a report. dailySalesReport fills its fields by position, so a column added or
// moved here needs the same change in its list.
const QStringList kColumns = {
    "Provider",
    "Provider Country",
    "SKU",
    "Developer",
    "Title",
    "Version",
    "Product Type Identifier",
    "Units",
    "Developer Proceeds",
    "Begin Date",
    "End Date",
    "Customer Currency",
    "Country Code",
    "Currency of Proceeds",
    "Apple Identifier",
    "Customer Price",
    "Promo Code",
    "Parent Identifier",
    "Subscription",
    "Period",
};

// A price text in hundredths (or whole units for currencies without decimals).
QString priceText(qint64 hundredths, bool wholeUnits) {
    // The hundredths are cut, not rounded: a JPY price of 85 is 8500 here, its proceeds 5950,
    // printed as "59".
    if (wholeUnits) return QString::number(hundredths / 100);
    // The sign is taken off first because -5 / 100 is 0 and would lose the minus; -5 becomes
    // "-0.05".
    const char* sign = hundredths < 0 ? "-" : "";
    const qint64 a = hundredths < 0 ? -hundredths : hundredths;
    // The remainder is padded to two digits, so 705 gives "7.05" and not "7.5".
    return QStringLiteral("%1%2.%3").arg(sign).arg(a / 100).arg(a % 100, 2, 10, QChar(u'0'));
}

// Reads a price text back into hundredths without going through a double. A text without a dot
// counts as whole units: "12" gives 1200.
qint64 hundredthsOf(const QString& t) {
    const qsizetype dot = t.indexOf(u'.');
    if (dot < 0) return t.toLongLong() * 100;
    // The decimals are filled or cut to exactly two digits: "3.9" gives 390, and a third decimal
    // would be dropped.
    return t.left(dot).toLongLong() * 100 + t.mid(dot + 1).leftJustified(2, u'0').left(2).toLongLong();
}

}  // namespace

const QList<Country>& countries() {
    // The lambda runs on the first call only; later calls return the same list, so references into
    // it stay valid.
    static const QList<Country> list = [] {
        QList<Country> list = {
            {"US", "USD", "0.99"}, {"CA", "CAD", "0.99"}, {"MX", "MXN", "12"},   {"GB", "GBP", "0.69"}, {"DE", "EUR", "0.79"},
            {"FR", "EUR", "0.79"}, {"IT", "EUR", "0.79"}, {"ES", "EUR", "0.79"}, {"NL", "EUR", "0.79"}, {"AT", "EUR", "0.79"},
            {"BE", "EUR", "0.79"}, {"IE", "EUR", "0.79"}, {"FI", "EUR", "0.79"}, {"PT", "EUR", "0.79"}, {"GR", "EUR", "0.79"},
            {"LU", "EUR", "0.79"}, {"CH", "CHF", "1.10"}, {"SE", "SEK", "7"},    {"NO", "NOK", "7"},    {"DK", "DKK", "6"},
            {"PL", "PLN", "2.99"}, {"CZ", "EUR", "0.79"}, {"JP", "JPY", "85"},   {"AU", "AUD", "0.99"}, {"NZ", "NZD", "1.29"},
            {"CN", "CNY", "6"},    {"HK", "HKD", "8"},    {"TW", "TWD", "30"},   {"SG", "SGD", "1.28"}, {"IN", "INR", "50"},
            {"ID", "IDR", "9000"}, {"TH", "THB", "30"},   {"RU", "RUB", "33"},   {"TR", "TRY", "1.99"}, {"IL", "ILS", "3.90"},
            {"SA", "SAR", "3.99"}, {"AE", "AED", "3.99"}, {"ZA", "ZAR", "9.99"}, {"BR", "BRL", "1.99"}, {"KR", "USD", "0.99"},
        };
        // The codes only come from the catalogue: an unreadable file leaves the forty.
        QStringList more;
        const QVariantList details =
            platform::readPropertyListFromFile(platform::pathInResources(QStringLiteral("CountryDetails.plist"))).toList();
        for (const QVariant& entry : details) {
            const QString code = entry.toMap().value(QStringLiteral("code")).toString();
            // Keeps each code unique: entries without a code, repeats within the file and codes
            // already among the fixed ones are passed over, so those keep their own currency and
            // price.
            if (code.isEmpty() || more.contains(code) ||
                std::any_of(list.begin(), list.end(), [&](const Country& c) { return c.code == code; }))
                continue;
            more << code;
        }
        // Sorting makes the order independent of the file's. Reports take countries from the front
        // and draw random numbers in list order, so another order would change their contents.
        more.sort();
        for (const QString& code : more) list.append({code, QStringLiteral("USD"), QStringLiteral("0.99")});
        return list;
    }();
    return list;
}

// With the default vendor, 1 January 2012 gives "S_D_80012345_20120101.txt".
QString dailyFileName(const QDate& day, const Options& options) {
    return QStringLiteral("S_D_%1_%2.txt").arg(options.vendorId, day.toString(QStringLiteral("yyyyMMdd")));
}

QString dailySalesReport(const QDate& day, const Options& options) {
    // Seeded by the day too, so any one day's file is the same whatever the range.
    std::mt19937 random(options.seed * 2654435761u + quint32(day.toJulianDay()));
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const QString date = day.toString(QStringLiteral("MM/dd/yyyy"));
    // Takes the first countries of the list, at most all of them; with the default of 5 these are
    // US, CA, MX, GB and DE. Zero leaves a report of the header alone.
    const int countryCount = std::min<int>(options.countries, int(countries().size()));
    QString text = kColumns.join(u'\t') + u'\n';
    for (int p = 0; p < options.products; ++p) {
        // Every fifth product is an in-app purchase of the product before it.
        const bool inApp = p % 5 == 4;
        const QString appleId = QString::number(400000000 + p);
        // With p = 4 the product is an in-app purchase whose parent is "SKU3". The parent is named
        // even on a day when it has no sale itself.
        const QString parent = inApp ? QStringLiteral("SKU%1").arg(p - 1) : QString();
        for (int c = 0; c < countryCount; ++c) {
            // The draw lies from 0 up to but not including 1, so a density of 0 gives no lines and
            // 1 gives every pair. Each draw moves the one stream on, so adding, removing or
            // reordering draws changes all later lines of the day.
            if (chance(random) >= options.density) continue;
            const Country& country = countries()[c];
            const bool wholeUnits = country.currency == QLatin1String("JPY") || country.currency == QLatin1String("IDR");
            // One roll picks the case through rising limits. For an ordinary product, 0.10 is a
            // free download, 0.20 an update, 0.26 a promo code, 0.30 a refund, and 0.31 or more a
            // plain sale.
            const double roll = chance(random);
            // Mostly paid sales; some free downloads, updates, promo codes and refunds.
            QString type = inApp ? QStringLiteral("IA1") : QStringLiteral("1");
            qint64 price = hundredthsOf(country.price);
            qint64 units = 1 + qint64(random() % 20);
            QString promo;
            if (!inApp && roll < 0.15) {
                price = 0;  // free
            } else if (!inApp && roll < 0.25) {
                type = QStringLiteral("7");  // update
                price = 0;
            } else if (roll < 0.27) {
                promo = QStringLiteral("CR-RW");  // promo code download
                price = 0;
            } else if (roll < 0.28) {
                promo = QStringLiteral("GP");  // gift
            } else if (roll < 0.29) {
                promo = QStringLiteral("EDU");  // educational
            } else if (roll < 0.31) {
                // A refund shows only in the units, -1 or -2; price and proceeds stay positive.
                units = -1 - qint64(random() % 2);  // refund
            }
            // Seventy percent in integer arithmetic, cut to the hundredth: 99 gives 693 / 10 = 69,
            // printed as "0.69".
            const qint64 proceeds = price * 7 / 10;
            QStringList fields = {
                QStringLiteral("APPLE"),
                QStringLiteral("US"),
                QStringLiteral("SKU%1").arg(p),
                QStringLiteral("Generated Co"),
                QStringLiteral("Product %1").arg(p),
                QStringLiteral("1.0"),
                type,
                QString::number(units),
                priceText(proceeds, wholeUnits),
                date,
                date,
                country.currency,
                country.code,
                country.currency,
                appleId,
                priceText(price, wholeUnits),
                promo,
                parent,
                QString(),
                QString(),
            };
            text += fields.join(u'\t') + u'\n';
        }
    }
    return text;
}

// Stops at the first failure and returns an empty list, though files written before it stay on
// disk. A range whose last day precedes the first also returns an empty list, but leaves *error
// untouched.
QStringList writeDailySalesReports(const QString& folder, const Options& options, QString* error) {
    QStringList written;
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    for (QDate day = options.firstDay; day.isValid() && day <= options.lastDay; day = day.addDays(1)) {
        QByteArray bytes = dailySalesReport(day, options).toUtf8();
        QString path = QDir(folder).filePath(dailyFileName(day, options));
        if (options.gzip) {
            bytes = gzipDeflate(bytes);
            path += QStringLiteral(".gz");
        }
        QFile file(path);
        // Writes are buffered, so a full disk may show only at the flush; checking the size alone
        // could report a file that is not complete. An existing file of the same name is replaced.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
            if (error) *error = QStringLiteral("cannot write %1").arg(path);
            return {};
        }
        written.append(path);
    }
    return written;
}

}  // namespace report_generator
