/*
 * Turns requests for log entries into stored objects and keeps the list that the windows show. A
 * request from any thread has its texts cut, is wrapped in a function and waits in a deque guarded
 * by a mutex; the context's queue then takes the functions out in order. Each one inserts an
 * entry, fills it in and passes it to addEntry, which dates, saves, lists and announces it. The
 * entries and the list are touched on the context's queue only, so they need no lock.
 */
#include "common/document/message_log.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/log_lines.h"

#include <QStringList>

namespace {

QString orNull(const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; }

// A text of an entry as it is kept (a null text stays null).
QString bounded(const QString& text) {
    if (text.size() <= MessageLog::kLongestEntryText) return text;
    return platform::cutText(text, MessageLog::kLongestEntryText);
}

// Entries come out in key order, as QVariantMap sorts them: keys b and a give "{a = …; b = …}",
// and an empty map gives "{}".
QString describeUserInfo(const platform::Error& error) {
    if (error.isNull()) return QStringLiteral("(null)");
    QStringList parts;
    const QVariantMap& info = error.userInfo();
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + platform::describeValue(it.value());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

}  // namespace

// The log must be owned by a shared_ptr, because makeLater relies on weak_from_this.
std::shared_ptr<MessageLog> MessageLog::create(const ManagedObjectContextPtr& context) {
    std::shared_ptr<MessageLog> log(new MessageLog(context));
    log->load();
    return log;
}

MessageLog::MessageLog(ManagedObjectContextPtr context) : m_context(std::move(context)) {}

void MessageLog::load() {
    if (!m_context) return;
    // Waiting here means the list is filled when create returns; after a failed fetch the log
    // starts empty and can still take entries.
    m_context->performAndWait([this] {
        platform::Error error;
        auto found = TVKLogEntry::findTop50WithContext(m_context, &error);
        if (!found) {
            qWarning("MessageLog: could not load the log entries (%s)", qPrintable(error.debugString()));
            return;
        }
        m_entries = std::move(*found);
    });
}

void MessageLog::announce() { emit entriesChanged(); }

void MessageLog::save(const char* what) {
    platform::Error error;
    if (!tvk_saveWithParent(m_context, &error))
        qWarning("MessageLog %s: could not save the log (%s)", what, qPrintable(error.debugString()));
}

void MessageLog::markAllRead() {
    if (m_entries.isEmpty()) return;
    for (const EntryPtr& entry : std::as_const(m_entries)) entry->setRead(true);
    save("markAllRead");
    announce();
}

// Cleared entries stay in the list with their flag set, and isActiveError passes over them from
// then on.
void MessageLog::clearAll() {
    for (const EntryPtr& entry : std::as_const(m_entries)) entry->setCleared(true);
    save("clearAll");
}

bool MessageLog::isActiveError(const TVKLogEntry& entry) {
    if (entry.read() || entry.cleared()) return false;
    const QString severity = entry.severity();
    return severity == kLogEntrySeverityError || severity == kLogEntrySeverityWarning;
}

bool MessageLog::hasUnreadErrors() const {
    for (const EntryPtr& entry : m_entries)
        if (entry && isActiveError(*entry)) return true;
    return false;
}

MessageLog::EntryPtr MessageLog::insertEntry(const QString& severity, const QString& title) {
    auto entry = tvk_insertIntoContext<TVKLogEntry>(m_context);
    if (!entry) {
        qWarning("MessageLog: could not make a log entry \"%s\"", qPrintable(title));
        return nullptr;
    }
    entry->setSeverity(severity);
    entry->setTitle(title);
    return entry;
}

// Each request queues its own block, but the first block to run empties the deque. With three
// requests waiting, it makes all three entries and the other two blocks find nothing. The weak
// pointer keeps a queued block from prolonging the log's life.
void MessageLog::makeLater(std::function<void(MessageLog&)> make) {
    {
        std::lock_guard<std::mutex> locker(m_waitingLock);
        m_waiting.push_back(std::move(make));
    }
    std::weak_ptr<MessageLog> weak = weak_from_this();
    m_context->perform([weak] {
        if (const auto self = weak.lock()) self->makeWaitingEntries();
    });
}

void MessageLog::makeWaitingEntries() {
    if (!m_context) return;
    if (!m_context->queue().isCurrent()) {
        m_context->performAndWait([this] { makeWaitingEntries(); });
        return;
    }
    for (;;) {
        std::function<void(MessageLog&)> make;
        {
            std::lock_guard<std::mutex> locker(m_waitingLock);
            if (m_waiting.empty()) return;
            make = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // The lock is released by now because making an entry emits entriesChanged, and a listener
        // that asks for another entry takes the same non-recursive mutex. Such an entry is picked
        // up by a later turn of this loop.
        make(*this);
    }
}

void MessageLog::addSuccessMessageWithTitle(const QString& title, const QString& details) {
    if (!m_context) return;
    makeLater([title = bounded(title), details = bounded(details)](MessageLog& self) {
        if (EntryPtr entry = self.insertEntry(kLogEntrySeveritySuccess, title)) {
            entry->setDetails(details);
            self.addEntry(entry);
        }
    });
}

void MessageLog::addError(const platform::Error& error, const QString& givenTitle, const QString& givenDetails,
                          const QString& givenExtendedDetails) {
    if (!m_context) return;
    const QString title = bounded(givenTitle), details = bounded(givenDetails), extendedDetails = bounded(givenExtendedDetails);
    // The user info is cut on its own first, so a huge one cannot push the title and details out
    // of the text. All five parts go into one arg call, so a "%2" inside a title is not taken for
    // a place marker.
    const QString text =
        bounded(QStringLiteral("Error: %1 userInfo: %2 title: %3 details: %4 extendedDetails: %5")
                    .arg(error.isNull() ? QStringLiteral("(null)") : error.debugString(), bounded(describeUserInfo(error)),
                         orNull(title), orNull(details), orNull(extendedDetails)));
    makeLater([error, title, details, extendedDetails, text](MessageLog& self) {
        qWarning("%s", qPrintable(text));
        if (EntryPtr entry = self.insertEntry(kLogEntrySeverityError, title)) {
            // Only null details fall back to the error's description; an empty but non-null text
            // is kept as given.
            entry->setDetails(!details.isNull() ? details : error.isNull() ? QString() : bounded(error.localizedDescription()));
            entry->setExtendedDetails(!extendedDetails.isNull() ? extendedDetails : text);
            self.addEntry(entry);
        }
    });
}

void MessageLog::addWarning(const QString& title, const QString& details) {
    if (!m_context) return;
    auto make = [title = bounded(title), details = bounded(details)](MessageLog& self) {
        qWarning("warning: %s userInfo: %s", qPrintable(orNull(title)), qPrintable(orNull(details)));
        if (EntryPtr entry = self.insertEntry(kLogEntrySeverityWarning, title)) {
            entry->setDetails(details);
            entry->setExtendedDetails(details);
            self.addEntry(entry);
        }
    };
    // Made at once, a warning can be listed ahead of entries asked for earlier that still wait in
    // the deque.
    if (m_context->queue().isCurrent()) make(*this);
    else makeLater(make);
}

void MessageLog::addEntry(const EntryPtr& entry) {
    if (!entry) return;
    // The date is the moment the entry is made, not when it was asked for, and is set before the
    // save so that it is stored too. A failed save is only logged, and the entry is listed all the
    // same.
    entry->setMessageDate(platform::Clock::current().now());
    save("addEntry");
    m_entries.append(entry);
    announce();
}
