#pragma once
// The error a service step is marked failed with: what could not be downloaded,
// and the transport's reason or the service's own errors.

#include "platform/foundation/error.h"

#include <QJsonValue>
#include <QString>

namespace service_failure {

inline const QString kDomain = QStringLiteral("TarvekServiceDownload");

// "<what> could not be downloaded: <reason>. <nextStep()>"; the reason is the
// transport error's description, else the service's errors written out, else none.
platform::Error make(const QString& what, const platform::Error& transport, const QJsonValue& serverErrors);

// What a person does about a download that failed on the far side: the next
// download asks again; support helps when it keeps failing.
QString nextStep();

}  // namespace service_failure
