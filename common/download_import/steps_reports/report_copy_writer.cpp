#include "common/download_import/steps_reports/report_copy_writer.h"

#include "common/framework/utilities/files/file_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <unistd.h>


namespace {

// The mode a file made now would get (0666 less the process's file-creation mask), read
// without changing the mask, which other threads may be using; owner-only if unknown.
QFileDevice::Permissions newFilePermissions() {
    unsigned mask = 077;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned read = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) mask = read;
            }
    const unsigned mode = 0666 & ~mask;
    QFileDevice::Permissions out;
    if (mode & 0400) out |= QFileDevice::ReadOwner;
    if (mode & 0200) out |= QFileDevice::WriteOwner;
    if (mode & 0040) out |= QFileDevice::ReadGroup;
    if (mode & 0020) out |= QFileDevice::WriteGroup;
    if (mode & 0004) out |= QFileDevice::ReadOther;
    if (mode & 0002) out |= QFileDevice::WriteOther;
    return out;
}

// Writes the text into a new hidden file in the target's folder and flushes it to
// disk: the file, or a null text (nothing left behind) when it could not be done.
QString writeHidden(const QString& target, const QString& text) {
    // A short staging name of fixed length: one built from the target's name
    // would pass the file system's limit for long names.
    const QString hidden = KXFileUtils::createStagingFileInDirectory(QFileInfo(target).absolutePath());
    if (hidden.isEmpty()) return QString();
    QFile file(hidden);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(hidden);
        return QString();
    }
    // Encoded a piece at a time: a report is not held once more as UTF-8.
    constexpr qsizetype kPiece = 1 << 20;
    QStringEncoder encoder(QStringEncoder::Utf8);
    bool written = true;
    for (qsizetype at = 0; written && at < text.size(); at += kPiece) {
        const QByteArray bytes = encoder.encode(QStringView(text).mid(at, kPiece));
        written = file.write(bytes) == bytes.size();
    }
    written = written && file.flush() && ::fsync(file.handle()) == 0 &&
              file.setPermissions(newFilePermissions());  // as a file made in place now would be
    file.close();
    if (written) return hidden;
    QFile::remove(hidden);
    return QString();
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

std::future<QString> ReportCopyWriter::write(const QString& target, QString text) {
    Job job{target, std::move(text), {}};
    std::future<QString> answer = job.answer.get_future();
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
