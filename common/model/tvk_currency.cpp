/*
 * Turns a row of currency details into an object that answers its rate to USD, its symbol and
 * amounts as text. The first rate lookup of a currency not flagged as USD goes through loadRates,
 * which fills a map by date and a last rate; later lookups read just those two. The symbol is also
 * worked out on first use. Amounts are formatted by stringWithSymbol, which is static and takes
 * its symbol from the caller.
 */
#include "common/model/tvk_currency.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/framework/utilities/formatting/formatters.h"

namespace {

const QString kNameKey = QStringLiteral("name");
const QString kCodeKey = QStringLiteral("code");
const QString kIdentifierKey = QStringLiteral("identifier");

const platform::Decimal& one() {
    static const platform::Decimal value = platform::Decimal::fromInt64(1);
    return value;
}

// Accepts real text only: a number in the row gives a null string, not its digits, and valueForKey
// then reports the value as missing.
QString textValue(const QVariant& value) { return value.typeId() == QMetaType::QString ? value.toString() : QString(); }

}  // namespace

CurrencyRateSource::~CurrencyRateSource() = default;

std::shared_ptr<TVKCurrency> TVKCurrency::currencyWithDetails(const QVariantMap& details,
                                                              std::weak_ptr<CurrencyRateSource> rateSource) {
    return std::make_shared<TVKCurrency>(textValue(details.value(kNameKey)), textValue(details.value(kCodeKey)),
                                         kxf_checkedInteger(details.value(kIdentifierKey)), std::move(rateSource));
}

TVKCurrency::TVKCurrency(const QString& name, const QString& code, std::optional<qint64> identifier,
                         std::weak_ptr<CurrencyRateSource> rateSource)
    : m_name(name), m_code(code), m_identifier(identifier), m_rateSource(std::move(rateSource)) {}

QVariant TVKCurrency::valueForKey(const QString& key) const {
    // Null and empty differ here: an empty name that is not null is still returned as a value.
    if (key == kNameKey) return m_name.isNull() ? QVariant() : QVariant(m_name);
    if (key == kCodeKey) return m_code.isNull() ? QVariant() : QVariant(m_code);
    if (key == kIdentifierKey) return m_identifier ? QVariant::fromValue(*m_identifier) : QVariant();
    return QVariant();
}

std::optional<platform::Decimal> TVKCurrency::rateToUSDAtDate(const platform::Date& date) {
    // Goes by the flag from setIsUSD, not by the code, so the flag must be set before the first
    // lookup to avoid a fetch.
    if (m_isUSD) return one();
    if (!m_ratesLoaded) loadRates();
    // With 1.10 stored for 1 March and then 1.20 for 3 March, a lookup for 2 March finds no exact
    // entry and gives 1.20, the last rate stored, not the nearest earlier one.
    const auto exact = m_ratesByDate.constFind(date);
    if (exact != m_ratesByDate.constEnd()) return *exact;
    return m_lastRate;
}

void TVKCurrency::loadRates() {
    // Set before the source is tried, so a source that is gone or has no records is not asked
    // again on each lookup.
    m_ratesLoaded = true;
    const std::shared_ptr<CurrencyRateSource> source = m_rateSource.lock();
    if (!source) return;
    // Identifier 0 is also carried by stored rates of currencies outside the list,
    // and "AED" has it, so "AED" goes by its code.
    QList<CurrencyRateRecord> records;
    if (m_code == QLatin1String("AED")) {
        records = source->ratesForCurrency(CurrencyRateSource::kPredicateByCode, QVariant(m_code));
    } else if (m_identifier) {
        records = source->ratesForCurrency(CurrencyRateSource::kPredicateByIdentifier, QVariant::fromValue(*m_identifier));
    }
    // Records come oldest first; a later one of the same instant replaces an
    // earlier one, and the last usable one is the latest rate.
    for (const CurrencyRateRecord& record : records) {
        // Skipping the record also protects the last rate: 1.10 followed by a record without a
        // number leaves 1.10 as the fallback.
        if (record.date.isNull() || !record.rateToUSD || record.rateToUSD->isNaN()) continue;
        m_ratesByDate.insert(record.date, *record.rateToUSD);
        m_lastRate = record.rateToUSD;
    }
}

const QString& TVKCurrency::symbol() {
    // Tests for an unset optional, not for empty text, because "" is a valid cached answer for a
    // code outside the table.
    if (!m_symbol) {
        static const QHash<QString, QString> symbols = {
            {QStringLiteral("USD"), QStringLiteral("$")},      {QStringLiteral("AUD"), QStringLiteral("$")},
            {QStringLiteral("BND"), QStringLiteral("$")},      {QStringLiteral("CAD"), QStringLiteral("$")},
            {QStringLiteral("NZD"), QStringLiteral("$")},      {QStringLiteral("EUR"), QStringLiteral("\u20AC")},
            {QStringLiteral("GBP"), QStringLiteral("\u00A3")}, {QStringLiteral("JPY"), QStringLiteral("\u00A5")},
            {QStringLiteral("BRL"), QStringLiteral("R$")},     {QStringLiteral("CNY"), QStringLiteral("\uFFE5")},
        };
        m_symbol = symbols.value(m_code, QStringLiteral(""));
    }
    return *m_symbol;
}

QString TVKCurrency::currencyStringFromNumber(const std::optional<platform::Decimal>& number) {
    return stringWithSymbol(symbol(), number, false);
}

QString TVKCurrency::stringWithSymbol(const QString& symbol, const std::optional<platform::Decimal>& number, bool dropZeroes) {
    const platform::NumberFormatter& formatter =
        dropZeroes ? Formatters::sharedCurrencyFormatterNoZeroes() : Formatters::sharedCurrencyFormatter();
    QString text = number ? formatter.stringFromDecimal(*number) : QString();
    // An empty text from the formatter ends up like a missing number: with "$" the result is
    // "$0.00", or "$0" with dropZeroes.
    if (text.isEmpty()) text = dropZeroes ? QStringLiteral("0") : QStringLiteral("0.00");
    return symbol + text;
}
