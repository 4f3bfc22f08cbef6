/*
 * Keeps cookies in one list, in the order they were last set, and picks those that go with a URL.
 * Setting a cookie removes its equal, appends the new one and then prunes by expiry; a lookup
 * filters by expiry, Secure flag, domain and path. One mutex guards the list, while the matching
 * rules and isExpired take no lock, so locked methods can call them.
 */
#include "platform/web/cookie_list.h"

#include <QMutexLocker>

namespace platform::web {

CookieList::CookieList(Clock now) : m_now(std::move(now)) {}

// Runs with the mutex held in setCookie, removeExpiredCookies and cookiesForUrl; the mutex is not
// recursive, so a supplied clock must not call back into the list.
QDateTime CookieList::now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

bool CookieList::isSameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain().compare(b.domain(), Qt::CaseInsensitive) == 0 && a.path() == b.path();
}

bool CookieList::isExpired(const QNetworkCookie& cookie) const {
    // A session cookie lives as long as the list.
    return !cookie.isSessionCookie() && cookie.expirationDate() < now();
}

bool CookieList::domainMatches(const QNetworkCookie& cookie, const QString& host) {
    QString domain = cookie.domain().toLower();
    const QString target = host.toLower();
    if (domain.isEmpty() || target.isEmpty()) return false;
    if (!domain.startsWith(u'.')) return domain == target;  // host-only
    domain.remove(0, 1);
    if (domain.isEmpty()) return false;
    // The added dot keeps "badexample.com" from matching "example.com", while "a.example.com"
    // does.
    return target == domain || target.endsWith(u'.' + domain);
}

bool CookieList::pathMatches(const QString& cookiePath, const QString& requestPath) {
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    const QString own = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
    if (path == own) return true;
    if (!path.startsWith(own)) return false;
    // Here the request path is longer than the cookie's, so the index is in range: for "/a"
    // against "/ab", at(2) is "b" and the match fails.
    return own.endsWith(u'/') || path.at(own.size()) == u'/';
}

void CookieList::setCookie(const QNetworkCookie& cookie) {
    QMutexLocker lock(&m_mutex);
    m_cookies.removeIf([&](const QNetworkCookie& held) { return isSameCookie(held, cookie); });
    m_cookies.append(cookie);
    removeExpiredLocked(now());
}

void CookieList::removeCookie(const QNetworkCookie& cookie) {
    QMutexLocker lock(&m_mutex);
    m_cookies.removeIf([&](const QNetworkCookie& held) { return isSameCookie(held, cookie); });
}

void CookieList::removeExpiredCookies() {
    QMutexLocker lock(&m_mutex);
    removeExpiredLocked(now());
}

void CookieList::removeExpiredLocked(const QDateTime& at) {
    // The caller holds m_mutex. The comparison is strict, so a cookie expiring exactly at this
    // instant stays.
    m_cookies.removeIf([&](const QNetworkCookie& held) { return !held.isSessionCookie() && held.expirationDate() < at; });
}

void CookieList::clear() {
    QMutexLocker lock(&m_mutex);
    m_cookies.clear();
}

QList<QNetworkCookie> CookieList::cookies() const {
    QMutexLocker lock(&m_mutex);
    return m_cookies;
}

QList<QNetworkCookie> CookieList::cookiesForUrl(const QUrl& url) const {
    QList<QNetworkCookie> found;
    const QString host = url.host();
    const QString path = url.path(QUrl::FullyEncoded);
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QMutexLocker lock(&m_mutex);
    for (const QNetworkCookie& cookie : m_cookies) {
        if (isExpired(cookie)) continue;
        if (cookie.isSecure() && !secure) continue;
        if (!domainMatches(cookie, host) || !pathMatches(cookie.path(), path)) continue;
        found.append(cookie);
    }
    return found;
}

QByteArray CookieList::cookieHeaderForUrl(const QUrl& url) const {
    QByteArray header;
    // The lookup locks and returns a copy, so the header is built without the lock.
    for (const QNetworkCookie& cookie : cookiesForUrl(url)) {
        if (!header.isEmpty()) header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

}  // namespace platform::web
