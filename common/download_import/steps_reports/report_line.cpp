/*
 * Turns the column texts of one sales report line into typed values and derives the line's product
 * type, sale type, country and revenue from them. A reader asks by key for a setter and calls it
 * with the column's text; text that cannot be read as a number or matched to a currency or country
 * leaves the value unset. The sale type is worked out once, when the product type code is set,
 * from the units, promo code and royalty price held at that moment, so those three have to be set
 * before it. Currencies are resolved through the line's converter, which may be null, and
 * countries through the shared country map.
 */
#include "common/download_import/steps_reports/report_line.h"

#include "common/catalogue/country_code_map.h"

#include <QHash>

using platform::Decimal;

namespace {

// Two lookups kept apart because a promo code, when there is one, is tried before the product type
// code.
struct SaleTypeMaps {
    QHash<QString, int> byProductTypeCode;
    QHash<QString, int> byPromoCode;  // lower case
};

// Built on the first call and only read afterwards. The language makes the initialisation of a
// local static thread-safe, so lines may be filled on several threads without a lock here.
const SaleTypeMaps& saleTypeMaps() {
    static const SaleTypeMaps maps = [] {
        SaleTypeMaps m;
        for (const char* code :
             {"1", "IA1", "IA9", "IAY", "IAC", "1T", "1F", "F1", "FI1", "FI9", "FIY", "FIC", "1E", "1EP", "1EU", "EB1", "B1"})
            m.byProductTypeCode.insert(QString::fromLatin1(code), ReportLine::SaleTypeSale);
        for (const char* code : {"7", "7T", "7F", "F7", "B9", "B10", "EB3"})
            m.byProductTypeCode.insert(QString::fromLatin1(code), ReportLine::SaleTypeUpgrade);
        // Keys have to stay lower case, since the lookup lowers the line's promo code first; an
        // entry with a capital would never be found. The spellings with and without spaces are
        // separate keys because nothing strips the spaces.
        m.byPromoCode = {
            {QStringLiteral("cr"), ReportLine::SaleTypePromo},          {QStringLiteral("cr-rw"), ReportLine::SaleTypePromo},
            {QStringLiteral("cr - rw"), ReportLine::SaleTypePromo},     {QStringLiteral("cr-rb"), ReportLine::SaleTypeSale},
            {QStringLiteral("gp"), ReportLine::SaleTypeGift},           {QStringLiteral("gift"), ReportLine::SaleTypeGift},
            {QStringLiteral("gr"), ReportLine::SaleTypeGiftRedemption}, {QStringLiteral("edu"), ReportLine::SaleTypeEducation},
        };
        return m;
    }();
    return maps;
}

// A price as the store holds it exactly: [+-] digits [. digits], a "$" anywhere
// skipped (older reports wrote "$0.70"), at most kMaxDigits digits before the
// point and 38 in all. NaN for anything else.
Decimal priceFromText(QStringView text) {
    // The scan checks the form and counts digits before Decimal sees the text, so exponents,
    // spaces and thousands separators end as NaN. For "$0.70" it counts no whole digit and two
    // fraction digits, then hands "0.70" to Decimal.
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool dollar = false;
    const auto skipDollars = [&] {
        while (i < n && text[i] == QLatin1Char('$')) {
            dollar = true;
            ++i;
        }
    };
    // A dollar sign may stand before the sign, as in "$-0.70". Without this first skip the minus
    // would reach the digit loop, which refuses it.
    skipDollars();
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
    skipDollars();
    int whole = 0, fraction = 0;
    bool point = false, leading = true;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (point) ++fraction;
            else if (!(leading && c == QLatin1Char('0'))) ++whole;
            if (c != QLatin1Char('0')) leading = false;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else if (c == QLatin1Char('$')) {
            dollar = true;
        } else {
            return Decimal::notANumber();
        }
    }
    if (whole > ReportLine::kMaxDigits || whole + fraction > Decimal::kMaxDigits) return Decimal::notANumber();
    // Without a dollar sign the view is parsed directly; only the older form pays for a copy of
    // the text.
    if (!dollar) return Decimal::fromString(text);
    QString withoutDollar = text.toString();
    withoutDollar.remove(QLatin1Char('$'));
    return Decimal::fromString(QStringView(withoutDollar));
}

// Empty both without a converter and for a code the converter does not know; callers cannot tell
// the two apart.
std::optional<qint64> currencyIdentifier(const std::shared_ptr<CurrencyConverter>& converter, const QString& code) {
    return converter ? converter->identifierForCode(code) : std::nullopt;
}

}  // namespace

ReportLine::ReportLine(std::shared_ptr<CurrencyConverter> converter) : m_converter(std::move(converter)) {}

// Null for a key not in the table, so the caller has to test the pointer before calling through
// it.
ReportLine::TextSetter ReportLine::textSetterForKey(const QString& key) {
    static const QHash<QString, TextSetter> setters = {
        {QStringLiteral("productName"), &ReportLine::setProductName},
        {QStringLiteral("vendorIdentifier"), &ReportLine::setVendorIdentifier},
        {QStringLiteral("parentIdentifier"), &ReportLine::setParentIdentifier},
        {QStringLiteral("appleIdentifier"), &ReportLine::setAppleIdentifier},
        {QStringLiteral("labelOrStudioOrNetworkOrDeveloperOrPublisher"),
         &ReportLine::setLabelOrStudioOrNetworkOrDeveloperOrPublisher},
        {QStringLiteral("companyName"), &ReportLine::setCompanyName},
        {QStringLiteral("imprint"), &ReportLine::setImprint},
        {QStringLiteral("isrcOrIsbn"), &ReportLine::setIsrcOrIsbn},
        {QStringLiteral("promoCode"), &ReportLine::setPromoCode},
        {QStringLiteral("royaltyPriceString"), &ReportLine::setRoyaltyPriceString},
        {QStringLiteral("customerPriceString"), &ReportLine::setCustomerPriceString},
        {QStringLiteral("unitsString"), &ReportLine::setUnitsString},
        {QStringLiteral("royaltyCurrencyCodeString"), &ReportLine::setRoyaltyCurrencyCodeString},
        {QStringLiteral("customerCurrencyCodeString"), &ReportLine::setCustomerCurrencyCodeString},
        {QStringLiteral("countryCodeString"), &ReportLine::setCountryCodeString},
        {QStringLiteral("appleProductTypeIdentifier"), &ReportLine::setAppleProductTypeIdentifier},
    };
    return setters.value(key, nullptr);
}

// The numeric columns also have setters that take a view and answer whether the text was accepted,
// which lets the caller report a bad value. Null for any other key.
ReportLine::ViewSetter ReportLine::viewSetterForKey(const QString& key) {
    if (key == QLatin1String("unitsString")) return &ReportLine::setUnitsText;
    if (key == QLatin1String("royaltyPriceString")) return &ReportLine::setRoyaltyPriceText;
    if (key == QLatin1String("customerPriceString")) return &ReportLine::setCustomerPriceText;
    return nullptr;
}

// Builds the maps ahead of time, so that the first line read does not pay for it and threads
// starting together do not wait on the initialisation.
void ReportLine::loadSaleTypeMaps() { (void)saleTypeMaps(); }

// The order of the tests matters. "FI1" and "FI9" begin with F and would be taken for Mac if the
// in-app codes were not tested first; "F1" then gives Mac, "1F" universal and "1T" iPad. A code
// that matches nothing, an empty one included, is counted as iPhone.
int ReportLine::productTypeIdentifierForAppleProductTypeIdentifier(const QString& code) {
    if (code == QLatin1String("IA1") || code == QLatin1String("FI1")) return ProductTypeInAppPurchase;
    for (const char* subscription : {"IA9", "IAY", "IAC", "FI9", "FIY", "FIC"})
        if (code == QLatin1String(subscription)) return ProductTypeInAppSubscription;
    if (code.startsWith(QLatin1Char('F'))) return ProductTypeMac;
    if (code.endsWith(QLatin1Char('F')) || code == QLatin1String("1EU")) return ProductTypeUniversal;
    if (code.endsWith(QLatin1Char('T')) || code == QLatin1String("1EP")) return ProductTypeIPad;
    if (code.startsWith(QLatin1String("EB")) || code.startsWith(QLatin1Char('B'))) return ProductTypeIBook;
    return ProductTypeIPhone;
}

int ReportLine::saleTypeIdentifierForAppleProductTypeIdentifier(const QString& code) const {
    // Negative units win over every code: a line with -1 units and promo code "GP" is a refund,
    // not a gift.
    if (m_units && *m_units < 0) return SaleTypeRefund;
    const SaleTypeMaps& maps = saleTypeMaps();
    if (!m_promoCode.isEmpty()) {
        const QString promo = m_promoCode.toLower();
        const auto found = maps.byPromoCode.constFind(promo);
        if (found != maps.byPromoCode.constEnd()) return *found;
        // An unknown promo code makes the sale type unrecognized even when the product type code
        // is known. Only "free" goes on to the product type code.
        if (promo != QLatin1String("free")) return SaleTypeUnrecognized;
    }
    const auto found = maps.byProductTypeCode.constFind(code);
    if (code.isNull() || found == maps.byProductTypeCode.constEnd()) return SaleTypeUnrecognized;
    // Only a plain sale becomes a free one: code "1" with a price of zero or none is a free sale,
    // while "7" at the same price stays an upgrade.
    if (*found == SaleTypeSale && (!m_royaltyPrice || m_royaltyPrice->isZero())) return SaleTypeFreeSale;
    return *found;
}

// Worded with kMaxDigits, while setUnitsText enforces kMaxUnits; the two limits have to change
// together.
QString ReportLine::unitsRule() { return QStringLiteral("is not a whole number of at most %1 digits").arg(kMaxDigits); }

bool ReportLine::isIdentifierKey(const QString& key) {
    return key == QLatin1String("appleIdentifier") || key == QLatin1String("vendorIdentifier") ||
           key == QLatin1String("parentIdentifier");
}

std::optional<ReportLine::Name> ReportLine::nameForKey(const QString& key) {
    if (key == QLatin1String("productName")) return Name::Product;
    if (key == QLatin1String("labelOrStudioOrNetworkOrDeveloperOrPublisher")) return Name::Label;
    if (key == QLatin1String("companyName")) return Name::Company;
    if (key == QLatin1String("imprint")) return Name::Imprint;
    if (key == QLatin1String("isrcOrIsbn")) return Name::IsrcOrIsbn;
    return std::nullopt;
}

void ReportLine::setNameAsRead(Name name, const QString& text, qsizetype readLength) {
    // In the order of Name.
    static constexpr QString ReportLine::*kTexts[kNames] = {&ReportLine::m_productName, &ReportLine::m_label,
                                                            &ReportLine::m_companyName, &ReportLine::m_imprint,
                                                            &ReportLine::m_isrcOrIsbn};
    this->*kTexts[int(name)] = text;
    // The length is compared after the text is stored, and nothing is allocated when readLength
    // already answers the right value.
    if (readLength == this->readLength(name)) return;
    // The stored array is const and may be shared with copies of this line, so a change goes into
    // a new array that carries over the other names' lengths.
    auto lengths = m_readLengths ? *m_readLengths : std::array<qsizetype, kNames>{};
    lengths[int(name)] = readLength;
    m_readLengths = std::make_shared<const std::array<qsizetype, kNames>>(lengths);
}

QString ReportLine::identifierRule() {
    return QStringLiteral("is longer than %1 characters, which no identifier is").arg(kLongestIdentifier);
}

QString ReportLine::priceRule() {
    return QStringLiteral("is not a plain decimal number (\"0.70\") of at most %1 digits before the point").arg(kMaxDigits);
}

bool ReportLine::setRoyaltyPriceText(QStringView text) {
    const Decimal price = priceFromText(text);
    if (price.isNaN()) {
        // Totals lines carry "Total" in the price column; they end the reading.
        const bool totals = text.contains(QLatin1String("Total"));
        // A totals line is accepted with a default price instead of being refused as a bad number;
        // any other unreadable text clears the price and answers false. The match is
        // case-sensitive.
        m_royaltyPrice = totals ? std::optional<Decimal>(Decimal()) : std::nullopt;
        return totals;
    }
    m_royaltyPrice = price;
    return true;
}

// Unlike the royalty price, "Total" is not accepted here: anything but a number clears the price
// and answers false.
bool ReportLine::setCustomerPriceText(QStringView text) {
    const Decimal price = priceFromText(text);
    m_customerPrice = price.isNaN() ? std::nullopt : std::optional<Decimal>(price);
    return !price.isNaN();
}

bool ReportLine::setUnitsText(QStringView text) {
    // Cleared first, so that a refused text does not leave the units of an earlier call behind.
    m_units.reset();
    qsizetype i = 0;
    const qsizetype n = text.size();
    const bool negative = n > 0 && text[0] == QLatin1Char('-');
    if (n > 0 && (negative || text[0] == QLatin1Char('+'))) ++i;
    // Refuses an empty text and a sign without digits.
    if (i == n) return false;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
        // Tested after every digit, so a long run of digits stops just past the limit instead of
        // growing until it overflows. Leading zeros do no harm: "-012" goes through 0, 1 and 12
        // and gives -12.
        if (value > kMaxUnits) return false;
    }
    m_units = negative ? -value : value;
    return true;
}

void ReportLine::setRoyaltyCurrencyCodeString(const QString& code) {
    // The code is kept even when no identifier is found for it, so that resolveCurrencyCodes can
    // look it up again.
    m_royaltyCurrencyCode = code;
    m_royaltyCurrencyIdentifier = currencyIdentifier(m_converter, code);
}

void ReportLine::setCustomerCurrencyCodeString(const QString& code) {
    m_customerCurrencyCode = code;
    m_customerCurrencyIdentifier = currencyIdentifier(m_converter, code);
}

// Repeats the lookup for codes already set and replaces the old identifiers, also with none if the
// converter no longer finds the code. A null code is skipped and its identifier left as it is.
void ReportLine::resolveCurrencyCodes() {
    if (!m_royaltyCurrencyCode.isNull()) m_royaltyCurrencyIdentifier = currencyIdentifier(m_converter, m_royaltyCurrencyCode);
    if (!m_customerCurrencyCode.isNull()) m_customerCurrencyIdentifier = currencyIdentifier(m_converter, m_customerCurrencyCode);
}

void ReportLine::setCountryCodeString(const QString& text) {
    m_countryCodeString = text;
    const CountryCodeMap& countries = CountryCodeMap::sharedCountryCodeMap();
    const TVKCountry* country = countries.countryForCode(text);
    // The text is tried as a code first and only then through its short form. If both fail the
    // identifier is cleared, but the text itself is kept.
    if (!country) country = countries.countryForCode(countries.mapToShortForm(text));
    m_countryIdentifier = country ? std::optional<qint64>(country->identifier()) : std::nullopt;
}

void ReportLine::setAppleProductTypeIdentifier(const QString& code) {
    m_productTypeIdentifier = productTypeIdentifierForAppleProductTypeIdentifier(code);
    // Reads units, promo code and royalty price as they are now; setting one of them later does
    // not update the sale type.
    m_saleTypeIdentifier = saleTypeIdentifierForAppleProductTypeIdentifier(code);
}

// In the royalty currency, not converted. Three units at 0.70 give 2.10, and a refund of one unit
// gives -0.70; missing units count as zero.
Decimal ReportLine::revenue() const {
    const Decimal units = Decimal::fromInt64(m_units.value_or(0));
    return units.times(m_royaltyPrice.value_or(Decimal()));
}

CurrencyConverter::CurrencyPtr ReportLine::royaltyCurrency() const {
    return m_converter ? m_converter->currencyForIdentifier(m_royaltyCurrencyIdentifier) : nullptr;
}

CurrencyConverter::CurrencyPtr ReportLine::customerCurrency() const {
    return m_converter ? m_converter->currencyForIdentifier(m_customerCurrencyIdentifier) : nullptr;
}

// Also true for a line whose product type code was never set.
bool ReportLine::hasUnrecognizedSaleType() const {
    return !m_saleTypeIdentifier || *m_saleTypeIdentifier == SaleTypeUnrecognized;
}

QString ReportLine::productType() const {
    switch (m_productTypeIdentifier.value_or(0)) {
        case ProductTypeMac:
            return QStringLiteral("Mac");
        case ProductTypeIPad:
            return QStringLiteral("iPad");
        case ProductTypeUniversal:
            return QStringLiteral("Universal");
        case ProductTypeIBook:
            return QStringLiteral("iBook");
        case ProductTypeInAppPurchase:
            return QStringLiteral("In-App Purchase");
        case ProductTypeInAppSubscription:
            return QStringLiteral("In-App Subscription");
        // Also the name for codes that matched no other product type, since the classification
        // falls back to iPhone.
        default:
            return QStringLiteral("iPhone");
    }
}

QString ReportLine::saleType() const {
    switch (m_saleTypeIdentifier.value_or(0)) {
        case SaleTypeSale:
            return QStringLiteral("SALE");
        case SaleTypeFreeSale:
            return QStringLiteral("FREE SALE");
        case SaleTypeUpgrade:
            return QStringLiteral("UPGRADE");
        case SaleTypeRefund:
            return QStringLiteral("REFUND");
        case SaleTypeGift:
            return QStringLiteral("GIFT");
        case SaleTypeGiftRedemption:
            return QStringLiteral("GIFT REDEMPTION");
        case SaleTypePromo:
            return QStringLiteral("PROMO");
        case SaleTypeEducation:
            return QStringLiteral("EDUCATION");
        default:
            return QStringLiteral("UNRECOGNIZED");
    }
}

// Empty without a converter. The conversion is given the line's end date, so that date and the
// royalty currency have to be set before this is asked.
std::optional<Decimal> ReportLine::convertedRevenue() const {
    if (!m_converter) return std::nullopt;
    return m_converter->convertToSelectedCurrency(revenue(), royaltyCurrency(), m_endDate);
}

std::optional<Decimal> ReportLine::convertedRoyaltyPrice() const {
    if (!m_converter) return std::nullopt;
    return m_converter->convertToSelectedCurrency(m_royaltyPrice, royaltyCurrency(), m_endDate);
}

// Null when the country text matched nothing. The pointer comes from the shared map and is not the
// caller's to delete.
const TVKCountry* ReportLine::country() const {
    return m_countryIdentifier ? CountryCodeMap::sharedCountryCodeMap().countryForIdentifier(*m_countryIdentifier) : nullptr;
}
