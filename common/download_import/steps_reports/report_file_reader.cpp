/*
 * Reads a list of files in order on one background thread into a queue, and frees the files the
 * caller hands back, with all shared state under a single mutex. The caller takes files with
 * next() and returns each through done(), which gives its bytes back to the read-ahead budget. The
 * reading thread sleeps on m_wake until there is room, something to free or a stop, and lets go of
 * the lock while it reads or frees.
 */
#include "common/download_import/steps_reports/report_file_reader.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

ReportFileReader::ReportFileReader(ReportImportHelper& helper, QStringList paths, int ahead,
                                   QList<std::shared_ptr<TVKReportMetadata>> metadata, qint64 bytesAhead)
    : m_helper(helper),
      m_paths(std::move(paths)),
      m_metadata(std::move(metadata)),
      m_ahead(size_t(std::max(1, ahead))),
      m_bytesAhead(bytesAhead) {
    // With no paths no thread is started: next() returns nothing at its first check and the
    // destructor has nothing to join.
    if (!m_paths.isEmpty()) m_thread = std::thread([this] { run(); });
}

ReportFileReader::~ReportFileReader() {
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    // A read already under way is finished before the thread sees m_stopping, so this can take as
    // long as one file.
    if (m_thread.joinable()) m_thread.join();
}

std::optional<ReportImportHelper::ReportFile> ReportFileReader::next() {
    std::unique_lock<std::mutex> locker(m_lock);
    if (m_taken >= m_paths.size()) return std::nullopt;
    if (m_read.empty()) {
        // Read now, whatever is held: the caller needs it.
        m_waiting = true;
        m_wake.notify_one();
        // The reading thread queues one entry per path, a failed read included, so while m_taken
        // is below the path count a file is still to come.
        m_ready.wait(locker, [this] { return !m_read.empty(); });
    }
    ReportImportHelper::ReportFile file = std::move(m_read.front());
    m_read.pop_front();
    ++m_taken;
    locker.unlock();
    m_wake.notify_one();
    return file;
}

void ReportFileReader::done(ReportImportHelper::ReportFile&& file) {
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_held -= file.sizeOnDisk;
        m_done.push_back(std::move(file));
    }
    m_wake.notify_one();
}

void ReportFileReader::run() {
    qsizetype read = 0;
    qint64 nextSize = -1;  // of the file at `read`, once looked up
    std::unique_lock<std::mutex> locker(m_lock);
    const auto roomFor = [&](qint64 size) {
        // With a budget of 16 MiB and 10 held, a file of 5 is read ahead (15) and one of 7 waits
        // (17). With nothing held a file of 40 is read too, so one larger than the budget cannot
        // block the queue.
        return m_waiting || (m_read.size() < m_ahead && (m_held == 0 || m_held + size <= m_bytesAhead));
    };
    for (;;) {
        if (read < m_paths.size() && nextSize < 0) {
            const QString path = m_paths.at(read);
            locker.unlock();
            // Looked up without the lock, as it touches the disk. The floor of 0 keeps a result
            // apart from -1, which means not looked up yet.
            nextSize = std::max<qint64>(0, QFileInfo(path).size());
            locker.lock();
        }
        m_wake.wait(locker, [&] { return m_stopping || !m_done.empty() || (read < m_paths.size() && roomFor(nextSize)); });
        if (m_stopping) break;
        if (!m_done.empty()) {
            std::deque<ReportImportHelper::ReportFile> freed;
            freed.swap(m_done);
            locker.unlock();
            freed.clear();
            locker.lock();
            continue;
        }
        const QString path = m_paths.at(read);
        std::shared_ptr<TVKReportMetadata> metadata = m_metadata.value(read);
        ++read;
        // The size counted here is stored in the file below, so done() subtracts exactly what was
        // added even if the file on disk has changed since.
        const qint64 size = std::exchange(nextSize, -1);
        m_held += size;
        locker.unlock();
        ReportImportHelper::ReportFile file = m_helper.readAheadReportFile(path, std::move(metadata));
        file.sizeOnDisk = size;
        locker.lock();
        m_read.push_back(std::move(file));
        m_waiting = false;  // the caller's file is there
        m_ready.notify_one();
    }
    // Freed here too, as everything this thread made.
    std::deque<ReportImportHelper::ReportFile> left;
    left.swap(m_read);
    std::deque<ReportImportHelper::ReportFile> done;
    done.swap(m_done);
    locker.unlock();
}
