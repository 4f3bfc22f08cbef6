#pragma once
// The work a store's connection does, counted: the statements it runs and the steps
// SQLite's virtual machine takes for them (rows read, compared, sorted, written).
// Tests compare the counts of two sizes of data, to see a task's work grow with its
// data as it should, without a clock.

#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <sqlite3.h>

#include <QStringList>

#include <algorithm>
#include <atomic>

namespace testing_support {

class StoreWork {
public:
    // Counts from now on what the store's connection runs; must outlive the store.
    void watch(platform::store::SqliteStore& store) {
        sqlite3_trace_v2(store.connection().handle(), SQLITE_TRACE_PROFILE | SQLITE_TRACE_ROW, &StoreWork::traced, this);
    }
    // A new root context over the store file, its connection watched (null when the
    // file cannot be opened).
    std::shared_ptr<platform::store::ManagedObjectContext> openRoot(
        const QString& path, std::shared_ptr<const platform::store::ManagedObjectModel> model) {
        platform::Error error;
        auto store = platform::store::SqliteStore::open(path, std::move(model), {}, &error);
        if (!store) return nullptr;
        watch(*store);
        return platform::store::ManagedObjectContext::makeRoot(std::move(store));
    }
    qint64 statements() const { return m_statements; }
    qint64 steps() const { return m_steps; }
    // Set before the work: the most rows one statement whose text holds every one of
    // the pieces returned (a fetch of objects with their values selects each column;
    // a fetch of ids does not).
    void countRowsOfStatementsWith(QStringList pieces) { m_pieces = std::move(pieces); }
    qint64 mostRowsOfOneStatement() const { return m_mostRows; }

private:
    static int traced(unsigned type, void* self, void* statement, void*) {
        auto* work = static_cast<StoreWork*>(self);
        auto* s = static_cast<sqlite3_stmt*>(statement);
        if (type == SQLITE_TRACE_ROW) {
            if (work->m_rowsOf != s) {
                work->m_rowsOf = s;
                work->m_rows = 0;
                const QString sql = QString::fromUtf8(sqlite3_sql(s));
                work->m_counted =
                    !work->m_pieces.isEmpty() && std::all_of(work->m_pieces.cbegin(), work->m_pieces.cend(),
                                                             [&](const QString& piece) { return sql.contains(piece); });
            }
            if (work->m_counted) work->m_mostRows = std::max<qint64>(work->m_mostRows, ++work->m_rows);
            return 0;
        }
        if (work->m_rowsOf == s) work->m_rowsOf = nullptr;
        ++work->m_statements;
        work->m_steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    std::atomic<qint64> m_statements = 0;
    std::atomic<qint64> m_steps = 0;
    // Touched on the store's queue only while work runs.
    QStringList m_pieces;
    sqlite3_stmt* m_rowsOf = nullptr;
    qint64 m_rows = 0;
    bool m_counted = false;
    std::atomic<qint64> m_mostRows = 0;
};

}  // namespace testing_support
