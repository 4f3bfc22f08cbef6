#pragma once
// A recoverable failure: a domain, a code and a user-info map. The description
// and failure reason live in the user info under the keys below, so copies of an
// error keep everything the poster put in it.

#include <QString>
#include <QVariantMap>

namespace platform {

// The operating system's error numbers (errno) as error codes.
inline const QString kPosixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

class Error {
public:
    static inline const QString kLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString kLocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
    static inline const QString kFilePathKey = QStringLiteral("NSFilePath");
    static inline const QString kUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");

    Error() = default;  // no error
    Error(QString domain, qint64 code, QVariantMap userInfo = {})
        : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo)), m_set(true) {}
    // The common case: a domain, a code and a text for the user.
    static Error make(const QString& domain, qint64 code, const QString& description, const QString& failureReason = QString());

    bool isNull() const { return !m_set; }
    explicit operator bool() const { return m_set; }

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    QVariantMap& userInfo() { return m_userInfo; }

    // The description; when none was given, a generic one naming domain and code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    // Domain, code and description in one line, for logs.
    QString debugString() const;

    friend bool operator==(const Error& a, const Error& b) {
        return a.m_set == b.m_set && a.m_domain == b.m_domain && a.m_code == b.m_code && a.m_userInfo == b.m_userInfo;
    }

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    bool m_set = false;
};

// Writes the error to *out when out is given; a convenience for out-parameter APIs.
inline void setError(Error* out, const Error& error) {
    if (out) *out = error;
}

}  // namespace platform

Q_DECLARE_METATYPE(platform::Error)
