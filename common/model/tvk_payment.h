#pragma once
// The TVKPayment entity class: one payment of the store vendor, with its records.

#include "common/model/entities/tvk_payment_base.h"

class TVKReport;

class TVKPayment : public TVKPaymentBase {
public:
    // The "Monthly Financial" reports of the payment's context (of every account)
    // whose tarvekId is among the monthlyFinancialReportTarvekId of the payment's
    // records; in no order. None when the records name no report; a failed fetch
    // is logged and answers none.
    QList<std::shared_ptr<TVKReport>> findMatchingMonthlyFinancialReports() const;

protected:
    TVKPayment() = default;
};
