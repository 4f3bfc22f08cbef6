/*
 * Builds errors whose extra facts live in the user info map, reads them back by the same keys and
 * posts them. The shorter builders go through the five-argument one, which sets the fatal flag.
 * Replacing a description copies the whole map instead, so the log message and flag carry over
 * unchanged.
 */
#include "common/framework/utilities/errors/error_extensions.h"

#include "platform/foundation/notification_center.h"

using platform::Error;

Error kxf_errorWithDomain(const QString& domain, qint64 code, const QString& description, const QString& logMessage, bool fatal) {
    QVariantMap info;
    // Only a null text is left out; an empty one that is not null is still stored.
    if (!logMessage.isNull()) info.insert(KXLogMessageKey, logMessage);
    if (!description.isNull()) info.insert(Error::kLocalizedDescriptionKey, description);
    info.insert(KXErrorIsFatalKey, fatal);
    return Error(domain, code, info);
}

Error kxf_errorWithDomain(const QString& domain, qint64 code, const QString& description, const QString& logMessage) {
    return kxf_errorWithDomain(domain, code, description, logMessage, false);
}

Error kxf_errorWithDescription(const QString& description) {
    return kxf_errorWithDomain(KXErrorDomain, 0, description, QString(), false);
}

Error kxf_errorWithNewLocalizedDescription(const Error& error, const QString& newDescription) {
    if (error.isNull()) return Error();
    QVariantMap info = error.userInfo();
    // A second replacement overwrites the saved text: after A, B, C this key holds B, not A.
    info.insert(KXErrorOriginalLocalizedDescriptionKey, error.localizedDescription());
    // The copied map may still hold the old description, so it has to be removed explicitly.
    if (newDescription.isNull()) info.remove(Error::kLocalizedDescriptionKey);
    else info.insert(Error::kLocalizedDescriptionKey, newDescription);
    return Error(error.domain(), error.code(), info);
}

QString kxf_logMessage(const Error& error) {
    const QVariant v = error.userInfo().value(KXLogMessageKey);
    return v.isValid() ? v.toString() : QString();
}

QString kxf_originalLocalizedDescription(const Error& error) {
    const QVariant v = error.userInfo().value(KXErrorOriginalLocalizedDescriptionKey);
    return v.isValid() ? v.toString() : QString();
}

// A missing key yields an invalid QVariant, which toBool() reads as false.
bool kxf_isFatal(const Error& error) { return error.userInfo().value(KXErrorIsFatalKey).toBool(); }

void kxf_post(const Error& error) {
    if (error.isNull()) return;
    platform::NotificationCenter::defaultCenter().post(KXErrorNotification, nullptr, QVariant::fromValue(error));
}
