/*
 * Shows a message and a busy bar in a small window while a store is upgraded. The hooks can be
 * called off the main thread, since each one only queues its work on the main queue. They share
 * one holder for the current controller: show fills it, and the other two act on whatever it
 * holds.
 */
#include "desktop/app/migration_progress_window.h"

#include "platform/foundation/dispatch_queue.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <memory>

TVKMigrationProgressWindowController::TVKMigrationProgressWindowController() {
    // These flags leave a title bar without a close button.
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QObject::tr("Tarvek"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    m_label = new QLabel(window);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_spinner = new QProgressBar(window);
    // A range of 0 to 1 draws an idle, empty bar; show() sets 0 to 0, which Qt draws as a busy
    // indicator.
    m_spinner->setRange(0, 1);
    m_spinner->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_spinner);
    layout->setContentsMargins(24, 20, 24, 20);
    window->resize(420, 120);
    m_window = window;
}

// Label and bar are children of the window and go with it; the QPointer is null if the window is
// already gone, and deleting null is harmless.
TVKMigrationProgressWindowController::~TVKMigrationProgressWindowController() { delete m_window; }

void TVKMigrationProgressWindowController::show() {
    if (!m_window) return;
    m_label->setText(m_message);
    m_spinner->setRange(0, 0);  // running
    m_window->show();
    m_window->raise();
}

void TVKMigrationProgressWindowController::setProgressMessage(const QString& message) {
    m_message = message;
    if (m_label) m_label->setText(message);
}

void TVKMigrationProgressWindowController::hide() {
    if (!m_window) return;
    m_spinner->setRange(0, 1);
    m_window->hide();
}

namespace MigrationProgressWindow {

// Each hook and each queued task holds a copy of the shared pointer, so the holder outlives this
// call and lasts until the last of them is gone.
TVKDocument::MigrationProgress hooks() {
    // The one window of the running upgrade; main thread only.
    auto current = std::make_shared<std::unique_ptr<TVKMigrationProgressWindowController>>();
    TVKDocument::MigrationProgress progress;
    progress.show = [current] {
        platform::DispatchQueue::main().async([current] {
            *current = std::make_unique<TVKMigrationProgressWindowController>();
            (*current)->show();
        });
    };
    progress.setMessage = [current](const QString& message) {
        platform::DispatchQueue::main().async([current, message] {
            // A message that runs before any show finds the holder empty and is dropped.
            if (*current) (*current)->setProgressMessage(message);
        });
    };
    progress.hide = [current] {
        platform::DispatchQueue::main().async([current] {
            // Only hides: the controller stays in the holder until the next show replaces it or
            // the holder itself goes.
            if (*current) (*current)->hide();
        });
    };
    return progress;
}

}  // namespace MigrationProgressWindow
