/*
 * Provides four fixed client identities and fetches a page under one of them. A fetch puts the
 * store front's code into the identity's format, sends the result with the User-Agent, and sorts
 * the answer into a body, a 403 or a failure. A null array alone does not tell why there is no
 * page; the two flags do.
 */
#include "common/services/public_store/itunes_version.h"

#include "common/services/public_store/public_store.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/user_defaults.h"

using namespace platform::net;

// Built at the first call and kept for the rest of the run. C++ makes the initialization of a
// local static thread-safe, so import queues may ask for it at the same time.
const ITunesVersion& ITunesVersion::versionFour() {
    static const ITunesVersion version(QStringLiteral("iTunes/4.2 (Macintosh; U; PPC Mac OS X 10.2)"), QStringLiteral("%@-1"));
    return version;
}

const ITunesVersion& ITunesVersion::versionNine() {
    static const ITunesVersion version(QStringLiteral("iTunes/9.0 (Macintosh; U; Mac OS X 10.6) AppleWebKit/531.9"),
                                       QStringLiteral("%@-1,5"));
    return version;
}

const ITunesVersion& ITunesVersion::versionTen() {
    static const ITunesVersion version(QStringLiteral("iTunes/10.1.1 (Macintosh; Intel Mac OS X 10.6.5) AppleWebKit/533.19.4"),
                                       QStringLiteral("%@-1,12"));
    return version;
}

const ITunesVersion& ITunesVersion::macAppStoreVersionOne() {
    static const ITunesVersion version(
        QStringLiteral("MacAppStore/1.0 (Macintosh; U; Intel Mac OS X 10.6.6; en) AppleWebKit/533.19.4"),
        QStringLiteral("%@-1,13"));
    return version;
}

// Works on a copy, since QString::replace changes the string in place and the format is needed
// again. With "%@-1,12", a code of "123" gives "123-1,12".
QString ITunesVersion::storeFrontHeaderValue(const StoreFront& storeFront) const {
    QString value = m_format;
    return value.replace(QStringLiteral("%@"), storeFront.code());
}

QByteArray ITunesVersion::dataFromUrl(const QUrl& url, const StoreFront& storeFront, const QString& identifier,
                                      bool* wasForbidden, bool* failed) const {
    // Cleared first, so a flag left set by an earlier fetch cannot be taken for this one's
    // outcome.
    if (wasForbidden) *wasForbidden = false;
    if (failed) *failed = false;
    const HeaderList headers{{QByteArrayLiteral("User-Agent"), m_userAgent.toUtf8()},
                             {storeFrontHeaderKey(), storeFrontHeaderValue(storeFront).toUtf8()}};
    const HttpResponse response = public_store::fetch(url, std::chrono::seconds(60), headers);
    const QString address = url.toString();
    // Tested before ok(), so that a 403 is not counted as a failure. This branch does not return,
    // because the body still has to be looked at.
    if (response.statusCode == 403) {
        if (platform::UserDefaults::standard().boolForKey(kLogForbiddenErrorsKey))
            qWarning("403 forbidden encountered while accessing url: %s.", qPrintable(address));
        if (wasForbidden) *wasForbidden = true;
    } else if (!response.ok()) {
        if (failed) *failed = true;
        qWarning("error downloading %s data from url: %s, store: %s error: %s", qPrintable(identifier), qPrintable(address),
                 qPrintable(storeFront.name()), qPrintable(response.error.debugString()));
        return QByteArray();
    }
    // Both successful answers and 403s get here. An empty success sets only the failed flag and an
    // empty 403 only the forbidden one.
    if (response.body.isEmpty()) {
        if (failed && response.statusCode != 403) *failed = true;
        qWarning("error downloading %s data from url: %s store: %s. Request returned no data.", qPrintable(identifier),
                 qPrintable(address), qPrintable(storeFront.name()));
        return QByteArray();
    }
    return response.body;
}
