/*
 * Gives a store its first exchange rates from a gzip-compressed JSON file, and fills in currency
 * identifiers that stored rates lack. Seeding goes from storeIfNoRates, which acts only on a store
 * without rates, to addInitialCurrencyRates, which reads the whole file, inserts the rows and
 * saves them together. Every read failure carries the seed's own error domain, by which the caller
 * tells a bad file from a failed save.
 */
#include "common/money/exchange_rate_seed.h"

#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/formatting/decimal_number_extensions.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/bundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using platform::Error;

namespace {

Error seedError(const QString& path, const QString& reason) {
    Error error = Error::make(ExchangeRateSeed::kErrorDomain, ExchangeRateSeed::SeedUnreadableError,
                              QStringLiteral("The exchange rates of %1 cannot be read.").arg(path), reason);
    error.userInfo().insert(Error::kFilePathKey, path);
    return error;
}

}  // namespace

QString ExchangeRateSeed::resourcePath() { return platform::pathInResources(kResourceName); }

std::optional<ExchangeRateSeed::Seed> ExchangeRateSeed::read(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::setError(error, seedError(path, file.errorString()));
        return std::nullopt;
    }
    Error inflateError;
    const QByteArray json = gzipInflate(file.readAll(), &inflateError);
    // The test is for null, not empty: a file that inflates to nothing goes on to the parser and
    // is refused there.
    if (json.isNull()) {
        platform::setError(error, seedError(path, inflateError.localizedDescription()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Covers two cases: text that does not parse, which leaves a null document, and valid JSON
    // whose top level is an array.
    if (!document.isObject()) {
        platform::setError(
            error, seedError(path, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                : QStringLiteral("The top level is no object.")));
        return std::nullopt;
    }

    // One entry of the top object: its key is a time in Unix seconds, its value an object from
    // currency code to rate.
    struct Point {
        double seconds;
        QJsonObject rates;
    };
    QList<Point> points;
    const QJsonObject top = document.object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        bool isNumber = false;
        // Entries whose key is no number, or whose value is no object, are passed over without an
        // error.
        const double seconds = it.key().trimmed().toDouble(&isNumber);
        if (isNumber && it.value().isObject()) points.append({seconds, it.value().toObject()});
    }
    // The JSON object gives its keys in text order, where "1000000000" comes before "999999999",
    // so the times are sorted as numbers. Insertion order matters later: ContextRateSource orders
    // records by it, not by date.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.seconds < b.seconds; });

    Seed seed;
    for (const Point& point : points) {
        const platform::Date date = platform::Date::fromUnixSeconds(point.seconds);
        bool any = false;
        for (auto it = point.rates.begin(); it != point.rates.end(); ++it) {
            // Rates are expected as JSON strings, so they become decimals without passing through
            // a double. For a JSON number toString() gives a null string.
            const platform::Decimal rate = tvk_decimalNumberWithString(it.value().toString());
            // One unreadable rate is dropped alone; the others of the same time still count.
            if (rate.isNaN()) continue;
            seed.rates.append({it.key(), date, rate});
            any = true;
        }
        // Only a time with a readable rate moves the date on: with times 100 and 200, and nothing
        // readable at 200, it stays at 100.
        if (any && (seed.newestDate.isNull() || seed.newestDate < date)) seed.newestDate = date;
    }
    if (seed.rates.isEmpty()) {
        platform::setError(error, seedError(path, QStringLiteral("It holds no rate.")));
        return std::nullopt;
    }
    return seed;
}

std::shared_ptr<TVKCurrencyExchangeRate> tvk_insertExchangeRate(const ManagedObjectContextPtr& context,
                                                                const CurrencyConverter& converter, const QString& code,
                                                                const platform::Date& date, const platform::Decimal& rateToUSD) {
    // The row is only inserted here; saving is left to the caller.
    auto row = tvk_insertIntoContext<TVKCurrencyExchangeRate>(context);
    if (!row) return nullptr;
    row->setCurrencyCode(code);
    // An unknown code leaves the identifier unset. fixMissingCurrencyIdentifiers can fill it in
    // once the converter knows the code.
    if (const auto currency = converter.currencyForCode(code)) row->setCurrencyIdentifier(currency->identifier());
    row->setDate(date);
    row->setRateToUSD(rateToUSD);
    return row;
}

std::optional<platform::Date> ExchangeRateSeed::addInitialCurrencyRates(const ManagedObjectContextPtr& context,
                                                                        const CurrencyConverter& converter, Error* error,
                                                                        const QString& path) {
    // Reading ends before the first insertion, so a bad file leaves the context as it was.
    const std::optional<Seed> seed = read(path, error);
    if (!seed) return std::nullopt;
    // Codes the converter does not know are left out of the store, though their dates still count
    // towards the returned newest date.
    for (const Rate& rate : seed->rates)
        if (converter.currencyForCode(rate.code))
            tvk_insertExchangeRate(context, converter, rate.code, rate.date, rate.rateToUSD);
    // If the save fails, the inserted rows are still in the context, and the caller has to roll
    // them back as storeIfNoRates does.
    if (!tvk_saveWithParent(context, error)) return std::nullopt;
    return seed->newestDate;
}

bool ExchangeRateSeed::storeIfNoRates(const ManagedObjectContextPtr& context, const QString& path) {
    Error error;
    if (tvk_hasEntitiesInContext(TVKCurrencyExchangeRate::tvk_entityName(), context, &error)) return true;
    // The query answers false both for no rates and for a failure. Only the error tells them
    // apart, and seeding after a failure could store the rates twice.
    if (!error.isNull()) {
        qWarning("Cannot tell whether exchange rates are stored (%s)", qPrintable(error.debugString()));
        return false;
    }
    const auto converter = tvk_currencyConverterForContext(context);
    if (addInitialCurrencyRates(context, *converter, &error, path)) return true;
    if (error.domain() == kErrorDomain) {
        qWarning("%s", qPrintable(kSeedNotFoundMessage));
        qInfo("%s %s", qPrintable(error.localizedDescription()), qPrintable(error.localizedFailureReason()));
    } else {
        qWarning("Could not store the seed of exchange rates (%s)", qPrintable(error.debugString()));
    }
    // Drops rows left by a failed save, which could otherwise go out with a later save of this
    // context.
    context->rollback();
    return false;
}

int ExchangeRateSeed::fixMissingCurrencyIdentifiers(const ManagedObjectContextPtr& context, const CurrencyConverter& converter) {
    Error error;
    const auto rates =
        tvk_findInContext<TVKCurrencyExchangeRate>(context, QStringLiteral("currencyIdentifier == null"), {}, &error);
    if (!rates) {
        qWarning("Error fetching exchange rates without a currency identifier (%s)", qPrintable(error.debugString()));
        // The count 0 stands both for a failed fetch and for nothing to fix; only the log differs.
        return 0;
    }
    int fixed = 0;
    for (const auto& rate : *rates) {
        const auto currency = converter.currencyForCode(rate->currencyCode());
        // Such rows keep their null identifier, so the next call finds them again.
        if (!currency || !currency->identifier()) continue;
        rate->setCurrencyIdentifier(currency->identifier());
        ++fixed;
    }
    // The changes are not saved here; the caller must save the context to keep them.
    return fixed;
}
