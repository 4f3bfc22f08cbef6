#pragma once
// Copies a store's write-ahead log back into its file on a thread of its own. With
// SQLite's automatic checkpoints the commit that fills the log does the copy and
// its syncs itself, so every few dozen saves of an import one waits for the disk.
// Here the commit only wakes the checkpointer, whose own connection to the file
// copies what is committed without blocking the writer (a passive checkpoint); the
// writer starts the log anew once everything in it is copied. Commits are as
// durable as before: a checkpoint only moves what the log already holds.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace platform::store {

class WalCheckpointer {
public:
    // Takes over the checkpoints of `db` (its automatic ones end): once a commit
    // leaves `pages` pages or more in the log, a checkpoint is run on the
    // checkpointer's thread, which starts then. Should the log still reach four
    // times that (the thread cannot keep up or cannot open the file), the
    // committing connection copies it itself, as SQLite would.
    WalCheckpointer(sqlite3* db, int pages);
    // Waits for a running checkpoint and closes the checkpointer's connection; the
    // caller closes `db` afterwards, so its close still copies and removes the log.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints the thread has completed (for tests).
    int completedCheckpoints() const;

private:
    static int walHook(void* self, sqlite3* db, const char* name, int pages);
    void request();
    void run();

    sqlite3* const m_db;
    const int m_pages;
    const std::string m_path;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;  // started at the first request
};

}  // namespace platform::store
