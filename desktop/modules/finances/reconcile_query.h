#pragma once
// The Reconcile tab's data without a window: the account's payments grouped by
// year and month (a placeholder for each month without one), what a partner is
// owed from each payment, and the totals shown in the module header.
//
// Months and years are bounded and named in the US Pacific calendar, the calendar
// the store vendor pays in; the user's locale only formats the names. The day a
// payment was paid on is the calendar day the service gives (its UTC day), the same
// in every zone. Runs on the queue of the payments' context.
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/error.h"
#include "platform/store/object_id.h"
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class CurrencyConverter;
class TVKPartner;
class TVKPayment;

// One month row of a year: a payment, or a placeholder for a month without one.
struct ReconcileRow {
    bool isPayment = false;
    platform::store::ObjectId paymentId;
    QString monthName;  // "MMMM" of the earned month
    platform::Date earnedDate;  // the payment's, or the month's first midnight
    QString paidOnDate;  // short date; empty for a placeholder
    std::optional<platform::Decimal> amount;
    QString currencyCode;
    QString earningsString;  // the amount in the payment's own currency
    bool reconciled = false;

    bool needsReconciliation() const { return isPayment && !reconciled; }
    bool canReconcile() const { return isPayment; }
};

struct ReconcileYear {
    int year = 0;  // the Pacific year
    platform::Date key;  // midnight, 1 January, Pacific
    QList<ReconcileRow> rows;  // by earned date
};

// What a partner is owed from one month row.
struct PartnerRow {
    enum class Kind { Placeholder, NoPartner, NoObligation, Owed };
    Kind kind = Kind::Placeholder;
    platform::store::ObjectId paymentId;
    QString monthName;
    QString paidOnDate;
    platform::Date earnedDate;
    platform::Decimal earnings;  // the sum of the obligations' amounts owed
    QString currencyCode;  // the obligations' (the payment's) currency
    QString earningsString;
    bool paid = false;  // every obligation paid
    bool reportGenerated = false;  // a statement recorded for every obligation

    bool canPay() const { return kind == Kind::Owed; }
    bool needsPayment() const { return canPay() && !paid; }
};

namespace reconcile {

// What a load reads off the main thread: the account's payments, and the earliest
// first sale of any product in the store (now when nothing sold yet).
struct Load {
    platform::store::ObjectId account;
    QList<platform::store::ObjectId> paymentIds;
    platform::Date firstSale;
};
// On the context's queue; an account the context does not know has no payments.
Load loadPayments(const ManagedObjectContextPtr& context, const platform::store::ObjectId& account, const platform::Date& now);

// The Pacific year of a date, and the midnight that opens it.
int pacificYear(const platform::Date& date);
platform::Date yearKey(int pacificYear);

// "MMMM" in the Pacific zone, in the user's locale.
QString monthName(const platform::Date& date);
// The paid-on day in the user's locale's short style: the service writes a day as
// an instant of that day in UTC (midnight UTC, or midnight Pacific at 08:00 UTC), so
// the UTC day is the one it means, wherever the user is.
QString paidOnDate(const platform::Date& date);

// The years from the first sale's Pacific year to now's, plus every year that has a
// payment; twelve months each, two payments of a month as two rows. A payment
// without an earned date is left out (it belongs to no month).
QList<ReconcileYear> buildYears(const QList<std::shared_ptr<TVKPayment>>& payments, const platform::Date& firstSale,
                                const platform::Date& now, const CurrencyConverter& converter);

// The payments' amounts, each converted at its own earned date, in the display currency.
platform::Decimal yearTotal(const QList<ReconcileRow>& rows, const CurrencyConverter& converter);

// One row per month row; a null partner gives NoPartner rows for payments.
QList<PartnerRow> partnerRows(const QList<ReconcileRow>& rows, const std::shared_ptr<TVKPartner>& partner,
                              const ManagedObjectContextPtr& context, const CurrencyConverter& converter);

// The owed sums of the rows that owe something, paid or not, each converted at its
// payment's earned date from the payment's currency.
platform::Decimal partnerTotal(const QList<PartnerRow>& rows, const CurrencyConverter& converter);

// The statement's file name: "yyyy-MM - <partner>.txt", one safe path component.
QString statementFileName(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment);

// Writes the text in UTF-8, whole or not at all; false with the error otherwise.
bool writeStatement(const QString& path, const QString& text, platform::Error* error);

}  // namespace reconcile
