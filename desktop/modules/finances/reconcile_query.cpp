/*
 * Collects payment ids and turns payments into month rows, partner rows, totals and statement
 * files, keeping no state but a calendar and formatters per thread. loadPayments() hands over ids
 * only; buildYears() then takes payment objects from the caller's context and copies their values
 * into rows. partnerRows() starts from those rows and finds each payment again by its id, and both
 * totals are summed from rows.
 */
#include "desktop/modules/finances/reconcile_query.h"

#include "common/finance/partner_statement.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/files/path_component.h"
#include "common/model/entities/entity_classes.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/file_writer.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <algorithm>

namespace reconcile {

using platform::Date;
using platform::Decimal;

namespace {

// One calendar per thread, built on first use, so callers on different threads share nothing and
// need no lock.
const platform::Calendar& pacific() {
    thread_local const platform::Calendar calendar = tvk_losAngelesCalendar();
    return calendar;
}

// Months run from 1 to 12; 0 stands for a date without a month component and matches none of them.
int monthOf(const Date& date) { return pacific().components(platform::CalendarUnit::Month, date).month.value_or(0); }

QString amountString(const CurrencyConverter& converter, const QString& code, const std::optional<Decimal>& amount) {
    if (const auto currency = converter.currencyForCode(code)) return currency->currencyStringFromNumber(amount);
    // A currency the converter does not list still shows its amount, under its code.
    return TVKCurrency::stringWithSymbol(code.isEmpty() ? QString() : code + QLatin1Char(' '), amount, false);
}

// Values are copied, so a row does not follow later changes to the payment; whoever changes one
// must patch or rebuild its row.
ReconcileRow paymentRow(const std::shared_ptr<TVKPayment>& payment, const CurrencyConverter& converter) {
    ReconcileRow row;
    row.isPayment = true;
    row.paymentId = payment->objectId();
    row.earnedDate = payment->earnedDate();
    row.monthName = monthName(row.earnedDate);
    row.paidOnDate = paidOnDate(payment->paidOnDate());
    row.amount = payment->amount();
    row.currencyCode = payment->currencyCode();
    row.earningsString = amountString(converter, row.currencyCode, row.amount);
    row.reconciled = payment->reconciled();
    return row;
}

}  // namespace

// 03:00 UTC on 1 January 2024 is 19:00 on 31 December 2023 in Los Angeles, so that instant belongs
// to 2023.
int pacificYear(const Date& date) { return pacific().components(platform::CalendarUnit::Year, date).year.value_or(0); }

Date yearKey(int year) {
    platform::DateComponents c;
    c.year = year;
    c.month = 1;
    c.day = 1;
    return pacific().dateFromComponents(c);
}

QString monthName(const Date& date) {
    if (date.isNull()) return {};
    // The zone must match the calendar that made the date: midnight on 1 March in Los Angeles is
    // still 28 or 29 February in Honolulu.
    thread_local const auto formatter = platform::DateFormatter::withFormat(QStringLiteral("MMMM"), tvk_losAngelesTimeZone());
    return formatter.stringFromDate(date);
}

QString paidOnDate(const Date& date) {
    if (date.isNull()) return {};
    thread_local const auto formatter = platform::DateFormatter::withStyles(
        platform::DateFormatter::Style::Short, platform::DateFormatter::Style::None, platform::TimeZone::utc());
    return formatter.stringFromDate(date);
}

Load loadPayments(const ManagedObjectContextPtr& context, const platform::store::ObjectId& account, const Date& now) {
    Load load;
    load.account = account;
    // Here firstSale stays null; buildYears() then starts from now instead.
    if (!context) return load;
    platform::Error error;
    // A window's unsaved account is not in the store: no payments.
    const auto object =
        account.isNull() ? nullptr : std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(account, &error));
    if (object)
        for (const auto& payment : object->payments()) load.paymentIds << payment->objectId();
    load.firstSale = TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(context);
    // With nothing sold, the range shrinks to the current year, plus any years that have payments.
    if (load.firstSale.isNull()) load.firstSale = now;
    return load;
}

QList<ReconcileYear> buildYears(const QList<std::shared_ptr<TVKPayment>>& payments, const Date& firstSale, const Date& now,
                                const CurrencyConverter& converter) {
    // The map sorts by year, so the result runs from oldest to newest; the model relies on this
    // when it takes the last index as the latest year.
    QMap<int, ReconcileYear> years;
    for (const auto& payment : payments) {
        if (!payment || payment->earnedDate().isNull()) continue;
        const int year = pacificYear(payment->earnedDate());
        years[year].rows << paymentRow(payment, converter);
    }
    const int first = pacificYear(firstSale.isNull() ? now : firstSale);
    // Indexing the map adds an empty year where there is none and leaves existing ones alone. With
    // a first sale in 2021, now in 2023 and a payment in 2019, the years are 2019, 2021, 2022 and
    // 2023; 2020 is not filled in.
    for (int year = first; year <= pacificYear(now); ++year) years[year];

    QList<ReconcileYear> out;
    for (auto it = years.begin(); it != years.end(); ++it) {
        ReconcileYear& y = it.value();
        y.year = it.key();
        y.key = yearKey(y.year);
        QSet<int> paidMonths;
        for (const auto& row : y.rows) paidMonths.insert(monthOf(row.earnedDate));
        for (int month = 0; month < 12; ++month) {
            // Counts months from 1 January, so month is an offset from 0 while paidMonths holds 1
            // to 12: offset 2 is 1 March and is looked up as 3.
            const Date date = pacific().dateByAdding(platform::CalendarUnit::Month, month, y.key);
            // A month with a payment gets no placeholder. Two payments in March and one in July
            // leave ten placeholders, thirteen rows in all.
            if (paidMonths.contains(month + 1)) continue;
            ReconcileRow placeholder;
            placeholder.earnedDate = date;
            placeholder.monthName = monthName(date);
            y.rows << placeholder;
        }
        // Placeholders were appended after the payments and are moved into place here by their
        // month's first midnight. Payments earned at the same instant keep their incoming order.
        std::stable_sort(y.rows.begin(), y.rows.end(), [](const ReconcileRow& a, const ReconcileRow& b) {
            return a.earnedDate.referenceSeconds() < b.earnedDate.referenceSeconds();
        });
        out << y;
    }
    return out;
}

Decimal yearTotal(const QList<ReconcileRow>& rows, const CurrencyConverter& converter) {
    Decimal total;
    for (const auto& row : rows) {
        if (!row.isPayment) continue;
        const auto converted =
            converter.convertToSelectedCurrency(row.amount, converter.currencyForCode(row.currencyCode), row.earnedDate);
        // An amount that cannot be converted is left out, so the total covers only what could be.
        if (converted) total += *converted;
    }
    return total;
}

// Each row starts as a placeholder and its kind is raised step by step, so every early exit leaves
// the kind reached so far. Output and input rows match one to one and in order.
QList<PartnerRow> partnerRows(const QList<ReconcileRow>& rows, const std::shared_ptr<TVKPartner>& partner,
                              const ManagedObjectContextPtr& context, const CurrencyConverter& converter) {
    QList<PartnerRow> out;
    for (const auto& row : rows) {
        PartnerRow p;
        p.monthName = row.monthName;
        p.earnedDate = row.earnedDate;
        p.paymentId = row.paymentId;
        if (!row.isPayment) {
            out << p;
            continue;
        }
        p.kind = PartnerRow::Kind::NoPartner;
        // A payment that can no longer be found yields no obligations, and its row ends as
        // NoObligation.
        const auto payment =
            partner ? std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(context, row.paymentId)) : nullptr;
        const auto obligations = payment ? partner->obligationsForPayment(payment, &converter) : QList<TVKPartnerObligationPtr>();
        if (!partner) {
            out << p;
            continue;
        }
        p.kind = PartnerRow::Kind::NoObligation;
        if (obligations.isEmpty()) {
            out << p;
            continue;
        }
        p.kind = PartnerRow::Kind::Owed;
        p.paidOnDate = row.paidOnDate;
        // Both flags start true and are combined with each obligation, so one unpaid obligation
        // among three makes the row unpaid. The empty case has already left above; otherwise it
        // would count as paid.
        p.paid = true;
        p.reportGenerated = true;
        for (const auto& obligation : obligations) {
            if (p.currencyCode.isEmpty()) {
                p.currencyCode = obligation->currencyCode();
            } else if (obligation->currencyCode() != p.currencyCode) {
                qWarning("TVKPartnerViewController: Non-matching currency codes. This shouldn't happen.");
            }
            p.paid = p.paid && obligation->paid();
            p.reportGenerated = p.reportGenerated && obligation->reportGenerated();
            p.earnings = p.earnings.plus(obligation->amountOwed(), platform::RoundingMode::Bankers);
        }
        p.earningsString = amountString(converter, p.currencyCode, p.earnings);
        out << p;
    }
    return out;
}

Decimal partnerTotal(const QList<PartnerRow>& rows, const CurrencyConverter& converter) {
    Decimal total;
    for (const auto& row : rows) {
        // Only owed rows have a sum and a currency to convert.
        if (!row.canPay()) continue;
        const auto converted =
            converter.convertToSelectedCurrency(row.earnings, converter.currencyForCode(row.currencyCode), row.earnedDate);
        if (converted) total += *converted;
    }
    return total;
}

QString statementFileName(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment) {
    if (!partner || !payment) return {};
    // The extension is added before the two calls below, so they work on the complete name.
    const QString name = TVKPartnerReport::reportNameForPartner(partner, payment) + QStringLiteral(".txt");
    return kxf_fittingFileName(kxf_safePathComponent(name));
}

bool writeStatement(const QString& path, const QString& text, platform::Error* error) {
    platform::FileWriter file(path);
    // Each step runs only if the one before succeeded, so commit() is not reached after a failed
    // write.
    if (file.open() && file.write(text.toUtf8()) && file.commit()) return true;
    const platform::Error& why = file.error();
    // A full disk keeps its own description; other failures get a message naming the path. The
    // underlying failure reason is passed on in both cases.
    const QString description =
        platform::isDiskFull(why)
            ? why.localizedDescription()
            : QCoreApplication::translate("TVKReconcileViewController", "The statement could not be written to “%1”.").arg(path);
    platform::setError(error, platform::Error::make(QStringLiteral("TVKFinances"), 1, description, why.localizedFailureReason()));
    return false;
}

}  // namespace reconcile
