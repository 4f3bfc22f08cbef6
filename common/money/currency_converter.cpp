/*
 * Builds lookup tables from the currency rows once, in the constructor, and answers lookups and
 * conversions from them. A conversion takes each currency's rate to USD at the date, so two
 * currencies need no direct rate between them. The tables and the display currency sit in a shared
 * State, which the notification handler can reach without keeping the converter alive. After
 * construction only the display currency in that State changes, through a setter or a reload from
 * the defaults.
 */
#include "common/money/currency_converter.h"

#include "common/framework/utilities/collections/collection_extensions.h"
#include "common/framework/utilities/text/resource_lists.h"
#include "platform/foundation/user_defaults.h"

namespace {
// A code of one to three UTF-16 units as a number (its units and its length); none
// for a null, empty or longer text, which is looked up as a text.
std::optional<quint64> shortCodeKey(const QString& code) {
    const qsizetype n = code.size();
    if (n == 0 || n > 3) return std::nullopt;
    // The length fills bits 0 to 7 and the units follow from bits 8, 24 and 40, so "USD" gives
    // 0x440053005503. Three units end at bit 55; a fourth would not fit in 64 bits, hence the
    // limit. With the length in the key, texts of different lengths cannot collide.
    quint64 key = quint64(n);
    for (qsizetype i = 0; i < n; ++i) key |= quint64(code.at(i).unicode()) << (8 + 16 * i);
    return key;
}
}  // namespace

struct CurrencyConverter::State {
    // Not owned. A reload reads through this pointer, so the defaults must still exist whenever
    // one runs.
    platform::UserDefaults* defaults = nullptr;
    QList<CurrencyPtr> currencies;
    CurrencyTable byName;
    CurrencyTable byCode;
    // byCode's codes of up to three UTF-16 units as one number each (shortCodeKey),
    // for the lookups of every report line: hashing a text, or a key of values of any
    // kind, costs more than the rest of the line.
    QHash<quint64, CurrencyPtr> byShortCode;
    QHash<qint64, CurrencyPtr> byIdentifierNumber;  // byIdentifier's integer keys, alike
    CurrencyTable byIdentifier;
    CurrencyPtr usd;
    CurrencyPtr selected;

    // A key that is not in the table gives a null pointer, which callers take as no currency.
    CurrencyPtr lookup(const CurrencyTable& table, const platform::VariantKey& key) const { return table.value(key); }

    CurrencyPtr selectedFromDefaults() const {
        // Only a missing key falls back to "USD". A stored code that is not in the list gives no
        // currency, and so does a stored value that yields a null string.
        const QVariant stored = defaults->value(kSelectedCurrencyKey);
        const QString code = stored.isValid() ? defaults->stringForKey(kSelectedCurrencyKey) : QStringLiteral("USD");
        return code.isNull() ? CurrencyPtr() : lookup(byCode, code);
    }
};

namespace {
// The value names by which the rows are keyed into the three tables.
const QString kNameKey = QStringLiteral("name");
const QString kCodeKey = QStringLiteral("code");
const QString kIdentifierKey = QStringLiteral("identifier");
}  // namespace

CurrencyConverter::CurrencyConverter(std::shared_ptr<CurrencyRateSource> rateSource, Scheduler scheduler)
    : CurrencyConverter(std::move(rateSource), std::move(scheduler), platform::UserDefaults::standard()) {}

CurrencyConverter::CurrencyConverter(std::shared_ptr<CurrencyRateSource> rateSource, Scheduler scheduler,
                                     platform::UserDefaults& defaults)
    : CurrencyConverter(supportedCurrencyDetailsFromResources(), std::move(rateSource), std::move(scheduler), defaults) {}

// The other constructors end here. Each currency gets the rate source from m_rateSource, because
// the parameter has already been moved from when the body runs.
CurrencyConverter::CurrencyConverter(const QVariantList& currencyDetails, std::shared_ptr<CurrencyRateSource> rateSource,
                                     Scheduler scheduler, platform::UserDefaults& defaults)
    : m_rateSource(std::move(rateSource)), m_state(std::make_shared<State>()) {
    State& state = *m_state;
    state.defaults = &defaults;
    for (const QVariant& row : currencyDetails) {
        // A row that is no map is skipped, and the rows after it are still read.
        if (row.typeId() != QMetaType::QVariantMap) continue;
        CurrencyPtr currency = TVKCurrency::currencyWithDetails(row.toMap(), m_rateSource);
        // If several rows are coded "USD", each is marked, and usd keeps the last one. The pointer
        // is copied to usd before the append below moves it away.
        if (currency->code() == QLatin1String("USD")) {
            currency->setIsUSD(true);
            state.usd = currency;
        }
        state.currencies.append(std::move(currency));
    }
    state.byName = kxf_dictionaryKeyedBy(state.currencies, kNameKey);
    state.byCode = kxf_dictionaryKeyedBy(state.currencies, kCodeKey);
    // Filled from byCode and not from the rows, so that both tables give the same currency where
    // rows share a code. Keys that are not strings are left out, since toString() could turn them
    // into a text that looks like a code.
    for (auto it = state.byCode.cbegin(); it != state.byCode.cend(); ++it)
        if (it.key().value().typeId() == QMetaType::QString)
            if (const auto key = shortCodeKey(it.key().value().toString())) state.byShortCode.insert(*key, it.value());
    state.byIdentifier = kxf_dictionaryKeyedBy(state.currencies, kIdentifierKey);
    // Only keys held as a 64-bit integer go in; identifiers of another type stay reachable through
    // byIdentifier.
    for (auto it = state.byIdentifier.cbegin(); it != state.byIdentifier.cend(); ++it)
        if (it.key().value().typeId() == QMetaType::LongLong)
            state.byIdentifierNumber.insert(it.key().value().toLongLong(), it.value());
    // Must follow the filling of byCode, in which the stored code is looked up.
    state.selected = state.selectedFromDefaults();

    // The handler may run on another thread than the converter's: it reaches the
    // state only weakly, and a converter with a scheduler reloads on its own queue.
    const std::weak_ptr<State> weakState = m_state;
    m_currencyChangedToken = platform::NotificationCenter::defaultCenter().addObserver(
        kCurrencyChangedNotification, nullptr, [weakState, scheduler = std::move(scheduler)](const platform::Notification&) {
            // The defaults are read when this block runs, not when the notification is posted, so
            // a delayed reload takes the value current at that time. The lock keeps the state
            // alive just for the length of the reload.
            auto reload = [weakState] {
                if (const std::shared_ptr<State> state = weakState.lock()) state->selected = state->selectedFromDefaults();
            };
            if (scheduler) scheduler(reload);
            else reload();
        });
}

// Members are destroyed in reverse order of declaration: the observer token first, then the state,
// then the rate source.
CurrencyConverter::~CurrencyConverter() = default;

QVariantList CurrencyConverter::supportedCurrencyDetailsFromResources() {
    return kxf_arrayWithContentsOfFileFromResources(kSupportedCurrenciesResource).value_or(QVariantList());
}

const QList<CurrencyConverter::CurrencyPtr>& CurrencyConverter::supportedCurrencies() const { return m_state->currencies; }

const CurrencyConverter::CurrencyTable& CurrencyConverter::supportedCurrenciesByName() const { return m_state->byName; }

const CurrencyConverter::CurrencyTable& CurrencyConverter::supportedCurrenciesByCode() const { return m_state->byCode; }

const CurrencyConverter::CurrencyTable& CurrencyConverter::supportedCurrenciesByIdentifier() const {
    return m_state->byIdentifier;
}

CurrencyConverter::CurrencyPtr CurrencyConverter::usdCurrency() const { return m_state->usd; }

CurrencyConverter::CurrencyPtr CurrencyConverter::currencyForName(const QString& name) const {
    return name.isNull() ? CurrencyPtr() : m_state->lookup(m_state->byName, name);
}

CurrencyConverter::CurrencyPtr CurrencyConverter::currencyForCode(const QString& code) const {
    if (code.isNull()) return CurrencyPtr();
    // A miss here is final and needs no second look in byCode, because every text key of one to
    // three units was copied to the short table. An empty text that is not null goes on to byCode.
    if (const auto key = shortCodeKey(code)) return m_state->byShortCode.value(*key);
    return m_state->lookup(m_state->byCode, code);
}

std::optional<qint64> CurrencyConverter::identifierForCode(const QString& code) const {
    // No null test is needed first: a null code has length 0, gets no short key, and is turned
    // away by currencyForCode below. Looking through the iterator also spares copying the shared
    // pointer.
    if (const auto key = shortCodeKey(code)) {
        const auto it = m_state->byShortCode.constFind(*key);
        return it == m_state->byShortCode.cend() ? std::nullopt : (*it)->identifier();
    }
    const CurrencyPtr currency = currencyForCode(code);
    return currency ? currency->identifier() : std::nullopt;
}

CurrencyConverter::CurrencyPtr CurrencyConverter::currencyForIdentifier(qint64 identifier) const {
    // The integer table answers the usual case; a miss is tried again in byIdentifier, which also
    // holds the keys left out of it.
    if (const auto it = m_state->byIdentifierNumber.constFind(identifier); it != m_state->byIdentifierNumber.cend()) return *it;
    return m_state->lookup(m_state->byIdentifier, identifier);
}

CurrencyConverter::CurrencyPtr CurrencyConverter::currencyForIdentifier(const std::optional<qint64>& identifier) const {
    return identifier ? currencyForIdentifier(*identifier) : CurrencyPtr();
}

QStringList CurrencyConverter::currencyNames() const {
    QStringList names;
    // Hash keys come in no fixed order, hence the sort. A name shared by two rows appears once.
    for (const platform::VariantKey& key : m_state->byName.keys()) names.append(key.value().toString());
    return kxf_sortedArray(names);
}

CurrencyConverter::CurrencyPtr CurrencyConverter::selectedCurrency() const { return m_state->selected; }

CurrencyConverter::CurrencyPtr CurrencyConverter::loadSelectedCurrencyFromDefaults() const {
    return m_state->selectedFromDefaults();
}

void CurrencyConverter::setSelectedCurrency(const CurrencyPtr& currency) {
    // This method posts no "CurrencyChanged" itself, so other converters keep their display
    // currency until that is posted.
    m_state->selected = currency;
    if (currency && !currency->code().isNull()) m_state->defaults->setValue(kSelectedCurrencyKey, currency->code());
    else m_state->defaults->remove(kSelectedCurrencyKey);
}

// An unknown name is not ignored: it clears the display currency and removes the stored code.
void CurrencyConverter::setSelectedCurrencyByName(const QString& name) { setSelectedCurrency(currencyForName(name)); }

// Reloads at once on the calling thread, without the scheduler, so call it on the converter's
// queue.
void CurrencyConverter::selectedCurrencyChanged() { m_state->selected = m_state->selectedFromDefaults(); }

QString CurrencyConverter::selectedCurrencyName() const { return m_state->selected ? m_state->selected->name() : QString(); }

QString CurrencyConverter::selectedCurrencySymbol() const {
    return m_state->selected ? m_state->selected->symbol() : QStringLiteral("");
}

bool CurrencyConverter::isSelectedCurrencyName(const QString& name) const {
    // A null name is ruled out first, because QString compares null and empty as equal.
    return m_state->selected && !name.isNull() && name == m_state->selected->name();
}

std::optional<platform::Decimal> CurrencyConverter::convert(const std::optional<platform::Decimal>& amount,
                                                            const CurrencyPtr& from, const CurrencyPtr& to,
                                                            const platform::Date& date) const {
    if (!from || !to) return std::nullopt;
    // Without a source rate the answer is already none, so the target's rate is not looked up.
    const std::optional<platform::Decimal> fromRate = from->rateToUSDAtDate(date);
    if (!fromRate) return std::nullopt;
    return convertWithRates(amount, fromRate, to->rateToUSDAtDate(date));
}

std::optional<platform::Decimal> CurrencyConverter::convertWithRates(const std::optional<platform::Decimal>& amount,
                                                                     const std::optional<platform::Decimal>& fromRate,
                                                                     const std::optional<platform::Decimal>& toRate) {
    // An amount of 100 with rates 1.10 and 0.55 gives 110, then 200. Multiplying first keeps 3 x 2
    // / 3 at exactly 2, where 2 / 3 taken first would already be rounded.
    if (!fromRate || !toRate) return std::nullopt;
    // A zero target rate divides by zero: not a number, so no answer.
    const platform::Decimal result = amount.value_or(platform::Decimal())
                                         .times(*fromRate, platform::RoundingMode::Plain)
                                         .dividedBy(*toRate, platform::RoundingMode::Plain);
    if (result.isNaN()) return std::nullopt;
    return result;
}

std::optional<platform::Decimal> CurrencyConverter::convertToSelectedCurrency(const std::optional<platform::Decimal>& amount,
                                                                              const CurrencyPtr& from,
                                                                              const platform::Date& date) const {
    // Without a display currency the target is null, and convert answers none.
    return convert(amount, from, m_state->selected, date);
}

std::optional<platform::Decimal> CurrencyConverter::convertToSelectedCurrencyFromUSD(
    const std::optional<platform::Decimal>& amount, const platform::Date& date) const {
    // Also answers none when the list has no "USD" row, as convertToUSD does.
    return convert(amount, m_state->usd, m_state->selected, date);
}

std::optional<platform::Decimal> CurrencyConverter::convertToUSD(const std::optional<platform::Decimal>& amount,
                                                                 const CurrencyPtr& from, const platform::Date& date) const {
    return convert(amount, from, m_state->usd, date);
}

QString CurrencyConverter::currencyStringFromNumber(const std::optional<platform::Decimal>& number, bool dropZeroes) const {
    // The number is taken as it is, so the caller must already have converted it to the display
    // currency.
    return TVKCurrency::stringWithSymbol(selectedCurrencySymbol(), number, dropZeroes);
}

QString CurrencyConverter::currencyStringFromNumber(const std::optional<platform::Decimal>& number) const {
    return currencyStringFromNumber(number, false);
}
