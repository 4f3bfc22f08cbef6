/*
 * Puts together the text of a failed download's error: what failed, one reason if there is one,
 * and the advice on what to do next. The transport's reason wins, and the service's own errors are
 * looked at only when the transport reported none.
 */
#include "common/download_import/steps_service/service_failure.h"

#include "common/document/tvk_document.h"
#include "common/services/remote/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace service_failure {

platform::Error make(const QString& what, const platform::Error& transport, const QJsonValue& serverErrors) {
    QString reason;
    if (!transport.isNull()) {
        reason = transport.localizedDescription();
    } else if (serverErrors.isString()) {
        reason = serverErrors.toString();
    } else if (serverErrors.isArray() || serverErrors.isObject()) {
        // A QJsonDocument is built from an array or an object, hence the two cases; null, a number
        // or a boolean leaves the reason empty.
        const QJsonDocument document =
            serverErrors.isArray() ? QJsonDocument(serverErrors.toArray()) : QJsonDocument(serverErrors.toObject());
        reason = QStringLiteral("the service answered %1").arg(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    }
    // The service's answer is not ours to size: the entry keeps its start.
    reason = outside_text::cut(reason, 500);
    // One arg call fills all the places, so a "%1" inside the service's text is not replaced.
    // "timeout" gets a full stop added, "Timed out." keeps its own.
    const QString text = reason.isEmpty() ? QStringLiteral("%1 could not be downloaded.").arg(what)
                                          : QStringLiteral("%1 could not be downloaded: %2%3")
                                                .arg(what, reason, reason.endsWith(u'.') ? QString() : QStringLiteral("."));
    return platform::Error::make(kDomain, 1, text + QLatin1Char(' ') + nextStep());
}

QString nextStep() {
    return QStringLiteral("Tarvek asks again at the next download; if this keeps failing, please contact %1.")
        .arg(TVKDocument::kSupportAddress);
}

}  // namespace service_failure
