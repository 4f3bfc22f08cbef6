#pragma once
// The web-portal driver's own cookies: an ordered list that follows the portal's
// Set-Cookie answers and says which cookies a request carries. It is the only
// place the driver's cookies live (beside its off-the-record profile); nothing
// here is written to disk or logged.
//
// Matching follows RFC 6265: a host-only cookie goes to its host alone, a domain
// cookie (".example.com" or "example.com" with the domain attribute) to that host
// and its subdomains; a path matches on a "/" boundary ("/a" serves "/a" and
// "/a/b", never "/ab"); a Secure cookie only over https. Expired cookies are
// dropped after every change and never sent.
//
// Safe from any thread: the driver's posts read it from worker threads while the
// web view changes it on the main thread; readers get copies.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QUrl>

#include <functional>

namespace platform::web {

class CookieList {
public:
    using Clock = std::function<QDateTime()>;
    explicit CookieList(Clock now = {});

    // Replaces an equal cookie (same name, domain and path) by appending this one;
    // a cookie whose expiry has passed only removes its equal. Then drops every
    // expired cookie.
    void setCookie(const QNetworkCookie& cookie);
    // Removes the equal cookie, when there is one.
    void removeCookie(const QNetworkCookie& cookie);
    void removeExpiredCookies();
    void clear();

    QList<QNetworkCookie> cookies() const;
    // The unexpired cookies that go with a request to the address, in list order.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const;
    // "a=1; b=2" for the address; empty when none match.
    QByteArray cookieHeaderForUrl(const QUrl& url) const;

    // The rules, for the checks of single cookies.
    static bool isSameCookie(const QNetworkCookie& a, const QNetworkCookie& b);
    static bool domainMatches(const QNetworkCookie& cookie, const QString& host);
    static bool pathMatches(const QString& cookiePath, const QString& requestPath);
    bool isExpired(const QNetworkCookie& cookie) const;

private:
    void removeExpiredLocked(const QDateTime& now);
    QDateTime now() const;

    Clock m_now;
    mutable QMutex m_mutex;
    QList<QNetworkCookie> m_cookies;
};

}  // namespace platform::web
