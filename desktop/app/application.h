#pragma once
// The application's start and quit around its one document.

#include "common/document/tvk_document.h"

#include <QString>

#include <functional>
#include <memory>

namespace desktop {

// The application's name as the user sees it.
QString applicationName();

// Builds the document of the data folder on the global queue: the document is made,
// the start-up and quit alerts are installed, and its store is opened (brought
// forward first when older) there, before the document reaches the main queue.
// Then the completion runs on the main queue with the document. A store that cannot
// be opened ends the process in the start-up alert, so the completion only ever
// sees a working document. The progress hooks are called on the global queue while
// a migration runs.
void asyncCreateDocument(const QString& dataFolder, TVKDocument::MigrationProgress progress,
                         std::function<void(std::shared_ptr<TVKDocument>)> completion);

// Whether the application may quit. Main thread.
class QuitPermission {
public:
    // `quit` asks the application to quit again.
    explicit QuitPermission(std::function<void()> quit = {}) : m_quit(std::move(quit)) {}

    // A quit refused because the document was not built yet is asked for again now.
    void setDocument(std::shared_ptr<TVKDocument> document);
    const std::shared_ptr<TVKDocument>& document() const { return m_document; }

    // NO while the document is not built yet (the quit is then asked for again once it
    // is); else the document's quit save (with the quit alert when it fails). A YES is
    // kept: the store is not saved and the user not asked twice for one quit.
    bool mayQuit();

private:
    std::function<void()> m_quit;
    std::shared_ptr<TVKDocument> m_document;
    bool m_approved = false;
    bool m_quitWaiting = false;
};

}  // namespace desktop
