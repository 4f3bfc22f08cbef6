/*
 * Shows the bar's range as text and turns clicks into calls on the bar, without doing any date
 * arithmetic itself. A scroll goes to the bar, whose change callback leads back to refresh(),
 * which redoes the label, the buttons and an open pop-over from the bar's state. The open pop-over
 * and the controller it shows are remembered as a pair, set on opening and cleared on closing, so
 * that refresh() can tell a changed range from a changed unit.
 */
#include "desktop/modules/analysis/date_selection_view.h"

#include "desktop/kit/popover.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/date_popover_views.h"
#include "desktop/modules/analysis/date_selection_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

KXDateSelectionView::KXDateSelectionView(KXDateSelectionViewController& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {
    setAccessibleName(tr("Date Range"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    m_label = new QLabel;
    // Read by the range it shows, as the Stats title is.
    m_label->setAccessibleDescription(tr("Date Range"));
    m_label->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 14));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto makeButton = [this](const QString& title, const QString& name) {
        auto* button = new QToolButton(this);
        button->setText(title);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setMinimumSize(28, 24);
        return button;
    };
    m_back = makeButton(QStringLiteral("\u25C0"), tr("Previous Dates"));
    m_show = makeButton(tr("Dates") + QStringLiteral(" \u25BE"), tr("Choose Dates"));
    m_forward = makeButton(QStringLiteral("\u25B6"), tr("Next Dates"));
    row->addWidget(m_label, 1);
    row->addWidget(m_back);
    row->addWidget(m_show);
    row->addWidget(m_forward);
    connect(m_back, &QToolButton::clicked, this, &KXDateSelectionView::scrollBack);
    connect(m_forward, &QToolButton::clicked, this, &KXDateSelectionView::scrollForward);
    connect(m_show, &QToolButton::clicked, this, &KXDateSelectionView::showDateSelectionView);
    // Set only once the label and buttons exist, since refresh() uses them. The setFontColor()
    // call below does the first fill.
    m_bar.setOnChanged([this] { refresh(); });
    setFontColor(QColor());
}

KXDateSelectionView::~KXDateSelectionView() {
    // The callback captures this view and the bar lives on, so it is dropped before anything is
    // torn down.
    m_bar.setOnChanged(nullptr);
    closePopover();
}

void KXDateSelectionView::setFontColor(const QColor& color) {
    m_fontColor = color;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color.isValid() ? color : QColor(Qt::black));
    m_label->setPalette(palette);
    refresh();
}

void KXDateSelectionView::refresh() {
    m_label->setText(m_bar.dateRangeString());
    m_back->setEnabled(m_bar.scrollBackEnabled());
    m_forward->setEnabled(m_bar.scrollForwardEnabled());
    m_show->setEnabled(m_bar.dateScopeController() != nullptr);
    if (!m_popover) return;
    // Only the addresses are compared: after a change of unit the old controller is already
    // destroyed. The bar makes the new one before it frees the old, so the two addresses differ.
    if (m_bar.dateScopeController() != m_popoverController) closePopover();  // the unit changed: that pop-over is gone
    else if (TVKDatePopoverView* view = openPopoverView()) view->reloadData();
}

TVKDatePopoverView* KXDateSelectionView::openPopoverView() const {
    return m_popover ? qobject_cast<TVKDatePopoverView*>(m_popover->contentWidget()) : nullptr;
}

void KXDateSelectionView::showDateSelectionView() {
    closePopover();
    TVKDatePopoverViewController* controller = m_bar.dateScopeController();
    if (!controller) return;
    m_popoverController = controller;
    m_popover = showDatePopoverWithControl(*controller, m_show, !m_popoversAsChildren);
}

void KXDateSelectionView::closePopover() {
    if (!m_popover) return;
    TVKPopover* popover = m_popover;
    // Cleared before hide(), so that a refresh() reached while the pop-over closes finds none
    // open.
    m_popover = nullptr;
    m_popoverController = nullptr;
    popover->hide();
    delete popover;
}

void KXDateSelectionView::scrollBack() { m_bar.scrollBack(); }
void KXDateSelectionView::scrollForward() { m_bar.scrollForward(); }
