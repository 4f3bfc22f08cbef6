/*
 * Runs each download type from its own one-shot timer, which on firing either starts the download
 * and re-arms for the full interval or re-arms for a short retry delay. m_nextDates holds when a
 * run is due and m_timers what will fire it, so a pause stops the timers alone and a re-evaluation
 * arms them again from the dates. All types share m_startingAutoDownload, which admits one start
 * at a time and stays up during the checks before a download. Answers and notifications reach the
 * schedule through weak copies of m_alive, which expire with it. startAutoDownloads has to run
 * first: it fills the intervals that re-evaluation loops over.
 */
#include "desktop/app/auto_download_schedule.h"

#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

using platform::Date;

namespace {

// A negative delay becomes 0 and the rest is rounded to whole milliseconds, so 0.1 s gives 100 ms.
std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(qint64(std::llround(std::max(0.0, seconds) * 1000.0)));
}

// An unset hook gives the fallback, so each condition picks its own default: without hooks the
// account counts as signed out, but the network as reachable.
template <class T>
bool ask(const std::function<T()>& hook, T fallback) {
    return hook ? hook() : fallback;
}

}  // namespace

// m_alive owns a small cell that holds the pointer, not the schedule itself, so locking a weak
// copy does not prolong the schedule's life.
AutoDownloadSchedule::AutoDownloadSchedule(platform::UserDefaults& defaults, Hooks hooks)
    : m_defaults(defaults), m_hooks(std::move(hooks)), m_alive(std::make_shared<AutoDownloadSchedule*>(this)) {}

AutoDownloadSchedule::~AutoDownloadSchedule() = default;

QString AutoDownloadSchedule::prefKeyForDownloadType(const QString& type) {
    return QStringLiteral("TVKAutoDownload%1").arg(type);
}

QStringList AutoDownloadSchedule::allDownloadTypes() const { return m_intervals.keys(); }

bool AutoDownloadSchedule::shouldAutoDownloadForType(const QString& type) const {
    return m_defaults.boolForKey(prefKeyForDownloadType(type));
}

// A type that was not started yields 0, and so does its retry delay.
double AutoDownloadSchedule::intervalForType(const QString& type) const { return m_intervals.value(type); }

// Reports: 7200 / 3600 * 2 = 4 s; rankings give 12 s and reviews 48 s.
double AutoDownloadSchedule::retryDelayForType(const QString& type) const { return intervalForType(type) / 3600.0 * 2.0; }

std::optional<Date> AutoDownloadSchedule::nextAutoDownloadDate(const QString& type) const {
    const auto found = m_nextDates.constFind(type);
    if (found == m_nextDates.constEnd()) return std::nullopt;
    return *found;
}

// Looks the timer up without creating one, unlike timerFor. A type can have a next date and still
// not be armed, as after cancelActiveAutoDownloads.
bool AutoDownloadSchedule::isArmed(const QString& type) const {
    const auto found = m_timers.find(type);
    return found != m_timers.end() && found->second.isActive();
}

platform::Timer& AutoDownloadSchedule::timerFor(const QString& type) { return m_timers[type]; }

// --- Conditions ---

bool AutoDownloadSchedule::canAutoDownload() const {
    return ask<bool>(m_hooks.signedIn, false) && ask<bool>(m_hooks.reachable, true);
}

bool AutoDownloadSchedule::canStartAutoDownloadNow() const {
    return !m_startingAutoDownload && !ask<bool>(m_hooks.downloadInProgress, false) &&
           !ask<bool>(m_hooks.preferencesVisible, false) && canAutoDownload();
}

// --- Arming ---

void AutoDownloadSchedule::startAutoDownloads() {
    // A second call re-arms the types but does not add another account observer.
    if (!m_started) {
        m_started = true;
        std::weak_ptr<AutoDownloadSchedule*> alive = m_alive;
        m_accountObserver = platform::NotificationCenter::defaultCenter().addObserver(
            TVKActiveAccountChangedNotification, [alive](const platform::Notification&) {
                // Queued even when already on the main thread, so the account change is handled
                // after the posting code has moved on; the schedule is looked up only then.
                platform::DispatchQueue::main().async([alive] {
                    if (const auto self = alive.lock()) (*self)->activeAccountChanged();
                });
            });
    }
    startAutoDownloadForType(kReports, 2);
    startAutoDownloadForType(kRankings, 6);
    startAutoDownloadForType(kReviews, 24);
    // At 1 s this comes before the earliest first run at 4 s, so a signed-out or unreachable start
    // is paused before any run fires.
    adjustDownloadScheduleBasedOnAvailabilityAfter(1);
}

void AutoDownloadSchedule::startAutoDownloadForType(const QString& type, int hours) {
    // Read before the insert below, which would make it true every time; it keeps a repeated start
    // from observing the same switch twice.
    const bool observed = m_intervals.contains(type);
    m_intervals.insert(type, 3600.0 * hours);
    if (!observed) {
        // A switch turned on or off takes effect at once; the defaults may be
        // changed on any thread, the schedule lives on the main one.
        std::weak_ptr<AutoDownloadSchedule*> alive = m_alive;
        m_switchObservers.push_back(m_defaults.observe(prefKeyForDownloadType(type), [alive](const QString&, const QVariant&) {
            auto reschedule = [alive] {
                if (const auto self = alive.lock()) (*self)->rescheduleActiveAutoDownloads();
            };
            if (platform::DispatchQueue::main().isCurrent()) reschedule();
            else platform::DispatchQueue::main().async(reschedule);
        }));
    }
    // A type that is switched off ends up with neither timer nor date, even if an earlier start
    // had armed it.
    timerFor(type).cancel();
    m_nextDates.remove(type);
    if (shouldAutoDownloadForType(type)) rescheduleAutoDownloadForType(type, 2.0 * hours);
}

void AutoDownloadSchedule::rescheduleAutoDownloadForType(const QString& type, double seconds) {
    m_nextDates.insert(type, platform::Clock::current().now().addingSeconds(seconds));
    platform::Timer& timer = timerFor(type);
    // Drops the pending run, so a type has at most one.
    timer.cancel();
    timer.start(millis(seconds), false, [this, type] { autoDownloadForType(type); });
}

// --- Runs ---

void AutoDownloadSchedule::autoDownloadForType(const QString& type) {
    // The date goes first, so a type switched off since it was armed ends here with nothing
    // pending.
    m_nextDates.remove(type);
    if (!shouldAutoDownloadForType(type)) return;
    if (canStartAutoDownloadNow()) {
        // Re-armed before the start, so a failed or negative start waits the full interval.
        rescheduleAutoDownloadForType(type, intervalForType(type));
        autoDownloadWithType(type);
    } else {
        rescheduleAutoDownloadForType(type, retryDelayForType(type));
    }
}

void AutoDownloadSchedule::autoDownloadWithType(const QString& type) {
    if (type == kReports) autoDownloadReports();
    else if (type == kRankings || type == kReviews)
        autoDownloadWithBlock([this, type] {
            if (m_hooks.download) m_hooks.download(type);
        });
    else qWarning("Unknown download type in autoDownloadWithType: %s", qPrintable(type));
}

void AutoDownloadSchedule::autoDownloadReports() {
    m_startingAutoDownload = true;
    if (!m_hooks.checkForNewReports) {
        m_startingAutoDownload = false;
        return;
    }
    std::weak_ptr<AutoDownloadSchedule*> alive = m_alive;
    m_hooks.checkForNewReports([alive](TVKNewDataCheckResult result) {
        const auto self = alive.lock();
        if (!self) return;
        AutoDownloadSchedule& schedule = **self;
        // Lowered before autoDownloadWithBlock, which refuses to start while the flag is up and
        // raises it again itself.
        schedule.m_startingAutoDownload = false;
        if (result != TVKNewDataCheckResult::NewData) return;
        schedule.autoDownloadWithBlock([&schedule] {
            if (schedule.m_hooks.download) schedule.m_hooks.download(kReports);
        });
    });
}

void AutoDownloadSchedule::autoDownloadWithBlock(std::function<void()> work) {
    if (m_startingAutoDownload) {
        // A programming error: every start goes through canStartAutoDownloadNow.
        qCritical("starting download set prior to autoDownloadWithBlock");
        return;
    }
    m_startingAutoDownload = true;
    if (!m_hooks.checkSignIn) {
        doneStartingAutoDownloadLater();
        return;
    }
    std::weak_ptr<AutoDownloadSchedule*> alive = m_alive;
    m_hooks.checkSignIn([alive, work = std::move(work)](bool success) {
        const auto self = alive.lock();
        if (!self) return;
        // A failed sign-in skips the download, yet the flag still has to come down or no type
        // could start again.
        if (success && work) work();
        (*self)->doneStartingAutoDownloadLater();
    });
}

// The flag drops from a timer 1 ms later, not within the sign-in answer, so it still blocks other
// starts until that call has returned.
void AutoDownloadSchedule::doneStartingAutoDownloadLater() {
    m_doneStartingTimer.start(millis(1), false, [this] { m_startingAutoDownload = false; });
}

// --- Re-evaluation ---

void AutoDownloadSchedule::adjustDownloadScheduleBasedOnAvailabilityAfter(double seconds) {
    // Events close together end in one re-evaluation, timed by the last: a wake (10 s) followed by
    // a reachability change (1 s) runs 1 s after the latter.
    m_adjustTimer.cancel();
    m_adjustTimer.start(millis(seconds), false, [this] { adjustDownloadScheduleBasedOnAvailability(); });
}

void AutoDownloadSchedule::adjustDownloadScheduleBasedOnAvailability() {
    if (canAutoDownload()) rescheduleActiveAutoDownloads();
    else cancelActiveAutoDownloads();
}

void AutoDownloadSchedule::rescheduleActiveAutoDownloads() {
    // Asked here too because the switch observers call this directly, without
    // adjustDownloadScheduleBasedOnAvailability.
    if (!ask<bool>(m_hooks.reachable, true)) return;
    const Date now = platform::Clock::current().now();
    for (const QString& type : allDownloadTypes()) {
        // A run due in 90 s keeps its 90 s; one that came due 300 s ago gives max(2, -300), so it
        // runs in 2 s. A type just switched on has no date and takes its retry delay.
        if (const auto next = nextAutoDownloadDate(type))
            rescheduleAutoDownloadForType(type, std::max(2.0, next->secondsSince(now)));
        else if (shouldAutoDownloadForType(type)) rescheduleAutoDownloadForType(type, retryDelayForType(type));
    }
}

void AutoDownloadSchedule::cancelActiveAutoDownloads() {
    // The dates stay, so a later re-evaluation resumes where the schedule stood.
    for (auto& [type, timer] : m_timers) timer.cancel();
}

// --- Events ---

void AutoDownloadSchedule::deviceWillSleep() { cancelActiveAutoDownloads(); }

// A run that came due during sleep fires about 12 s after the wake: 10 s here and the 2 s minimum
// of the rescheduling.
void AutoDownloadSchedule::deviceDidWake() { adjustDownloadScheduleBasedOnAvailabilityAfter(10); }

void AutoDownloadSchedule::reachabilityChanged() { adjustDownloadScheduleBasedOnAvailabilityAfter(1); }

void AutoDownloadSchedule::activeAccountChanged() {
    // Another account signed in starts afresh.
    if (ask<bool>(m_hooks.signedIn, false)) m_nextDates.clear();
    // With the dates cleared, switched-on types are armed with their retry delays (4, 12 or 48 s).
    // After a sign-out the dates are kept and the timers stop.
    adjustDownloadScheduleBasedOnAvailabilityAfter(0.1);
}
