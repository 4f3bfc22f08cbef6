#pragma once
// The small window shown while the store of the data folder is brought to the newest
// model version: a running spinner and the stored message. Main thread.

#include "common/document/tvk_document.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

class TVKMigrationProgressWindowController {
public:
    TVKMigrationProgressWindowController();
    ~TVKMigrationProgressWindowController();

    // Shows the window, spinner running, with the stored message.
    void show();
    void setProgressMessage(const QString& message);
    // Stops the spinner and hides the window.
    void hide();

    QWidget* window() const { return m_window; }
    const QString& progressMessage() const { return m_message; }

private:
    QPointer<QWidget> m_window;
    QLabel* m_label = nullptr;
    QProgressBar* m_spinner = nullptr;
    QString m_message;
};

namespace MigrationProgressWindow {
// The document's progress hooks: each hands its work to the main queue; show makes a
// new window, replacing the previous one.
TVKDocument::MigrationProgress hooks();
}  // namespace MigrationProgressWindow
