/*
 * Turns the report ids named by a payment's records into report objects with a single fetch.
 */
#include "common/model/tvk_payment.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/report_types.h"
#include "common/model/tvk_payment_record.h"
#include "common/model/tvk_report.h"

#include <QDebug>
#include <QSet>

QList<std::shared_ptr<TVKReport>> TVKPayment::findMatchingMonthlyFinancialReports() const {
    if (!context()) return {};
    QSet<qint64> seen;
    QVariantList ids;
    for (const auto& record : records()) {
        const auto id = record->monthlyFinancialReportTarvekId();
        // Several records may name the same report, and some name none: 7, 7, none and 9 give the
        // list 7, 9.
        if (id && !seen.contains(*id)) {
            seen.insert(*id);
            ids << QVariant::fromValue(*id);
        }
    }
    // With no id to look for, the store is not asked at all.
    if (ids.isEmpty()) return {};
    platform::Error error;
    const auto found = tvk_findInContext<TVKReport>(context()->shared_from_this(),
                                                    QStringLiteral("type == %@ AND tarvekId != nil AND tarvekId IN %@"),
                                                    {TVKReportTypeMonthlyFinancial, ids}, &error);
    if (!found) {
        qWarning().noquote() << "Error finding the reports of a payment:" << error.debugString();
        return {};
    }
    return *found;
}
