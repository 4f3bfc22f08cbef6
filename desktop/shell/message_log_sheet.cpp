/*
 * Builds the message log sheet and keeps its table, details text and status picture in step with
 * the document's log. The log's change signal and each opening lead to reloadEntries, which
 * refills the table from the uncleared entries, restores the selection and refreshes the rest. Row
 * numbers in the table are indexes into m_entries, so the two must be changed together. While
 * visible, the sheet also carries the parent window's menu shortcuts.
 */
#include "desktop/shell/message_log_sheet.h"

#include "desktop/kit/silk_buttons.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/tvk_log_entry.h"

#include "platform/foundation/bundle_images.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPixmap picture(const QString& name, qreal ratio) {
    // Qt divides the pixel size by the ratio set here when it draws: 32 pixels at ratio 2 take up
    // 16 units.
    QPixmap pixmap = QPixmap::fromImage(platform::bundleImage(name, ratio));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// The items of a menu and its submenus that have a shortcut.
void collectShortcutItems(const QList<QAction*>& actions, QList<QAction*>& out) {
    for (QAction* action : actions) {
        // An action that opens a submenu is not collected itself, only the items below it. The
        // contains test keeps an action that sits in two menus from being listed twice.
        if (QMenu* menu = action->menu()) collectShortcutItems(menu->actions(), out);
        else if (!action->shortcut().isEmpty() && !out.contains(action)) out << action;
    }
}

}  // namespace

KXMessageLogController::KXMessageLogController(const AppServices& services, QWidget* parent)
    : QDialog(parent), m_services(services) {
    setAccessibleName(QStringLiteral("Message Log"));
    setWindowTitle(tr("Message Log"));
    setWindowModality(Qt::WindowModal);
    resize(680, 440);
    // Without a document m_log stays null; the methods below test for that and show an empty list.
    if (m_services.document) m_log = m_services.document->messageLog();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_image = new QLabel(this);
    m_image->setAccessibleName(QStringLiteral("Message Log Status"));
    m_image->setFixedSize(16, 16);
    top->addWidget(m_image);
    m_summary = new QLabel(tr("Message Log"), this);
    m_summary->setTextFormat(Qt::PlainText);
    QFont bold = m_summary->font();
    bold.setBold(true);
    m_summary->setFont(bold);
    top->addWidget(m_summary, 1);
    column->addLayout(top);

    m_table = new QTableWidget(0, 3, this);
    m_table->setAccessibleName(QStringLiteral("Messages"));
    m_table->setHorizontalHeaderLabels({tr("Date"), tr("Status"), tr("Title")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->setColumnWidth(0, 150);
    m_table->setColumnWidth(1, 90);
    // The slot writes to m_details, which is created further down, so nothing may change the
    // selection until then.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &KXMessageLogController::updateDetails);
    column->addWidget(m_table, 3);

    m_details = new QPlainTextEdit(this);
    m_details->setAccessibleName(QStringLiteral("Details"));
    m_details->setReadOnly(true);
    column->addWidget(m_details, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* clearButton = new QPushButton(tr("Clear"), this);
    clearButton->setAccessibleName(QStringLiteral("Clear"));
    connect(clearButton, &QPushButton::clicked, this, &KXMessageLogController::clear);
    buttons->addWidget(clearButton);
    auto* copyButton = new QPushButton(tr("Copy"), this);
    copyButton->setAccessibleName(QStringLiteral("Copy"));
    connect(copyButton, &QPushButton::clicked, this, &KXMessageLogController::copy);
    buttons->addWidget(copyButton);
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(tr("Close"), this);
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Closed, the log has been read: the warning on the window's button goes.
    connect(this, &QDialog::finished, this, [this] {
        // The finished signal follows both Close and Escape, so either way of ending the dialog
        // marks the entries read.
        if (m_log) m_log->markAllRead();
    });
    buttons->addWidget(closeButton);
    column->addLayout(buttons);

    // The signal covers later changes only; the direct call below fills the sheet the first time.
    if (m_log) connect(m_log.get(), &MessageLog::entriesChanged, this, &KXMessageLogController::reloadEntries);
    reloadEntries();
}

KXMessageLogController::~KXMessageLogController() = default;

void KXMessageLogController::show() {
    // No flag of our own: the queue may end the sheet without a result, and a flag
    // nobody clears would keep the log from ever showing again.
    if (isVisible()) return;
    reloadEntries();
    // A showSheet service decides itself when the sheet appears; otherwise open() shows it
    // window-modal and returns at once.
    if (m_services.showSheet) m_services.showSheet(this);
    else open();
}

void KXMessageLogController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    carryWindowShortcuts();
}

void KXMessageLogController::hideEvent(QHideEvent* event) {
    dropWindowShortcuts();
    QDialog::hideEvent(event);
}

void KXMessageLogController::carryWindowShortcuts() {
    // Dropping first keeps the list from doubling if a second show event arrives with no hide
    // between.
    dropWindowShortcuts();
    // A shortcut answers only where its action is on a widget the modality leaves
    // reachable; the window under the sheet is not, the sheet is.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window) return;
    QList<QAction*> items;
    // The search is recursive and also finds menu bars of child windows, so each bar's own window
    // is compared.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->window() == window) collectShortcutItems(bar->actions(), items);
    for (QAction* item : std::as_const(items)) {
        // addAction does not take ownership: the item still belongs to its menu and may be deleted
        // while the sheet is up.
        addAction(item);
        m_carriedShortcuts << item;
    }
}

void KXMessageLogController::dropWindowShortcuts() {
    // The guarded pointer reads null once its action has been destroyed, and such entries are
    // skipped.
    for (const QPointer<QAction>& item : std::as_const(m_carriedShortcuts))
        if (item) removeAction(item);
    m_carriedShortcuts.clear();
}

void KXMessageLogController::reloadEntries() {
    // The selection survives a reload by entry, not by row.
    const QList<std::shared_ptr<TVKLogEntry>> selected = selectedEntries();
    // The selection had to be read before this line, since selectedEntries maps table rows through
    // the old m_entries.
    m_entries = m_log ? kx_listedLogEntries(*m_log) : QList<std::shared_ptr<TVKLogEntry>>{};
    // Keeps the details from being rebuilt at each selection step below; the explicit
    // updateDetails at the end does it once.
    const QSignalBlocker blocker(m_table->selectionModel());
    m_table->clearSelection();
    m_table->setRowCount(int(m_entries.size()));
    const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
    for (int row = 0; row < m_entries.size(); ++row) {
        const TVKLogEntry& entry = *m_entries.at(row);
        auto* date = new QTableWidgetItem(Formatters::shortDateTimeFormatter().stringFromDate(entry.messageDate()));
        auto* status = new QTableWidgetItem(entry.severity());
        // The same picture on a selected row: the style would wash it out.
        const QPixmap image =
            picture(entry.isError() || entry.isWarning() ? QStringLiteral("exclamation") : QStringLiteral("accept"), ratio);
        QIcon icon(image);
        icon.addPixmap(image, QIcon::Selected);
        status->setIcon(icon);
        auto* title = new QTableWidgetItem(entry.title());
        // Tooltips render text that looks like HTML as rich text, so the title is escaped to
        // appear literally.
        title->setToolTip(entry.title().toHtmlEscaped());
        // setItem hands the item to the table, which deletes the one it replaces.
        m_table->setItem(row, 0, date);
        m_table->setItem(row, 1, status);
        m_table->setItem(row, 2, title);
    }
    QList<int> rows;
    for (const auto& entry : selected) {
        // Entries are matched by pointer: one that moved from row 0 to row 1 stays selected there,
        // and one no longer listed gives -1 and drops out.
        const auto at = m_entries.indexOf(entry);
        if (at >= 0) rows << int(at);
    }
    for (int row : rows)
        m_table->selectionModel()->select(m_table->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    updateDetails();
    updateImage();
}

QList<std::shared_ptr<TVKLogEntry>> KXMessageLogController::selectedEntries() const {
    QList<int> rows;
    if (m_table->selectionModel())
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) rows << index.row();
    // The selection model does not promise rows in table order; sorting makes the details and
    // copied text follow the list.
    std::sort(rows.begin(), rows.end());
    QList<std::shared_ptr<TVKLogEntry>> entries;
    for (int row : rows)
        if (row >= 0 && row < m_entries.size()) entries << m_entries.at(row);
    return entries;
}

void KXMessageLogController::selectRows(const QList<int>& rows) {
    m_table->clearSelection();
    for (int row : rows)
        m_table->selectionModel()->select(m_table->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to the first given row without touching the selection
    // just made.
    if (!rows.isEmpty())
        m_table->selectionModel()->setCurrentIndex(m_table->model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

QString KXMessageLogController::detailsIncludingExtended(bool includeExtended) const {
    QList<KXLogEntryText> texts;
    for (const auto& entry : selectedEntries()) texts << KXLogEntryText::of(*entry);
    return kx_messageLogDetails(texts, includeExtended);
}

void KXMessageLogController::updateDetails() { m_details->setPlainText(details()); }

// Asking for extended details also brings the header line, even for one entry, so the copy can
// hold more than the details pane.
void KXMessageLogController::copy() { kxf_copyToPasteboard(detailsIncludingExtended(true)); }

void KXMessageLogController::clear() {
    if (m_log) m_log->clearAll();
    reloadEntries();
}

// Without a log this counts as no unread errors and gives "accept".
QString KXMessageLogController::messageLogImageName() const { return kx_messageLogImageName(m_log && m_log->hasUnreadErrors()); }

void KXMessageLogController::updateImage() {
    // At least double resolution is requested, so a screen at ratio 1 uses 2 and one at ratio 3
    // uses 3.
    const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
    m_image->setPixmap(picture(messageLogImageName(), ratio));
}
