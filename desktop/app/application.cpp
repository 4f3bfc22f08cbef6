#include "desktop/app/application.h"

#include "desktop/app/document_alerts.h"

#include "platform/foundation/dispatch_queue.h"

#include <utility>

namespace desktop {

QString applicationName() { return QStringLiteral("Tarvek"); }

void asyncCreateDocument(const QString& dataFolder, TVKDocument::MigrationProgress progress,
                         std::function<void(std::shared_ptr<TVKDocument>)> completion) {
    platform::DispatchQueue::global().async([dataFolder, progress = std::move(progress), completion = std::move(completion)] {
        auto document = std::make_shared<TVKDocument>(dataFolder);
        installDocumentAlerts(*document);
        document->setMigrationProgress(progress);
        // A failure ends the process inside this call (the start-up alert).
        if (!document->managedObjectContext()) return;
        platform::DispatchQueue::main().async([document, completion] {
            if (completion) completion(document);
        });
    });
}

void QuitPermission::setDocument(std::shared_ptr<TVKDocument> document) {
    m_document = std::move(document);
    if (m_document && std::exchange(m_quitWaiting, false) && m_quit) m_quit();
}

bool QuitPermission::mayQuit() {
    if (m_approved) return true;
    if (!m_document) {
        m_quitWaiting = true;
        return false;
    }
    m_approved = m_document->canTerminate();
    return m_approved;
}

}  // namespace desktop
