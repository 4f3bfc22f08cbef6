#pragma once
// The exchange rates a store starts from, and the insertion of rate rows.
//
// The seed is the resource "CurrencyRates.json.gz": gzip-compressed JSON, an
// object from a point in time (seconds since 1970, as text) to an object from
// three-letter currency code to that currency's rate to USD (decimal text, "."
// as the separator whatever the locale). It is stored when the store holds no
// rate at all, before anything is imported: without rates every amount outside
// US dollars converts to nothing, and an imported report keeps that for good.
//
// Every row is inserted with the identifier of its supported currency: the rate
// lookup of a currency finds its rows by that identifier (by code for "AED"
// only), so a row without it is never used.
//
// Everything here runs on the context's queue.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/error.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CurrencyConverter;
class TVKCurrencyExchangeRate;

class ExchangeRateSeed {
public:
    static inline const QString kErrorDomain = QStringLiteral("TVKExchangeRateSeedErrorDomain");
    enum ErrorCode : qint64 { SeedUnreadableError = 1 };  // missing, not gzip, not JSON, or no rate
    static inline const QString kResourceName = QStringLiteral("CurrencyRates.json.gz");
    // The system-log line when a store without rates finds no usable seed.
    static inline const QString kSeedNotFoundMessage = QStringLiteral("Error, currency resource not found.");

    struct Rate {
        QString code;
        platform::Date date;
        platform::Decimal rateToUSD;
    };
    struct Seed {
        // The oldest point in time first, codes in text order within a point, so
        // that the row stored last for a currency is its newest rate (the lookup
        // takes the last row as the rate of dates it has no row for).
        QList<Rate> rates;
        platform::Date newestDate;
    };

    static QString resourcePath();

    // The seed file read. None (with the reason) when the file is missing, is not
    // gzip, is not a JSON object, or holds no rate. Keys that are no number and
    // rates that are no decimal text are left out.
    static std::optional<Seed> read(const QString& path, platform::Error* error = nullptr);

    // The seed's rates of the currencies the converter knows inserted into the
    // context (other codes skipped), then the context saved with its parent. The
    // seed's newest date; none when the seed cannot be read or the save fails
    // (with the error; the inserted rows are then left unsaved in the context).
    static std::optional<platform::Date> addInitialCurrencyRates(const ManagedObjectContextPtr& context,
                                                                 const CurrencyConverter& converter,
                                                                 platform::Error* error = nullptr,
                                                                 const QString& path = resourcePath());

    // The seed stored (as above, with a converter of the context) when the store
    // holds no exchange rate, else nothing. False, with one system-log line, when
    // it holds none and the seed could not be stored (the context is rolled back
    // then) or when the store cannot be read.
    static bool storeIfNoRates(const ManagedObjectContextPtr& context, const QString& path = resourcePath());

    // Gives every stored rate without a currency identifier the identifier of
    // the supported currency of its code (rows of codes the converter does not
    // know stay without one). The number of rows given one; nothing is saved.
    static int fixMissingCurrencyIdentifiers(const ManagedObjectContextPtr& context, const CurrencyConverter& converter);
};

// A new rate row: the code, the identifier of the converter's currency of that
// code (left empty for a code it does not know), the date and the rate.
std::shared_ptr<TVKCurrencyExchangeRate> tvk_insertExchangeRate(const ManagedObjectContextPtr& context,
                                                                const CurrencyConverter& converter, const QString& code,
                                                                const platform::Date& date, const platform::Decimal& rateToUSD);
