#include "common/download_import/steps_reports/report_copy_writer.h"

#include "platform/foundation/file_writer.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>


namespace {

// Writes the text into a new hidden file in the target's folder (a short staging
// name of fixed length, whatever the target is called) and flushes it to disk: the
// file, or why it could not be done (nothing left behind then). It gets the mode
// a file made in place now would get; one replacing a stored copy keeps its mode.
ReportCopyWriter::Written writeHidden(const QString& target, const ReportText& text) {
    ReportCopyWriter::Written out;
    platform::FileWriter file(target);
    platform::Error unread;
    const bool written =
        file.open() && text.writeUtf8([&](QByteArrayView bytes) { return file.write(bytes.data(), bytes.size()); }, &unread);
    if (written) out.hidden = file.commitHidden();
    if (out.hidden.isNull()) out.error = file.error().isNull() ? unread : file.error();
    return out;
}

}  // namespace

std::shared_ptr<ReportCopyWriter> ReportCopyWriter::shared() {
    static std::mutex lock;
    static std::weak_ptr<ReportCopyWriter> current;
    std::lock_guard<std::mutex> locker(lock);
    std::shared_ptr<ReportCopyWriter> writer = current.lock();
    if (!writer) {
        writer = std::make_shared<ReportCopyWriter>();
        current = writer;
    }
    return writer;
}

ReportCopyWriter::ReportCopyWriter() {
    for (int i = 0; i < kThreads; ++i) m_threads.emplace_back([this] { run(); });
}

ReportCopyWriter::~ReportCopyWriter() {
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

std::future<ReportCopyWriter::Written> ReportCopyWriter::write(const QString& target, ReportText text) {
    Job job{target, std::move(text), {}};
    std::future<Written> answer = job.answer.get_future();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return answer;
}

void ReportCopyWriter::run() {
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_wake.wait(locker, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // stopping, and nothing left to write
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        locker.unlock();
        job.answer.set_value(writeHidden(job.target, job.text));
        job = Job();  // the report's text let go before waiting again
        locker.lock();
    }
}
