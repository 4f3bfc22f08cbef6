/*
 * Picks the log entries to list and builds the text for a selection, working on copied entry
 * values so that the text needs no live log.
 */
#include "desktop/shell/message_log_model.h"

#include "common/document/message_log.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_log_entry.h"

#include <QCoreApplication>

KXLogEntryText KXLogEntryText::of(const TVKLogEntry& entry) {
    return {entry.messageDate(), entry.severity(), entry.title(), entry.details(), entry.extendedDetails()};
}

QString kx_messageLogDetails(const QList<KXLogEntryText>& entries, bool includeExtended) {
    QString text;
    // A single entry is shown without its header, but the same entry copied with extended details
    // gets one; from two entries on, headers tell them apart.
    const bool headers = includeExtended || entries.size() >= 2;
    for (const KXLogEntryText& entry : entries) {
        if (headers)
            text += QStringLiteral("Date: %1 Status: %2 Title: %3 \n")
                        .arg(Formatters::shortDateTimeFormatter().stringFromDate(entry.messageDate), entry.severity, entry.title);
        text += entry.details.isEmpty() ? QCoreApplication::translate("KXMessageLogController", "No details.") : entry.details;
        if (includeExtended && !entry.extendedDetails.isEmpty()) text += QStringLiteral("\n") + entry.extendedDetails;
        text += QStringLiteral("\n\n");
    }
    return text;
}

QList<std::shared_ptr<TVKLogEntry>> kx_listedLogEntries(const MessageLog& log) {
    QList<std::shared_ptr<TVKLogEntry>> listed;
    // Null entries are dropped here too, so callers may dereference whatever is listed.
    for (const auto& entry : log.entries())
        if (entry && !entry->cleared()) listed << entry;
    return listed;
}

QString kx_messageLogImageName(bool hasUnreadErrors) {
    return hasUnreadErrors ? QStringLiteral("exclamation") : QStringLiteral("accept");
}
