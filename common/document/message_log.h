#pragma once
// The document's activity log: TVKLogEntry objects in a main-queue child context of
// the document's root. The import manager writes one entry per finished step (a
// success entry, or an error entry for a step that failed), steps write their own
// errors, and the windows list the entries, clear them and show an alert while
// unread errors or warnings exist.
//
// The entries are the 50 newest stored ones at creation (newest first), followed by
// those added since in the order they were added; the list is never trimmed while
// the log lives. Every added entry reaches the store at once (saved with the parent).
//
// Threads: everything but addSuccessMessageWithTitle / addError runs on the main
// thread (the context's queue). Those two may be called from any thread: they make
// their entry later on the context's queue, so an entry is listed only after the
// current main-thread work. Entries still waiting for their turn are made at once,
// in the order asked for, by makeWaitingEntries: the quit and the end of a run
// call it, so that no entry asked for before is lost with the queue's last blocks.
//
// entriesChanged is emitted on the context's queue, the main thread: a listener
// there runs at once, inside the change, as the windows expect.
//
// Each text of an entry (title, details, extended details) is kept to its first
// kLongestEntryText characters and its full length, as log lines are cut: the
// writers cut the outside text they quote, and an entry that still quotes too much
// is never stored whole.

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_log_entry.h"

#include "platform/foundation/error.h"

#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

inline const QString kLogEntrySeveritySuccess = QStringLiteral("Success");
inline const QString kLogEntrySeverityError = QStringLiteral("Error");
inline const QString kLogEntrySeverityWarning = QStringLiteral("Warning");

class MessageLog : public QObject, public std::enable_shared_from_this<MessageLog> {
    Q_OBJECT
public:
    using EntryPtr = std::shared_ptr<TVKLogEntry>;

    // The most characters (UTF-16 code units) of one text of an entry that are kept.
    static constexpr qsizetype kLongestEntryText = 100'000;

    // Loads the 50 newest entries of the context (a main-queue context; call on the
    // main thread).
    static std::shared_ptr<MessageLog> create(const ManagedObjectContextPtr& context);

    const ManagedObjectContextPtr& context() const { return m_context; }
    const QList<EntryPtr>& entries() const { return m_entries; }

    // Every listed entry read, saved, and the list announced again; nothing at all
    // for an empty log.
    void markAllRead();
    // Every listed entry cleared and saved; the list is not announced again (the
    // view that asks refreshes itself).
    void clearAll();
    // Whether a listed entry is unread, not cleared, and an error or a warning.
    bool hasUnreadErrors() const;
    static bool isActiveError(const TVKLogEntry& entry);

    // A success entry, made later on the context's queue.
    void addSuccessMessageWithTitle(const QString& title, const QString& details);
    // An error entry, made later on the context's queue. The error may be null.
    // Details default to the error's description; extended details to the text
    // "Error: … userInfo: … title: … details: … extendedDetails: …", which also
    // goes to the system log.
    void addError(const platform::Error& error, const QString& title, const QString& details = QString(),
                  const QString& extendedDetails = QString());
    // A warning entry, made at once when called on the context's queue (else later
    // there); the details serve as both details and extended details.
    void addWarning(const QString& title, const QString& details);
    // Dates the entry now, saves it with the parent, lists it last and announces the
    // list. On the context's queue.
    void addEntry(const EntryPtr& entry);
    // Makes (and saves) the entries asked for that wait for their turn on the
    // context's queue. Waits for that queue when called elsewhere.
    void makeWaitingEntries();

signals:
    // The list of entries is announced again: an entry added, all entries marked read.
    void entriesChanged();

private:
    explicit MessageLog(ManagedObjectContextPtr context);
    void load();
    void announce();
    // A new entry of the severity in the context; null (logged) when the model has none.
    EntryPtr insertEntry(const QString& severity, const QString& title);
    void save(const char* what);
    // Queues the making of an entry; its turn comes on the context's queue.
    void makeLater(std::function<void(MessageLog&)> make);

    ManagedObjectContextPtr m_context;
    QList<EntryPtr> m_entries;
    std::mutex m_waitingLock;
    std::deque<std::function<void(MessageLog&)>> m_waiting;
};
