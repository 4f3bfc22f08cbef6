#pragma once
// Reads report files in order on a thread of its own, the next ones while the
// caller imports one, and frees each file the caller hands back on that same
// thread. A report's thousands of lines and texts are made while it is read; freed
// on the importing thread they would go back through the reading thread's
// allocator locks, against the reads of the next files.
//
// What is read ahead is bounded by bytes as well as by files: a file is read
// ahead only while the files read and not handed back, with it, stay within
// kBytesAhead on disk (a file is held as text of twice its size and more). A
// larger file waits until the ones before it are handed back, or until the caller
// asks for it.

#include "common/download_import/steps_reports/report_import_helper.h"

#include <QList>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class ReportFileReader {
public:
    // Each file read ahead has its copy under way: as many as the copy writer's
    // threads, so that a copy is on disk by the time its report is imported.
    static constexpr int kAhead = 4;
    static constexpr qint64 kBytesAhead = qint64(16) << 20;

    // Starts reading at once with the helper's readAheadReportFile, at most `ahead`
    // files before the one the caller has; a path with an entry in `metadata` (at
    // the same place) is read as that report. The helper outlives the reader.
    ReportFileReader(ReportImportHelper& helper, QStringList paths, int ahead = kAhead,
                     QList<std::shared_ptr<TVKReportMetadata>> metadata = {}, qint64 bytesAhead = kBytesAhead);
    ReportFileReader(const ReportFileReader&) = delete;
    ReportFileReader& operator=(const ReportFileReader&) = delete;
    // Stops reading; what was read and not taken is freed.
    ~ReportFileReader();

    // The next file in the order of the paths (waiting for its read); none after the last.
    std::optional<ReportImportHelper::ReportFile> next();
    // A file the caller is done with, freed on the reading thread.
    void done(ReportImportHelper::ReportFile&& file);

private:
    void run();

    ReportImportHelper& m_helper;
    const QStringList m_paths;
    const QList<std::shared_ptr<TVKReportMetadata>> m_metadata;
    const size_t m_ahead;
    std::mutex m_lock;
    std::condition_variable m_wake;  // the reader: room ahead, files to free, or stop
    std::condition_variable m_ready;  // the caller: a file read
    std::deque<ReportImportHelper::ReportFile> m_read;  // in order, not taken yet
    std::deque<ReportImportHelper::ReportFile> m_done;  // to free
    qsizetype m_taken = 0;  // files the caller took
    const qint64 m_bytesAhead;
    qint64 m_held = 0;  // the sizes of the files read and not handed back
    bool m_waiting = false;  // the caller waits for the next file
    bool m_stopping = false;
    std::thread m_thread;
};
