#pragma once
// Converts amounts between the supported currencies at a date, through the
// stored exchange rates, and formats them in the display currency the user chose
// (the user default "SelectedCurrency", a currency code; "USD" when unset).
//
// One converter per object-store context: it reads rates only through the rate
// source it was made with, and it and its currencies are used only on that
// context's queue. The supported currencies come from the resource
// "SupportedCurrencies.plist" (an array of {name, code, identifier}); a missing or
// unreadable file gives an empty list, where every lookup answers none.
//
// Conversions never round to a number of fraction digits: amount x rate(from)
// then / rate(to), both at the same date, exact to 38 significant digits and
// rounded half away from zero only beyond them. A conversion that cannot give a
// number answers none: a missing currency, a currency with no stored rate at
// all, a zero target rate, an amount that is not a number. Callers count none as
// nothing.
//
// Every converter hears "CurrencyChanged" (any sender, on the default
// notification center) from creation to destruction and reloads its display
// currency from the user defaults then: through its scheduler when it has one
// (the context's queue), else at once on the posting thread. The reload writes
// nothing to the user defaults.

#include "common/model/tvk_currency.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/variant_key.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

class CurrencyConverter {
public:
    static inline const QString kSelectedCurrencyKey = QStringLiteral("SelectedCurrency");
    static inline const QString kCurrencyChangedNotification = QStringLiteral("CurrencyChanged");
    static inline const QString kSupportedCurrenciesResource = QStringLiteral("SupportedCurrencies.plist");

    using CurrencyPtr = std::shared_ptr<TVKCurrency>;
    using CurrencyTable = QHash<platform::VariantKey, CurrencyPtr>;
    // Runs a block later on the converter's queue (the context's perform).
    using Scheduler = std::function<void(std::function<void()>)>;

    // A converter over the rate source (none: no rates, every non-USD conversion
    // answers none), reloading on "CurrencyChanged" through the scheduler (none:
    // at once). The defaults must outlive the converter.
    explicit CurrencyConverter(std::shared_ptr<CurrencyRateSource> rateSource = nullptr, Scheduler scheduler = nullptr);
    CurrencyConverter(std::shared_ptr<CurrencyRateSource> rateSource, Scheduler scheduler, platform::UserDefaults& defaults);
    // The same over the given currency rows in place of the resource.
    CurrencyConverter(const QVariantList& currencyDetails, std::shared_ptr<CurrencyRateSource> rateSource, Scheduler scheduler,
                      platform::UserDefaults& defaults);
    ~CurrencyConverter();
    CurrencyConverter(const CurrencyConverter&) = delete;
    CurrencyConverter& operator=(const CurrencyConverter&) = delete;

    // The rows of the resource; empty when it is missing or unreadable.
    static QVariantList supportedCurrencyDetailsFromResources();

    const QList<CurrencyPtr>& supportedCurrencies() const;  // in the order of the rows
    // Keyed by name, code and identifier; where two rows share a key the later wins.
    const CurrencyTable& supportedCurrenciesByName() const;
    const CurrencyTable& supportedCurrenciesByCode() const;
    const CurrencyTable& supportedCurrenciesByIdentifier() const;
    CurrencyPtr usdCurrency() const;  // the row coded "USD"; none when the list has none

    CurrencyPtr currencyForName(const QString& name) const;
    CurrencyPtr currencyForCode(const QString& code) const;
    // The identifier of currencyForCode(code), found without a text hash (a report
    // line asks twice).
    std::optional<qint64> identifierForCode(const QString& code) const;
    CurrencyPtr currencyForIdentifier(qint64 identifier) const;
    CurrencyPtr currencyForIdentifier(const std::optional<qint64>& identifier) const;
    // All names, ascending.
    QStringList currencyNames() const;

    // The display currency; none when the stored code is not in the list.
    CurrencyPtr selectedCurrency() const;
    // currencyForCode of "SelectedCurrency" ("USD" when the key is missing).
    CurrencyPtr loadSelectedCurrencyFromDefaults() const;
    // Sets the display currency and writes its code under "SelectedCurrency"
    // (none, or a currency without a code: the key is removed).
    void setSelectedCurrency(const CurrencyPtr& currency);
    // setSelectedCurrency with the currency of that name (none when no row has it).
    void setSelectedCurrencyByName(const QString& name);
    // The handler of "CurrencyChanged": the display currency from the defaults.
    void selectedCurrencyChanged();
    QString selectedCurrencyName() const;  // null without a display currency
    QString selectedCurrencySymbol() const;  // "" without a display currency
    bool isSelectedCurrencyName(const QString& name) const;

    // amount x rate(from, date) / rate(to, date); an absent amount counts as 0.
    std::optional<platform::Decimal> convert(const std::optional<platform::Decimal>& amount, const CurrencyPtr& from,
                                             const CurrencyPtr& to, const platform::Date& date) const;
    // The same with the two rates to USD already looked up (no answer without both).
    static std::optional<platform::Decimal> convertWithRates(const std::optional<platform::Decimal>& amount,
                                                             const std::optional<platform::Decimal>& fromRate,
                                                             const std::optional<platform::Decimal>& toRate);
    std::optional<platform::Decimal> convertToSelectedCurrency(const std::optional<platform::Decimal>& amount,
                                                               const CurrencyPtr& from, const platform::Date& date) const;
    std::optional<platform::Decimal> convertToSelectedCurrencyFromUSD(const std::optional<platform::Decimal>& amount,
                                                                      const platform::Date& date) const;
    std::optional<platform::Decimal> convertToUSD(const std::optional<platform::Decimal>& amount, const CurrencyPtr& from,
                                                  const platform::Date& date) const;

    // The display currency's symbol followed directly by the number in the shared
    // currency format, whole units with dropZeroes, two fraction digits without;
    // no number reads "0" or "0.00". Formats only: no conversion.
    QString currencyStringFromNumber(const std::optional<platform::Decimal>& number, bool dropZeroes) const;
    QString currencyStringFromNumber(const std::optional<platform::Decimal>& number) const;

private:
    // What the "CurrencyChanged" handler reaches; held weakly by the handler and
    // by a scheduled reload, so a reload that runs after the converter is gone
    // does nothing.
    struct State;

    std::shared_ptr<CurrencyRateSource> m_rateSource;
    std::shared_ptr<State> m_state;
    platform::NotificationCenter::Token m_currencyChangedToken;
};
