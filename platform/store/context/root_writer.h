#pragma once
// The root context's side of the store (internal to the store): it owns the
// SqliteStore, hands out permanent keys to every context of the chain, and writes a
// save's changes in one transaction. Giving objects their permanent ids (swapping
// them everywhere the context holds them) lives here too.

#include "platform/foundation/error.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object.h"
#include "platform/store/sqlite_store.h"

#include <QHash>
#include <QMutex>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::store::internal {

struct ContextParts;
class PendingChanges;
struct Snapshot;

// Frees the rows a save wrote on a thread of its own: freeing an import's thousands
// of values would otherwise hold up the next save. One batch at a time: while the
// thread still frees one, the next is freed by the caller, so they never pile up.
//
// The rows' value vectors are emptied there and kept for new rows (up to
// kKeptVectors): a bulk import makes a vector per row on its own thread and the
// store drops it on another, and the allocator's locks between those threads cost
// more than the rows themselves. A save that wrote nothing pushed lets them go.
class RowDisposer {
public:
    static constexpr size_t kKeptVectors = 16384;

    RowDisposer() = default;
    ~RowDisposer();
    RowDisposer(const RowDisposer&) = delete;
    RowDisposer& operator=(const RowDisposer&) = delete;
    // Frees the rows on the disposer's thread, keeping their vectors emptied, each
    // with room for at least `room` values.
    void dispose(std::vector<Snapshot>&& rows, size_t room = 0);
    // Lets the kept vectors go (on the disposer's thread when it is free).
    void dropKept();
    // Moves up to `count` kept vectors (empty, with their room) to the end of `out`.
    // Any thread.
    void takeKept(std::vector<RowValues>& out, size_t count);

private:
    void run();
    // The kept vectors, taken out to be freed by the caller (outside the lock).
    std::vector<RowValues> releaseKept();
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Snapshot>* m_rows = nullptr;  // the batch handed over, until freed
    size_t m_room = 0;  // and the room its kept vectors get
    bool m_drop = false;  // the kept vectors are to go
    bool m_stopping = false;
    std::thread m_thread;  // started with the first batch
    std::mutex m_keptLock;
    std::vector<RowValues> m_kept;  // under m_keptLock
};

class RootWriter {
public:
    RootWriter(ContextParts& parts, std::unique_ptr<SqliteStore> store) : m(parts), m_store(std::move(store)) {}

    // The store; null with StoreClosed once closeStore ended its life.
    SqliteStore* store(Error* error);
    std::unique_ptr<SqliteStore> takeStore() { return std::move(m_store); }
    // Closes the store for good (SqliteStore::close). On the root's queue.
    bool closeStore(Error* error);

    // Permanent ids for temporary ones. Any queue: keys are handed out under a lock.
    std::optional<QList<ObjectId>> reserveKeys(const QList<ObjectId>& ids, Error* error);
    // The permanent id of a new row of the entity, its key taken now. Any queue.
    ObjectId reserveKey(const EntityDescription* entity, Error* error);
    // Writes the root's pending changes in one transaction and clears them. With
    // `saved`, what was written is told there: the values of inserted rows and objects
    // nothing else holds are moved into it once written, not copied before.
    bool writeToStore(Error* error, ContextDidSave* saved = nullptr);
    // Emptied value vectors of written rows, for new rows of any context. Any queue.
    void takeRowVectors(std::vector<RowValues>& out, size_t count) { m_disposer.takeKept(out, count); }
    void forgetLastSave() { m_lastSaveUpdated.clear(); }

    // Gives the objects of the context `parts` permanent ids, reserved at the root
    // (rows have theirs from their insert).
    static bool obtainPermanentIds(ContextParts& parts, const QList<ManagedObjectPtr>& objects, Error* error);

private:
    // Tells the written inserts and updates to `saved` (called between the write and
    // the clearing of the pending changes).
    void tellSaved(ContextDidSave& saved);
    // Swaps the new ids into the values and lists that name the objects.
    static void remapReferences(PendingChanges& pending, const QHash<ObjectId, ObjectId>& map);

    ContextParts& m;
    std::unique_ptr<SqliteStore> m_store;
    // The store context keeps the objects its last save updated: an import changes
    // the same products report after report, and would otherwise read each back
    // from the file before changing it again.
    std::vector<ManagedObjectPtr> m_lastSaveUpdated;
    QMutex m_keyLock;
    QHash<const EntityDescription*, qint64> m_nextKey;  // next reserved _pk per table, under m_keyLock
    RowDisposer m_disposer;
};

}  // namespace platform::store::internal
