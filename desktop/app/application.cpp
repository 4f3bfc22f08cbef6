/*
 * Holds back a quit until the document exists, then lets the document decide and remembers only
 * its yes.
 */
#include "desktop/app/application.h"

#include "desktop/app/tarvek_document.h"

#include <utility>

namespace desktop {

QString applicationName() { return QStringLiteral("Tarvek"); }

void QuitPermission::setDocument(std::shared_ptr<TarvekDocument> document) {
    m_document = std::move(document);
    // The waiting flag is cleared before the quit runs, so one refusal is repeated once.
    if (m_document && std::exchange(m_quitWaiting, false) && m_quit) m_quit();
}

bool QuitPermission::mayQuit() {
    if (m_approved) return true;
    if (!m_document) {
        m_quitWaiting = true;
        return false;
    }
    m_approved = m_document->applicationWillTerminate();
    return m_approved;
}

}  // namespace desktop
