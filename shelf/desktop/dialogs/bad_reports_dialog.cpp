/*
 * Shows the reports that failed to import in a table and opens one on a double-click. The
 * constructor fills the model, loadView() later builds the widgets around it, and the table's
 * signal leads through the selected rows to badReportRowDoubleClicked(). Closing by the button and
 * cancelling both end in the same delegate call.
 */
#include "shelf/desktop/dialogs/bad_reports_dialog.h"

#include "desktop/kit/modal_dialog_button.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

KXBadReportsDialogController::KXBadReportsDialogController(DialogPresenter presenter, QList<BadReport> badReports,
                                                           KXBadReportsDialogDelegate* delegate, QObject* parent)
    : KXDialogController(std::move(presenter), parent),
      m_delegate(delegate),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    m_model.setBadReports(std::move(badReports));
}

// The dialog is hidden before the delegate hears of it; a null delegate is allowed and simply not
// told.
void KXBadReportsDialogController::close() {
    hide();
    if (m_delegate) m_delegate->badReportsDialogClosed();
}

// Unlike close(), this does not call hide() itself.
void KXBadReportsDialogController::cancelled() {
    if (m_delegate) m_delegate->badReportsDialogClosed();
}

// Only the first selected report is opened, and one without a path is ignored.
void KXBadReportsDialogController::badReportRowDoubleClicked(const QList<BadReport>& selected) {
    if (selected.isEmpty() || selected.first().fullPath().isEmpty()) return;
    // fromLocalFile escapes characters such as "#" or "%" in file names, which plain URL parsing
    // would read as syntax.
    if (m_openUrl) m_openUrl(QUrl::fromLocalFile(selected.first().fullPath()));
}

void KXBadReportsDialogController::loadView(QDialog* window) {
    window->setWindowTitle(tr("Reports Not Imported"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    auto* message = new QLabel(tr("These reports could not be imported. Double-click a report to open it."), window);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    m_tableView = new QTableView(window);
    m_tableView->setAccessibleName(tr("Bad Reports"));
    // The view does not take ownership of the model, which is a member of this controller and must
    // outlive the view's use of it.
    m_tableView->setModel(&m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names elide in the middle (their dates are at the end); reasons wrap.
    m_tableView->setWordWrap(true);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_tableView->horizontalHeader()->resizeSection(0, 220);
    // The name column starts 220 pixels wide and can be dragged; the last column takes the width
    // that is left.
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setMinimumSize(560, 200);
    layout->addWidget(m_tableView, 1);
    // Rows grow to fit their contents, without which a wrapped reason would be cut off at the
    // default height.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* closeButton = new TVKModalDialogButton(tr("Close"), window);
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setDefault(true);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(closeButton, &QPushButton::clicked, this, &KXBadReportsDialogController::close);
    // The clicked index is unused because the selection decides what opens. With this controller
    // as context, the connection ends when the controller is destroyed.
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        QList<BadReport> selected;
        // selectedRows() gives one index per fully selected row, not one per cell. For a row
        // outside the list, value() returns a default BadReport instead of asserting.
        for (const QModelIndex& row : m_tableView->selectionModel()->selectedRows()) selected << badReports().value(row.row());
        badReportRowDoubleClicked(selected);
    });
}
