#pragma once
// The message log sheet: the document's activity log (one entry per finished
// download step, per report that failed to import and per error), newest stored
// entries first. The user selects entries to read their details, copies them with
// their extended details, or clears the log; a picture tells whether unread errors
// wait. It is shown as a window-modal sheet through the application's one-at-a-time
// sheet queue, never with a nested event loop. The log only informs: while it shows,
// the window's menu shortcuts still work. Main thread only.

#include "desktop/shell/app_services.h"
#include "desktop/shell/message_log_model.h"

#include <QAction>
#include <QDialog>
#include <QPointer>

#include <memory>

class MessageLog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TVKLogEntry;

class KXMessageLogController : public QDialog {
    Q_OBJECT
public:
    explicit KXMessageLogController(const AppServices& services, QWidget* parent = nullptr);
    ~KXMessageLogController() override;

    // Shows the sheet on the account window (through the application's sheet queue when
    // there is one, which keeps a waiting sheet once); nothing while it is showing.
    void show();

    // Clears every entry; the list empties and the picture follows.
    void clear();
    // Puts the selected entries, with their extended details, on the clipboard.
    void copy();

    std::shared_ptr<MessageLog> messageLog() const { return m_log; }
    // The listed entries and the selected ones, in the list's order.
    const QList<std::shared_ptr<TVKLogEntry>>& listedEntries() const { return m_entries; }
    QList<std::shared_ptr<TVKLogEntry>> selectedEntries() const;
    void selectRows(const QList<int>& rows);
    QString detailsIncludingExtended(bool includeExtended) const;
    QString details() const { return detailsIncludingExtended(false); }
    // "exclamation" or "accept".
    QString messageLogImageName() const;

    // The list, again from the log.
    void reloadEntries();

    QTableWidget* entriesTable() const { return m_table; }
    QPlainTextEdit* detailsView() const { return m_details; }
    QLabel* imageView() const { return m_image; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateDetails();
    void updateImage();
    // The window's menu shortcuts, which its modality would otherwise block, answer
    // on the sheet while it shows.
    void carryWindowShortcuts();
    void dropWindowShortcuts();

    AppServices m_services;
    std::shared_ptr<MessageLog> m_log;
    QList<std::shared_ptr<TVKLogEntry>> m_entries;

    QTableWidget* m_table = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_summary = nullptr;
    QList<QPointer<QAction>> m_carriedShortcuts;
};
