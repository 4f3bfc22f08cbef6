#include "common/download_import/steps_reports/report_file_reader.h"

#include <algorithm>

ReportFileReader::ReportFileReader(ReportImportHelper& helper, QStringList paths, int ahead,
                                   QList<std::shared_ptr<TVKReportMetadata>> metadata)
    : m_helper(helper), m_paths(std::move(paths)), m_metadata(std::move(metadata)), m_ahead(size_t(std::max(1, ahead))) {
    if (!m_paths.isEmpty()) m_thread = std::thread([this] { run(); });
}

ReportFileReader::~ReportFileReader() {
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

std::optional<ReportImportHelper::ReportFile> ReportFileReader::next() {
    std::unique_lock<std::mutex> locker(m_lock);
    if (m_taken >= m_paths.size()) return std::nullopt;
    m_ready.wait(locker, [this] { return !m_read.empty(); });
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
        m_done.push_back(std::move(file));
    }
    m_wake.notify_one();
}

void ReportFileReader::run() {
    qsizetype read = 0;
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_wake.wait(locker, [&] { return m_stopping || !m_done.empty() || (read < m_paths.size() && m_read.size() < m_ahead); });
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
        locker.unlock();
        ReportImportHelper::ReportFile file = m_helper.readAheadReportFile(path, std::move(metadata));
        locker.lock();
        m_read.push_back(std::move(file));
        m_ready.notify_one();
    }
    // Freed here too, as everything this thread made.
    std::deque<ReportImportHelper::ReportFile> left;
    left.swap(m_read);
    std::deque<ReportImportHelper::ReportFile> done;
    done.swap(m_done);
    locker.unlock();
}
