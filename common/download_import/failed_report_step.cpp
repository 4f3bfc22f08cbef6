/*
 * Turns the import manager's list of bad reports into one error entry of the message log. runStep
 * fetches the list and the log, and describe builds the short and the long text together from two
 * nested groupings, by account and then by report type. The step ends whether or not an entry was
 * made; without an import manager the list stays empty and nothing is logged.
 */
#include "common/download_import/failed_report_step.h"

#include "common/document/message_log.h"
#include "common/download_import/steps_reports/bad_report.h"
#include "common/model/tvk_connect_account.h"

#include "platform/foundation/dispatch_queue.h"

namespace {

// Groups in order of first appearance, keeping the order inside each group.
template <class Key, class KeyOf>
QList<std::pair<Key, QList<std::shared_ptr<BadReport>>>> groupBy(const QList<std::shared_ptr<BadReport>>& reports, KeyOf keyOf) {
    QList<std::pair<Key, QList<std::shared_ptr<BadReport>>>> groups;
    for (const auto& report : reports) {
        const Key key = keyOf(*report);
        // A linear search keeps the groups in order of appearance: reports of accounts A, B, A
        // give group A with two reports, then group B with one.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) groups.append({key, {report}});
        else it->second.append(report);
    }
    return groups;
}

// The start of a bad report's text, for the entry: its copy under "Bad Reports"
// keeps the whole, which may be many megabytes (and is held only in part when a
// field of it was too long to hold).
QString excerptOf(const ReportText& report) {
    const QString& text = report.text();
    constexpr qsizetype kCharacters = 600;
    constexpr int kLines = 8;
    qsizetype end = 0;
    int lines = 0;
    // Stops at the end of the held text, at 600 characters or after the eighth line break,
    // whichever comes first. That line break is part of the excerpt.
    while (end < text.size() && end < kCharacters && lines < kLines)
        if (text.at(end++) == QLatin1Char('\n')) ++lines;
    // Compared with the report's length, not with the size of the held text, so that a text held
    // only in part still gets the note: 500 short characters held of 2000 end with "the first 500
    // of 2000".
    if (end >= report.length()) return text;
    return text.left(end) + QStringLiteral("\n… (the first %1 of %2 characters)").arg(end).arg(report.length());
}

}  // namespace

std::pair<QString, QString> PresentBadReportsStep::describe(const QList<std::shared_ptr<BadReport>>& reports,
                                                            const ManagedObjectContextPtr& context) {
    QString summary = QStringLiteral("The following reports failed to import: \n\n");
    QString detail;
    // Null entries are dropped first, because the grouping dereferences each report.
    QList<std::shared_ptr<BadReport>> present;
    for (const auto& report : reports)
        if (report) present.append(report);
    const auto byAccount = groupBy<platform::store::ObjectId>(present, [](const BadReport& r) { return r.accountId(); });
    for (const auto& [accountId, accountReports] : byAccount) {
        // Stays empty for reports without an account id, without a context, or when the id leads
        // to no account; the group is then listed under a blank line.
        QString accountName;
        if (context && !accountId.isNull()) {
            if (const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId)))
                accountName = account->name();
        }
        summary += accountName + u'\n';
        const auto byType = groupBy<QString>(accountReports, [](const BadReport& r) { return r.type(); });
        for (const auto& [type, typeReports] : byType) {
            summary += u'\t' + type + u'\n';
            for (const auto& report : typeReports) {
                const QString& reason = report->reason();
                summary += QStringLiteral("\t\t") + report->name() +
                           (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + u'\n';
                detail +=
                    QStringLiteral("Account Name: %1 Report Type: %2 Report Name: %3\n").arg(accountName, type, report->name());
                if (!reason.isEmpty()) detail += QStringLiteral("Reason: %1\n").arg(reason);
                if (!report->fullPath().isEmpty()) detail += QStringLiteral("Copy: %1\n").arg(report->fullPath());
                detail += excerptOf(report->text()) + QStringLiteral("\n\n");
            }
        }
    }
    return {summary, detail};
}

void PresentBadReportsStep::runStep() {
    // The manager's list is read on the main thread, where the manager lives.
    QList<std::shared_ptr<BadReport>> reports;
    std::shared_ptr<MessageLog> log;
    if (const auto host = importManager()) {
        // The call waits for the main queue, so both values are filled in before they are used
        // below.
        platform::DispatchQueue::main().sync([&] {
            reports = host->badReports();
            log = host->messageLog();
        });
    }
    if (!reports.isEmpty() && log) {
        const auto [details, extendedDetails] = describe(reports, context());
        log->addError(platform::Error(), kPresentBadReportsTitle, details, extendedDetails);
    }
    done();
}
