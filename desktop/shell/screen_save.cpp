#include "desktop/shell/screen_save.h"

#include "desktop/shell/alerts.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace screens {

platform::Error notSaved(const platform::Error& reason) {
    const QString description = QCoreApplication::translate("Screens", "Your change could not be saved.");
    QString why = reason.localizedFailureReason();
    if (why.isEmpty()) why = reason.localizedDescription();
    return platform::Error::make(reason.domain().isEmpty() ? QStringLiteral("TVKScreens") : reason.domain(), reason.code(),
                                 description, why);
}

void saveToStore(const ManagedObjectContextPtr& context, std::function<void(const platform::Error&)> done) {
    if (!context) return;
    platform::Error error;
    if (!context->save(&error)) {
        context->rollback();
        if (done) done(notSaved(error));
        return;
    }
    const ManagedObjectContextPtr parent = context->parent();
    if (!parent) {
        if (done) done({});
        return;
    }
    const std::weak_ptr<platform::store::ManagedObjectContext> weakChild = context;
    parent->perform([parent, weakChild, done] {
        platform::Error refused;
        const bool kept = !parent->hasChanges() || parent->save(&refused);
        // What the store refused must not wait in the root for the next save. A disk
        // without room refused nothing: the root keeps every change for its next
        // save, the imports' too, whose contexts count them saved; rolled back, their
        // rows would be lost and their next changes name rows that never were.
        const bool undone = !kept && !platform::isDiskFull(refused);
        if (undone) parent->rollback();
        platform::DispatchQueue::main().async([weakChild, done, kept, undone, refused] {
            if (undone)
                if (const auto child = weakChild.lock()) child->refreshAllObjects();
            if (done) done(kept ? platform::Error() : notSaved(refused));
        });
    });
}

void saveOrReport(const ManagedObjectContextPtr& context, const std::shared_ptr<Alerts>& alerts, QWidget* anchor,
                  std::function<void()> refused) {
    QPointer<QWidget> watched(anchor);
    saveToStore(context, [watched, alerts, refused = std::move(refused)](const platform::Error& error) {
        if (!error) return;
        // Shown even when the screen closed meanwhile (then on no window): a lost
        // change is never silent.
        if (alerts) alerts->presentError(watched, error);
        if (refused) refused();
    });
}

}  // namespace screens
