#pragma once
// The work a store's connection does, counted: the statements it runs and the steps
// SQLite's virtual machine takes for them (rows read, compared, sorted, written).
// Tests compare the counts of two sizes of data, to see a task's work grow with its
// data as it should, without a clock.

#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <sqlite3.h>

#include <atomic>

namespace testing_support {

class StoreWork {
public:
    // Counts from now on what the store's connection runs; must outlive the store.
    void watch(platform::store::SqliteStore& store) {
        sqlite3_trace_v2(store.connection().handle(), SQLITE_TRACE_PROFILE, &StoreWork::finished, this);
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

private:
    static int finished(unsigned, void* self, void* statement, void*) {
        auto* work = static_cast<StoreWork*>(self);
        ++work->m_statements;
        work->m_steps += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    std::atomic<qint64> m_statements = 0;
    std::atomic<qint64> m_steps = 0;
};

}  // namespace testing_support
