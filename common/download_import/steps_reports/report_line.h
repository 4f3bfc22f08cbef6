#pragma once
// One data line of a store report with its fields converted: the texts that
// identify the product, units, prices, currencies and country as numbers, and
// the two codes the summaries count with, the product type and the sale type.
//
// The report reader makes one line per data line, sets its fields through the
// text setters named by the header keys, applies the store's product type code
// last (the sale type depends on units, royalty price and promo code) and
// stores the revenue in USD. A line never touches the object store; the
// importer pairs it with its product itself.
//
// Used on the queue of its converter's context only.

#include "common/money/currency_converter.h"
#include "common/model/tvk_currency.h"
#include "common/catalogue/country_code_map.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>


class ReportLine {
public:
    // Product type codes (the same codes as a product's type).
    enum ProductType : int {
        ProductTypeMac = 1,
        ProductTypeIPhone = 2,
        ProductTypeIPad = 3,
        ProductTypeUniversal = 4,
        ProductTypeIBook = 5,
        ProductTypeInAppPurchase = 6,
        ProductTypeInAppSubscription = 7,
    };
    // Sale type codes; 0 is a sale type that was not recognised.
    enum SaleType : int {
        SaleTypeUnrecognized = 0,
        SaleTypeSale = 1,
        SaleTypeFreeSale = 2,
        SaleTypeUpgrade = 3,
        SaleTypeRefund = 4,
        SaleTypeGift = 5,
        SaleTypeGiftRedemption = 6,
        SaleTypePromo = 7,
        SaleTypeEducation = 8,
    };

    using TextSetter = void (ReportLine::*)(const QString&);
    // For the keys whose text the line does not keep (units and prices): read
    // straight from the report's text, without a string made for the field.
    // False when the text is no number the store can hold (the value stays unset).
    using ViewSetter = bool (ReportLine::*)(QStringView);

    // The largest count of units a line may hold, and a price's largest whole
    // part: far above any real sale, and low enough that the store's sums of
    // millions of such figures stay inside 64 bits.
    static constexpr qint64 kMaxUnits = 999'999'999'999;
    static constexpr int kMaxDigits = 12;
    // Why a units or price text was refused, for the report's refusal.
    static QString unitsRule();
    static QString priceRule();
    // The longest identifier (the store's product identifier, the SKU, the parent's
    // SKU) a line may hold. An identifier is a key: cut to its start, two would
    // become one product's, so a longer one refuses its line. The store's
    // identifiers are numbers of about ten digits and SKUs short texts the seller
    // types; the bound is the one names are kept to.
    static constexpr qsizetype kLongestIdentifier = 4096;
    // Whether the header key (textSetterForKey) names an identifier.
    static bool isIdentifierKey(const QString& key);
    static QString identifierRule();

    // The names the reader keeps as the store does (outside_names): one longer than
    // outside_names::kLongest is held by its start, never copied whole, and the length
    // it had is kept for telling it.
    enum class Name : quint8 { Product, Label, Company, Imprint, IsrcOrIsbn };
    static constexpr int kNames = 5;
    // The name a header key (textSetterForKey) stands for, if it is one.
    static std::optional<Name> nameForKey(const QString& key);
    // A name as the reader read it: its text, and its length in the report when the
    // text is only its start (outside_names::bounded of it), else 0.
    void setNameAsRead(Name name, const QString& text, qsizetype readLength);
    // The length the name had in the report when the line holds only its start; 0
    // when it holds the name whole.
    qsizetype readLength(Name name) const { return m_readLengths ? (*m_readLengths)[int(name)] : 0; }

    explicit ReportLine(std::shared_ptr<CurrencyConverter> converter = nullptr);

    // The setter a header key names (the text properties, the *String setters,
    // appleProductTypeIdentifier); null for any other key.
    static TextSetter textSetterForKey(const QString& key);
    // The view setter of unitsString, royaltyPriceString and customerPriceString;
    // null for any other key.
    static ViewSetter viewSetterForKey(const QString& key);
    // Builds the product-type and promo-code sale tables; later calls do nothing.
    static void loadSaleTypeMaps();
    // The product type a store product type code stands for (none: iPhone).
    static int productTypeIdentifierForAppleProductTypeIdentifier(const QString& code);
    // The sale type of this line for a store product type code, from its units,
    // promo code and royalty price.
    int saleTypeIdentifierForAppleProductTypeIdentifier(const QString& code) const;

    const std::shared_ptr<CurrencyConverter>& currencyConverter() const { return m_converter; }
    void setCurrencyConverter(std::shared_ptr<CurrencyConverter> converter) { m_converter = std::move(converter); }

    // ---- texts, as read -----------------------------------------------------
    const QString& productName() const { return m_productName; }
    void setProductName(const QString& v) { m_productName = v; }
    const QString& vendorIdentifier() const { return m_vendorIdentifier; }
    void setVendorIdentifier(const QString& v) { m_vendorIdentifier = v; }
    const QString& parentIdentifier() const { return m_parentIdentifier; }
    void setParentIdentifier(const QString& v) { m_parentIdentifier = v; }
    const QString& appleIdentifier() const { return m_appleIdentifier; }
    void setAppleIdentifier(const QString& v) { m_appleIdentifier = v; }
    const QString& labelOrStudioOrNetworkOrDeveloperOrPublisher() const { return m_label; }
    void setLabelOrStudioOrNetworkOrDeveloperOrPublisher(const QString& v) { m_label = v; }
    const QString& companyName() const { return m_companyName; }
    void setCompanyName(const QString& v) { m_companyName = v; }
    const QString& imprint() const { return m_imprint; }
    void setImprint(const QString& v) { m_imprint = v; }
    const QString& isrcOrIsbn() const { return m_isrcOrIsbn; }
    void setIsrcOrIsbn(const QString& v) { m_isrcOrIsbn = v; }
    const QString& promoCode() const { return m_promoCode; }
    void setPromoCode(const QString& v) { m_promoCode = v; }
    const QString& countryCodeString() const { return m_countryCodeString; }

    // ---- converted values ---------------------------------------------------
    const std::optional<qint64>& countryIdentifier() const { return m_countryIdentifier; }
    void setCountryIdentifier(std::optional<qint64> v) { m_countryIdentifier = v; }
    const std::optional<qint64>& customerCurrencyIdentifier() const { return m_customerCurrencyIdentifier; }
    void setCustomerCurrencyIdentifier(std::optional<qint64> v) { m_customerCurrencyIdentifier = v; }
    const std::optional<qint64>& royaltyCurrencyIdentifier() const { return m_royaltyCurrencyIdentifier; }
    void setRoyaltyCurrencyIdentifier(std::optional<qint64> v) { m_royaltyCurrencyIdentifier = v; }
    const std::optional<int>& saleTypeIdentifier() const { return m_saleTypeIdentifier; }
    void setSaleTypeIdentifier(std::optional<int> v) { m_saleTypeIdentifier = v; }
    const std::optional<int>& productTypeIdentifier() const { return m_productTypeIdentifier; }
    void setProductTypeIdentifier(std::optional<int> v) { m_productTypeIdentifier = v; }
    // Negative for returns.
    const std::optional<qint64>& units() const { return m_units; }
    void setUnits(std::optional<qint64> v) { m_units = v; }
    const std::optional<platform::Decimal>& customerPrice() const { return m_customerPrice; }
    void setCustomerPrice(std::optional<platform::Decimal> v) { m_customerPrice = v; }
    const std::optional<platform::Decimal>& royaltyPrice() const { return m_royaltyPrice; }
    void setRoyaltyPrice(std::optional<platform::Decimal> v) { m_royaltyPrice = v; }
    // Set by the report reader; none when the royalty currency is unknown or
    // has no exchange rate.
    const std::optional<platform::Decimal>& revenueInUSD() const { return m_revenueInUSD; }
    void setRevenueInUSD(std::optional<platform::Decimal> v) { m_revenueInUSD = v; }
    const platform::Date& startDate() const { return m_startDate; }
    void setStartDate(const platform::Date& v) { m_startDate = v; }
    const platform::Date& endDate() const { return m_endDate; }
    void setEndDate(const platform::Date& v) { m_endDate = v; }

    // ---- text setters (the header keys) ---------------------------------------
    // A price: [+-] digits [. digits], "." whatever the locale, a "$" anywhere
    // ignored, at most kMaxDigits digits before the point and 38 in all. Anything
    // else leaves the price unset and answers false, but for a royalty text
    // holding "Total" (a totals line), which reads as zero.
    void setRoyaltyPriceString(const QString& text) { setRoyaltyPriceText(text); }
    void setCustomerPriceString(const QString& text) { setCustomerPriceText(text); }
    bool setRoyaltyPriceText(QStringView text);
    bool setCustomerPriceText(QStringView text);
    // Units: [+-] digits, at most kMaxUnits either way. Anything else (white
    // space, a point, an exponent, separators) leaves them unset and answers false.
    void setUnitsString(const QString& text) { setUnitsText(text); }
    bool setUnitsText(QStringView text);
    // The identifier of the converter's currency of that code; none for a code
    // the converter does not know (or without a converter).
    void setRoyaltyCurrencyCodeString(const QString& code);
    void setCustomerCurrencyCodeString(const QString& code);
    // The currency codes as read (null when the line had none).
    const QString& royaltyCurrencyCode() const { return m_royaltyCurrencyCode; }
    const QString& customerCurrencyCode() const { return m_customerCurrencyCode; }
    // Looks the two currency codes last set up again with the line's converter: a
    // line read before it had one (read ahead on another thread) gets its
    // currencies once it is handed a converter.
    void resolveCurrencyCodes();
    // Keeps the text; the country by code, else by the code of the country of
    // that name; none when neither is found.
    void setCountryCodeString(const QString& text);
    // Product type, then sale type, from the same store code. Call it last.
    void setAppleProductTypeIdentifier(const QString& code);

    // ---- derived ------------------------------------------------------------
    // units x royalty price, exactly (absent ones count as zero).
    platform::Decimal revenue() const;
    CurrencyConverter::CurrencyPtr royaltyCurrency() const;
    CurrencyConverter::CurrencyPtr customerCurrency() const;
    // Sale type 0 or none.
    bool hasUnrecognizedSaleType() const;
    // "Mac" ... "In-App Subscription"; "iPhone" for any other code.
    QString productType() const;
    // "SALE" ... "EDUCATION"; "UNRECOGNIZED" for 0, none or any other code.
    QString saleType() const;
    // From the royalty currency into the display currency at the end date.
    std::optional<platform::Decimal> convertedRevenue() const;
    std::optional<platform::Decimal> convertedRoyaltyPrice() const;
    // The shared country table's country of countryIdentifier; null for none.
    const TVKCountry* country() const;

private:
    std::shared_ptr<CurrencyConverter> m_converter;

    QString m_productName;
    QString m_vendorIdentifier;
    QString m_parentIdentifier;
    QString m_appleIdentifier;
    QString m_label;
    QString m_companyName;
    QString m_imprint;
    QString m_isrcOrIsbn;
    QString m_promoCode;
    QString m_countryCodeString;
    // Null unless a name was read cut: every other line pays an empty pointer only.
    std::shared_ptr<const std::array<qsizetype, kNames>> m_readLengths;

    std::optional<qint64> m_countryIdentifier;
    std::optional<qint64> m_customerCurrencyIdentifier;
    std::optional<qint64> m_royaltyCurrencyIdentifier;
    QString m_customerCurrencyCode;
    QString m_royaltyCurrencyCode;
    std::optional<int> m_saleTypeIdentifier;
    std::optional<int> m_productTypeIdentifier;
    std::optional<qint64> m_units;
    std::optional<platform::Decimal> m_customerPrice;
    std::optional<platform::Decimal> m_royaltyPrice;
    std::optional<platform::Decimal> m_revenueInUSD;
    platform::Date m_startDate;
    platform::Date m_endDate;
};
