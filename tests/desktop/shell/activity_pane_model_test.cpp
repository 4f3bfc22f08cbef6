// The activity pane's decisions without a widget: last-download texts, the rows'
// progress states, the list's rows and titles, row heights, the grip's limits and
// which links may open.
#include "desktop/shell/activity_pane_model.h"

#include "common/download_import/download_progress.h"
#include "common/framework/utilities/formatting/formatters.h"

#include "platform/foundation/relative_time.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

using platform::Date;

// The expected text is put together from the same formatter and phrase function, so the test fixes
// only the order of the parts and the separator, whatever the date format. A default-constructed
// date stands for no download at all.
TEST(ActivityPaneModel, LastDownloadTextIsNeverOrTheShortDateAndHowLongAgo) {
    const Date now = Date::fromReferenceSeconds(800000000.0);
    EXPECT_EQ(kx_lastDownloadText(Date(), now), QStringLiteral("Never"));
    const Date then = now.addingSeconds(-3 * 3600);
    EXPECT_EQ(kx_lastDownloadText(then, now), Formatters::shortDateFormatter().stringFromDate(then) + QStringLiteral(" - ") +
                                                  platform::relativeTimePhrase(then, now));
}

TEST(ActivityPaneModel, OnlyTheRunningKindMovesAndCancelsQueuedKindsWait) {
    using S = KXActivityRowState;
    struct Case {
        const char* name;
        std::function<void(TVKDownloadProgress&)> setUp;
        std::array<S, 3> rows;  // reports, rankings, reviews
    };
    // Only the running kind shows a measured bar together with a cancel button. A waiting kind
    // also counts as in progress, but its bar is indeterminate and it has nothing to cancel yet.
    const S idle{}, running{true, false, true, true}, waiting{true, true, false, false};
    const Case cases[] = {
        {"nothing queued", [](TVKDownloadProgress&) {}, {idle, idle, idle}},
        {"reports running, rankings queued",
         [](TVKDownloadProgress& p) {
             p.accountDownloadQueued();
             p.rankingDownloadQueued();
             p.startAccountDownload();
         },
         {running, waiting, idle}},
        {"reviews running after reports completed",
         [](TVKDownloadProgress& p) {
             p.accountDownloadQueued();
             p.reviewDownloadQueued();
             p.startAccountDownload();
             // No call marks the reports as finished here. Starting the review step is enough to
             // turn the reports row idle again, so at most one row is running.
             p.startedDownloadForStepType(ImportStepType::Review);
         },
         {idle, idle, running}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVKDownloadProgress progress;
        c.setUp(progress);
        const auto rows = kx_activityRowStates(&progress);
        // The index is the kind itself: 0 for reports, 1 for rankings, 2 for reviews. The returned
        // rows must keep this order.
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(rows[kind].inProgress, c.rows[kind].inProgress);
            EXPECT_EQ(rows[kind].indeterminate, c.rows[kind].indeterminate);
            EXPECT_EQ(rows[kind].cancelVisible, c.rows[kind].cancelVisible);
            EXPECT_EQ(rows[kind].running, c.rows[kind].running);
        }
    }
    // A null progress is valid input and means that no download is under way, so no row may claim
    // progress or offer a cancel.
    for (const S& row : kx_activityRowStates(nullptr)) EXPECT_FALSE(row.inProgress || row.cancelVisible);
}

TEST(ActivityPaneModel, DownloadButtonsNeedAnAccountASignInAndNoRunningDownload) {
    // This is the one combination that allows a download. Each line below flips a single argument
    // of it, so every condition is shown to block on its own.
    EXPECT_TRUE(kx_activityCanDownload(false, true, true));
    EXPECT_FALSE(kx_activityCanDownload(true, true, true));
    EXPECT_FALSE(kx_activityCanDownload(false, false, true));
    EXPECT_FALSE(kx_activityCanDownload(false, true, false));
}

TEST(ActivityPaneModel, ListHasAHeaderOverEachPartThatHasRows) {
    // Only the kind is filled in, because the identifier and the placing of headers are expected
    // to depend on nothing else.
    KXActivityListRow issue;
    issue.kind = KXActivityListRow::Kind::UserNotification;
    KXActivityListRow news;
    news.kind = KXActivityListRow::Kind::News;
    struct Case {
        QList<KXActivityListRow> issues, news;
        QStringList identifiers;
        QStringList headers;
    };
    // Issues come before news, and a part without rows gets no header. One issue and two news
    // items therefore give five rows, two of them headers, while two empty parts give an empty
    // list.
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{issue, issue}, {}, {"header", "userNotification", "userNotification"}, {"Issues"}},
        {{}, {news}, {"header", "news"}, {"Latest News"}},
        {{issue}, {news, news}, {"header", "userNotification", "header", "news", "news"}, {"Issues", "Latest News"}},
    };
    for (const Case& c : cases) {
        QStringList identifiers, headers;
        for (const auto& row : kx_activityListRows(c.issues, c.news)) {
            identifiers << row.identifier();
            if (row.kind == KXActivityListRow::Kind::Header) headers << row.title;
        }
        EXPECT_EQ(identifiers, c.identifiers);
        EXPECT_EQ(headers, c.headers);
    }
}

TEST(ActivityPaneModel, IssueTitleNamesTheAccountOnlyWhenTheServiceAccountHasSeveral) {
    struct Case {
        QString name, userName;
        int count;
        QString title;
    };
    // A count of 1 leaves the title bare even though a name is known. From 2 upwards the account
    // name is added, or the user name when the account name is empty.
    const Case cases[] = {
        {"Acme", "acme@example.com", 1, "Login failed"},
        {"Acme", "acme@example.com", 2, "Login failed (for Acme)"},
        {"", "acme@example.com", 3, "Login failed (for acme@example.com)"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_issueTitle(QStringLiteral("Login failed"), c.name, c.userName, c.count), c.title);
}

TEST(ActivityPaneModel, RowHeightIsTheTextAtItsWidthPlusPadding) {
    QFont font;
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    KXActivityListRow row;
    row.kind = KXActivityListRow::Kind::Header;
    row.title = QStringLiteral("Latest News");
    // A header has a fixed height of 44, independent of the font's metrics.
    EXPECT_EQ(kx_activityRowHeight(row, font), 44);
    row.kind = KXActivityListRow::Kind::News;
    // The title set above is still on the row, so 31 is pure padding: in a news row only the text
    // adds measured height.
    EXPECT_EQ(kx_activityRowHeight(row, font), 31);  // no text
    row.text = QStringLiteral("Short.");
    const int oneLine = kx_activityRowHeight(row, font);
    // The fractional font height is rounded up, so the last line keeps its full height.
    EXPECT_EQ(oneLine, int(std::ceil(metrics.height())) + 31);
    // Wraps at 351 points: a longer text takes several lines, never one clipped line.
    row.text = QString(QStringLiteral("A new version of the service is available. ")).repeated(6);
    // Guards the check below: a text wider than four full lines of 351 must wrap onto at least
    // five, so requiring the height of four leaves room for rounding.
    ASSERT_GT(metrics.horizontalAdvance(row.text), 4 * 351);
    EXPECT_GE(kx_activityRowHeight(row, font) - 31, 4 * metrics.height());
}

TEST(ActivityPaneModel, GripKeepsThePaneBetween150AndHalfTheWindow) {
    struct Case {
        double atPress, offset, window;
        std::optional<double> height;
    };
    // The lower limit is inclusive and the upper one exclusive. In a window of 800, 150 + 249 =
    // 399 is accepted, but 150 + 250 = 400 is exactly half and refused. A height out of range
    // gives no value instead of the nearest limit, so the caller keeps the height it has.
    const Case cases[] = {
        {150, 50, 800, 200},           {150, 0, 800, 150},
        {150, -1, 800, std::nullopt},  // below 150
        {150, 249, 800, 399},          {150, 250, 800, std::nullopt},  // half the window is too high
        {200, -60, 800, std::nullopt}, {150, 10, 0, std::nullopt},  // no window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atPress + c.offset);
        EXPECT_EQ(kx_gripDraggedHeight(c.atPress, c.offset, c.window), c.height);
    }
    // Unlike a drag, fitting to the window clamps: half of 800 is 400 and leaves 200 alone, while
    // half of 300 cuts it to 150.
    EXPECT_EQ(kx_paneHeightForWindow(200, 800), 200);
    EXPECT_EQ(kx_paneHeightForWindow(200, 300), 150);  // shrinks to half the window
}

TEST(ActivityPaneModel, OnlyWebAddressesOpen) {
    struct Case {
        const char* link;
        bool opens;
    };
    // A link needs both an http or https scheme, in either letter case, and a host. That rules out
    // the relative path, the address with an empty host and the empty string as well as the other
    // schemes.
    const Case cases[] = {
        {"http://example.com/news/1", true},
        {"HTTPS://example.com/news", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},
        {"mailto:someone@example.com", false},
        {"news/1", false},
        {"http:///no-host", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_isOpenableLink(QUrl(QString::fromLatin1(c.link))), c.opens) << c.link;
}

}  // namespace
