#pragma once
// A partner's statement for one store payment: a tab-separated text that lists,
// product by product, what the partner's shares earned from the payment, the
// partner's percentage and the amount owed, with group totals and a grand total.
//
// The text is built on a private-queue child of the partner's context and handed
// back on the main queue. When the partner or the payment no longer exists when
// the build starts, the text is empty (logged).

#include "common/model/managed_object_extensions.h"
#include "common/finance/partner_accounting.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DateFormatter;
}

class TVKPartner;
class TVKPayment;
class TVKProduct;

class TVKPartnerReport {
public:
    // What the statement shows of one obligation. A parent entry (isStub) stands
    // for the app of in-app purchases that has no obligation of its own.
    struct Value {
        bool isStub = false;
        std::shared_ptr<TVKProduct> product;
        QString productName;
        QString currencyCode;
        platform::Decimal totalEarned;
        // Present when the split in force has a value above 0.
        std::optional<platform::Decimal> salesPercentage;
        std::optional<platform::Decimal> salesAmountOwed;
        std::optional<platform::Decimal> salesTotalEarned;
        std::optional<platform::Decimal> unitsSold;
        std::optional<platform::Decimal> adPercentage;
        std::optional<platform::Decimal> adAmountOwed;
        std::optional<platform::Decimal> adsTotalEarned;
    };

    // Keeps the two ids and makes the private context; call on the partner's queue.
    TVKPartnerReport(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment);

    const ManagedObjectContextPtr& context() const { return m_context; }

    // Builds the text on the private context's queue and calls the completion with
    // it on the main queue; returns at once.
    void generateReport(std::function<void(const QString& text)> completion) const;
    // The text, built at once; must run on context()'s queue.
    QString reportText() const;

    // "yyyy-MM - <partner name>" of the payment's earned month, a Pacific month.
    static QString reportNameForPartner(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment);
    static const platform::DateFormatter& reportNameDateFormatter();

    // The pieces of the text, over objects of one context (its queue).
    static QString titleLine(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment);
    static QString currencyLine(const std::shared_ptr<TVKPayment>& payment);
    // None when the obligation's share cannot be resolved in the context.
    static std::optional<Value> valueForObligation(const TVKPartnerObligation& obligation,
                                                   const std::shared_ptr<TVKPayment>& payment,
                                                   const ManagedObjectContextPtr& context);
    static QStringList salesLinesForValues(const QList<Value>& values);
    static std::optional<QString> salesLineForValue(const Value& value, bool indent, const QString& title, bool includeAds);
    static QString totalLineForValue(const Value& value, const QList<Value>& childValues);
    static QString totalLineForObligations(const QList<TVKPartnerObligationPtr>& obligations);
    static QList<Value> findMissingParentsForValues(const QList<Value>& values);

    // Amounts: en_US grouping, at most 2 fraction digits, none forced ("1,234.5").
    static QString formatCurrency(const std::optional<platform::Decimal>& number);
    // The user's locale's percent form ("50%").
    static QString formatPercent(const std::optional<platform::Decimal>& number);
    // "MMMM yyyy" of the Pacific month, in the user's locale.
    static QString formatDate(const platform::Date& date);

private:
    platform::store::ObjectId m_partnerId;
    platform::store::ObjectId m_paymentId;
    ManagedObjectContextPtr m_context;
};
