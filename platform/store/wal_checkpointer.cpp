/*
 * Moves checkpoint work off the committing thread. The commit hook records under m_lock that there
 * is something to copy and wakes the worker, which waits for a full log or a pause in commits and
 * then copies through its own connection. The object must be destroyed while the connection it
 * hooks is still open.
 */
#include "platform/store/wal_checkpointer.h"

#include <sqlite3.h>

namespace platform::store {

WalCheckpointer::WalCheckpointer(sqlite3* db, int pages, std::chrono::milliseconds idle)
    : m_db(db), m_pages(pages > 0 ? pages : 1), m_idle(idle), m_path(sqlite3_db_filename(db, "main")) {
    // A connection has a single log hook, and SQLite's automatic checkpoints use it too, so
    // setting this one ends them.
    sqlite3_wal_hook(m_db, &WalCheckpointer::walHook, this);
}

WalCheckpointer::~WalCheckpointer() {
    // The hook goes first, so that no later commit can reach this object or start the thread.
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

bool WalCheckpointer::checkpointAndTruncate(sqlite3* db) {
    int logPages = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logPages, &copied);
    // A successful truncation reports 0 for both counts. They also match at their initial -1, so
    // the result code must be tested too.
    return rc == SQLITE_OK && logPages == copied;
}

int WalCheckpointer::completedCheckpoints() const {
    std::lock_guard<std::mutex> locker(m_lock);
    return m_completed;
}

// Runs on the committing connection's thread, after each commit.
int WalCheckpointer::walHook(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    checkpointer->committed(pages);
    // With m_pages at 1000 this starts at 4000 pages. Its result is dropped, so a busy checkpoint
    // does not make the commit report an error.
    if (pages >= 4 * checkpointer->m_pages) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

void WalCheckpointer::committed(int pages) {
    const bool full = pages >= m_pages;
    if (!full && m_idle.count() <= 0) return;
    bool wake = full;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_stopping) return;
        m_requested = m_requested || full;
        // Later small commits only move m_lastCommit; the worker reads it again when its wait runs
        // out.
        wake = wake || !m_uncopied;  // a thread waiting for commits learns of the first
        m_uncopied = true;
        m_lastCommit = std::chrono::steady_clock::now();
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    if (wake) m_wake.notify_one();
}

void WalCheckpointer::run() {
    sqlite3* connection = nullptr;
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_wake.wait(locker, [this] { return m_requested || m_uncopied || m_stopping; });
        if (m_stopping) break;
        // With an idle time of 1000 ms and commits at 0 and 600, the worker wakes at 1000, finds
        // the copy due at 1600 and waits again.
        if (!m_requested) {
            // Commits are still coming: the log is copied once they pause.
            const auto due = m_lastCommit + m_idle;
            if (m_idle.count() <= 0 || std::chrono::steady_clock::now() < due) {
                if (m_idle.count() <= 0) m_uncopied = false;
                else m_wake.wait_until(locker, due);
                continue;
            }
        }
        // Cleared before the copy, so a commit arriving meanwhile sets them again and gets another
        // pass.
        m_requested = false;
        m_uncopied = false;
        // Commits take this lock in the hook and would otherwise wait for the disk.
        locker.unlock();
        // Never creates the file: one that went away is left to the writer.
        if (!connection) {
            if (sqlite3_open_v2(m_path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
                // Syncs the log before copying and the file after, as the writer's own would.
                sqlite3_exec(connection, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
            } else {
                // SQLite may hand out a handle even when opening fails, and it must be closed. The
                // next pass tries again.
                sqlite3_close(connection);
                connection = nullptr;
            }
        }
        bool done = false;
        if (connection) {
            done = sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
        }
        locker.lock();
        // A passive checkpoint also succeeds when readers hold back part of the log, so this
        // counts passes, not emptied logs.
        if (done) ++m_completed;
    }
    locker.unlock();
    sqlite3_close(connection);
}

}  // namespace platform::store
