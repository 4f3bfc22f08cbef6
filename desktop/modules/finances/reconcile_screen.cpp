/*
 * Shows a year of payments month by month and lets a person mark them reconciled, paid or stated,
 * with each action confirmed in a pop-over. Both widgets are built on first request and filled by
 * refresh, which also runs on the model's changed signal, so the widgets are rebuilt from the
 * model and hold no figures of their own. A cell button leads to showPopover, then confirmPopover,
 * then runAction, which calls the model with the payment's identifier. The m_filling flag keeps a
 * rebuild of the item list from being taken for a choice by the person.
 */
#include "desktop/modules/finances/reconcile_screen.h"

#include "desktop/kit/popover.h"
#include "desktop/shell/alerts.h"
#include "desktop/support/file_panels.h"
#include "common/model/tvk_partner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {


// For month cells whose row can be reconciled, and for the Owed cell when the partner row can be
// paid.
const QColor kActiveText = QColor::fromRgbF(0.34f, 0.33f, 0.31f);
// Months without figures: lighter than the others, still readable (4.5:1 on the rows
// as drawn, the thin strokes of a short name at ratio 1 included).
const QColor kPaleText = QColor::fromRgbF(0.37f, 0.37f, 0.35f);

// The order must match the header labels set in view(). Owed and the columns after it belong to a
// partner, and refresh hides them as one range, so a new partner column goes between Owed and
// ColumnCount.
enum Column { Month, PaidOn, Earnings, Reconcile, Owed, Pay, Statement, ColumnCount };

}  // namespace

TVKReconcileViewController::TVKReconcileViewController(const AppServices& services, ManagedObjectContextPtr context,
                                                       QObject* parent)
    : QObject(parent), m_model(std::make_unique<TVKReconcileModel>(services, std::move(context))), m_alerts(services.alerts) {
    // A default that setSavePanel can replace. m_view is read when the panel is asked for, so it
    // need not exist yet at construction.
    m_savePanel = [this](const QString& name, std::function<void(const std::optional<QString>&)> answer) {
        kxf_showSavePanel(m_view, name, {}, std::move(answer));
    };
    m_openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    connect(m_model.get(), &TVKReconcileModel::changed, this, &TVKReconcileViewController::refresh);
    connect(m_model.get(), &TVKReconcileModel::saveFailed, this,
            [this](const platform::Error& error) { m_alerts->presentError(m_view, error); });
}

TVKReconcileViewController::~TVKReconcileViewController() {
    // The QPointers are null if Qt has already destroyed the widget. A view or year bar that was
    // placed in a parent belongs to that parent and is left alone; one without a parent is deleted
    // here.
    if (m_popover) delete m_popover.data();
    if (m_overlay && !m_overlay->parent()) delete m_overlay.data();
    if (m_view && !m_view->parent()) delete m_view.data();
}

// Built on the first call, then returned as it is; if its parent destroys it, the QPointer turns
// null and the next call builds a new one.
QWidget* TVKReconcileViewController::overlayView() {
    if (!m_overlay) {
        m_overlay = new QWidget;
        auto* bar = new QHBoxLayout(m_overlay);
        bar->setContentsMargins(0, 6, 0, 6);
        m_back = new QPushButton(QStringLiteral("◀"));
        m_back->setAccessibleName(tr("Previous Year"));
        m_forward = new QPushButton(QStringLiteral("▶"));
        m_forward->setAccessibleName(tr("Next Year"));
        m_yearLabel = new QLabel;
        m_yearLabel->setAccessibleName(tr("Year"));
        QFont font(QStringLiteral("Helvetica Neue"));
        font.setPixelSize(28);
        m_yearLabel->setFont(font);
        QPalette palette = m_yearLabel->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.10f, 0.17f, 0.04f));  // 4.5:1 on the green band
        m_yearLabel->setPalette(palette);
        for (auto* button : {m_back, m_forward}) button->setFixedWidth(32);
        // Equal stretches on both sides keep the arrows and the year centred in the bar.
        bar->addStretch();
        bar->addWidget(m_back);
        bar->addWidget(m_yearLabel);
        bar->addWidget(m_forward);
        bar->addStretch();
        connect(m_back, &QPushButton::clicked, m_model.get(), &TVKReconcileModel::pageYearBackward);
        connect(m_forward, &QPushButton::clicked, m_model.get(), &TVKReconcileModel::pageYearForward);
        // The new label and arrows are still unset, so they take their state from the model now
        // instead of waiting for its next change.
        refresh();
    }
    return m_overlay;
}

QWidget* TVKReconcileViewController::view() {
    if (!m_view) {
        // Comes before m_view is assigned: the refresh inside overlayView then finds no view and
        // fills only the year bar, since the list and table do not exist yet.
        overlayView();
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Reconcile"));
        auto* row = new QHBoxLayout(m_view);
        row->setContentsMargins(8, 8, 8, 8);
        m_items = new QListWidget;
        m_items->setAccessibleName(tr("Reconcile Items"));
        m_items->setFixedWidth(200);
        m_items->setStyleSheet(QStringLiteral("QListWidget::item { height: 24px; }"));
        m_table = new QTableWidget(0, ColumnCount);
        m_table->setAccessibleName(tr("Payments"));
        m_table->setHorizontalHeaderLabels(
            {tr("Month"), tr("Paid On"), tr("Earnings"), tr("Reconciled"), tr("Owed"), tr("Paid"), tr("Statement")});
        m_table->verticalHeader()->hide();
        m_table->verticalHeader()->setDefaultSectionSize(24);
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        row->addWidget(m_items);
        row->addWidget(m_table, 1);
        // currentRowChanged also fires when code moves the current row, so the flag is needed to
        // pass on only changes made outside fillItems.
        connect(m_items, &QListWidget::currentRowChanged, this, [this](int index) {
            if (!m_filling) m_model->setSelectedItem(index);
        });
        refresh();
    }
    return m_view;
}

// Rebuilds whatever has been created so far; it may run with neither, one or both of the widgets
// present. The pop-over goes first because its anchor is a cell button that the rebuild removes.
void TVKReconcileViewController::refresh() {
    closePopover();
    if (m_overlay && m_yearLabel) {
        // Year 0 stands for no chosen year and leaves the label blank.
        m_yearLabel->setText(m_model->selectedYear() ? QString::number(m_model->selectedYear()) : QString());
        m_back->setEnabled(m_model->canPageBackward());
        m_forward->setEnabled(m_model->canPageForward());
    }
    // m_table is a plain pointer and keeps its old value after the view is destroyed, so the test
    // of the QPointer m_view is the one that matters here.
    if (m_view && m_table) {
        fillItems();

        // With a partner chosen, columns 4 to 6 (Owed, Pay, Statement) appear; without one they
        // are hidden and fillRow gets a null partner row.
        const bool withPartner = bool(m_model->selectedPartner());
        for (int c = Owed; c < ColumnCount; ++c) m_table->setColumnHidden(c, !withPartner);
        const QList<ReconcileRow> rows = m_model->rows();
        // Points into the model's own list, so nothing in the loop below may change the model. The
        // list runs parallel to rows: entry i describes the same month, and it must be at least as
        // long.
        const QList<PartnerRow>* partnerRows = withPartner ? &m_model->partnerRows() : nullptr;
        // fillRow only adds buttons where an action is offered and removes none, so old cells have
        // to be cleared first or a finished action would keep its button.
        m_table->clearContents();
        m_table->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) fillRow(i, rows[i], partnerRows ? &partnerRows->at(i) : nullptr);
    }
    emit figuresChanged();
}

void TVKReconcileViewController::fillItems() {
    // Held until the current row is restored below; otherwise the rebuild could write a passing
    // row back to the model through setSelectedItem.
    m_filling = true;
    m_items->clear();
    for (const auto& item : m_model->items()) {
        auto* row = new QListWidgetItem(item.name, m_items);
        if (!item.partner) continue;
        // The row's Edit button sits at its right end; a click elsewhere on the row
        // still chooses the row.
        auto* holder = new QWidget;
        // The holder lies over the whole row, so presses beside the button reach it and not the
        // list item. eventFilter turns them into a choice of row.
        holder->installEventFilter(this);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 4, 0);
        line->addStretch();
        auto* edit = new QPushButton(tr("Edit"));
        edit->setAccessibleName(tr("Edit"));
        edit->setAccessibleDescription(tr("Edit %1 in Partners").arg(item.name));
        edit->setFlat(true);
        edit->setCursor(Qt::PointingHandCursor);
        line->addWidget(edit);
        // Copied by value into the handler, which therefore does not depend on the item or on the
        // partner object staying alive.
        const platform::store::ObjectId partner = item.partner->objectId();
        connect(edit, &QPushButton::clicked, this, [this, partner] { emit editPartner(partner); });
        m_items->setItemWidget(row, holder);
    }
    m_items->setCurrentRow(m_model->selectedItem());
    m_filling = false;
}

// Finds the row by comparing each item's widget with the pressed holder, as the holder does not
// carry its index. m_filling is false at this point, so setCurrentRow reaches the model just like
// a normal click. A left press on Edit is taken by the button itself and does not come here.
bool TVKReconcileViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && m_items) {
        for (int i = 0; i < m_items->count(); ++i)
            if (m_items->itemWidget(m_items->item(i)) == watched) {
                m_items->setCurrentRow(i);
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

// Fills one month. Text is pale where the row has nothing to act on, and buttons are made only for
// actions that showPopover will accept under the same conditions; change both places together.
void TVKReconcileViewController::fillRow(int index, const ReconcileRow& row, const PartnerRow* partnerRow) {
    auto text = [&](int column, const QString& value, bool active) {
        auto* item = new QTableWidgetItem(value);
        item->setForeground(active ? kActiveText : kPaleText);
        m_table->setItem(index, column, item);
    };
    auto button = [&](int column, const QString& title, Action action, bool shown) {
        if (!shown) return;
        auto* b = new QPushButton(title);
        b->setAccessibleName(title);
        b->setFlat(true);
        // Captures the row index, which holds as long as the table is not rebuilt; showPopover
        // looks the row up again and swaps the index for the payment's identifier.
        connect(b, &QPushButton::clicked, this, [this, action, index] { showPopover(action, index); });
        m_table->setCellWidget(index, column, b);
    };
    text(Month, row.monthName, row.canReconcile());
    text(PaidOn, row.paidOnDate, row.canReconcile());
    text(Earnings, row.earningsString, row.canReconcile());
    // This button and the check mark share one cell, and a later cell widget replaces an earlier
    // one, so their conditions should exclude each other.
    button(Reconcile, tr("Reconcile"), Action::Reconcile, row.needsReconciliation());
    button(Reconcile, QStringLiteral("✓"), Action::Unreconcile, row.isPayment && row.reconciled);
    if (!partnerRow) return;
    text(Owed, partnerRow->earningsString, partnerRow->canPay());
    button(Pay, tr("Pay"), Action::Pay, partnerRow->needsPayment());
    button(Pay, tr("Paid"), Action::Unpay, partnerRow->canPay() && partnerRow->paid);
    // The two statement buttons differ only in reportGenerated, so a payable row shows exactly one
    // of them.
    button(Statement, tr("Make Statement"), Action::GenerateStatement, partnerRow->canPay() && !partnerRow->reportGenerated);
    button(Statement, tr("Statement Made"), Action::UnmarkStatement, partnerRow->canPay() && partnerRow->reportGenerated);
}

bool TVKReconcileViewController::showPopover(Action action, int index) {
    // Done before any check, so a refused request also closes the pop-over that was open.
    closePopover();
    // A local copy keeps the row reference valid for the rest of the method.
    const QList<ReconcileRow> rows = m_model->rows();
    if (index < 0 || index >= rows.size()) return false;
    const ReconcileRow& row = rows[index];
    const bool partnerAction = action != Action::Reconcile && action != Action::Unreconcile;
    QString earnings = row.earningsString;
    bool offered = false;
    switch (action) {
        case Action::Reconcile:
            offered = row.needsReconciliation();
            break;
        case Action::Unreconcile:
            offered = row.isPayment && row.reconciled;
            break;
        default:
            break;
    }
    // Partner actions are judged by the partner's figures, and the amount shown becomes the
    // partner's share instead of the month's earnings. The partner must be checked before
    // partnerRows is read by index.
    if (partnerAction) {
        if (!m_model->selectedPartner()) return false;
        const PartnerRow& p = m_model->partnerRows().at(index);
        earnings = p.earningsString;
        switch (action) {
            case Action::Pay:
                offered = p.needsPayment();
                break;
            case Action::Unpay:
                offered = p.canPay() && p.paid;
                break;
            case Action::GenerateStatement:
                offered = p.canPay() && !p.reportGenerated;
                break;
            case Action::UnmarkStatement:
                offered = p.canPay() && p.reportGenerated;
                break;
            default:
                break;
        }
    }
    if (!offered) return false;

    // Indexed by the value of Action, so the order must follow the enum: Unpay is 3 and picks
    // "Mark this amount as not paid?". A new action needs its question at the same position.
    static const char* const kQuestions[] = {"Mark this payment as reconciled?",
                                             "Mark this payment as not reconciled?",
                                             "Mark this amount as paid to the partner?",
                                             "Mark this amount as not paid?",
                                             "Write the partner’s statement for this payment?",
                                             "Mark the statement as not made?"};
    m_popoverAction = action;
    // From here on the pop-over is tied to the payment and not to a row number, which could mean
    // another month after a year change.
    m_popoverPayment = row.paymentId;
    m_popover = new TVKPopover(m_view);
    m_popover->setAccessibleName(tr(kQuestions[int(action)]));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("%1 %2").arg(row.monthName).arg(m_model->selectedYear()));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(new QLabel(earnings));
    if (!row.paidOnDate.isEmpty()) column->addWidget(new QLabel(tr("Paid on %1").arg(row.paidOnDate)));
    column->addWidget(new QLabel(tr(kQuestions[int(action)])));
    auto* confirm = new QPushButton(tr("Confirm"));
    confirm->setAccessibleName(tr("Confirm"));
    confirm->setDefault(true);
    column->addWidget(confirm);
    connect(confirm, &QPushButton::clicked, this, &TVKReconcileViewController::confirmPopover);
    m_popover->setContentWidget(content);
    m_popover->setContentSize(content->sizeHint());
    // The pop-over points at the button that offers the action: Pay and Unpay share the Pay
    // column, both statement actions the Statement column, the other two the Reconcile column.
    QWidget* anchor =
        m_view && m_table
            ? m_table->cellWidget(
                  index, partnerAction ? (action == Action::Pay || action == Action::Unpay ? Pay : Statement) : Reconcile)
            : nullptr;
    if (anchor) m_popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
    return true;
}

// Clearing the identifier makes a later confirmPopover do nothing. The pop-over is hidden at once
// but deleted later, because this can run inside the click of its own Confirm button, and a direct
// delete would destroy the sender during its signal.
void TVKReconcileViewController::closePopover() {
    m_popoverPayment = {};
    if (m_popover) {
        m_popover->hide();
        m_popover->deleteLater();
        m_popover = nullptr;
    }
}

void TVKReconcileViewController::confirmPopover() {
    // Both values are copied before closePopover resets the identifier. runAction takes the
    // payment by reference, so it must get this copy and not the member, which a refresh clears
    // again.
    const platform::store::ObjectId payment = m_popoverPayment;
    const Action action = m_popoverAction;
    closePopover();
    if (!payment.isNull()) runAction(action, payment);
}

void TVKReconcileViewController::runAction(Action action, const platform::store::ObjectId& payment) {
    switch (action) {
        case Action::Reconcile:
            m_model->setReconciled(payment, true);
            break;
        case Action::Unreconcile:
            m_model->setReconciled(payment, false);
            break;
        case Action::Pay:
            m_model->setObligationsPaid(payment, true);
            break;
        case Action::Unpay:
            m_model->setObligationsPaid(payment, false);
            break;
        case Action::UnmarkStatement:
            m_model->setStatementGenerated(payment, false);
            break;
        // The one action that ends later: name, save panel, writing, then opening the file. An
        // empty proposed name or a cancelled panel ends it without a message.
        case Action::GenerateStatement: {
            const QString name = m_model->statementFileName(payment);
            if (name.isEmpty()) return;
            if (!m_savePanel) return;
            // The panel's answer and the end of the writing may both come after this controller is
            // gone, so each callback checks the QPointer before it touches a member.
            QPointer<TVKReconcileViewController> self(this);
            m_savePanel(name, [self, payment](const std::optional<QString>& path) {
                if (!self || !path) return;
                const QString chosen = *path;
                self->m_model->writeStatement(payment, chosen, [self, chosen](bool written, const platform::Error& error) {
                    if (!self) return;
                    if (written) {
                        if (self->m_openFile) self->m_openFile(chosen);
                    } else {
                        self->m_alerts->presentError(self->m_view, error);
                    }
                });
            });
            break;
        }
    }
}
