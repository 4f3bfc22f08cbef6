#pragma once
// Posted errors: errors that carry, besides domain, code and description, a
// message for the log and a fatal flag, and that code deep in the framework can
// post for the application to present (and to close on, when fatal) without
// holding any reference to the interface.
//
// kxf_post posts KXErrorNotification on the default notification center, with
// the error as the object (QVariant::fromValue(error)), no sender and no user
// info; observers run synchronously on the posting thread, so an error meant for
// the interface is posted on the main thread. A null error posts nothing.
//
// A missing description or log message is a null QString.

#include "platform/foundation/error.h"

#include <QString>

inline const QString KXErrorNotification = QStringLiteral("KXErrorNotification");
inline const QString KXLogMessageKey = QStringLiteral("KXLogMessage");
inline const QString KXErrorIsFatalKey = QStringLiteral("KXErrorIsFatal");
inline const QString KXErrorOriginalLocalizedDescriptionKey = QStringLiteral("KXErrorOriginalLocalizedDescription");
// The framework's generic domain.
inline const QString KXErrorDomain = QStringLiteral("com.tarvek.framework");

// An error whose user info holds the log message and the description when given,
// and always the fatal flag.
platform::Error kxf_errorWithDomain(const QString& domain, qint64 code, const QString& description, const QString& logMessage,
                                    bool fatal);
platform::Error kxf_errorWithDomain(const QString& domain, qint64 code, const QString& description, const QString& logMessage);
// An error of the generic domain, code 0, not fatal.
platform::Error kxf_errorWithDescription(const QString& description);

// A copy with the description replaced; the old description (the generic one
// when it had none) is kept under KXErrorOriginalLocalizedDescriptionKey. A null
// new description leaves the copy without one. A null error answers a null error.
platform::Error kxf_errorWithNewLocalizedDescription(const platform::Error& error, const QString& newDescription);

QString kxf_logMessage(const platform::Error& error);
QString kxf_originalLocalizedDescription(const platform::Error& error);
// False when the flag is missing.
bool kxf_isFatal(const platform::Error& error);
void kxf_post(const platform::Error& error);
