/*
 * Measures named stretches of code and logs the totals. A profiler keeps its timers in a vector in
 * creation order and a map from name to vector index; starting a name adds to both when it is new,
 * and ending it looks the index up again. Lookups and changes of the records happen under one
 * mutex, while the reports sort and log a copy. KXProfileScope drives the default profiler from
 * its constructor and destructor.
 */
#include "shelf/common/framework/utilities/system/profiler.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>

KXTimer::KXTimer(QString identifier, QString additionalData)
    : m_identifier(std::move(identifier)), m_additionalData(std::move(additionalData)) {}

// Calls are counted here and not in stop(), so two starts followed by one stop give two calls but
// only the time since the second start.
void KXTimer::start() {
    m_startDate = platform::Date::now();
    m_started = std::chrono::steady_clock::now();
    ++m_numberOfCalls;
}

void KXTimer::stop() {
    // A stop without a running start would measure from nothing; it counts no time.
    if (m_startDate.isNull()) return;
    // The steady clock never jumps, so a change of the system time during a measurement cannot
    // distort it.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    // The null date marks the timer as idle, which makes a second stop() in a row return early.
    m_startDate = platform::Date();
    m_totalTime += elapsed;
    m_minTime = std::min(m_minTime, elapsed);
    m_maxTime = std::max(m_maxTime, elapsed);
}

void KXTimer::output() const {
    if (m_numberOfCalls == 0) {
        qInfo("nothing to output for '%s'", qUtf8Printable(m_identifier));
        return;
    }
    qInfo("%s", qUtf8Printable(m_additionalData));
    // The average divides by started calls: one finished call of 2 s plus one still running shows
    // 1 s. Until a first stop, the minimum printed is still kInitialMinTime.
    qInfo("'%s' -- total seconds: %f calls: %llu calls average time: %f maxTime: %f minTime: %f", qUtf8Printable(m_identifier),
          m_totalTime, static_cast<unsigned long long>(m_numberOfCalls), m_totalTime / double(m_numberOfCalls), m_maxTime,
          m_minTime);
}

int KXTimer::compare(const KXTimer& other) const {
    if (m_totalTime < other.m_totalTime) return -1;
    if (m_totalTime > other.m_totalTime) return 1;
    return 0;
}

namespace {
// Lets clearDefaultTimers() see whether the default profiler exists without creating it, since
// calling defaultProfiler() would.
std::atomic<KXProfiler*> g_defaultProfiler{nullptr};
}

KXProfiler::KXProfiler() = default;

KXProfiler& KXProfiler::defaultProfiler() {
    static KXProfiler profiler;
    g_defaultProfiler.store(&profiler);
    return profiler;
}

void KXProfiler::clearDefaultTimers() {
    if (KXProfiler* profiler = g_defaultProfiler.load()) profiler->clearTimers();
}

void KXProfiler::startTime(const QString& name, const QString& additionalData) {
    std::lock_guard lock(m_mutex);
    auto found = m_identifierDictionary.find(name);
    if (found == m_identifierDictionary.end()) {
        m_timersInOrderOfCreation.emplace_back(name, additionalData.isNull() ? QStringLiteral("") : additionalData);
        // The new timer is already appended, so its index is size() - 1: 0 for the first name, 1
        // for the second. Indexes stay valid as the vector grows, where pointers to its elements
        // would not.
        found = m_identifierDictionary.emplace(name, m_timersInOrderOfCreation.size() - 1).first;
    }
    m_timersInOrderOfCreation[found->second].start();
}

std::optional<KXTimer> KXProfiler::endTime(const QString& name) {
    std::lock_guard lock(m_mutex);
    const auto found = m_identifierDictionary.find(name);
    if (found == m_identifierDictionary.end()) return std::nullopt;
    KXTimer& record = m_timersInOrderOfCreation[found->second];
    record.stop();
    // The copy is made while the lock is still held, so the caller can read it while other threads
    // go on timing.
    return record;
}

// The mutex is not held while the block runs, so the block may itself time other names on this
// profiler. The local End object stops the timer when the scope is left, by return or by
// exception.
void KXProfiler::startTime(const QString& name, const std::function<void()>& block) {
    struct End {
        KXProfiler* profiler;
        const QString& name;
        ~End() { profiler->endTime(name); }
    };
    startTime(name);
    End end{this, name};
    // An empty block is skipped, yet the name still gets a call and a tiny time.
    if (block) block();
}

void KXProfiler::outputHeader() const { qInfo("%s", qUtf8Printable(m_header)); }
void KXProfiler::outputFooter() const { qInfo("%s", qUtf8Printable(m_footer)); }

void KXProfiler::outputRecords(const std::vector<KXTimer>& records) const {
    outputHeader();
    for (const KXTimer& record : records) record.output();
    outputFooter();
}

void KXProfiler::outputOrderedByCreationTime() const {
    std::vector<KXTimer> records;
    {
        std::lock_guard lock(m_mutex);
        // Copying under the lock and logging after it keeps slow output from holding up threads
        // that start or end timers.
        records = m_timersInOrderOfCreation;
    }
    outputRecords(records);
}

void KXProfiler::outputOrderedByIdentifier() const {
    std::vector<KXTimer> records;
    {
        std::lock_guard lock(m_mutex);
        records = m_timersInOrderOfCreation;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const KXTimer& a, const KXTimer& b) { return a.identifier() < b.identifier(); });
    outputRecords(records);
}

void KXProfiler::outputOrderedByMaxTime() const {
    std::vector<KXTimer> records;
    {
        std::lock_guard lock(m_mutex);
        records = m_timersInOrderOfCreation;
    }
    // Ascending and then reversed, so records of equal maximum come last-made first.
    std::stable_sort(records.begin(), records.end(),
                     [](const KXTimer& a, const KXTimer& b) { return a.maxTime() < b.maxTime(); });
    std::reverse(records.begin(), records.end());
    outputRecords(records);
}

// Both containers must be emptied together, or a leftover index would point past the end of the
// list. A name still running at this moment is forgotten, and its endTime() then returns none.
void KXProfiler::clearTimers() {
    std::lock_guard lock(m_mutex);
    m_identifierDictionary.clear();
    m_timersInOrderOfCreation.clear();
}

QList<KXTimer> KXProfiler::timersInOrderOfCreation() const {
    std::lock_guard lock(m_mutex);
    return QList<KXTimer>(m_timersInOrderOfCreation.begin(), m_timersInOrderOfCreation.end());
}

std::optional<KXTimer> KXProfiler::timer(const QString& name) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_identifierDictionary.find(name);
    if (found == m_identifierDictionary.end()) return std::nullopt;
    return m_timersInOrderOfCreation[found->second];
}

KXProfileScope::KXProfileScope(const QString& className, const QString& methodName)
    : m_classTimer(QStringLiteral("time spent in class: %1").arg(className)), m_methodName(methodName) {
    KXProfiler& profiler = KXProfiler::defaultProfiler();
    profiler.startTime(m_classTimer);
    profiler.startTime(m_methodName);
}

// Ends in the reverse order of the constructor, so the class's time encloses the method's.
KXProfileScope::~KXProfileScope() {
    KXProfiler& profiler = KXProfiler::defaultProfiler();
    profiler.endTime(m_methodName);
    profiler.endTime(m_classTimer);
}
