#pragma once
// Brings the service's notices for the user into the store. A successful answer
// replaces every stored notice (the recorded connection and server errors too),
// so a notice the service no longer sends disappears; a failed one keeps them.

#include "common/download_import/import_step.h"
#include "common/services/tarvek/tarvek_service.h"

class DownloadUserNotificationsStep : public ImportStep {
public:
    static inline const QString kTitle = QStringLiteral("Tarvek User Notifications download");
    static inline const QString kProgressMessage = QStringLiteral("Downloading notifications...");

    DownloadUserNotificationsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    QString title() const override { return kTitle; }
    void onCancel() override;

    // Deletes every notice of the context.
    void clearOldNotifications();
    // Inserts one notice per record of the active service account; malformed
    // records are logged and skipped. Stops at once when the step is cancelled.
    void processNotifications(const QJsonValue& answer);

protected:
    void runStep() override;
};
