#pragma once
// Brings the service's notices for the user into the store. A successful answer
// replaces the stored notices, so a notice the service no longer sends
// disappears; the connection and server errors the client recorded during this
// run stay (older ones go). A failed answer keeps them all and fails the step.

#include "common/download_import/import_step.h"
#include "common/services/tarvek/tarvek_service.h"

class TVKUserNotification;

class DownloadUserNotificationsStep : public ImportStep {
public:
    static inline const QString kTitle = QStringLiteral("Tarvek User Notifications download");
    static inline const QString kProgressMessage = QStringLiteral("Downloading notifications...");

    DownloadUserNotificationsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    QString title() const override { return kTitle; }
    void onCancel() override;

    // Deletes every notice of the context but the failures noted since the run began.
    void clearOldNotifications();
    // A connection or server error the client recorded, not a notice of the service.
    static bool isFailureNotice(const TVKUserNotification& notice);
    // Inserts one notice per record of the active service account; malformed
    // records are logged and skipped. Stops at once when the step is cancelled.
    void processNotifications(const QJsonValue& answer);

protected:
    void runStep() override;
};
