/*
 * Builds a tab-separated text statement of one partner's earnings from one payment. The report
 * keeps object ids and a background child context, and loads the objects again when the text is
 * made. Obligations become display values, which are grouped under top-level products with their
 * in-app purchases below, then formatted into lines. A closing total is taken from the obligations
 * themselves, not from the printed lines. The asynchronous entry point does the work on the
 * context and hands the text back on the main queue.
 */
#include "common/finance/partner_statement.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/money/context_rate_source.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/number_formatter.h"

#include <QCoreApplication>

#include <algorithm>

using platform::Date;
using platform::Decimal;

namespace {

const QString kTab = QStringLiteral("\t");
const QString kIndent = QStringLiteral("  ");

// The context name is part of the key under which translations are stored, so changing it would
// lose them. With no translation installed, the source text itself is returned.
QString text(const char* source) { return QCoreApplication::translate("TVKPartnerReport", source); }

// False for a missing value, NaN, zero and negative numbers, so callers can test an optional
// percentage or revenue in one step.
bool above0(const std::optional<Decimal>& value) { return value && !value->isNaN() && *value > Decimal(); }

Decimal orZero(const std::optional<Decimal>& value) { return value.value_or(Decimal()); }

// Decides the place in the statement: types 6 and 7 are listed under a parent product. A null
// product or one without a type counts as not in-app and goes to the top level.
bool isInAppPurchase(const std::shared_ptr<TVKProduct>& product) {
    const auto type = product ? product->productTypeIdentifier() : std::nullopt;
    return type && (*type == 6 || *type == 7);
}

QString nameOf(const std::shared_ptr<TVKProduct>& product) { return product ? product->name() : QString(); }

// Stable, so products of the same name keep the order they came in. The comparison is
// case-sensitive and by character code: "Zebra" comes before "apple".
void sortByName(QList<TVKPartnerReport::Value>& values) {
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return nameOf(a.product).compare(nameOf(b.product)) < 0; });
}

// Null for a null object or one without a context, which later makes the whole report give an
// empty text.
template <class T>
ManagedObjectContextPtr contextOf(const std::shared_ptr<T>& object) {
    return object && object->context() ? object->context()->shared_from_this() : nullptr;
}

}  // namespace

// Stores ids instead of the objects, because managed objects belong to the context they came from
// and the text is made in another one.
TVKPartnerReport::TVKPartnerReport(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment)
    : m_partnerId(partner ? partner->objectId() : platform::store::ObjectId()),
      m_paymentId(payment ? payment->objectId() : platform::store::ObjectId()),
      m_context(tvk_backgroundThreadChildContext(contextOf(partner))) {}

// The completion runs on the main queue in both branches and never before this call returns
// control to the queue, so callers can treat success and failure alike. An empty text means that
// no statement was made.
void TVKPartnerReport::generateReport(std::function<void(const QString& text)> completion) const {
    if (!m_context) {
        platform::DispatchQueue::main().async([completion] {
            if (completion) completion(QString());
        });
        return;
    }
    // The copy keeps what the build needs alive until it has run.
    const auto self = std::make_shared<TVKPartnerReport>(*this);
    // Managed objects may be touched only on their context's own queue, so the text is built
    // inside perform. Just the finished string crosses over to the main queue.
    m_context->perform([self, completion] {
        const QString result = self->reportText();
        platform::DispatchQueue::main().async([completion, result] {
            if (completion) completion(result);
        });
    });
}

// Reads managed objects of m_context, so it has to run on that context, as generateReport arranges
// through perform.
QString TVKPartnerReport::reportText() const {
    if (!m_context) return QString();
    // An object deleted since the report was created, or an id of another type, comes out of the
    // cast as null and is handled below.
    const auto partner = std::dynamic_pointer_cast<TVKPartner>(tvk_existingObjectWithId(m_context, m_partnerId));
    const auto payment = std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(m_context, m_paymentId));
    if (!partner || !payment) {
        qWarning("The partner statement was not made: its partner or its payment no longer exists");
        return QString();
    }
    const auto converter = tvk_currencyConverterForContext(m_context);
    const QList<TVKPartnerObligationPtr> obligations = partner->obligationsForPayment(payment, converter.get());
    QList<Value> values;
    // An obligation whose share can no longer be found gets no value and thus no section, yet it
    // still counts in the closing total, which reads the obligations.
    for (const auto& obligation : obligations)
        if (auto value = valueForObligation(*obligation, payment, m_context)) values << *value;

    // The empty string makes the blank line between the heading and the first product.
    QStringList lines{titleLine(partner, payment), currencyLine(payment), QString()};
    lines << salesLinesForValues(values);
    lines << totalLineForObligations(obligations);
    return lines.join(u'\n');
}

// For a payment earned in March 2024 the name is "2024-03 - " followed by the partner's name; with
// the year first, names sort by month.
QString TVKPartnerReport::reportNameForPartner(const std::shared_ptr<TVKPartner>& partner,
                                               const std::shared_ptr<TVKPayment>& payment) {
    return QStringLiteral("%1 - %2").arg(reportNameDateFormatter().stringFromDate(payment ? payment->earnedDate() : Date()),
                                         partner ? partner->name() : QString());
}

const platform::DateFormatter& TVKPartnerReport::reportNameDateFormatter() {
    // The store's month, as the Reconcile tab names it: in the user's zone a payment
    // earned at the first Pacific hour of a month would fall into the month before.
    static const platform::DateFormatter formatter =
        platform::DateFormatter::withFormat(QStringLiteral("yyyy-MM"), tvk_losAngelesTimeZone(), QStringLiteral("en_US_POSIX"));
    return formatter;
}

QString TVKPartnerReport::titleLine(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKPayment>& payment) {
    return text("%1 Partner Report for %2")
        .arg(formatDate(payment ? payment->earnedDate() : Date()), partner ? partner->name() : QString());
}

QString TVKPartnerReport::currencyLine(const std::shared_ptr<TVKPayment>& payment) {
    return text("Currency: %1").arg(payment ? payment->currencyCode() : QString());
}

// Combines the obligation's amounts with the percentages of the share's splits, looked up again at
// the earned date because the obligation does not carry them.
std::optional<TVKPartnerReport::Value> TVKPartnerReport::valueForObligation(const TVKPartnerObligation& obligation,
                                                                            const std::shared_ptr<TVKPayment>& payment,
                                                                            const ManagedObjectContextPtr& context) {
    if (!context || obligation.partnerShareId().isNull()) return std::nullopt;
    const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(context, obligation.partnerShareId()));
    if (!share) return std::nullopt;
    Value value;
    value.product = share->product();
    value.productName = nameOf(value.product);
    value.currencyCode = obligation.currencyCode();
    // Copied whatever the splits say, so the value has its total even if neither part below is
    // filled in.
    value.totalEarned = obligation.totalEarned();
    const Date earned = payment ? payment->earnedDate() : Date();
    const auto salesSplit = share->salesSplitForDate(earned);
    // A split of 0 or without a value leaves the sales fields unset, and an unset percentage later
    // suppresses the sales line.
    if (salesSplit && above0(salesSplit->calculationValue())) {
        value.salesPercentage = salesSplit->calculationValue();
        value.salesAmountOwed = obligation.salesAmountOwed();
        value.salesTotalEarned = obligation.salesTotalEarned();
        value.unitsSold = obligation.unitsSold();
    }
    const auto adSplit = share->iAdSplitForDate(earned);
    if (adSplit && above0(adSplit->calculationValue())) {
        value.adPercentage = adSplit->calculationValue();
        value.adAmountOwed = obligation.adsAmountOwed();
        value.adsTotalEarned = obligation.adsTotalEarned();
    }
    return value;
}

// An in-app purchase needs a product heading to stand under. If its parent has no value of its
// own, a stub with the parent's name and no amounts takes that place.
QList<TVKPartnerReport::Value> TVKPartnerReport::findMissingParentsForValues(const QList<Value>& values) {
    QList<Value> parents;
    QSet<platform::store::ObjectId> known;
    for (const Value& v : values)
        if (v.product) known.insert(v.product->objectId());
    for (const Value& v : values) {
        const auto parent = v.product ? v.product->parent() : nullptr;
        if (!parent || known.contains(parent->objectId())) continue;
        // Marks the parent as handled, so two purchases of the same missing parent give one stub,
        // not two.
        known.insert(parent->objectId());
        Value stub;
        stub.isStub = true;
        stub.product = parent;
        stub.productName = parent->name();
        parents << stub;
    }
    return parents;
}

// Makes one section per top-level product: its name, its own sales and ads lines, the lines of its
// children, a proceeds line and a blank line.
QStringList TVKPartnerReport::salesLinesForValues(const QList<Value>& values) {
    QList<Value> top;
    for (const Value& v : values)
        if (!isInAppPurchase(v.product)) top << v;
    // Added before sorting, so stub headings take their alphabetical place among the real
    // products.
    top << findMissingParentsForValues(values);
    sortByName(top);

    QStringList lines;
    for (const Value& entry : top) {
        QStringList collected;
        if (!entry.isStub && entry.product) {
            const auto totals = entry.product->totals();
            const auto revenue = totals ? totals->totalRevenue() : std::nullopt;
            const auto adRevenue = totals ? totals->totalIAdRevenue() : std::nullopt;
            // Two conditions must hold: the product's overall totals show revenue, and the partner
            // has a percentage of it. A product that never sold gets no sales line, but one that
            // sold at other times may show a line of 0 for this payment.
            if (above0(revenue) && above0(entry.salesPercentage))
                if (auto line = salesLineForValue(entry, true, text("Sales"), false)) collected << *line;
            if (above0(adRevenue) && above0(entry.adPercentage))
                if (auto line = salesLineForValue(entry, true, text("Ads"), true)) collected << *line;
        }
        QList<Value> children;
        // Children are matched by object id and taken from the full list of values, since in-app
        // purchases were kept out of the top list.
        for (const Value& v : values) {
            const auto parent = v.product ? v.product->parent() : nullptr;
            if (parent && entry.product && parent->objectId() == entry.product->objectId()) children << v;
        }
        sortByName(children);
        for (const Value& child : children)
            if (above0(child.salesPercentage))
                if (auto line = salesLineForValue(child, true, QString(), false)) collected << *line;
        // A product without a single line is dropped completely, heading and proceeds included.
        if (collected.isEmpty()) continue;
        lines << entry.productName;
        lines << collected;
        lines << totalLineForValue(entry, children);
        lines << QString();
    }
    return lines;
}

// Makes one row of tab-separated columns: label, earned, percentage, owed and, for sales, units.
// Earnings of 1200.5 at 0.7 on 300 units give "Sales", "1,200.5", "70%", "840.35" and "on 300
// units", the label indented by two spaces. One flag switches percentage, earned and owed
// together, so figures of the two parts cannot mix in a row.
std::optional<QString> TVKPartnerReport::salesLineForValue(const Value& value, bool indent, const QString& title,
                                                           bool includeAds) {
    const auto& percentage = includeAds ? value.adPercentage : value.salesPercentage;
    if (!above0(percentage)) return std::nullopt;
    const auto& earned = includeAds ? value.adsTotalEarned : value.salesTotalEarned;
    const auto& owed = includeAds ? value.adAmountOwed : value.salesAmountOwed;
    // Tests for a null title, not an empty one: an empty but non-null title would leave the label
    // blank.
    QStringList columns{(indent ? kIndent : QString()) + (title.isNull() ? value.productName : title),
                        formatCurrency(orZero(earned)), formatPercent(percentage), formatCurrency(orZero(owed))};
    if (!includeAds && value.unitsSold) columns << text("on %1 units").arg(value.unitsSold->toString());
    return columns.join(kTab);
}

// Sums a product with its children. An app with 100 earned and 50 owed plus one purchase with 40
// and 20 gives 140 and 70. A stub adds nothing itself, so its line is the sum of its children.
QString TVKPartnerReport::totalLineForValue(const Value& value, const QList<Value>& childValues) {
    Decimal earned, owed;
    const auto add = [&](const Value& v) {
        earned = earned + v.totalEarned;
        owed = owed + orZero(v.salesAmountOwed) + orZero(v.adAmountOwed);
    };
    if (!value.isStub) add(value);
    for (const Value& child : childValues) add(child);
    // The empty third column stands where sales rows have their percentage, which keeps the owed
    // amounts aligned.
    return QStringList{text("Proceeds"), formatCurrency(earned), QString(), formatCurrency(owed)}.join(kTab);
}

// Adds the obligations' own totals, so obligations without a printed section are included. For a
// paid obligation amountOwed is the amount recorded as paid, so this sum can differ from the
// proceeds lines, which use the separate sales and ad amounts.
QString TVKPartnerReport::totalLineForObligations(const QList<TVKPartnerObligationPtr>& obligations) {
    Decimal earned, owed;
    for (const auto& obligation : obligations) {
        earned = earned + obligation->totalEarned();
        owed = owed + obligation->amountOwed();
    }
    return QStringList{text("Total Proceeds"), formatCurrency(earned), QString(), formatCurrency(owed)}.join(kTab);
}

// The fixed en_US locale gives the same separators for every user: 1234.5 becomes "1,234.5" and
// 1000 becomes "1,000". No currency sign is added, as the statement names the currency once at the
// top. A missing number gives an empty column.
QString TVKPartnerReport::formatCurrency(const std::optional<Decimal>& number) {
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal, QStringLiteral("en_US"));
        f.setPositiveFormat(QStringLiteral("#,##0.##"));
        f.setMinimumFractionDigits(0);
        f.setMaximumFractionDigits(2);
        return f;
    }();
    return number ? formatter.stringFromDecimal(*number) : QString();
}

QString TVKPartnerReport::formatPercent(const std::optional<Decimal>& number) {
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal);
        f.setPositiveFormat(QStringLiteral("#,##0%"));
        return f;
    }();
    return number ? formatter.stringFromDecimal(*number) : QString();
}

// Uses Pacific time like the report name, so the title and the name show the same month.
QString TVKPartnerReport::formatDate(const Date& date) {
    static const platform::DateFormatter formatter =
        platform::DateFormatter::withFormat(QStringLiteral("MMMM yyyy"), tvk_losAngelesTimeZone());
    return formatter.stringFromDate(date);
}
