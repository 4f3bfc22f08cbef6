#include "common/download_import/steps_reports/read_report.h"

#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/download_import/steps_reports/report_file_naming_strategy.h"
#include "common/model/report_types.h"

ReadReport ReadReport::read(const QString& contents, std::shared_ptr<TVKReportMetadata> metadata) {
    return read(ReportText(contents), {}, std::move(metadata));
}

ReadReport ReadReport::read(const ReportText& text, ReportText::Cuts cuts, std::shared_ptr<TVKReportMetadata> metadata) {
    ReadReport report;
    report.m_text = text;
    // No converter and no context: the rows are converted when applied.
    report.m_rows = ReportDataWrapper::wrapperWithReportContents(text.text(), std::move(metadata), nullptr, std::move(cuts));
    ReportDataWrapper& rows = *report.m_rows;
    report.m_metadata = rows.metadata();
    report.m_fileName = rows.fileName();
    report.m_reportType = rows.reportType();
    report.m_vendorId = rows.vendorId();
    report.m_looksValid = rows.reportLooksValid();
    report.m_validPaymentAdvice = rows.isValidPaymentAdviceFile();

    // A type the import does not know has no summaries of its own: it would land
    // among the monthly financial ones.
    if (report.m_reportType.isNull() || !tvk_reportTypes().contains(report.m_reportType)) report.m_kind = ReportKind::Untyped;
    else if (rows.isEmpty()) report.m_kind = ReportKind::Empty;
    else if (rows.isStub()) report.m_kind = ReportKind::Stub;
    else if (rows.isPaymentAdviceFile()) report.m_kind = ReportKind::PaymentAdvice;
    else if (rows.isMonthlyFreeReport()) report.m_kind = ReportKind::MonthlyFree;
    else if (rows.isEmptyMonthlyFreeReport()) report.m_kind = ReportKind::EmptyMonthlyFree;
    else report.m_kind = ReportKind::Sales;

    if (report.m_kind == ReportKind::MonthlyFree) {
        // The dates of the name win over any date column; a name without them
        // leaves the report undated.
        QString start, end;
        ReportFileNamingStrategy::sharedStrategy().datesFromMonthlyFreeReportIdentifier(report.m_fileName, &start, &end);
        if (!start.isEmpty()) {
            rows.setStartDateString(start);
            rows.setEndDateString(end);
        }
    }
    rows.readLinesAhead();
    report.m_startDate = rows.finalStartDate();
    report.m_endDate = rows.finalEndDate();
    return report;
}

bool ReadReport::letGoOfText() {
    // The text is shared: the reader must let go of it too, or nothing is freed.
    return m_rows && m_rows->letGoOfContents() && m_text.holdStartOnly();
}

const QStringList& ReadReport::columnNames() const {
    static const QStringList none;
    return m_rows ? m_rows->columnNames() : none;
}
