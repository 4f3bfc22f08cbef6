#pragma once
// Writes the stored copies of reports, each into a hidden file beside its place,
// flushed to disk before its answer, on a few threads of its own.
//
// An import asks for a copy per report, a thousand and more in a row: a thread
// per copy made as many short threads, each with its own stack and allocator
// arena. A few threads that take the copies in turn keep several flushes under
// way at once, which the disk serves together: one thread alone would flush one
// copy at a time and keep the import waiting.
//
// The writer lives while someone holds it (shared()); its threads end with it,
// once every copy asked for is answered.

#include "common/download_import/steps_reports/report_text.h"
#include "platform/foundation/error.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ReportCopyWriter {
public:
    // The process's writer: made when none is alive.
    static std::shared_ptr<ReportCopyWriter> shared();

    ReportCopyWriter();
    ReportCopyWriter(const ReportCopyWriter&) = delete;
    ReportCopyWriter& operator=(const ReportCopyWriter&) = delete;
    // Writes what is queued, then ends its threads.
    ~ReportCopyWriter();

    // A hidden file written and flushed, or a null path and why it could not be
    // (nothing is left behind then).
    struct Written {
        QString hidden;
        platform::Error error;
    };
    // Queues the text (encoded as UTF-8) for a hidden file in the target's folder;
    // answers once it is written and flushed. The text is shared, not copied.
    std::future<Written> write(const QString& target, ReportText text);

private:
    static constexpr int kThreads = 4;
    struct Job {
        QString target;
        ReportText text;
        std::promise<Written> answer;
    };
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
