#pragma once
// One supported currency (a row of "SupportedCurrencies.plist"): its name, code
// and numeric identifier, its symbol, and its rates to USD by date.
//
// A rate r of currency X means: an amount in X times r is the amount in USD.
// USD has the rate 1 and no stored records.
//
// Rates are read once, on the first lookup, through the rate source of the
// converter that made the currency, and kept for the life of the currency object:
// rates stored later are seen only by currencies of a converter made later.
// A currency is used only on its converter's queue (no locks).

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// One stored exchange rate: the day and the rate to USD. A record without a date
// or without a number for its rate is left out by the lookup.
struct CurrencyRateRecord {
    platform::Date date;
    std::optional<platform::Decimal> rateToUSD;
};

// Where a converter's currencies read their stored rates (in the application,
// the exchange-rate entity of the converter's object-store context).
class CurrencyRateSource {
public:
    // The two fetches a currency makes: by its identifier (the argument a qint64),
    // and, for "AED", whose identifier 0 other stored rates may carry too, by its
    // code (the argument a QString).
    static inline const QString kPredicateByIdentifier = QStringLiteral("currencyIdentifier == %@");
    static inline const QString kPredicateByCode = QStringLiteral("currencyCode == %@");

    virtual ~CurrencyRateSource();

    // Every rate record matching the predicate, with no sort order asked for, in
    // the order the records were stored (oldest first): the last record given is
    // taken as the currency's latest rate. A store-backed source must sort by
    // primary key ascending to keep that order. Called on the converter's queue.
    virtual QList<CurrencyRateRecord> ratesForCurrency(const QString& predicateFormat, const QVariant& argument) = 0;
};

class TVKCurrency : public platform::KeyValueCoding {
public:
    // Reads "name" (text), "code" (text) and "identifier" (number) of a row;
    // a missing or unsuitable value is left unset.
    static std::shared_ptr<TVKCurrency> currencyWithDetails(const QVariantMap& details,
                                                            std::weak_ptr<CurrencyRateSource> rateSource);

    // The rate source is held weakly: a currency that outlives its converter finds
    // no rates.
    TVKCurrency(const QString& name, const QString& code, std::optional<qint64> identifier,
                std::weak_ptr<CurrencyRateSource> rateSource);
    TVKCurrency(const TVKCurrency&) = delete;
    TVKCurrency& operator=(const TVKCurrency&) = delete;

    const QString& name() const { return m_name; }
    const QString& code() const { return m_code; }
    const std::optional<qint64>& identifier() const { return m_identifier; }
    bool isUSD() const { return m_isUSD; }
    void setIsUSD(bool isUSD) { m_isUSD = isUSD; }

    // "name", "code" and "identifier"; an unset one is missing.
    QVariant valueForKey(const QString& key) const override;

    // USD: 1 for every date, without reading the store. Any other currency: the
    // rate stored for exactly that instant, else the rate of the last record
    // stored; none when the currency has no usable record at all.
    std::optional<platform::Decimal> rateToUSDAtDate(const platform::Date& date);

    // Decided by the code, computed once: "$" (USD, AUD, BND, CAD, NZD), "€", "£",
    // "¥" (JPY), "R$" (BRL), "￥" (CNY, the fullwidth sign); "" for any other.
    const QString& symbol();

    // The symbol followed directly by the number in the shared currency format
    // (two fraction digits); "0.00" in place of no number (none or not a number).
    QString currencyStringFromNumber(const std::optional<platform::Decimal>& number);

    // The symbol followed directly by the number, in the shared currency format
    // without fraction digits (dropZeroes) or with two; "0" or "0.00" in place of
    // no number.
    static QString stringWithSymbol(const QString& symbol, const std::optional<platform::Decimal>& number, bool dropZeroes);

private:
    void loadRates();

    QString m_name;
    QString m_code;
    std::optional<qint64> m_identifier;
    bool m_isUSD = false;
    std::weak_ptr<CurrencyRateSource> m_rateSource;

    std::optional<QString> m_symbol;
    bool m_ratesLoaded = false;
    QHash<platform::Date, platform::Decimal> m_ratesByDate;
    std::optional<platform::Decimal> m_lastRate;
};
