#pragma once
// The application's quit around its one document.

#include <QString>

#include <functional>
#include <memory>

class TarvekDocument;

namespace desktop {

// The application's name as the user sees it.
QString applicationName();

// Whether the application may quit. Main thread.
class QuitPermission {
public:
    // `quit` asks the application to quit again.
    explicit QuitPermission(std::function<void()> quit = {}) : m_quit(std::move(quit)) {}

    // A quit refused because the document was not built yet is asked for again now.
    void setDocument(std::shared_ptr<TarvekDocument> document);
    const std::shared_ptr<TarvekDocument>& document() const { return m_document; }

    // NO while the document is not built yet (the quit is then asked for again once it
    // is); else the document's answer (the open windows saved, a running download
    // ended first, the store saved with the quit alert when that fails). A YES is
    // kept: the store is not saved and the user not asked twice for one quit.
    bool mayQuit();

private:
    std::function<void()> m_quit;
    std::shared_ptr<TarvekDocument> m_document;
    bool m_approved = false;
    bool m_quitWaiting = false;
};

}  // namespace desktop
