/*
 * Writes a context's changes in two steps, into its parent at once and from the parent onward on
 * the parent's queue, and shows a failure as a warning box. When the first step fails or there is
 * no parent, done runs before saveToStore returns; otherwise it runs later on the main queue.
 */
#include "desktop/modules/finances/finances_save.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace finances {

namespace {

platform::Error notSaved(const platform::Error& reason) {
    const QString description =
        QCoreApplication::translate("TVKFinancesViewController", "Your change could not be saved.");
    // The failure reason is preferred and the description fills in when it is empty.
    QString why = reason.localizedFailureReason();
    if (why.isEmpty()) why = reason.localizedDescription();
    return platform::Error::make(reason.domain().isEmpty() ? QStringLiteral("TVKFinances") : reason.domain(),
                                 reason.code(), description, why);
}

}  // namespace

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
    // Held weakly so that a pending write does not keep a closed window's context alive; done is
    // called either way.
    const std::weak_ptr<platform::store::ManagedObjectContext> weakChild = context;
    parent->perform([parent, weakChild, done] {
        platform::Error refused;
        // A parent without changes has nothing to write and counts as success.
        const bool kept = !parent->hasChanges() || parent->save(&refused);
        // What the store refused must not wait in the root for the next save.
        if (!kept) parent->rollback();
        platform::DispatchQueue::main().async([weakChild, done, kept, refused] {
            // The child's own save went through, so it has no pending change to roll back; its
            // objects are refreshed instead.
            if (!kept)
                if (const auto child = weakChild.lock()) child->refreshAllObjects();
            if (done) done(kept ? platform::Error() : notSaved(refused));
        });
    });
}

void presentError(QWidget* anchor, const platform::Error& error) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), error.localizedDescription(), QMessageBox::Ok,
                                anchor ? anchor->window() : nullptr);
    box->setObjectName(QStringLiteral("FinancesErrorAlert"));
    box->setInformativeText(error.localizedFailureReason());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace finances
