// The progress record of a run: how kinds move from queued to running, completed or
// cancelled; the counters and their ratios; the message placeholders.
#include "common/download_import/download_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// One kind's flags as "QWRCX" (queued, waiting, running, completed, cancelled), '-' for NO.
std::string kindFlags(bool q, bool w, bool r, bool c, bool x) {
    // Each flag has a fixed place, so a queued and running kind reads "Q-R--". The braces build
    // the string from a list of single characters.
    return std::string{q ? 'Q' : '-', w ? 'W' : '-', r ? 'R' : '-', c ? 'C' : '-', x ? 'X' : '-'};
}

// Joins the kinds in the fixed order account, ranking, review, separated by single spaces. The
// expected strings in the table rely on that order.
std::string flags(const TVKDownloadProgress& p) {
    return kindFlags(p.hasAccountDownload(), p.accountDownloadWaiting(), p.accountDownloadRunning(), p.accountDownloadCompleted(),
                     p.accountDownloadCancelled()) +
           " " +
           kindFlags(p.hasRankingDownload(), p.rankingDownloadWaiting(), p.rankingDownloadRunning(), p.rankingDownloadCompleted(),
                     p.rankingDownloadCancelled()) +
           " " +
           kindFlags(p.hasReviewDownload(), p.reviewDownloadWaiting(), p.reviewDownloadRunning(), p.reviewDownloadCompleted(),
                     p.reviewDownloadCancelled());
}

using Op = std::function<void(TVKDownloadProgress&)>;
// Wrapping the calls as values lets a table row hold a whole sequence of them.
const Op queueA = [](TVKDownloadProgress& p) { p.accountDownloadQueued(); };
const Op queueR = [](TVKDownloadProgress& p) { p.rankingDownloadQueued(); };
const Op queueV = [](TVKDownloadProgress& p) { p.reviewDownloadQueued(); };
// By the kind's number, so that a value outside the kinds can be tried too.
Op started(int t) {
    // In the table 0 is account, 1 ranking, 2 review and 3 the base kind. `t` is captured by value
    // because the operation runs long after this call has returned.
    return [t](TVKDownloadProgress& p) { p.startedDownloadForStepType(ImportStepType(t)); };
}
const Op finishCurrent = [](TVKDownloadProgress& p) { p.finishCurrentDownload(); };
const Op cancelA = [](TVKDownloadProgress& p) { p.cancelAccountDownload(); };
const Op cancelR = [](TVKDownloadProgress& p) { p.cancelRankingDownload(); };
const Op cancelAll = [](TVKDownloadProgress& p) { p.cancelAllDownloads(); };
// Goes further than `finishCurrent`, which completes a running kind only: when no kind is running
// and an earlier one has completed, this also completes a kind that still waits.
const Op finished = [](TVKDownloadProgress& p) { p.finished(); };

// The operations are applied in order to a new record, and only the final state is compared.
struct KindCase {
    const char* name;
    std::vector<Op> ops;
    const char* expected;  // account ranking review
    bool downloading;
};

TEST(DownloadProgress, KindsMoveThroughTheirStates) {
    // Starting a kind clears W and sets R, while Q stays for good. For {queueA, queueR,
    // started(0), started(1)} the flags go from "QW--- QW---" to "Q-R-- QW---" and then to "Q--C-
    // Q-R--", as the start of ranking completes the account kind. The record counts as downloading
    // while some kind waits or runs. Cancelling sets X even on a kind that was never queued, but
    // leaves a completed one as it is.
    const std::vector<KindCase> cases = {
        {"new", {}, "----- ----- -----", false},
        {"queued", {queueA, queueR}, "QW--- QW--- -----", true},
        {"started", {queueA, started(0)}, "Q-R-- ----- -----", true},
        {"two account steps in a row stay running", {queueA, started(0), started(0)}, "Q-R-- ----- -----", true},
        {"the next kind completes the running one", {queueA, queueR, started(0), started(1)}, "Q--C- Q-R-- -----", true},
        {"the base kind changes nothing", {queueA, started(3), started(-1)}, "QW--- ----- -----", true},
        {"finish completes the first running kind", {queueA, queueR, started(0), finishCurrent}, "Q--C- QW--- -----", true},
        {"finish with none running", {queueA, finishCurrent}, "QW--- ----- -----", true},
        {"a completed kind stays completed when cancelled",
         {queueA, queueR, started(0), started(1), cancelA},
         "Q--C- Q-R-- -----",
         true},
        {"cancel the running kind", {queueA, queueR, started(0), started(1), cancelR}, "Q--C- Q---X -----", false},
        {"cancel all", {queueA, queueR, queueV, started(0), cancelAll}, "Q---X Q---X Q---X", false},
        {"cancel a kind never queued", {cancelR}, "----- ----X -----", false},
        {"finished completes the running kind only", {queueA, queueR, started(0), finished}, "Q--C- QW--- -----", true},
        {"finished completes a waiting kind after a completed one",
         {queueA, queueR, started(0), finishCurrent, finished},
         "Q--C- Q--C- -----",
         false},
        {"finished after a cancel changes nothing",
         {queueA, queueR, started(0), cancelAll, finished},
         "Q---X Q---X ----X",
         false},
        {"a review run", {queueV, started(2), finished}, "----- ----- Q--C-", false},
    };
    for (const KindCase& c : cases) {
        TVKDownloadProgress progress;
        for (const Op& op : c.ops) op(progress);
        // Not fatal, so one failing row does not hide the others; the name tells which row it was.
        EXPECT_EQ(flags(progress), c.expected) << c.name;
        EXPECT_EQ(progress.isDownloading(), c.downloading) << c.name;
    }
}

// The observer gets no arguments, so it has to read the state itself. It is also told when a
// further kind is queued although `isDownloading` was already true, so a call does not mean that
// the value has flipped.
TEST(DownloadProgress, ObserversOfDownloadingHearQueueingAndTheEnd) {
    TVKDownloadProgress progress;
    int told = 0;
    progress.setIsDownloadingObserver([&] { ++told; });
    progress.accountDownloadQueued();
    EXPECT_EQ(told, 1);
    progress.accountDownloadQueued();  // nothing changes
    EXPECT_EQ(told, 1);
    progress.startedDownloadForStepType(ImportStepType::Account);  // waiting -> running: still downloading
    EXPECT_EQ(told, 1);
    progress.rankingDownloadQueued();  // a queued flag changed
    EXPECT_EQ(told, 2);
    // Cancels several kinds at once, yet the observer hears of it a single time: the count goes
    // from 2 to 3.
    progress.cancelAllDownloads();
    EXPECT_FALSE(progress.isDownloading());
    EXPECT_EQ(told, 3);
}

struct RatioCase {
    quint64 current, max;
    double ratio;
};

TEST(DownloadProgress, RatiosStayWithinZeroAndOne) {
    // A maximum of 0 gives 0.0 whatever the current value is, so 7 of 0 never leads to a division
    // by zero. Values above the maximum are held at 1.0, even the largest 64-bit one.
    const std::vector<RatioCase> cases = {
        {0, 0, 0.0},
        {7, 0, 0.0},
        {0, 10, 0.0},
        {3, 10, 0.3},
        {10, 10, 1.0},
        // A step that reports more than its maximum shows a full bar, no more.
        {15, 10, 1.0},
        {std::numeric_limits<quint64>::max(), 1, 1.0},
    };
    for (const RatioCase& c : cases) {
        TVKDownloadProgress progress;
        // The current value is set while the maximum has not been given yet, so the setter must
        // accept a number above the maximum.
        progress.setCurrentProgressValue(c.current);
        progress.setMaxProgressValue(c.max);
        // Compares with a small tolerance, which is needed because 0.3 has no exact binary form.
        EXPECT_DOUBLE_EQ(progress.currentRatio(), c.ratio) << c.current << "/" << c.max;
        EXPECT_DOUBLE_EQ(progress.currentPercentage(), c.ratio * 100.0) << c.current << "/" << c.max;
    }
}

TEST(DownloadProgress, IncrementNeverPassesTheMaximum) {
    // Each row holds the current value, the maximum and the value expected after one step. 9 of 10
    // becomes 10 and then stays there; 15 of 10 is pulled back to 10 instead of growing to 16;
    // with a maximum of 0 the counter stays at 0.
    const std::vector<std::tuple<quint64, quint64, quint64>> cases = {
        {0, 10, 1}, {9, 10, 10}, {10, 10, 10}, {15, 10, 10}, {0, 0, 0}};
    for (const auto& [current, max, expected] : cases) {
        TVKDownloadProgress progress;
        progress.setCurrentProgressValue(current);
        progress.setMaxProgressValue(max);
        progress.incrementProgress();
        EXPECT_EQ(progress.currentProgressValue(), expected) << current << "/" << max;
        EXPECT_EQ(progress.maxProgressValue(), max);
    }
}

TEST(DownloadProgress, MessagePlaceholdersTakeTheCountersOfTheMoment) {
    // "$MAX_COUNT$COUNT" with 3 of 10 gives "10" followed directly by "3". The largest value must
    // print as an unsigned number, and the names are matched by case, so "$count" is left as text.
    const std::vector<std::tuple<const char*, quint64, quint64, const char*>> cases = {
        {"Downloading $COUNT of $MAX_COUNT reports", 3, 10, "Downloading 3 of 10 reports"},
        {"$MAX_COUNT$COUNT", 3, 10, "103"},
        {"$COUNT $COUNT", 0, 0, "0 0"},
        {"$MAX_COUNT", 0, std::numeric_limits<quint64>::max(), "18446744073709551615"},
        {"No placeholders", 1, 2, "No placeholders"},
        {"$count stays", 1, 2, "$count stays"},
    };
    for (const auto& [text, current, max, expected] : cases) {
        TVKDownloadProgress progress;
        // The counters have to be set before the message, because the placeholders are filled in
        // when the message is set.
        progress.setCurrentProgressValue(current);
        progress.setMaxProgressValue(max);
        progress.setMessage(QString::fromUtf8(text));
        EXPECT_EQ(progress.message(), QString::fromUtf8(expected)) << text;
    }

    // The second half checks that a message is fixed once set. It is written at 3 of 10, the
    // counters then move to 7 of 20, and the text still reads "3/10"; to show new numbers a caller
    // has to set the message again.
    TVKDownloadProgress progress;
    progress.setCurrentProgressValue(3);
    progress.setMaxProgressValue(10);
    progress.setMessage(QStringLiteral("$COUNT/$MAX_COUNT"));
    progress.setCurrentProgressValue(7);
    progress.setMaxProgressValue(20);
    EXPECT_EQ(progress.message(), QStringLiteral("3/10"));
}

}  // namespace
