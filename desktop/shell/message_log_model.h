#pragma once
// What the message log sheet decides without a widget: which entries it lists, the
// details text of a selection (with or without the extended details, as copied) and
// the status picture.

#include "platform/foundation/date.h"

#include <QList>
#include <QString>

#include <memory>

class MessageLog;
class TVKLogEntry;

// The values of an entry the texts are made of.
struct KXLogEntryText {
    platform::Date messageDate;
    QString severity;
    QString title;
    QString details;
    QString extendedDetails;

    static KXLogEntryText of(const TVKLogEntry& entry);
};

// For each entry in order: a header line "Date: … Status: … Title: … " (left out of the
// shown details of a single entry), the details or "No details.", the extended
// details after a line break when asked for and present, and a blank line. Empty for
// no entries. Dates are written by the shared short date-and-time formatter.
QString kx_messageLogDetails(const QList<KXLogEntryText>& entries, bool includeExtended);

// The entries the sheet lists: those not cleared, in the log's order.
QList<std::shared_ptr<TVKLogEntry>> kx_listedLogEntries(const MessageLog& log);

// "exclamation" while unread errors or warnings wait, else "accept".
QString kx_messageLogImageName(bool hasUnreadErrors);
