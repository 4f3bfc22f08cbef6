#pragma once
// The exception of the framework's raising operations: a programming error or a
// failure the caller chose not to handle. It carries the failed operation's name
// and a reason text; what() is the reason in UTF-8.

#include <QString>

#include <stdexcept>

class KXException : public std::runtime_error {
public:
    KXException(const QString& operation, const QString& reason)
        : std::runtime_error(reason.toStdString()), m_operation(operation), m_reason(reason) {}

    // The operation that failed, e.g. "KXFileUtils::copyFileFromPath".
    const QString& operation() const { return m_operation; }
    const QString& reason() const { return m_reason; }

private:
    QString m_operation;
    QString m_reason;
};
