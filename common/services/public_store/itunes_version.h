#pragma once
// The store-client identities the public store shapes its pages for: the value
// of the "User-Agent" header and the format of the "X-Apple-Store-Front" header,
// and the synchronous fetch of a page with one identity for a store front.
// The identities are made once and never change; a fetch blocks its thread (an
// import step's queue, never the main thread).

#include <QByteArray>
#include <QString>
#include <QUrl>

class StoreFront;

class ITunesVersion {
public:
    ITunesVersion(QString userAgent, QString storeFrontHeaderValueFormat)
        : m_userAgent(std::move(userAgent)), m_format(std::move(storeFrontHeaderValueFormat)) {}

    static const ITunesVersion& versionFour();
    static const ITunesVersion& versionNine();
    static const ITunesVersion& versionTen();
    static const ITunesVersion& macAppStoreVersionOne();
    static QByteArray storeFrontHeaderKey() { return QByteArrayLiteral("X-Apple-Store-Front"); }
    // The user default that logs every 403 of an identity fetch (off unless set).
    static inline const QString kLogForbiddenErrorsKey = QStringLiteral("LogForbiddenErrors");

    const QString& userAgent() const { return m_userAgent; }
    const QString& storeFrontHeaderValueFormat() const { return m_format; }
    // The format with the store front's code in place of "%@".
    QString storeFrontHeaderValue(const StoreFront& storeFront) const;

    // The body, or a null array. *wasForbidden tells whether the store answered
    // 403; a 403 that brought a body still answers it. identifier names the page
    // kind in the log ("review", "product"). *failed tells whether the request
    // failed on the way or the store answered with another error status.
    QByteArray dataFromUrl(const QUrl& url, const StoreFront& storeFront, const QString& identifier, bool* wasForbidden,
                           bool* failed = nullptr) const;

private:
    QString m_userAgent;
    QString m_format;
};
