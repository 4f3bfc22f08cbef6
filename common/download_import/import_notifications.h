#pragma once
// What an import manager tells the windows about its runs, and how a window hears
// only the manager it was given.
//
// The manager posts on the default centre with itself as the sender:
// - KXUpdateProgressNotification after every change of the run's progress (on the
//   main queue, user info: the TVKDownloadProgress under TVKDownloadProgressKey);
// - KXDismissProgressNotification when the progress should go (end of a run);
// - KXProductDataUpdatedNotification when the run brought new data (its reload step
//   posts it on the manager's behalf). That name is declared with the product
//   (common/model/tvk_product.h), whose icon cache listens to it from any sender.
// A progress handler posts KXProgressCancelledNotification when the person cancels;
// the running manager cancels its run.
//
// A window observes through ImportRunEvents (AppServices::importRuns()), which
// filters by the manager as sender, so a run of one manager never reaches a window
// of another.

#include "platform/foundation/notification_center.h"

#include <QString>

#include <functional>

class ImportStepHost;

inline const QString kKXUpdateProgressNotification = QStringLiteral("KXUpdateProgressNotification");
inline const QString kKXDismissProgressNotification = QStringLiteral("KXDismissProgressNotification");
inline const QString kKXProgressCancelledNotification = QStringLiteral("KXProgressCancelledNotification");
inline const QString kTVKDownloadProgressKey = QStringLiteral("TVKDownloadProgressKey");

// The sender a manager's notifications carry: the manager as the steps know it, so a
// step posting for its manager and the manager itself give the same identity.
inline const void* tvk_importRunSender(const ImportStepHost* manager) { return manager; }

// The runs of one import manager as a window hears them. Made without a manager it
// hears nothing (a window of a document without downloads). Main thread.
class ImportRunEvents {
public:
    using Handler = std::function<void(const platform::Notification&)>;

    ImportRunEvents() = default;
    explicit ImportRunEvents(const ImportStepHost* manager) : m_sender(tvk_importRunSender(manager)) {}

    // Each observation lasts as long as its token.
    [[nodiscard]] platform::NotificationCenter::Token onProgress(Handler handler) const {
        return observe(kKXUpdateProgressNotification, std::move(handler));
    }
    [[nodiscard]] platform::NotificationCenter::Token onDismiss(Handler handler) const {
        return observe(kKXDismissProgressNotification, std::move(handler));
    }
    [[nodiscard]] platform::NotificationCenter::Token onNewData(Handler handler) const;

    bool hearsAManager() const { return m_sender != nullptr; }

private:
    platform::NotificationCenter::Token observe(const QString& name, Handler handler) const;

    const void* m_sender = nullptr;
};
