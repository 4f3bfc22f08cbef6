/*
 * Moves the three kinds of download through their flags and keeps the counters and message shown
 * with them. A kind that is running completes when a step of another kind begins or the run ends.
 * The flags are independent bits, not one state, and the methods here alter them through change(),
 * which compares before and after to decide whether the observer is told. Nothing here locks.
 */
#include "common/download_import/download_progress.h"

#include "common/framework/utilities/text/string_extensions.h"

#include <algorithm>

void TVKDownloadProgress::queue(int kind) {
    change([&] {
        m_kinds[kind].queued = true;
        m_kinds[kind].waiting = true;
    });
}

void TVKDownloadProgress::start(int kind) {
    change([&] {
        m_kinds[kind].waiting = false;
        m_kinds[kind].running = true;
    });
}

void TVKDownloadProgress::cancel(int kind) {
    // A completed kind keeps its result; one that was never queued is still marked cancelled.
    if (m_kinds[kind].completed) return;
    change([&] {
        m_kinds[kind].waiting = false;
        m_kinds[kind].running = false;
        m_kinds[kind].cancelled = true;
    });
}

void TVKDownloadProgress::finishCurrentDownload() {
    for (Kind& kind : m_kinds) {
        if (!kind.running) continue;
        change([&] {
            kind.running = false;
            kind.completed = true;
        });
        return;
    }
}

void TVKDownloadProgress::startedDownloadForStepType(ImportStepType type) {
    // The base kind, and any value outside the three real kinds, changes nothing.
    const int kind = int(type);
    if (kind < int(ImportStepType::Account) || kind > int(ImportStepType::Review)) return;
    if (m_kinds[kind].running) return;
    // With account work running and no kind waiting, the observer hears twice: isDownloading turns
    // false, then true again. A ranking kind queued beforehand keeps it true throughout, so
    // neither call reaches the observer.
    finishCurrentDownload();
    start(kind);
}

void TVKDownloadProgress::cancelAllDownloads() {
    cancel(0);
    cancel(1);
    cancel(2);
}

void TVKDownloadProgress::finished() {
    for (Kind& kind : m_kinds) {
        if (!kind.running && !kind.waiting) continue;
        change([&] {
            kind.waiting = false;
            kind.running = false;
            kind.completed = true;
        });
        return;
    }
}

bool TVKDownloadProgress::isDownloading() const {
    return std::any_of(std::begin(m_kinds), std::end(m_kinds), [](const Kind& k) { return k.waiting || k.running; });
}

// A counter already past the maximum is pulled back to it: 12 of 10 becomes 10.
void TVKDownloadProgress::incrementProgress() { m_current = m_current < m_max ? m_current + 1 : m_max; }

double TVKDownloadProgress::currentRatio() const {
    if (m_max == 0) return 0.0;
    return std::clamp(double(m_current) / double(m_max), 0.0, 1.0);
}

double TVKDownloadProgress::currentPercentage() const { return currentRatio() * 100.0; }

void TVKDownloadProgress::setMessage(const QString& message) {
    // "$MAX_COUNT" first: it is no prefix of "$COUNT", but the order keeps the two
    // independent of each other's values.
    m_message = kxf_stringByReplacingKeysWithValues(
        message, QList<QPair<QString, QString>>{{QStringLiteral("$MAX_COUNT"), QString::number(m_max)},
                                                {QStringLiteral("$COUNT"), QString::number(m_current)}});
}
