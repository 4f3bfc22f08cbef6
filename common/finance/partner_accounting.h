#pragma once
// What one partner share earned from one store payment and what is owed to the
// partner for it: a value computed on demand (TVKPartner::obligationsForPayment),
// never stored. Recorded payments to partners are TVKPartnerPayment objects.
//
// Amounts are exact decimals in the payment's currency; additions, products and
// quotients round half to even, and only beyond 38 significant digits.
//
// - Sales part: for every line of the payment naming a monthly financial report,
//   the line's amount x (the product's USD revenue in that report / the report's
//   USD total). A report whose total is 0 gives no share of the line (logged).
// - Ad part: the product's ad revenue over the fiscal period of the payment's
//   earned date, stored in USD and converted to the payment's currency at the
//   earned date. When no rate converts it, it is logged and counts as 0.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CurrencyConverter;
class TVKPartnerShare;
class TVKPayment;
class TVKProduct;
class TVKReport;

// The monthly financial reports of one payment with their USD sums, worked out
// once and shared by the obligations of every share.
class PartnerFinancialReports {
public:
    struct ProductSums {
        platform::Decimal revenue;  // sum of totalRevenueInUSD
        platform::Decimal units;  // sum of totalUnitsWithRevenue
    };
    struct ReportSums {
        std::shared_ptr<TVKReport> report;
        platform::Decimal totalRevenue;
        QHash<platform::store::ObjectId, ProductSums> byProduct;
    };

    PartnerFinancialReports() = default;
    explicit PartnerFinancialReports(const QList<std::shared_ptr<TVKReport>>& reports);
    // The payment's reports: type "Monthly Financial" with a tarvekId among its lines'
    // monthlyFinancialReportTarvekId, in any account of the payment's context.
    static PartnerFinancialReports forPayment(const std::shared_ptr<TVKPayment>& payment);

    // Null when no report of the payment has that tarvekId.
    const ReportSums* reportWithTarvekId(qint64 tarvekId) const;
    qsizetype count() const { return m_byTarvekId.size(); }

private:
    QHash<qint64, ReportSums> m_byTarvekId;  // a later report of the same id wins
};

class TVKPartnerObligation {
public:
    // Fills every field but paid and reportGenerated from the splits in force at
    // the payment's earned date. The converter (of the payment's context) turns ad
    // revenue into the payment's currency; none counts the ad part as 0 (logged).
    TVKPartnerObligation(const std::shared_ptr<TVKPayment>& payment, const std::shared_ptr<TVKPartnerShare>& share,
                         const PartnerFinancialReports& financialReports, const CurrencyConverter* converter);

    // The sales part in the payment's currency; the product's units in the same
    // reports go to unitsSold when given.
    static platform::Decimal amountForPayment(const std::shared_ptr<TVKPayment>& payment,
                                              const std::shared_ptr<TVKPartnerShare>& share,
                                              const PartnerFinancialReports& financialReports,
                                              platform::Decimal* unitsSold = nullptr);
    // The product's ad revenue in the fiscal period of the earned date, in the
    // payment's currency; 0 without a period or without a conversion (logged).
    static platform::Decimal iAdAmountForPayment(const std::shared_ptr<TVKPayment>& payment,
                                                 const std::shared_ptr<TVKPartnerShare>& share,
                                                 const CurrencyConverter* converter);

    const platform::store::ObjectId& paymentId() const { return m_paymentId; }
    void setPaymentId(const platform::store::ObjectId& id) { m_paymentId = id; }
    const platform::store::ObjectId& partnerShareId() const { return m_partnerShareId; }
    void setPartnerShareId(const platform::store::ObjectId& id) { m_partnerShareId = id; }

    // None without a sales split.
    const std::optional<platform::Decimal>& salesTotalEarned() const { return m_salesTotalEarned; }
    void setSalesTotalEarned(const std::optional<platform::Decimal>& v) { m_salesTotalEarned = v; }
    const std::optional<platform::Decimal>& salesAmountOwed() const { return m_salesAmountOwed; }
    void setSalesAmountOwed(const std::optional<platform::Decimal>& v) { m_salesAmountOwed = v; }
    const std::optional<platform::Decimal>& unitsSold() const { return m_unitsSold; }
    void setUnitsSold(const std::optional<platform::Decimal>& v) { m_unitsSold = v; }
    // None without an ad split.
    const std::optional<platform::Decimal>& adsTotalEarned() const { return m_adsTotalEarned; }
    void setAdsTotalEarned(const std::optional<platform::Decimal>& v) { m_adsTotalEarned = v; }
    const std::optional<platform::Decimal>& adsAmountOwed() const { return m_adsAmountOwed; }
    void setAdsAmountOwed(const std::optional<platform::Decimal>& v) { m_adsAmountOwed = v; }

    const platform::Decimal& totalEarned() const { return m_totalEarned; }
    void setTotalEarned(const platform::Decimal& v) { m_totalEarned = v; }
    // For a paid obligation, the amount recorded as paid.
    const platform::Decimal& amountOwed() const { return m_amountOwed; }
    void setAmountOwed(const platform::Decimal& v) { m_amountOwed = v; }
    const QString& currencyCode() const { return m_currencyCode; }
    void setCurrencyCode(const QString& code) { m_currencyCode = code; }
    bool paid() const { return m_paid; }
    void setPaid(bool paid) { m_paid = paid; }
    bool reportGenerated() const { return m_reportGenerated; }
    void setReportGenerated(bool generated) { m_reportGenerated = generated; }

private:
    platform::store::ObjectId m_paymentId;
    platform::store::ObjectId m_partnerShareId;
    std::optional<platform::Decimal> m_salesTotalEarned;
    std::optional<platform::Decimal> m_salesAmountOwed;
    std::optional<platform::Decimal> m_unitsSold;
    std::optional<platform::Decimal> m_adsTotalEarned;
    std::optional<platform::Decimal> m_adsAmountOwed;
    platform::Decimal m_totalEarned;
    platform::Decimal m_amountOwed;
    QString m_currencyCode;
    bool m_paid = false;
    bool m_reportGenerated = false;
};

using TVKPartnerObligationPtr = std::shared_ptr<TVKPartnerObligation>;

// The earlier of the product's first sale and first ad sale; the one present when
// only one is; a null date when neither is.
platform::Date tvk_firstSaleDateIncludingIAd(const std::shared_ptr<TVKProduct>& product);
