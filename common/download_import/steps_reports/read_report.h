#pragma once
// What reading one report text gives: its file name, type, vendor, dates, header
// and rows, classified once. Reading needs no store and no currency converter, so
// it runs on any thread (the import from disk reads the next file while the
// current one is imported); applying the value to an account's context
// (ReportDataImporter::applyReport) makes the products and summaries and converts
// the revenue there.
//
// The rows are handed out once: a value is applied once (copies share its rows).

#include "common/download_import/steps_reports/report_text.h"
#include "common/model/report_metadata.h"

#include "platform/foundation/date.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ReportDataWrapper;

// What the import does with a report, decided from its name and text alone. The
// order is the order of the tests: the first that applies.
enum class ReportKind {
    Untyped,  // no report type from the metadata or the file name, or one
    // the import does not know (a new kind the service lists)
    Empty,  // no header line
    Stub,  // a placeholder the service sends for a day without data
    PaymentAdvice,  // "_PYMT" in the name: stored, no rows read
    MonthlyFree,  // by its columns; its dates come from its file name
    EmptyMonthlyFree,  // "no free transactions": stored without rows or backup
    Sales,  // every other report: its rows are imported
};

class ReadReport {
public:
    ReadReport() = default;
    // Reads the text: a null metadata stands for an empty one. The type and vendor
    // the file name gives are written into the metadata.
    static ReadReport read(const QString& contents, std::shared_ptr<TVKReportMetadata> metadata);
    // The same of a file's text as ReportText::readFile read it, with its cuts.
    static ReadReport read(const ReportText& text, ReportText::Cuts cuts, std::shared_ptr<TVKReportMetadata> metadata);

    // The text as read (a field too long to hold is held by its start; only its start
    // once let go of), and the text its copies are written from.
    const QString& contents() const { return m_text.text(); }
    const ReportText& text() const { return m_text; }
    // For a report read from a file whose lines are all read ahead: holds only the
    // start of its text, the lines' texts being all the import still needs; its
    // copies are then decoded again from the file. False, holding it all, otherwise.
    bool letGoOfText();
    const std::shared_ptr<TVKReportMetadata>& metadata() const { return m_metadata; }
    const QString& fileName() const { return m_fileName; }
    const QString& reportType() const { return m_reportType; }  // null when untyped
    const QString& vendorId() const { return m_vendorId; }
    std::optional<qint64> tarvekId() const { return m_metadata ? m_metadata->tarvekId() : std::nullopt; }
    ReportKind kind() const { return m_kind; }
    const QStringList& columnNames() const;

    // A payment advice file the service did not replace by its error text.
    bool isValidPaymentAdvice() const { return m_validPaymentAdvice; }
    // A header and at least one line after it.
    bool looksValid() const { return m_looksValid; }
    // Both report dates were read (from the lines, or from a monthly free
    // report's name). A report without them is never stored.
    bool hasDates() const { return !m_startDate.isNull() && !m_endDate.isNull(); }
    const platform::Date& startDate() const { return m_startDate; }
    const platform::Date& endDate() const { return m_endDate; }

    // The reader holding the rows; none for a default value. For the importer.
    const std::shared_ptr<ReportDataWrapper>& rows() const { return m_rows; }

private:
    ReportText m_text;
    std::shared_ptr<TVKReportMetadata> m_metadata;
    QString m_fileName;
    QString m_reportType;
    QString m_vendorId;
    ReportKind m_kind = ReportKind::Empty;
    bool m_validPaymentAdvice = false;
    bool m_looksValid = false;
    platform::Date m_startDate;
    platform::Date m_endDate;
    std::shared_ptr<ReportDataWrapper> m_rows;
};
