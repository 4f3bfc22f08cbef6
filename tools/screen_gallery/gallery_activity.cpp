/*
 * Draws the activity pane inside a live account window, then the message log sheet over a document
 * in a temporary folder. The pane is driven from outside, by notifications posted under the import
 * manager's sender, and by unsaved objects put into the window's own context. The shots build on
 * one another: idle, downloading, then notices and news, after which the pane is closed and the
 * context rolled back. postRunningDownload and postAsImportManager can also be called from
 * elsewhere; whoever starts a download with the first must end it.
 */
#include "tools/screen_gallery/gallery_activity.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/activity_pane.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/shell/message_log_sheet.h"
#include "desktop/kit/grip_view.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/download_progress.h"
#include "common/download_import/import_manager.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_log_entry.h"
#include "common/model/tvk_news_item.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTableWidget>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Runs the event loop for at least settleMs before the grab, so that work queued by the last
// change reaches the picture. The wait is by time alone, so content that takes longer to appear
// needs a larger value from the caller.
QImage grabAfter(QWidget* widget, int settleMs = 120) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < settleMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return widget->grab().toImage();
}

// The progress object travels in the user info as a shared pointer, so receivers see the very
// object the caller goes on changing. The sender is derived from the import manager of these
// services, which ties the notification to that manager's run.
void postProgress(const AppServices& services, const std::shared_ptr<TVKDownloadProgress>& progress) {
    platform::NotificationCenter::defaultCenter().post(kKXUpdateProgressNotification,
                                                       tvk_importRunSender(services.importManager.get()), QVariant(),
                                                       QVariantMap{{kTVKDownloadProgressKey, QVariant::fromValue(progress)}});
}

// Leaves everything unsaved in the given context; the caller has to roll it back. The dates are
// set back from the current time, so the items keep the same age on every run: 2 hours and 30
// minutes for the notices, 3 and 12 days for the news.
void addNoticesAndNews(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKConnectAccount>& account) {
    const platform::Date now = platform::Clock::current().now();
    auto notice = tvk_insertIntoContext<TVKUserNotification>(context);
    notice->setErrorType(QStringLiteral("Sign-in failed"));
    notice->setMessage(
        QStringLiteral("The store portal did not accept the password of this account. Enter it again "
                       "in the accounts preferences."));
    notice->setClientDate(now.addingSeconds(-2 * 3600));
    notice->setConnectAccount(account);
    // Unlike the first notice, this one is tied to no account.
    auto second = tvk_insertIntoContext<TVKUserNotification>(context);
    second->setErrorType(QStringLiteral("Reports delayed"));
    second->setMessage(QStringLiteral("Yesterday's sales reports are late today."));
    second->setClientDate(now.addingSeconds(-30 * 60));
    auto news = tvk_insertIntoContext<TVKNewsItem>(context);
    news->setTitle(QStringLiteral("Version 3.2 is out"));
    news->setContent(
        QStringLiteral("Rankings now load twice as fast, and the finance screens show payments in your "
                       "own currency. See what else is new."));
    news->setLink(QStringLiteral("https://example.com/news/3.2"));
    news->setNewsDate(now.addingSeconds(-3 * 86400));
    auto older = tvk_insertIntoContext<TVKNewsItem>(context);
    older->setTitle(QStringLiteral("Holiday schedule"));
    older->setContent(QStringLiteral("Reports are published later over the holidays."));
    older->setNewsDate(now.addingSeconds(-12 * 86400));
}

// The entry is made in the log's own context, the one addEntry works with. Its date is set after
// addEntry, so the fixed time is the one that stands.
void addLogEntry(const std::shared_ptr<MessageLog>& log, const QString& severity, const QString& title, const QString& details) {
    auto entry = tvk_insertIntoContext<TVKLogEntry>(log->context());
    entry->setSeverity(severity);
    entry->setTitle(title);
    entry->setDetails(details);
    log->addEntry(entry);
    // One fixed time, so the pictures do not change with the hour they are made.
    entry->setMessageDate(
        platform::Date::fromUnixMilliseconds(double(QDateTime(QDate(2026, 12, 16), QTime(21, 31)).toMSecsSinceEpoch())));
}

}  // namespace

void addActivityShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window) {
    QWidget* top = window->window();
    KXMainViewController* mainView = window->mainViewController();
    mainView->selectModule(ModuleType::Dashboard);
    // Without a slide the pane is fully open at once; otherwise a grab could catch it halfway.
    mainView->setActivityPaneSlideDuration(0);
    mainView->toggleActivityPane(true);
    TVKActivityWindowController* pane = mainView->activityWindowController();
    writer.addImage(QStringLiteral("activity_pane"), QStringLiteral("idle"), QStringLiteral("last downloads, nothing running"),
                    grabAfter(top, 300));

    const auto progress = postRunningDownload(window->services());
    writer.addImage(QStringLiteral("activity_pane"), QStringLiteral("downloading"),
                    QStringLiteral("reports downloading, rankings queued"), grabAfter(top, 800));
    // One call for each of the two downloads queued in postRunningDownload, the account's and the
    // rankings'. The dismissal follows, so the next shot starts without a running download.
    progress->finished();
    progress->finished();
    postAsImportManager(window->services(), kKXDismissProgressNotification);

    const ManagedObjectContextPtr context = window->managedObjectContext();
    addNoticesAndNews(context, window->connectAccount());
    // The news is loaded after the items were inserted, since they are to appear in the list.
    pane->loadNews();
    // Room for the list: the grip's highest place.
    pane->gripView()->dragStarted(QPointF());
    // Acts out a drag of the grip without a mouse: a start at the origin, then a new place
    // measured from the window's height. A window 760 high gives 380 - 151 = 229.
    pane->gripView()->locationChanged(QPointF(0, top->height() / 2 - 151));
    writer.addImage(QStringLiteral("activity_pane"), QStringLiteral("issues_and_news"),
                    QStringLiteral("issues and latest news, pane dragged high"), grabAfter(top));
    // The pane is closed and given time to settle before the rollback takes away the notices and
    // news it was showing. The image of this grab is not used.
    mainView->toggleActivityPane(false);
    grabAfter(top, 100);
    context->rollback();

    // The log writes what it lists: a scratch document keeps the data folder as it is.
    QTemporaryDir scratch;
    // The temporary folder is declared before the defaults and the document whose files lie in it,
    // so it is destroyed, and its files removed, after them.
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
    // Only the document is filled in; the sheets below are given no import manager.
    AppServices services;
    services.document = std::make_shared<TVKDocument>(scratch.filePath(QStringLiteral("Log.tarvek")), defaults);
    const auto log = services.document->messageLog();
    addLogEntry(log, TVKLogEntry::kSeveritySuccess, QStringLiteral("Sales reports downloaded"), QStringLiteral("14 reports"));
    addLogEntry(log, TVKLogEntry::kSeverityWarning, QStringLiteral("Rankings incomplete"),
                QStringLiteral("3 of 155 store fronts did not answer."));
    addLogEntry(log, TVKLogEntry::kSeverityError, QStringLiteral("Report import failed"), QString());
    addLogEntry(log, TVKLogEntry::kSeveritySuccess, QStringLiteral("Reviews downloaded"), QStringLiteral("22 new reviews"));
    // Each shot is a sheet of its own, drawn inside the writer's plain window (a dialog
    // that is itself the window would hand its size limits to the window system).
    auto* one = new KXMessageLogController(services);
    one->resize(680, 440);
    one->selectRows({1});
    writer.add(QStringLiteral("message_log"), QStringLiteral("entries"),
               QStringLiteral("an entry of each severity, the warning selected"), one);
    auto* two = new KXMessageLogController(services);
    two->resize(680, 440);
    two->selectRows({1, 2});
    writer.add(QStringLiteral("message_log"), QStringLiteral("two_selected"),
               QStringLiteral("two entries selected: each with its header line"), two);
    // The three sheets are given the same document's log, so clearing comes last, after the shots
    // that need its entries.
    auto* cleared = new KXMessageLogController(services);
    cleared->resize(680, 440);
    cleared->clear();
    writer.add(QStringLiteral("message_log"), QStringLiteral("cleared"), QStringLiteral("after Clear"), cleared);
}

// Queues both kinds of download but starts only the account's, so the rankings stay waiting. The
// maximum is set before the current value, so 17 falls inside a range already known. The $COUNT
// and $MAX_COUNT marks are passed on as they are, not filled in here. The returned object is still
// running.
std::shared_ptr<TVKDownloadProgress> postRunningDownload(const AppServices& services) {
    const auto progress = std::make_shared<TVKDownloadProgress>();
    progress->accountDownloadQueued();
    progress->rankingDownloadQueued();
    progress->startAccountDownload();
    progress->setMaxProgressValue(40);
    progress->setCurrentProgressValue(17);
    progress->setMessage(QStringLiteral("Importing report $COUNT of $MAX_COUNT"));
    postProgress(services, progress);
    return progress;
}

// Uses the same sender as the progress notification, so both appear to come from one import
// manager.
void postAsImportManager(const AppServices& services, const QString& name) {
    platform::NotificationCenter::defaultCenter().post(name, tvk_importRunSender(services.importManager.get()));
}
