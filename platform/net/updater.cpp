/*
 * Fetches a small JSON feed, checks it field by field, and hands its release to the update-found
 * callback when that is newer than the running version. A check starts in
 * checkForUpdatesInBackground, which either queues a refusal or sends the request; answered reads
 * the reply, and finish reports to the callers. The list m_waiting holds their callbacks and is
 * also the sign that a check runs, so a check has to end in finish: otherwise later calls would
 * join one that never ends.
 */
#include "platform/net/updater.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QVersionNumber>

#include <optional>

namespace platform::net {

namespace {

// The feed is a few lines: anything much bigger is not one.
constexpr qint64 kFeedSizeLimit = 64 * 1024;

// Plain dotted numbers only ("3.1.0"); trailing zeros do not count, so "3.1" and
// "3.1.0" are the same release.
std::optional<QVersionNumber> versionOf(const QString& text) {
    // Receives the index where parsing stopped. For "3.1.0-beta" that is 5 while the text has 10
    // characters, so the text is refused instead of being read as 3.1.0.
    qsizetype suffix = -1;
    const QVersionNumber version = QVersionNumber::fromString(text, &suffix);
    if (version.isNull() || suffix != text.size()) return std::nullopt;
    // QVersionNumber itself ranks 3.1.0 above 3.1, so without this step a feed could offer the
    // release that is already running.
    return version.normalized();
}

struct Release {
    QString version;
    QString notes;
    QUrl url;
};

// Writes `problem` only when it returns nothing.
std::optional<Release> releaseOf(const QJsonValue& feed, QString* problem) {
    const auto refuse = [&](const QString& why) {
        *problem = why;
        return std::nullopt;
    };
    if (!feed.isObject()) return refuse(QStringLiteral("the feed is not a JSON object"));
    const QJsonObject object = feed.toObject();
    for (const char* key : {"version", "notes", "url"})
        if (!object.value(QLatin1String(key)).isString())
            return refuse(QStringLiteral("the feed has no text \"%1\"").arg(QLatin1String(key)));
    // Strict parsing makes a malformed link invalid instead of repairing it, and the isValid test
    // below then refuses it.
    Release release{object.value(QLatin1String("version")).toString(), object.value(QLatin1String("notes")).toString(),
                    QUrl(object.value(QLatin1String("url")).toString(), QUrl::StrictMode)};
    if (!versionOf(release.version))
        return refuse(QStringLiteral("the version \"%1\" is not dotted numbers").arg(release.version));
    const QString scheme = release.url.scheme().toLower();
    // The host is tested separately because a text such as "https:download" has an accepted scheme
    // but names no host.
    if (!release.url.isValid() || release.url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return refuse(
            QStringLiteral("the link \"%1\" is no http or https address").arg(object.value(QLatin1String("url")).toString()));
    return release;
}

}  // namespace

Updater::Updater(const QUrl& feedUrl, platform::UserDefaults& defaults, const QString& runningVersion, QObject* parent)
    : QObject(parent),
      m_feedUrl(feedUrl),
      m_defaults(defaults),
      m_runningVersion(runningVersion),
      m_client(std::make_unique<HttpClient>(feedUrl)) {
    // Only the reason is kept: an empty m_feedProblem means the address is accepted. The address
    // cannot change later, so each check reads this one verdict.
    acceptsSecureUrl(feedUrl, &m_feedProblem);
    m_defaults.registerDefaults({{kAutomaticChecksKey, true}});
}

// Defined here because the header only forward-declares HttpClient, and destroying the unique_ptr
// needs the complete type.
Updater::~Updater() = default;

QString Updater::runningVersion() const {
    return m_runningVersion.isEmpty() ? QCoreApplication::applicationVersion() : m_runningVersion;
}

// Reports the stored switch only. checkForUpdatesInBackground does not consult it, so whoever
// schedules checks has to ask first.
bool Updater::automaticallyChecksForUpdates() const { return m_defaults.boolForKey(kAutomaticChecksKey); }

void Updater::setAutomaticallyChecksForUpdates(bool on) { m_defaults.setValue(kAutomaticChecksKey, on); }

platform::Date Updater::lastUpdateCheckDate() const { return m_defaults.dateForKey(kLastCheckDateKey); }

void Updater::checkForUpdatesInBackground(Finished finished) {
    // Read before the push below, which makes isChecking() true. An empty callback is pushed too,
    // since the entry itself marks the check as running.
    const bool running = isChecking();
    m_waiting.push_back(std::move(finished));
    if (running) return;

    // Refusals are answered after this call too, as an answer from the network would be.
    const auto refuse = [this](const Error& error) {
        qWarning("The update check was not made: %s", qPrintable(error.localizedDescription()));
        // The error is copied because the caller's one is gone when the event loop runs this. Qt
        // drops the queued call if the Updater is destroyed first. Until it runs, further calls
        // join this refusal.
        QMetaObject::invokeMethod(
            this, [this, error] { finish(error); }, Qt::QueuedConnection);
    };
    if (!m_feedProblem.isEmpty()) return refuse(Error::make(kUpdateErrorDomain, kUpdateAddressRefused, m_feedProblem));
    // Tested before the request, since without a readable running version there is nothing to
    // compare the feed with.
    if (!versionOf(runningVersion()))
        return refuse(Error::make(kUpdateErrorDomain, kUpdateVersionUnreadable,
                                  QStringLiteral("The running version \"%1\" is not dotted numbers.").arg(runningVersion())));

    HttpRequest request = HttpRequest::get(m_feedUrl.toString(QUrl::FullyEncoded));
    request.answerKind = AnswerKind::Bytes;  // read here, so that a page in its place is refused as no feed
    request.timeout = std::chrono::seconds(30);
    request.maxBodySize = kFeedSizeLimit;
    request.confidential = true;  // the client holds the https rule too
    request.headers = {{"Accept", "application/json"}};
    // The guard turns null when the Updater is destroyed, so a late answer does nothing.
    m_client->start(request, [guard = QPointer<Updater>(this)](const HttpResponse& response) {
        if (guard) guard->answered(response);
    });
}

void Updater::answered(const HttpResponse& response) {
    if (!response.ok()) {
        qWarning("The update feed %s could not be fetched: %s", qPrintable(m_feedUrl.toString()),
                 qPrintable(response.error.debugString()));
        return finish(response.error);
    }
    QString problem;
    const std::optional<QJsonValue> feed = parseJsonText(response.body, &problem);
    // When parsing fails, the comma expression wraps the parser's message in `problem` and yields
    // nullopt; otherwise releaseOf fills in the reason itself.
    const std::optional<Release> release =
        feed ? releaseOf(*feed, &problem) : (problem = QStringLiteral("the feed is not JSON (%1)").arg(problem), std::nullopt);
    if (!release) {
        qWarning("The update feed %s was refused: %s.", qPrintable(m_feedUrl.toString()), qPrintable(problem));
        return finish(Error::make(kUpdateErrorDomain, kUpdateFeedUnreadable, QStringLiteral("The update feed could not be read."),
                                  problem));
    }
    // Stored once the feed has passed every test and before versions are compared, so a feed
    // without news counts as a check too.
    m_defaults.setValue(kLastCheckDateKey, QVariant::fromValue(Date::now()));
    const std::optional<QVersionNumber> running = versionOf(runningVersion());
    // The feed's version can be dereferenced because releaseOf refused unreadable ones. Parts
    // compare as numbers: 3.10 is newer than 3.9, and 3.1.0 is not newer than 3.1.
    if (running && *versionOf(release->version) > *running) offer(release->version, release->notes, release->url);
    finish(Error());
}

void Updater::offer(const QString& version, const QString& notes, const QUrl& url) {
    // Nothing to install on Linux: the action tells the user, and may be held back
    // like a relaunch that would install.
    std::function<void()> install = [guard = QPointer<Updater>(this), version, notes, url] {
        // The callback is looked up when the action runs, so an action held back for a while uses
        // the one set by then.
        if (guard && guard->m_updateFound) guard->m_updateFound(version, notes, url);
    };
    if (m_shouldPostponeRelaunch && m_shouldPostponeRelaunch(install)) return;
    install();
}

void Updater::finish(const platform::Error& error) {
    // Emptied before any callback runs: isChecking() is then false, and a callback that starts a
    // new check adds to a fresh list instead of the one being walked.
    std::vector<Finished> waiting;
    waiting.swap(m_waiting);
    for (const Finished& finished : waiting)
        if (finished) finished(error);
}

}  // namespace platform::net
