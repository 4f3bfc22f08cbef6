#pragma once
// Copies a store's write-ahead log back into its file on a thread of its own. With
// SQLite's automatic checkpoints the commit that fills the log does the copy and
// its syncs itself, so every few dozen saves of an import one waits for the disk.
// Here the commit only wakes the checkpointer, whose own connection to the file
// copies what is committed without blocking the writer (a passive checkpoint); the
// writer starts the log anew once everything in it is copied. Commits are as
// durable as before: a checkpoint only moves what the log already holds.
//
// The file itself must hold the data too, not only the log beside it (a copy of the
// file alone is what a person backs up): once commits pause for `idle`, whatever
// the log holds is copied, however little.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace platform::store {

class WalCheckpointer {
public:
    static constexpr std::chrono::milliseconds kDefaultIdle{1000};

    // Takes over the checkpoints of `db` (its automatic ones end): once a commit
    // leaves `pages` pages or more in the log, or once no commit came for `idle`
    // after one (zero: never), a checkpoint is run on the checkpointer's thread,
    // which starts at the first commit. Should the log still reach four times
    // `pages` (the thread cannot keep up or cannot open the file), the committing
    // connection copies it itself, as SQLite would.
    WalCheckpointer(sqlite3* db, int pages, std::chrono::milliseconds idle = kDefaultIdle);
    // Waits for a running checkpoint and closes the checkpointer's connection; the
    // caller then copies the whole log into the file (checkpointAndTruncate) and
    // closes `db`, whose close removes the log.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Copies the whole log into the file and empties it, on the calling thread (the
    // one that owns `db`), waiting for readers for a short while. NO when some of
    // the log stays (another connection reads an older state).
    static bool checkpointAndTruncate(sqlite3* db);

    // Checkpoints the thread has completed (for tests).
    int completedCheckpoints() const;

private:
    static int walHook(void* self, sqlite3* db, const char* name, int pages);
    void committed(int pages);
    void run();

    sqlite3* const m_db;
    const int m_pages;
    const std::chrono::milliseconds m_idle;
    const std::string m_path;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;  // the log passed `pages`
    bool m_uncopied = false;  // commits since the last checkpoint
    std::chrono::steady_clock::time_point m_lastCommit;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;  // started at the first commit
};

}  // namespace platform::store
