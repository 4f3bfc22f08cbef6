#pragma once
// The automatic downloads of the document: reports every 2 hours, rankings every 6
// and reviews every 24, each while its switch (the user default "TVKAutoDownload"
// followed by the type) is on, no download runs, the preferences are closed, the
// service account is signed in and the network can be reached; reports only when
// the service says new data exists.
//
// One pending run per type, on platform::Timer, so a test clock drives the whole
// schedule. A run that cannot start now retries after its short delay (twice the
// hours, in seconds); one that starts re-arms after the full interval. Sleep, wake,
// reachability changes and a change of the active service account re-evaluate the
// schedule; signed out or unreachable pauses it (the next dates are kept).
//
// Everything reaches the document through Hooks, so tests need no service. Main
// thread only.

#include "common/document/tvk_document.h"

#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

class AutoDownloadSchedule {
public:
    static inline const QString kReports = QStringLiteral("Reports");
    static inline const QString kRankings = QStringLiteral("Rankings");
    static inline const QString kReviews = QStringLiteral("Reviews");

    struct Hooks {
        // The active service account exists and is signed in.
        std::function<bool()> signedIn;
        // The network is reachable or not known yet (only a known unreachable one is not).
        std::function<bool()> reachable;
        std::function<bool()> downloadInProgress;
        std::function<bool()> preferencesVisible;
        // Whether the service has new report data; the answer comes on the main thread.
        std::function<void(std::function<void(TVKNewDataCheckResult)>)> checkForNewReports;
        // The silent sign-in check; the answer comes on the main thread.
        std::function<void(std::function<void(bool success)>)> checkSignIn;
        // Starts the download of the type (every account, every product).
        std::function<void(const QString& type)> download;
    };

    AutoDownloadSchedule(platform::UserDefaults& defaults, Hooks hooks);
    ~AutoDownloadSchedule();
    AutoDownloadSchedule(const AutoDownloadSchedule&) = delete;
    AutoDownloadSchedule& operator=(const AutoDownloadSchedule&) = delete;

    // Arms every switched-on type after its first-run delay and re-evaluates 1 s later.
    void startAutoDownloads();

    // The events that re-evaluate the schedule.
    void deviceWillSleep();
    void deviceDidWake();
    void reachabilityChanged();
    // The active service account changed (also heard as TVKActiveAccountChangedNotification).
    void activeAccountChanged();

    // "TVKAutoDownload" + type.
    static QString prefKeyForDownloadType(const QString& type);
    QStringList allDownloadTypes() const;
    bool shouldAutoDownloadForType(const QString& type) const;
    // Interval in seconds; the first-run and retry delay is interval / 3600 * 2 seconds.
    double intervalForType(const QString& type) const;
    double retryDelayForType(const QString& type) const;

    // The pending run of the type, when there is one.
    std::optional<platform::Date> nextAutoDownloadDate(const QString& type) const;
    bool isArmed(const QString& type) const;
    bool startingAutoDownload() const { return m_startingAutoDownload; }

    bool canAutoDownload() const;
    bool canStartAutoDownloadNow() const;

    void adjustDownloadScheduleBasedOnAvailabilityAfter(double seconds);
    void adjustDownloadScheduleBasedOnAvailability();
    void rescheduleActiveAutoDownloads();
    void cancelActiveAutoDownloads();
    void rescheduleAutoDownloadForType(const QString& type, double seconds);
    // The run of one type when its time has come.
    void autoDownloadForType(const QString& type);
    void autoDownloadWithType(const QString& type);

private:
    void startAutoDownloadForType(const QString& type, int hours);
    void autoDownloadReports();
    void autoDownloadWithBlock(std::function<void()> work);
    void doneStartingAutoDownloadLater();
    platform::Timer& timerFor(const QString& type);

    platform::UserDefaults& m_defaults;
    Hooks m_hooks;
    bool m_started = false;
    bool m_startingAutoDownload = false;
    QMap<QString, double> m_intervals;
    QMap<QString, platform::Date> m_nextDates;
    std::map<QString, platform::Timer> m_timers;
    platform::Timer m_adjustTimer;
    platform::Timer m_doneStartingTimer;
    std::vector<platform::NotificationCenter::Token> m_switchObservers;
    platform::NotificationCenter::Token m_accountObserver;
    // Callbacks of checks still out hold this weakly.
    std::shared_ptr<AutoDownloadSchedule*> m_alive;
};
