// The activity pane in a real account window over a real document: the notices of
// every account and their titles, the last-download texts, the rows' progress, the
// grip's limits as the window shrinks, hiding and showing during the slide, and
// that links open only as web addresses and service texts show as plain text.
#include "shell_test_support.h"

#include "desktop/shell/activity_pane.h"

#include "desktop/kit/activity_button.h"
#include "desktop/kit/background_views.h"
#include "desktop/kit/grip_view.h"
#include "desktop/kit/silk_buttons.h"

#include "common/download_import/download_progress.h"
#include "common/model/tvk_news_item.h"
#include "common/model/tvk_user_notification.h"

#include "common/services/remote/remote_services.h"

#include "support/fake_http_service.h"
#include "support/manual_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

using namespace shell_test;

// Runs the pane inside a real account window. Tests write to the store or post download
// notifications, then check what the pane shows. Changes can reach the pane through the event
// loop, so checks that depend on them wait for a condition first.
class ActivityPaneTest : public ShellTest {
protected:
    KXMainViewController* openView(const ObjectId& account, QSize size = QSize(1100, 760)) {
        TVKAccountWindowController* controller = openWindow(account);
        controller->window()->resize(size);
        KXMainViewController* view = controller->mainViewController();
        // Without a slide the pane reaches its final place at once. This has to be set before the
        // pane is first shown; the slide test puts the real duration back itself.
        view->setActivityPaneSlideDuration(0);
        return view;
    }
    static TVKActivityWindowController* openPane(KXMainViewController* view) {
        // Goes through the button instead of calling the view, so the button's checked state and
        // the pane change together as they do for a user.
        QTest::mouseClick(view->activityPaneButton(), Qt::LeftButton);
        TVKActivityWindowController* pane = view->activityWindowController();
        EXPECT_TRUE(pane);
        // The expectation above does not stop the test, so the condition checks for a null pane
        // itself before using it.
        EXPECT_TRUE(waitFor([&] { return pane && pane->isVisible() && !pane->isSliding(); }));
        return pane;
    }
    static QStringList titles(TVKActivityWindowController* pane) {
        QStringList out;
        for (const auto& row : pane->rows()) out << row.title;
        return out;
    }
    // A null account makes a notice that belongs to no account. A larger secondsAgo means an older
    // notice, which places it further down the list.
    void addNotice(const QString& errorType, const QString& message, const ObjectId& account, double secondsAgo) {
        inStore([&](const ManagedObjectContextPtr& context) {
            auto notice = tvk_insertIntoContext<TVKUserNotification>(context);
            notice->setErrorType(errorType);
            notice->setMessage(message);
            notice->setClientDate(platform::Date::now().addingSeconds(-secondsAgo));
            if (!account.isNull())
                notice->setConnectAccount(
                    std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, account)));
            return true;
        });
    }
    void postProgress(const std::shared_ptr<TVKDownloadProgress>& progress) {
        postAsManager(kKXUpdateProgressNotification, {{kTVKDownloadProgressKey, QVariant::fromValue(progress)}});
    }
};

TEST_F(ActivityPaneTest, ListsTheNoticesOfEveryAccountNamedByAccountOnceTheServiceAccountHasSeveral) {
    const ObjectId acme = addAccount(QStringLiteral("Acme"));
    addNotice(QStringLiteral("Login failed"), QStringLiteral("Wrong password"), acme, 60);
    // Stored second but dated 10 seconds ago against 60, so it must be listed first. It has no
    // account, and its title stays bare even when the others gain a name.
    addNotice(QStringLiteral("Service notice"), QStringLiteral("Maintenance tonight"), ObjectId(), 10);
    KXMainViewController* view = openView(acme);
    TVKActivityWindowController* pane = openPane(view);
    EXPECT_TRUE(view->activityPaneButton()->isChecked());
    EXPECT_EQ(static_cast<SilkButton*>(view->activityPaneButton())->stateIndex(), 2);  // drawn pushed in
    EXPECT_EQ(titles(pane), (QStringList{"Issues", "Service notice", "Login failed"}));  // newest first

    // A second account under the same service account: the notice names its account,
    // and the window that shows the other account lists it all the same.
    const ObjectId beta = addAccount(QStringLiteral("Beta"));
    // Dated 30 seconds ago, it belongs between the notices of 10 and 60 seconds. The window still
    // shows the first account, so its arrival proves that the list is not filtered by the shown
    // account.
    addNotice(QStringLiteral("Report missing"), QString(), beta, 30);
    // Four rows are the header and three notices. The pane is not told to reload; the change in
    // the store alone must bring the new row.
    EXPECT_TRUE(waitFor([&] { return pane->rows().size() == 4; }));  // reloaded while shown
    EXPECT_EQ(titles(pane), (QStringList{"Issues", "Service notice", "Report missing (for Beta)", "Login failed (for Acme)"}));
    EXPECT_EQ(pane->newsTable()->rowCount(), 4);
    EXPECT_EQ(pane->newsTable()->rowHeight(0), 44);
    EXPECT_EQ(pane->newsTable()->rowHeight(2), 31);  // no message
}

// A notice noted again (the same failure once more) takes its new date, and with it
// the top of the list; one without a date goes last.
TEST_F(ActivityPaneTest, IssuesAreNewestFirstByTheDatesTheyShow) {
    const ObjectId acme = addAccount(QStringLiteral("Acme"));
    // Starts out as the most recent notice and loses its date below, so a list sorted by the first
    // date would wrongly put it on top.
    addNotice(QStringLiteral("Undated"), QString(), ObjectId(), 0);
    addNotice(QStringLiteral("Older"), QString(), ObjectId(), 300);
    addNotice(QStringLiteral("Newer"), QString(), ObjectId(), 10);
    inStore([&](const ManagedObjectContextPtr& context) {
        const auto notices = tvk_findInContext<TVKUserNotification>(context, QString(), {});
        // A find without a result falls back to an empty list, so the titles checked below would
        // differ and the test would fail there instead of crashing here.
        for (const auto& notice : notices.value_or(QList<std::shared_ptr<TVKUserNotification>>())) {
            if (notice->errorType() == QStringLiteral("Undated")) notice->setClientDate(platform::Date());
            // Moves this notice from 300 seconds ago to now, ahead of the one dated 10 seconds
            // ago.
            if (notice->errorType() == QStringLiteral("Older")) notice->setClientDate(platform::Date::now());
        }
        return true;
    });
    TVKActivityWindowController* pane = openPane(openView(acme));
    EXPECT_EQ(titles(pane), (QStringList{"Issues", "Older", "Newer", "Undated"}));
    // Row 0 is the header and the last row has no date, so both are left out. With four rows the
    // loop compares just rows 1 and 2.
    for (int row = 2; row < pane->rows().size() - 1; ++row)
        EXPECT_FALSE(pane->rows().at(row - 1).date < pane->rows().at(row).date) << row;
}

TEST_F(ActivityPaneTest, LastDownloadTextsFollowTheShownAccountsDates) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    // Only the sales date is set, so the other two kinds must still read as never downloaded. This
    // shows that each label takes its own date from the account.
    const platform::Date sales = platform::Date::now().addingSeconds(-2 * 3600);
    inStore([&](const ManagedObjectContextPtr& context) {
        return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id))->setSalesDownloadDate(sales);
    });
    KXMainViewController* view = openView(id);
    TVKActivityWindowController* pane = openPane(view);
    EXPECT_EQ(pane->statusLabel(KXActivityKind::Reports)->text(), kx_lastDownloadText(sales, platform::Date::now()));
    EXPECT_EQ(pane->statusLabel(KXActivityKind::Rankings)->text(), QStringLiteral("Never"));
    EXPECT_EQ(pane->statusLabel(KXActivityKind::Reviews)->text(), QStringLiteral("Never"));

    const platform::Date rankings = platform::Date::now().addingSeconds(-60);
    inStore([&](const ManagedObjectContextPtr& context) {
        return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id))
            ->setRankingDownloadDate(rankings);
    });
    // The store change reaches the open pane later, so the test waits for the text to leave
    // "Never" before it compares the exact wording.
    EXPECT_TRUE(waitFor([&] { return pane->statusLabel(KXActivityKind::Rankings)->text() != QStringLiteral("Never"); }));
    EXPECT_EQ(pane->statusLabel(KXActivityKind::Rankings)->text(), kx_lastDownloadText(rankings, platform::Date::now()));

    // Without an account every kind reads "Never".
    view->setConnectAccount(nullptr);
    // Asks for the text itself, not the label, so the answer for a missing account is checked
    // without depending on when the labels are refreshed.
    for (auto kind : {KXActivityKind::Reports, KXActivityKind::Rankings, KXActivityKind::Reviews})
        EXPECT_EQ(pane->statusText(kind), QStringLiteral("Never"));
}

TEST_F(ActivityPaneTest, OnlyTheRunningKindShowsMovingProgressAndCancel) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    KXMainViewController* view = openView(id);
    TVKActivityWindowController* pane = openPane(view);
    // The click has to go out as a command. The progress checked below comes from the notification
    // posted afterwards, not from this click.
    QTest::mouseClick(pane->downloadButton(KXActivityKind::Reviews), Qt::LeftButton);
    EXPECT_EQ(commands.calls, QStringList{"downloadReviews"});

    const auto progress = std::make_shared<TVKDownloadProgress>();
    // Both kinds are queued before the first one starts, which leaves rankings waiting behind
    // reports. The values 4 of 10 belong to the running kind only.
    progress->accountDownloadQueued();
    progress->rankingDownloadQueued();
    progress->startAccountDownload();
    progress->setMaxProgressValue(10);
    progress->setCurrentProgressValue(4);
    postProgress(progress);
    struct Expect {
        KXActivityKind kind;
        bool inProgress, indeterminate, cancel;
    };
    for (const Expect& e :
         {Expect{KXActivityKind::Reports, true, false, true}, Expect{KXActivityKind::Rankings, true, true, false},
          Expect{KXActivityKind::Reviews, false, false, false}}) {
        SCOPED_TRACE(int(e.kind));
        EXPECT_EQ(pane->downloadButton(e.kind)->inProgress(), e.inProgress);
        EXPECT_EQ(pane->downloadButton(e.kind)->indeterminateProgress(), e.indeterminate);
        EXPECT_EQ(pane->cancelButton(e.kind)->isVisible(), e.cancel);
        // This holds for reviews too, although that kind is neither running nor queued: one
        // running download blocks all three buttons.
        EXPECT_FALSE(pane->downloadButton(e.kind)->isEnabled());  // nothing starts while a download runs
    }
    // 4 / 10 = 0.4 may arrive a little after the notification, hence the wait. The waiting
    // rankings button stays at 0, because the progress value is not its own.
    EXPECT_TRUE(waitFor([&] { return pane->downloadButton(KXActivityKind::Reports)->progress() == 0.4; }));
    EXPECT_EQ(pane->downloadButton(KXActivityKind::Rankings)->progress(), 0);

    // Two kinds were queued, so finished is called twice before the dismissal is posted. After
    // that the rows must be idle and the buttons usable again.
    progress->finished();
    progress->finished();
    postAsManager(kKXDismissProgressNotification);
    for (auto kind : {KXActivityKind::Reports, KXActivityKind::Rankings, KXActivityKind::Reviews}) {
        EXPECT_FALSE(pane->downloadButton(kind)->inProgress());
        EXPECT_FALSE(pane->cancelButton(kind)->isVisible());
        EXPECT_TRUE(pane->downloadButton(kind)->isEnabled());
    }
}

TEST_F(ActivityPaneTest, GripKeepsItsLimitsAndTheWindowShrinksThePane) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    KXMainViewController* view = openView(id, QSize(1100, 800));
    TVKActivityWindowController* pane = openPane(view);
    // The pane stands on top of the bottom bar. This edge must stay put while the pane's height
    // changes.
    const int bottom = view->height() - KXMainViewController::kBottomBarHeight;
    // The pane opens at its minimum height of 150 and fills the width to the right of the sidebar.
    EXPECT_EQ(pane->geometry(),
              QRect(KXMainViewController::kSidebarWidth, bottom - 150, view->width() - KXMainViewController::kSidebarWidth, 150));
    EXPECT_EQ(pane->backgroundView()->geometry(), pane->rect());

    TVKGripView* grip = pane->gripView();
    struct Drag {
        double up;
        int height;  // afterwards
    };
    // The limit is half the window's height, not half the view's.
    const int half = view->window()->height() / 2;
    // Each drag starts at the height the one before left.
    for (const Drag& d :
         {Drag{100, 250}, Drag{-110, 250}, Drag{-100, 150}, Drag{half - 150.0, 150}, Drag{half - 151.0, half - 1}}) {
        SCOPED_TRACE(d.up);
        grip->dragStarted(QPointF());
        // The offset is measured from the start of the drag, and a positive y makes the pane
        // taller.
        grip->locationChanged(QPointF(0, d.up));
        EXPECT_EQ(pane->height(), d.height);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so
        // 1 is added to get the edge.
        EXPECT_EQ(pane->geometry().bottom() + 1, bottom);  // grows upwards
    }

    // A window lower than twice the pane shrinks it to half the window.
    view->window()->resize(1100, 640);
    // The new size reaches the view through the event loop. Reading the pane's height before that
    // would still give the old one.
    EXPECT_TRUE(waitFor([&] { return view->height() < 700; }));
    EXPECT_EQ(pane->height(), view->window()->height() / 2);
    EXPECT_EQ(pane->geometry().bottom() + 1, view->height() - KXMainViewController::kBottomBarHeight);
    EXPECT_EQ(pane->backgroundView()->height(), pane->height());

    // A click on the grip closes the pane and the button follows.
    grip->clickAction(QPointF());
    EXPECT_TRUE(waitFor([&] { return !pane->isVisible(); }));
    EXPECT_FALSE(view->activityPaneButton()->isChecked());
}

TEST_F(ActivityPaneTest, ShowingAgainDuringTheHideSlideLeavesThePaneOpen) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    KXMainViewController* view = openView(id);
    // The slide follows this clock and moves only on advance, so each check meets it at a known
    // moment. The clock is declared before the scope that installs it and so outlives it.
    ManualClock clock(platform::Date::now());
    platform::Clock::Scope scope(clock);
    // openView has set the duration to zero, which would leave no slide to interrupt.
    view->setActivityPaneSlideDuration(TVKActivityWindowController::kSlideDuration);
    // openPane is not used here because it waits until the slide is over, and with this clock
    // nothing moves while waiting.
    view->toggleActivityPane(true);
    TVKActivityWindowController* pane = view->activityWindowController();
    // A tenth of a second is in the middle of the slide, when the background still lies below its
    // final place. The 0.3 seconds that follow carry it past the end, to y = 0.
    clock.advance(0.1);
    EXPECT_TRUE(pane->isSliding());
    EXPECT_GT(pane->backgroundView()->y(), 0);
    clock.advance(0.3);
    EXPECT_TRUE(view->activityPaneButton()->isChecked());
    EXPECT_EQ(pane->backgroundView()->y(), 0);

    view->toggleActivityPane(false);
    clock.advance(0.1);
    // The pane is now half hidden. Showing it again has to cancel the hiding, not merely start a
    // second slide beside it.
    EXPECT_TRUE(pane->isClosing());
    view->toggleActivityPane(true);
    // Long enough for both slides to have ended, so a hide that was still pending would have
    // closed the pane by now.
    clock.advance(0.5);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(pane->isClosing());
    EXPECT_TRUE(view->activityPaneButton()->isChecked());
    EXPECT_EQ(pane->backgroundView()->y(), 0);

    // The same hide without an interruption does close the pane, which shows that the earlier one
    // was really cancelled.
    view->toggleActivityPane(false);
    clock.advance(0.4);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(view->activityPaneButton()->isChecked());
}

TEST_F(ActivityPaneTest, LinksOpenOnlyAsWebAddressesAndServiceTextsStayPlain) {
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    // The two web addresses are the first and the fourth, with refused ones between and after
    // them, so a refusal must not stop later links from opening.
    const QStringList links = {"https://example.com/a", "javascript:alert(1)", "file:///etc/passwd", "http://example.com/b",
                               "ftp://example.com/c"};
    inStore([&](const ManagedObjectContextPtr& context) {
        for (int i = 0; i < links.size(); ++i) {
            auto item = tvk_insertIntoContext<TVKNewsItem>(context);
            // The markup is there on purpose: it has to appear on screen as typed characters.
            item->setTitle(QStringLiteral("<b>News %1</b>").arg(i));
            item->setContent(QStringLiteral("<a href=\"%1\">read</a> <img src=x>").arg(links.at(i)));
            item->setLink(links.at(i));
            // Each item is a minute older than the one before, so the newest-first list keeps the
            // order of the links, and the opened addresses can be compared in order.
            item->setNewsDate(platform::Date::now().addingSeconds(-i * 60));
        }
        return true;
    });
    addNotice(QStringLiteral("<i>Login</i>"), QStringLiteral("<h1>big</h1>"), id, 10);
    KXMainViewController* view = openView(id);
    TVKActivityWindowController* pane = openPane(view);
    QStringList opened;
    // Takes the place of the real opener, so the clicks are recorded and no browser is started.
    pane->setLinkOpener([&](const QUrl& url) { opened << url.toString(); });

    // Two headers, one issue and five news items make eight rows. The test stops here if any is
    // absent, since the clicks below rely on them.
    ASSERT_EQ(pane->rows().size(), 2 + 1 + int(links.size()));
    // Every link button in the table is pressed, found by its accessible name. Whether or not a
    // row with a refused link has a button, only the two web addresses may come out.
    for (QPushButton* button : pane->newsTable()->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Open Link")) QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{"https://example.com/a", "http://example.com/b"}));
    pane->openNewsLink(view);  // not in a row: nothing
    EXPECT_EQ(opened.size(), 2);

    QStringList shown;
    for (QLabel* label : pane->findChildren<QLabel*>()) {
        // A QLabel's default format guesses, and would render text that looks like markup. Each
        // label in the pane therefore has to ask for plain text explicitly.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown << label->text();
    }
    // The texts are shown exactly as stored, with the tags neither stripped nor escaped.
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>News 0</b>")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<i>Login</i>")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<h1>big</h1>")));
}

TEST_F(ActivityPaneTest, EachShowReplacesTheNewsWithTheServicesAndAFailedRequestKeepsThem) {
    FakeHttpService http;
    // Shared between the test and the handler, which reads it for each request, so it is atomic.
    // Changing it later turns the same address into a failing one.
    std::atomic<int> status{200};
    http.setHandler("GET", "/api/news", [&](const FakeHttpService::Request&) {
        if (status != 200) return FakeHttpService::Answer(status, "{}");
        return FakeHttpService::Answer(200,
                                       R"({"success": true, "news": [{"display_date": "2013-05-01T12:34:56Z", "title": "Fresh",
                     "content": "From the service", "link": "https://example.com/fresh"}]})");
    });
    // The remotes must point at the fake service before the window opens, because showing the pane
    // already sends the first request. The address ends in a slash, and the news path is added to
    // it.
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = http.url(QStringLiteral("/api/"));
    services.remotes = std::make_shared<const RemoteServices>(config);
    const ObjectId id = addAccount(QStringLiteral("Acme"));
    inStore([&](const ManagedObjectContextPtr& context) {
        auto item = tvk_insertIntoContext<TVKNewsItem>(context);
        item->setTitle(QStringLiteral("Stale"));
        // Dated now, this item is newer than the one from the service. If it were merely merged
        // with the answer it would head the list, so its absence shows that it was replaced.
        return item->setNewsDate(platform::Date::now());
    });
    KXMainViewController* view = openView(id);
    TVKActivityWindowController* pane = openPane(view);
    // Waits for the whole list, since the stored item may still be shown until the answer has been
    // handled.
    EXPECT_TRUE(waitFor([&] {
        return titles(pane) == QStringList({"Latest News", "Fresh"});
    })) << titles(pane).join(", ").toStdString();

    // Set before the pane is shown again, so the second request is sure to fail.
    status = 500;
    view->toggleActivityPane(false);
    ASSERT_TRUE(waitFor([&] { return !pane->isVisible(); }));
    view->toggleActivityPane(true);
    // One request per show: the first opening made one, and this one makes the second.
    ASSERT_TRUE(waitFor([&] { return http.requestCount(QStringLiteral("/api/news")) == 2; }));
    // The count rises when the request reaches the service, before the pane can have dealt with
    // the answer. The pause gives a wrong removal of the news time to show.
    QTest::qWait(100);
    // The news stay; the failure itself is recorded as an issue by the service client.
    EXPECT_EQ(titles(pane).mid(titles(pane).size() - 2), QStringList({"Latest News", "Fresh"}));
    EXPECT_FALSE(titles(pane).contains(QStringLiteral("Stale")));
}

}  // namespace
