// The automatic-download schedule on the manual clock: first runs, intervals,
// retries while it cannot start, the new-data check, sleep and wake, the switches,
// signing in after a start signed out.
#include "desktop/app/auto_download_schedule.h"

#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Schedule = AutoDownloadSchedule;

// Drives one schedule through hooks that read plain flags and record results, so a case is a
// sequence of flag changes and clock steps followed by checks on what ran and when. SetUp builds
// the defaults, then the schedule that refers to them; a case starts it, moves time with advance
// and reads the recorded runs through runsOf. Times are seconds since the fixture was constructed
// and keep growing within a case, so loops that start the schedule again measure from their own
// t0. The schedule has to be gone before the defaults and flags it reaches are replaced or
// destroyed.
class AutoDownloadScheduleTest : public ::testing::Test {
public:  // the cases name the fixture's flags through member pointers
    // Also called by hand from a case that needs a fresh schedule. It turns the three switches
    // back on but leaves the flags, the recorded runs and the clock as they are.
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults"));
        setSwitch(Schedule::kReports, true);
        setSwitch(Schedule::kRankings, true);
        setSwitch(Schedule::kReviews, true);
        Schedule::Hooks hooks;
        hooks.signedIn = [this] { return signedIn; };
        hooks.reachable = [this] { return reachable; };
        hooks.downloadInProgress = [this] { return downloading; };
        hooks.preferencesVisible = [this] { return preferencesOpen; };
        // Answers before returning, so the decision about new data falls at the same clock time as
        // the due run.
        hooks.checkForNewReports = [this](std::function<void(TVKNewDataCheckResult)> done) {
            ++newDataChecks;
            done(newData);
        };
        hooks.checkSignIn = [this](std::function<void(bool)> done) { done(signInSucceeds); };
        // Records the start and leaves downloading false, so one recorded run does not hold up the
        // next.
        hooks.download = [this](const QString& type) { runs.push_back({type, elapsed()}); };
        schedule = std::make_unique<Schedule>(*defaults, std::move(hooks));
    }
    void TearDown() override { schedule.reset(); }

    void setSwitch(const QString& type, bool on) { defaults->setValue(Schedule::prefKeyForDownloadType(type), on); }
    double elapsed() const { return clock.now().secondsSince(start); }
    // Moves the clock forward, letting main-queue blocks run on the way.
    void advance(double seconds) {
        clock.advance(seconds);
        // Work still queued once the clock has moved runs here, when elapsed() already gives the
        // end of the step.
        QCoreApplication::processEvents();
    }
    QList<double> runsOf(const QString& type) const {
        QList<double> out;
        for (const auto& [t, at] : runs)
            if (t == type) out << at;
        return out;
    }

    QTemporaryDir dir;
    ManualClock clock;
    // Declared after the clock it refers to and before the schedule, which is built in SetUp with
    // this scope already in place.
    platform::Clock::Scope scope{clock};
    const platform::Date start = clock.now();
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<Schedule> schedule;
    // The hooks read these when called, so a case can flip one between two clock steps. The
    // initial values let runs go ahead.
    bool signedIn = true, reachable = true, downloading = false, preferencesOpen = false, signInSucceeds = true;
    TVKNewDataCheckResult newData = TVKNewDataCheckResult::NewData;
    int newDataChecks = 0;
    std::vector<std::pair<QString, double>> runs;
};

TEST_F(AutoDownloadScheduleTest, FirstRunsComeAfterTwiceTheHoursInSecondsThenEveryInterval) {
    schedule->startAutoDownloads();
    EXPECT_EQ(schedule->intervalForType(Schedule::kReports), 7200);
    EXPECT_EQ(schedule->intervalForType(Schedule::kRankings), 21600);
    EXPECT_EQ(schedule->intervalForType(Schedule::kReviews), 86400);
    advance(3.9);
    EXPECT_TRUE(runs.empty());
    // Ends at 172903.9 s, just past the third reviews run at 48 + 2 * 86400 = 172848. The reviews
    // list is therefore compared whole, while the more frequent types are cut to their first
    // three.
    advance(2 * 86400 + 100);
    EXPECT_EQ(runsOf(Schedule::kReports).mid(0, 3), (QList<double>{4, 7204, 14404}));
    EXPECT_EQ(runsOf(Schedule::kRankings).mid(0, 3), (QList<double>{12, 21612, 43212}));
    EXPECT_EQ(runsOf(Schedule::kReviews), (QList<double>{48, 86448, 172848}));
}

TEST_F(AutoDownloadScheduleTest, ARunThatCannotStartRetriesAfterItsShortDelay) {
    const std::vector<std::pair<const char*, bool AutoDownloadScheduleTest::*>> blockers = {
        {"download in progress", &AutoDownloadScheduleTest::downloading},
        {"preferences open", &AutoDownloadScheduleTest::preferencesOpen},
    };
    for (const auto& [name, flag] : blockers) {
        SCOPED_TRACE(name);
        runs.clear();
        setSwitch(Schedule::kRankings, false);
        setSwitch(Schedule::kReviews, false);
        const double t0 = elapsed();
        // The second pass starts again with a run still pending from the first: at t0 = 12 the
        // date 7212 must give way to a first attempt at 16.
        schedule->startAutoDownloads();
        this->*flag = true;
        advance(4);
        EXPECT_TRUE(runs.empty());
        ASSERT_TRUE(schedule->nextAutoDownloadDate(Schedule::kReports));
        // The attempt at t0 + 4 was blocked and moved by the 4 s short delay, not by the 7200 s
        // interval. The one at t0 + 8 is blocked too, so the run comes at t0 + 12.
        EXPECT_EQ(schedule->nextAutoDownloadDate(Schedule::kReports)->secondsSince(start), t0 + 8);
        advance(4);
        EXPECT_TRUE(runs.empty());
        this->*flag = false;
        advance(4);
        EXPECT_EQ(runsOf(Schedule::kReports), QList<double>{t0 + 12});
        // Started: the next one after the full interval.
        EXPECT_EQ(schedule->nextAutoDownloadDate(Schedule::kReports)->secondsSince(start), t0 + 12 + 7200);
    }
}

TEST_F(AutoDownloadScheduleTest, ReportsDownloadOnlyWhenTheServiceHasNewData) {
    setSwitch(Schedule::kRankings, false);
    setSwitch(Schedule::kReviews, false);
    // A failed check is treated like an empty one: no download, and no early retry.
    for (const auto answer : {TVKNewDataCheckResult::NoNewData, TVKNewDataCheckResult::Failed}) {
        SCOPED_TRACE(int(answer));
        newData = answer;
        newDataChecks = 0;
        const double t0 = elapsed();
        schedule->startAutoDownloads();
        advance(4);
        EXPECT_EQ(newDataChecks, 1);
        EXPECT_TRUE(runs.empty());
        EXPECT_FALSE(schedule->startingAutoDownload());
        // The check uses up the turn. With t0 = 0 it happens at 4 and the next is due at 7204, so
        // the step of 7199 stops at 7203 and one more second brings the second check.
        EXPECT_EQ(schedule->nextAutoDownloadDate(Schedule::kReports)->secondsSince(start), t0 + 4 + 7200);
        advance(7199);
        EXPECT_EQ(newDataChecks, 1);
        advance(1);
        EXPECT_EQ(newDataChecks, 2);
        advance(10);
    }
}

TEST_F(AutoDownloadScheduleTest, AFailedSilentSignInRunsNothingAndClearsTheStartOneSecondLater) {
    setSwitch(Schedule::kReports, false);
    setSwitch(Schedule::kReviews, false);
    signInSucceeds = false;
    schedule->startAutoDownloads();
    advance(12);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(schedule->startingAutoDownload());
    advance(1);
    EXPECT_FALSE(schedule->startingAutoDownload());
    // Unlike a blocked start, a failed sign-in at 12 waits the full interval, until 21612.
    EXPECT_EQ(schedule->nextAutoDownloadDate(Schedule::kRankings)->secondsSince(start), 12 + 21600);
}

TEST_F(AutoDownloadScheduleTest, AfterSleepingPastADueDateTheRunComesTwoSecondsAfterTheWakeReevaluation) {
    setSwitch(Schedule::kRankings, false);
    setSwitch(Schedule::kReviews, false);
    schedule->startAutoDownloads();
    advance(2);
    schedule->deviceWillSleep();
    EXPECT_FALSE(schedule->isArmed(Schedule::kReports));
    EXPECT_TRUE(schedule->nextAutoDownloadDate(Schedule::kReports));  // kept while asleep
    advance(1000);
    EXPECT_TRUE(runs.empty());
    schedule->deviceDidWake();
    advance(11.9);
    EXPECT_TRUE(runs.empty());
    advance(0.1);
    // Sleep began at 2 and the wake comes at 1002, long after the due time of 4. Re-evaluation
    // follows 10 s later at 1012, and the overdue run 2 s after that.
    EXPECT_EQ(runsOf(Schedule::kReports), QList<double>{1014});
}

TEST_F(AutoDownloadScheduleTest, TheSwitchesTakeEffectAtOnce) {
    setSwitch(Schedule::kReviews, false);
    schedule->startAutoDownloads();
    EXPECT_FALSE(schedule->isArmed(Schedule::kReviews));
    advance(100);
    EXPECT_TRUE(runsOf(Schedule::kReviews).isEmpty());

    // On with nothing pending: a run after its short delay.
    setSwitch(Schedule::kReviews, true);
    // The switch went on at 100, and the short delay for reviews is 48 s, hence 148.
    advance(48);
    EXPECT_EQ(runsOf(Schedule::kReviews), QList<double>{148});

    // Off while pending: the run fires, does nothing and is not armed again.
    ASSERT_TRUE(schedule->isArmed(Schedule::kRankings));
    setSwitch(Schedule::kRankings, false);
    const int rankingRuns = int(runsOf(Schedule::kRankings).size());
    // Three days take the clock well past the pending rankings date of 21612, so that date does
    // come due with the switch off.
    advance(3 * 86400);
    EXPECT_EQ(runsOf(Schedule::kRankings).size(), rankingRuns);
    EXPECT_FALSE(schedule->isArmed(Schedule::kRankings));
    EXPECT_FALSE(schedule->nextAutoDownloadDate(Schedule::kRankings));
}

TEST_F(AutoDownloadScheduleTest, PausedWhileSignedOutOrUnreachableAndResumedOnTheEvent) {
    struct Case {
        const char* name;
        bool AutoDownloadScheduleTest::*flag;
        std::function<void(AutoDownloadScheduleTest&)> event;
        // Offsets from t0, written as a sum of the waits: 0.1 s to re-evaluate after the account
        // change, or 1 s after the network returns, then the delay of the run itself.
        double reports, rankings;  // the first runs after the event
    };
    const std::vector<Case> cases = {
        // Another account signed in: a fresh start, every type after its short delay.
        {"signed out, then signed in", &AutoDownloadScheduleTest::signedIn,
         [](AutoDownloadScheduleTest&) {
             platform::NotificationCenter::defaultCenter().post(TVKActiveAccountChangedNotification);
         },
         0.1 + 4, 0.1 + 12},
        // The dates were kept: both overdue, due 2 s after the re-evaluation; the
        // rankings go first and the reports wait out the start of it.
        {"unreachable, then reachable", &AutoDownloadScheduleTest::reachable,
         [](AutoDownloadScheduleTest& test) { test.schedule->reachabilityChanged(); }, 1 + 2 + 4, 1 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old schedule goes first because SetUp replaces the defaults it still refers to.
        schedule.reset();
        SetUp();
        runs.clear();
        setSwitch(Schedule::kReviews, false);
        this->*c.flag = false;
        schedule->startAutoDownloads();
        advance(1);  // the re-evaluation pauses everything
        EXPECT_FALSE(schedule->isArmed(Schedule::kReports));
        EXPECT_FALSE(schedule->isArmed(Schedule::kRankings));
        advance(1000);
        EXPECT_TRUE(runs.empty());

        this->*c.flag = true;
        c.event(*this);
        // Delivers anything the event queued without moving the clock, so t0 is the moment of the
        // event.
        QCoreApplication::processEvents();
        const double t0 = elapsed();
        advance(20);
        ASSERT_EQ(runsOf(Schedule::kReports).size(), 1);
        ASSERT_EQ(runsOf(Schedule::kRankings).size(), 1);
        // In the second case t0 is 2022: rankings run at 2025, and reports, blocked at that
        // moment, retry 4 s later at 2029. The tolerance absorbs rounding from fractional delays
        // such as 0.1.
        EXPECT_NEAR(runsOf(Schedule::kReports)[0], t0 + c.reports, 1e-3);
        EXPECT_NEAR(runsOf(Schedule::kRankings)[0], t0 + c.rankings, 1e-3);
        EXPECT_TRUE(runsOf(Schedule::kReviews).isEmpty());
    }
}

TEST_F(AutoDownloadScheduleTest, AnUnknownTypeIsLoggedAndRunsNothing) {
    // Called directly, without starting the schedule, so no other type can add a run.
    schedule->autoDownloadWithType(QStringLiteral("Charts"));
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(schedule->startingAutoDownload());
}

}  // namespace
