/*
 * Turns stored notices, stored news and a run's progress into plain rows, flags, texts and heights
 * that a widget can draw without further decisions. The notice and news builders each read the
 * store through a context and copy what they need into list rows. Their two lists are then joined
 * under headers, and the height function measures the joined rows one at a time. The remaining
 * functions compute from their arguments alone, and nothing here remembers an earlier call.
 */
#include "desktop/shell/activity_pane_model.h"

#include "common/download_import/download_progress.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_news_item.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/relative_time.h"
#include "platform/store/fetch_request.h"

#include <QCoreApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {
// The context is the pane widget's class name, so these texts are looked up among that class's
// translations; another name here would miss them.
QString activityText(const char* text) { return QCoreApplication::translate("TVKActivityWindowController", text); }
}  // namespace

QString kx_lastDownloadText(const platform::Date& date, const platform::Date& now) {
    if (date.isNull()) return activityText("Never");
    return activityText("%1 - %2").arg(Formatters::shortDateFormatter().stringFromDate(date),
                                       platform::relativeTimePhrase(date, now));
}

// The arrays below must keep the order of KXActivityKind, because the loop index serves as the
// kind. With reports running and rankings waiting, row 0 gets a bar with a ratio and a cancel
// button, row 1 an indeterminate bar without one, and row 2 stays idle.
std::array<KXActivityRowState, 3> kx_activityRowStates(const TVKDownloadProgress* progress) {
    std::array<KXActivityRowState, 3> rows{};
    if (!progress) return rows;
    const bool running[3] = {progress->accountDownloadRunning(), progress->rankingDownloadRunning(),
                             progress->reviewDownloadRunning()};
    const bool waiting[3] = {progress->accountDownloadWaiting(), progress->rankingDownloadWaiting(),
                             progress->reviewDownloadWaiting()};
    for (int kind = 0; kind < 3; ++kind) {
        rows[kind].inProgress = running[kind] || waiting[kind];
        rows[kind].indeterminate = waiting[kind];
        rows[kind].cancelVisible = running[kind];
        rows[kind].running = running[kind];
    }
    return rows;
}

bool kx_activityCanDownload(bool downloadInProgress, bool hasAccount, bool signedIn) {
    return !downloadInProgress && hasAccount && signedIn;
}

QString KXActivityListRow::identifier() const {
    switch (kind) {
        case Kind::Header:
            return QStringLiteral("header");
        case Kind::UserNotification:
            return QStringLiteral("userNotification");
        case Kind::News:
            return QStringLiteral("news");
    }
    return QString();
}

QList<KXActivityListRow> kx_activityListRows(const QList<KXActivityListRow>& issues, const QList<KXActivityListRow>& news) {
    QList<KXActivityListRow> rows;
    const auto header = [](const QString& title) {
        KXActivityListRow row;
        row.kind = KXActivityListRow::Kind::Header;
        row.title = title;
        return row;
    };
    if (!issues.isEmpty()) {
        rows << header(activityText("Issues"));
        rows << issues;
    }
    if (!news.isEmpty()) {
        rows << header(activityText("Latest News"));
        rows << news;
    }
    return rows;
}

QString kx_issueTitle(const QString& errorType, const QString& accountName, const QString& accountUserName,
                      int serviceAccountCount) {
    // A count of 0 or 1 leaves the title plain, since a single account needs no telling apart.
    if (serviceAccountCount < 2) return errorType;
    const QString name = accountName.isEmpty() ? accountUserName : accountName;
    return activityText("%1 (for %2)").arg(errorType, name);
}

QList<KXActivityListRow> kx_userNotificationRows(const ManagedObjectContextPtr& context) {
    QList<KXActivityListRow> rows;
    if (!context) return rows;
    platform::store::FetchRequest request;
    request.sortDescriptors = {platform::store::SortDescriptor{QStringLiteral("clientDate"), false}};
    const auto found = tvk_executeFetchRequest(context, request, TVKUserNotification::tvk_entityName());
    // A failed fetch gives the same empty list as a store without notices, so callers cannot tell
    // the two apart.
    if (!found) return rows;
    for (const auto& notice : tvk_typed<TVKUserNotification>(*found)) {
        KXActivityListRow row;
        row.kind = KXActivityListRow::Kind::UserNotification;
        row.date = notice->clientDate();
        row.text = notice->message();
        row.title = notice->errorType();
        if (const auto account = notice->connectAccount()) {
            const auto owner = account->tarvekAccount();
            // An account without an owner counts as 0, which keeps the bare error type as its
            // title.
            const int count = owner ? int(owner->connectAccounts().size()) : 0;
            row.title = kx_issueTitle(notice->errorType(), account->name(), account->userName(), count);
        }
        rows << row;
    }
    // Newest first by the dates the rows show: the store's order can be older than
    // what this context holds (a notice noted again has a newer date than its row).
    std::stable_sort(rows.begin(), rows.end(), [](const KXActivityListRow& a, const KXActivityListRow& b) {
        // Dated rows go before undated ones. Two undated rows, like two equal dates, compare false
        // both ways, which the sort requires of equals and which leaves them in fetched order.
        if (a.date.isNull() || b.date.isNull()) return !a.date.isNull() && b.date.isNull();
        return b.date < a.date;
    });
    return rows;
}

QList<KXActivityListRow> kx_newsRows(const ManagedObjectContextPtr& context) {
    QList<KXActivityListRow> rows;
    if (!context) return rows;
    // No sorting happens here: the rows keep the order in which the items are returned.
    for (const auto& item : TVKNewsItem::newsworthyItemsFromContext(context)) {
        KXActivityListRow row;
        row.kind = KXActivityListRow::Kind::News;
        row.date = item->newsDate();
        row.title = item->title();
        row.text = item->content();
        row.link = item->link();
        rows << row;
    }
    return rows;
}

int kx_activityRowHeight(const KXActivityListRow& row, const QFont& textFont) {
    if (row.kind == KXActivityListRow::Kind::Header) return kActivityHeaderRowHeight;
    if (row.text.isEmpty()) return kActivityRowPadding;
    const QFontMetricsF metrics(textFont);
    // The width is the real limit; the height of 1e6 only leaves room for any number of wrapped
    // lines. The font must be the one the row is drawn with, or the wrapping will differ.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, kActivityNewsTextWidth, 1e6),
                                               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.text);
    // Rounded up so that a fraction of a point never cuts the last line: a text 33.2 high gives 34
    // + 31 = 65.
    return int(std::ceil(bounds.height())) + kActivityRowPadding;
}

std::optional<double> kx_gripDraggedHeight(double heightAtPress, double upwardOffset, double windowHeight) {
    const double height = heightAtPress + upwardOffset;
    // Both limits refuse the height instead of clamping it. In a window 800 high, a pane pressed
    // at 200 and dragged up by 100 gives 300, but dragged up by 200 it gives none, because 400 is
    // not below half.
    if (windowHeight <= 0 || height < kActivityMinimumHeight || height >= windowHeight / 2) return std::nullopt;
    return height;
}

double kx_paneHeightForWindow(double height, double windowHeight) {
    // Exactly half is kept here, unlike in a drag. The minimum height does not apply either: a
    // window 200 high gives a pane of 100.
    return height > windowHeight / 2 ? windowHeight / 2 : height;
}

bool kx_isOpenableLink(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
