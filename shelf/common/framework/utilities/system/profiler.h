#pragma once
// A simple profiler of named stretches of code. Each name has a record of its
// calls and times; the profiler writes its records to the log (qInfo).
//
// Records are kept under a lock, so a profiler may be used from several threads;
// a name measured on two threads at once still has one running start, as on one
// thread.

#include "platform/foundation/date.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class KXTimer {
public:
    // Above any real measurement, so the first one lowers it.
    static constexpr double kInitialMinTime = 978307200.0;

    explicit KXTimer(QString identifier = QString(), QString additionalData = QString());

    // Starts a measurement (a running one starts over) and counts a call.
    void start();
    // Ends the running measurement, if any, and takes its time into the figures.
    void stop();
    // Writes the figures to the log; "nothing to output" before the first call.
    void output() const;
    // By total time: -1 when this total is smaller, 1 when larger, 0 when equal.
    int compare(const KXTimer& other) const;

    const QString& identifier() const { return m_identifier; }
    const QString& additionalData() const { return m_additionalData; }
    // When the running measurement began; null when none is running.
    const platform::Date& startDate() const { return m_startDate; }
    double totalTime() const { return m_totalTime; }
    quint64 numberOfCalls() const { return m_numberOfCalls; }
    double maxTime() const { return m_maxTime; }
    double minTime() const { return m_minTime; }

private:
    QString m_identifier;
    QString m_additionalData;
    platform::Date m_startDate;
    std::chrono::steady_clock::time_point m_started;  // measures; the date only reports
    double m_totalTime = 0;
    quint64 m_numberOfCalls = 0;
    double m_maxTime = 0;
    double m_minTime = kInitialMinTime;
};

class KXProfiler {
public:
    static inline const QString kHeader = QStringLiteral("\n\n!!!  KXPROFILER OUTPUT  !!!");
    static inline const QString kFooter = QStringLiteral("!!!  END KXPROFILER OUTPUT  !!! \n\n");

    KXProfiler();

    // The profiler of the class-level operations, made on first use. Use
    // defaultProfiler().startTime(...) and so on for them.
    static KXProfiler& defaultProfiler();
    // Clears the default profiler's records when it has been made; else nothing.
    static void clearDefaultTimers();

    // Starts the name's record, made on its first start with the additional
    // text (later texts are ignored).
    void startTime(const QString& name, const QString& additionalData = QString());
    // Stops the name's record and answers a copy of it; none, and no change, for
    // a name never started.
    std::optional<KXTimer> endTime(const QString& name);
    // Starts the name, runs the block and ends the name (also when it throws).
    void startTime(const QString& name, const std::function<void()>& block);

    void outputOrderedByCreationTime() const;
    void outputOrderedByIdentifier() const;  // by name, ascending
    void outputOrderedByMaxTime() const;  // longest first
    void output() const { outputOrderedByMaxTime(); }
    void clearTimers();

    // Copies of the records in the order they were made.
    QList<KXTimer> timersInOrderOfCreation() const;
    // A copy of the name's record; none when there is none.
    std::optional<KXTimer> timer(const QString& name) const;

    const QString& header() const { return m_header; }
    const QString& footer() const { return m_footer; }
    void setHeader(const QString& header) { m_header = header; }
    void setFooter(const QString& footer) { m_footer = footer; }
    void outputHeader() const;
    void outputFooter() const;

private:
    void outputRecords(const std::vector<KXTimer>& records) const;

    mutable std::mutex m_mutex;
    std::map<QString, size_t> m_identifierDictionary;  // name to index in the list
    std::vector<KXTimer> m_timersInOrderOfCreation;
    QString m_header = kHeader;
    QString m_footer = kFooter;
};

// Times a scope on the default profiler as a profiled object's method: starts
// "time spent in class: <class>" and then the method's name, and on leaving ends
// the method's name and then the class's.
class KXProfileScope {
public:
    KXProfileScope(const QString& className, const QString& methodName);
    ~KXProfileScope();
    KXProfileScope(const KXProfileScope&) = delete;
    KXProfileScope& operator=(const KXProfileScope&) = delete;

private:
    QString m_classTimer;
    QString m_methodName;
};
