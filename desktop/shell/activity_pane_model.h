#pragma once
// What the activity pane decides without a widget: the last-download texts, the
// state of each download row for a run's progress, the rows of the issues and news
// list with their heights, the grip's limits and which news links may open. Plain
// values in, plain values out.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class TVKDownloadProgress;
class TVKNewsItem;
class TVKUserNotification;

// "<short date> - <how long ago>", or "Never" without a date.
QString kx_lastDownloadText(const platform::Date& date, const platform::Date& now);

// The three download rows, in the pane's order.
enum class KXActivityKind { Reports = 0, Rankings = 1, Reviews = 2 };

struct KXActivityRowState {
    bool inProgress = false;  // the button draws a bar
    bool indeterminate = false;  // the bar waits (queued kind)
    bool cancelVisible = false;  // only the running kind can be cancelled
    bool running = false;  // the bar shows the run's ratio
};
// Each row's state for a progress (none: every row idle), indexed by KXActivityKind.
std::array<KXActivityRowState, 3> kx_activityRowStates(const TVKDownloadProgress* progress);

// The download buttons are usable while nothing downloads, an account is shown and
// the service account is signed in.
bool kx_activityCanDownload(bool downloadInProgress, bool hasAccount, bool signedIn);

// One row of the issues and news list.
struct KXActivityListRow {
    enum class Kind { Header, UserNotification, News };
    Kind kind = Kind::News;
    QString title;
    QString text;  // the notice's message or the news content
    platform::Date date;
    QString link;  // news only, may be empty

    // The cell identifiers of the list.
    QString identifier() const;
};

// "Issues" and the issues first (when any), then "Latest News" and the news (when
// any); no header over an empty part.
QList<KXActivityListRow> kx_activityListRows(const QList<KXActivityListRow>& issues, const QList<KXActivityListRow>& news);

// An issue's title: the error type, or "<error type> (for <account>)" when the notice
// concerns an account whose service account has two or more of them. The account is
// named by its name, or its user name when the name is empty.
QString kx_issueTitle(const QString& errorType, const QString& accountName, const QString& accountUserName,
                      int serviceAccountCount);

// Every notice of the context, of every account, newest first, as list rows.
QList<KXActivityListRow> kx_userNotificationRows(const ManagedObjectContextPtr& context);
// The stored news items, newest first, as list rows.
QList<KXActivityListRow> kx_newsRows(const ManagedObjectContextPtr& context);

// The row's height: 44 for a header; otherwise the text laid out at 351 points in the
// font, plus 31 (31 for a row without text).
static constexpr int kActivityHeaderRowHeight = 44;
static constexpr int kActivityNewsTextWidth = 351;
static constexpr int kActivityRowPadding = 31;
int kx_activityRowHeight(const KXActivityListRow& row, const QFont& textFont);

// The grip: the pane never gets lower than 150 points nor as high as half the
// account window.
static constexpr double kActivityMinimumHeight = 150;
// The height a drag gives (the height at the press plus the upward offset), or none
// when it falls outside the limits (or the window's height is unknown).
std::optional<double> kx_gripDraggedHeight(double heightAtPress, double upwardOffset, double windowHeight);
// The pane's height for the window's height: shrunk to half the window when it is higher.
double kx_paneHeightForWindow(double height, double windowHeight);

// Only web addresses open from a news item or notice: anything else the service sends
// (a file, a script, another handler) is refused.
bool kx_isOpenableLink(const QUrl& url);
