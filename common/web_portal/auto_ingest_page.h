#pragma once
// Fetches the vendor's sales summaries (daily, weekly, monthly, yearly) from the
// auto-ingestion endpoint, one form post per type and date, skipping the dates
// already stored, and imports each report. Dates old enough that a "no reports"
// answer is final get a stub report, so they are not asked for again.

#include "common/web_portal/page.h"

#include "platform/store/object_id.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

class ReportImportHelper;

class AutoIngestPage : public ConnectPage {
public:
    struct ReportDetail {
        QString dateString;
        bool keepTrying = false;
        friend bool operator==(const ReportDetail&, const ReportDetail&) = default;
    };

    using ConnectPage::ConnectPage;
    void process() override;

    static QStringList reportTypes();
    static QString prefixForType(const QString& type);
    static QString dateFormatForReportType(const QString& type);
    // The dates of the type to ask for, newest first, for "today" in US Pacific time.
    static QList<ReportDetail> reportDetailsToDownloadForReportType(const QString& type, const QDate& pacificToday);
    // The date a date string of the type denotes (its first day).
    static QDate dateForDateString(const QString& type, const QString& dateString);
    // The stored name of a reply: its "Filename" header, else its suggested name
    // (each without ".gz", taken only when it starts with the type's prefix and is
    // a plain base name of letters, digits, "_", "." and "-"), else
    // prefix_vendor_date.txt.
    static QString fileNameForReply(const QString& type, const QString& vendorId, const QString& dateString,
                                    const QString& filenameHeader, const QString& suggestedName);
    static QByteArray requestBody(const QString& userName, const QString& password, const QString& vendorId, const QString& type,
                                  const QString& dateString);
    static QString vendorIdHelpText(const QString& portalHost, const QString& supportSentence);

private:
    struct Run {
        QString userName, password, vendorId;
        platform::store::ObjectId accountId;
    };
    QList<ReportDetail> reportDetailsToDownloadForReportType(const QString& type, const Run& run);
    bool downloadReportsForType(const QString& type, const Run& run);
    bool downloadReportForDateString(const QString& dateString, const QString& type, const Run& run, bool canCreateStub,
                                     ReportImportHelper& helper);
    bool handleErrorMessage(const QString& message, const QString& dateString, const QString& type, const Run& run,
                            bool canCreateStub, ReportImportHelper& helper);
    bool addStub(const QString& type, const QString& dateString, ReportImportHelper& helper);
};
