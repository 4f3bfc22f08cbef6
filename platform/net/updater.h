#pragma once
// The software update check: a small JSON feed at an address of the application's
// settings names the newest release,
//
//     {"version": "3.1.0", "notes": "What is new", "url": "https://…/download"}
//
// and when it is newer than the running version the user is told, through the
// update-found callback. Anything else in the feed's place (not JSON, a missing or
// ill-typed field, a version that is not plain dotted numbers, a link that is not
// http or https) is refused with a logged error; fields the feed adds beyond these
// are ignored.
//
// On Linux the software comes from the package manager, so nothing is downloaded
// or installed here: "installing" a found update only tells the user. That action
// still goes through the postpone hook first, as a relaunch that installs would,
// so the application can hold it back (while a download runs) and perform it later.
//
// The feed is fetched over https, or http to a loopback host only; another address
// is refused without a request. The last check's date and the automatic-check
// switch live in the user defaults. Main thread.

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace platform::net {

class HttpClient;
struct HttpResponse;

inline const QString kUpdateErrorDomain = QStringLiteral("TarvekUpdateErrorDomain");
enum UpdateErrorCode {
    kUpdateAddressRefused = 1,  // the feed's address breaks the https rule
    kUpdateFeedUnreadable = 2,  // the feed answered something other than a feed
    kUpdateVersionUnreadable = 3,  // the running version is not dotted numbers
};

class Updater : public QObject {
    Q_OBJECT
public:
    // The user defaults it keeps: whether checks run by themselves (registered YES)
    // and the date of the last check whose feed was read.
    static inline const QString kAutomaticChecksKey = QStringLiteral("TVKAutomaticallyCheckForUpdates");
    static inline const QString kLastCheckDateKey = QStringLiteral("TVKLastUpdateCheckDate");

    using UpdateFound = std::function<void(const QString& version, const QString& notes, const QUrl& url)>;
    // Handed the action that installs (tells the user); true keeps it for later,
    // and the caller then owns performing it.
    using PostponeRelaunch = std::function<bool(std::function<void()> relaunch)>;
    using Finished = std::function<void(const platform::Error& error)>;

    // `runningVersion` empty: the application's version at each check.
    Updater(const QUrl& feedUrl, platform::UserDefaults& defaults, const QString& runningVersion = QString(),
            QObject* parent = nullptr);
    ~Updater() override;

    QUrl feedUrl() const { return m_feedUrl; }
    QString runningVersion() const;

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // No date before the first check that read the feed.
    platform::Date lastUpdateCheckDate() const;

    void setUpdateFound(UpdateFound callback) { m_updateFound = std::move(callback); }
    void setShouldPostponeRelaunch(PostponeRelaunch hook) { m_shouldPostponeRelaunch = std::move(hook); }

    // Reads the feed without waiting; `finished` runs on the main thread afterwards
    // (never inside this call) with a null error when the feed was read, whether or
    // not it named a newer version. A call while a check runs joins that check. A
    // failed fetch or an unreadable feed leaves the last check's date as it was, so
    // the next check tries again.
    void checkForUpdatesInBackground(Finished finished = {});
    bool isChecking() const { return !m_waiting.empty(); }

private:
    void answered(const HttpResponse& response);
    void offer(const QString& version, const QString& notes, const QUrl& url);
    void finish(const platform::Error& error);

    QUrl m_feedUrl;
    QString m_feedProblem;  // why the address is refused; empty when it is not
    platform::UserDefaults& m_defaults;
    QString m_runningVersion;
    std::unique_ptr<HttpClient> m_client;
    UpdateFound m_updateFound;
    PostponeRelaunch m_shouldPostponeRelaunch;
    std::vector<Finished> m_waiting;  // one entry (maybe empty) per call of the running check
};

}  // namespace platform::net
