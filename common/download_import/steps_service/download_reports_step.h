#pragma once
// Brings the reports and payments of every connect account of the signed-in
// service account from the maker's service into the store, in four stages, each
// started by the answer to the one before:
//   1. waiting: the service's background requests are polled until none runs;
//   2. listing: each account's last report and payment dates are sent, and the
//      new payments and the reports to download come back (read from a file one
//      record at a time: a listing can name a million reports);
//   3. payments are stored at once; the listed reports and the ones whose
//      download failed before are downloaded in one batch;
//   4. every report that arrived is imported the way report files picked from
//      disk are (ReportBatchImport: read ahead, one private child of the root per
//      account, the root written a group of reports at a time), and each
//      account's report date moves forward to the newest report imported.
//
// Sound forms kept here:
// - the batch hands over what arrived and what failed separately: every report
//   that arrived is imported, the failures are stored as download requests for
//   the next run (a 404 is dropped by the client), so one report that keeps
//   failing never blocks the others; the step still ends failed, naming them;
// - a poll or listing the service fails ends the step failed;
// - the reports whose import failed reach the import manager's bad reports, so
//   the run writes its "Some reports failed to import" entry; a store that could
//   not be read or written fails the step (an error entry in the message log);
// - a report that arrived but could not be read, or kept for want of room, is not
//   the report's fault: it is asked for again like a failed download, moves no date,
//   and the step fails saying why ("The disk is full: …");
// - a downloaded file is removed once imported (the report store keeps its copy).

#include "common/download_import/import_step.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

class BadReport;
class TVKConnectAccount;
class TVKPayment;
class TVKReportMetadata;
class TVKVendor;

class DownloadReportsAndPaymentsStep : public ImportStep {
public:
    using ReportList = TarvekService::ReportList;
    // The connect accounts of the reports, by uuid.
    using AccountIds = QHash<QString, platform::store::ObjectId>;

    static inline const QString kTitle = QStringLiteral("Tarvek Reports download");
    static inline const QString kWaitingMessage =
        QStringLiteral("Waiting for download to complete \n(this initial download may take several minutes)");
    static inline const QString kCheckingMessage = QStringLiteral("Checking for new reports...");
    static constexpr std::chrono::milliseconds kDefaultPollInterval{3000};

    DownloadReportsAndPaymentsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    QString title() const override { return kTitle; }
    void onCancel() override;

    // The wait between two polls (3 s unless a test sets it).
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    // The polls of one run (200, ten minutes at the usual interval); a service whose
    // requests are still running after them fails the step as a failed poll does,
    // its requests kept for the next run.
    static int maxPollRounds();
    static void setMaxPollRounds(int rounds);
    // Whether a poll answer has carried a progress text of the service.
    bool hasProgressMessage() const { return m_hasProgressMessage.load(); }
    // The wall time the import of the downloaded reports took, from the first
    // report read to the last write of the root (for measurements).
    double importSeconds() const { return double(m_importNanoseconds.load()) / 1e9; }

    // --- The stages, each on the context's queue ---
    void startPollingForBackgroundRequests(const QList<qint64>& requestIds);
    void removeBackgroundRequestsWithTarvekIds(const QList<qint64>& requestIds);
    void downloadReportsAndPayments();
    // The listing saved at the path: the own accounts' vendors, payments and reports.
    void processReportsIndex(const QString& path);
    void processPayments(const QJsonArray& payments, const std::shared_ptr<TVKVendor>& vendor,
                         const std::shared_ptr<TVKConnectAccount>& account);
    // One entry of a vendor's "payments"; one that is not an object is logged and left out.
    void processPayment(const QJsonValue& entry, const std::shared_ptr<TVKVendor>& vendor,
                        const std::shared_ptr<TVKConnectAccount>& account);
    void processPaymentRecords(const QJsonArray& records, const std::shared_ptr<TVKPayment>& payment);
    // The service's identifiers of the account's stored payments (and -1).
    QSet<qint64> storedPaymentIds(const std::shared_ptr<TVKConnectAccount>& account);
    void downloadReports(const ReportList& reports);
    void processReports(const ReportList& downloaded, const ReportList& failures);
    // Deletes every stored download request, then stores one per failure.
    void updateReportDownloadRequestsWithFailures(const ReportList& failures);
    // Moves each account's report date forward to its entry.
    void updateIncrementalReportDates(const QHash<QString, platform::Date>& dates);

    // The uuids whose connect account exists, with its id.
    AccountIds accountIdsForConnectAccountUUIDs(const QStringList& uuids);
    // The time stamp's date when the date is null or the stamp is strictly later.
    static platform::Date laterOfDate(const platform::Date& date, double reportTimestamp);
    // The reports with one per identity (account, vendor, id, type, file name),
    // the later one of the list winning, in the order first met.
    static ReportList withoutDuplicates(const ReportList& reports);
    // The same, a report at a time, keeping at most `limit` of the listed reports:
    // the ones of the earliest update times (those without one first), so that the
    // ones left out are all as late as the latest kept and the next run, asking
    // from the report date this run reaches, lists them again.
    class UniqueReports {
    public:
        explicit UniqueReports(qsizetype limit = -1) : m_limit(limit) {}
        // A stored download request (capped false) is kept whatever the limit: it
        // is deleted once the batch is done, so one left out would be lost.
        void add(const std::shared_ptr<TVKReportMetadata>& report, bool capped = true);
        ReportList list() const;
        qint64 leftOut() const { return m_leftOut; }
        // By account uuid: the earliest update time of a report left out (null when
        // one without an update time was: the account's date then stays).
        const QHash<QString, platform::Date>& earliestLeftOut() const { return m_earliestLeftOut; }

    private:
        struct Kept {
            qint64 order = 0;
            double updated = 0;
            bool capped = true;
            std::shared_ptr<TVKReportMetadata> report;
        };
        void leaveOut(const TVKReportMetadata& report, double updated);

        qsizetype m_limit;
        qint64 m_next = 0;
        qsizetype m_capped = 0;
        QHash<QString, Kept> m_kept;  // by identity
        std::map<std::pair<double, qint64>, QString> m_age;  // the capped ones by update time, then order
        qint64 m_leftOut = 0;
        QHash<QString, platform::Date> m_earliestLeftOut;
    };
    // The reports one run takes on (10,000); what the listing holds past them is
    // said in the message log and left for the next run.
    static qsizetype maxReportsPerRun();
    static void setMaxReportsPerRun(qsizetype reports);
    // The payments one run takes from the listing (10,000), in the listing's order;
    // those past them are said in the message log, and the account's payment date
    // stays short of the earliest of them, so the next listing names them again
    // (a payment already stored, by its identifier, is not stored twice).
    static qsizetype maxPaymentsPerRun();
    static void setMaxPaymentsPerRun(qsizetype payments);
    // The date an account's report date may reach: short of the earliest report
    // left out, so the next listing names it again.
    static platform::Date cappedReportDate(const platform::Date& newest, const platform::Date& earliestLeftOut);

protected:
    void runStep() override;

private:
    std::shared_ptr<DownloadReportsAndPaymentsStep> self();
    void handlePollAnswer(const QList<qint64>& polled, const QJsonValue& answer);
    // On a global queue: the batches wait on the root's queue and on their own.
    void importDownloadedReports(const ReportList& downloaded, const AccountIds& accounts);
    // `unread`: reports that arrived but could not be read; they are asked for again.
    void finishImports(const QHash<QString, platform::Date>& newest, const QList<BadReport>& badReports,
                       const QList<platform::Error>& storeErrors, const ReportList& unread, const platform::Error& unreadProblem);
    // Shows a text and counters on the main thread (where the service's blocks run).
    void showProgressOnMainThread(const QString& message, int current, int total);

    std::chrono::milliseconds m_pollInterval = kDefaultPollInterval;
    std::atomic<bool> m_hasProgressMessage{false};
    int m_pollRounds = 0;
    QHash<QString, platform::Date> m_earliestLeftOut;  // of the listing's reports left out, by account
    std::atomic<qint64> m_importNanoseconds{0};
};
