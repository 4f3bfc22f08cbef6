/*
 * Shows the current account as a picture button and lets the user pick another from a pop-over
 * list. The pop-over is built on first use, and its list is filled again at each showing. A chosen
 * row goes to the delegate, while the two buttons below the list go to the application's commands;
 * in each case the pop-over closes first. The button's small arrow is hidden while the pop-over is
 * open and comes back on its closed signal.
 */
#include "desktop/shell/account_picker.h"

#include "desktop/kit/popover.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/bundle_images.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Texts are translated under the context TVKAccountPickerViewController, so their translations
// have to be filed under that name.
QString pickerText(const char* text) { return QCoreApplication::translate("TVKAccountPickerViewController", text); }

constexpr int kListWidth = 240;
constexpr int kRowHeight = 36;
// Limits the pop-over's height; with more accounts the list scrolls.
constexpr int kVisibleRows = 6;

}  // namespace

// --- TVKAccountButton ---

TVKAccountButton::TVKAccountButton(QWidget* parent) : QAbstractButton(parent) {
    // A click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Account Picker"));
}

// A null image means that no picture was set, so setAccountImage with a null image brings the
// default back.
QImage TVKAccountButton::accountImage() const {
    if (!m_image.isNull()) return m_image;
    // Drawn at twice its size, so it stays sharp at a ratio of 2.
    return platform::bundleImage(QStringLiteral("default_account_36"), 2.0);
}

void TVKAccountButton::setAccountImage(const QImage& image) {
    m_image = image;
    update();
}

void TVKAccountButton::setHideDropDown(bool hide) {
    if (hide == m_hideDropDown) return;
    m_hideDropDown = hide;
    update();
}

// Whole-number halves keep the picture on whole logical pixels, though it may sit slightly off
// centre when a size is odd.
QRect TVKAccountButton::imageRect() const {
    const QRect bounds = rect();
    return QRect(bounds.x() + bounds.width() / 2 - kImageSide / 2, bounds.y() + bounds.height() / 2 - kImageSide / 2, kImageSide,
                 kImageSide);
}

void TVKAccountButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect imageRect = this->imageRect();
    // The soft shadow below the picture, then the picture clipped to its rounded shape.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(imageRect), 4, 4);
    // Two translucent layers make the shadow, the wider one first. Spread 2 reaches 2 out at the
    // sides, 1 above and 3 below; spread 1 reaches 1, 0 and 2. Where they overlap the shadow is
    // darker, so it fades outwards and leans down.
    for (int spread = 2; spread >= 1; --spread) {
        QPainterPath halo;
        halo.addRoundedRect(QRectF(imageRect).adjusted(-spread, -spread + 1, spread, spread + 1), 4 + spread, 4 + spread);
        painter.fillPath(halo, QColor(0, 0, 0, 40));
    }
    // The clip must end with the picture, or the arrow below it would be cut away.
    painter.save();
    painter.setClipPath(rounded);
    painter.drawImage(QRectF(imageRect), accountImage());
    painter.restore();
    if (!isEnabled()) painter.fillPath(rounded, QColor(0, 0, 0, 90));
    if (m_hideDropDown) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage arrow = platform::bundleImage(QStringLiteral("account_drop_down"), ratio);
    // With the ratio set, the arrow's size below is in logical units: 24 pixels at a ratio of 2
    // count as 12.
    arrow.setDevicePixelRatio(ratio);
    const QSizeF arrowSize = arrow.deviceIndependentSize();
    const QPointF origin(std::round(imageRect.x() + (imageRect.width() - arrowSize.width()) / 2.0),
                         imageRect.y() + imageRect.height() + 3);
    painter.drawImage(origin, arrow);
}

// --- TVKAccountPickerViewController ---

TVKAccountPickerViewController::TVKAccountPickerViewController(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {
    if (m_services.application)
        connect(m_services.application, &ApplicationState::downloadInProgressChanged, this,
                &TVKAccountPickerViewController::downloadInProgressChanged);
}

// The pop-over is created with the anchor's window, not with the controller, so the controller
// deletes it itself.
TVKAccountPickerViewController::~TVKAccountPickerViewController() { delete m_popover.data(); }

// This button serves as the anchor when showPopover gets no sender. It is also the one whose arrow
// is hidden, whatever the sender was.
void TVKAccountPickerViewController::setShowPopoverButton(QAbstractButton* button) { m_button = button; }

bool TVKAccountPickerViewController::downloadInProgress() const {
    return m_services.application && m_services.application->downloadInProgress();
}

// Works on its own copy of the list. "Zoe" comes before "adam", because Z is 90 and a is 97.
QList<std::shared_ptr<TVKConnectAccount>> TVKAccountPickerViewController::sortedAccounts(
    QList<std::shared_ptr<TVKConnectAccount>> accounts) {
    // Literal order: case and accents count, UTF-16 code units compared as numbers.
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const auto& a, const auto& b) { return QString::compare(a->name(), b->name(), Qt::CaseSensitive) < 0; });
    return accounts;
}

// Does nothing when a pop-over exists, so a later call with another anchor does not rebuild it for
// that anchor's window.
void TVKAccountPickerViewController::makePopover(QWidget* anchor) {
    if (m_popover) return;
    m_popover = new TVKPopover(anchor ? anchor->window() : nullptr);
    m_popover->setAccessibleName(QStringLiteral("Choose Account"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_table = new QListWidget(content);
    m_table->setAccessibleName(QStringLiteral("Accounts"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setIconSize(QSize(24, 24));
    // Holds because popoverWillShow gives every item the same size hint; rows of differing heights
    // would need this off.
    m_table->setUniformItemSizes(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const TVKColorList& theme = TVKColorList::sharedColorList();
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, theme.colorWithKey(QStringLiteral("sourceListTableViewAlternateBackgroundColor")));
    palette.setColor(QPalette::AlternateBase, theme.colorWithKey(QStringLiteral("sourceListTableViewBackgroundColor")));
    palette.setColor(QPalette::Highlight, theme.colorWithKey(QStringLiteral("tableViewSelectionColor")));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Font and colour are each optional; a missing one leaves the table's own. The colour goes
    // into the local palette, so this has to come before setPalette.
    if (const auto style = theme.fontAttributesForKey(QStringLiteral("accountPickerTableText"))) {
        if (style->font) m_table->setFont(*style->font);
        if (style->color) palette.setColor(QPalette::Text, *style->color);
    }
    m_table->setPalette(palette);
    column->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 4, 2);
    m_addButton = new SilkButton(QStringLiteral("+"), content);
    m_addButton->setAccessibleName(QStringLiteral("Add Account"));
    m_addButton->setToolTip(pickerText("Add an account"));
    m_settingsButton = new SilkButton(pickerText("Settings"), content);
    m_settingsButton->setAccessibleName(QStringLiteral("Account Settings"));
    buttons->addWidget(m_addButton);
    buttons->addStretch(1);
    buttons->addWidget(m_settingsButton);
    column->addLayout(buttons);

    m_popover->setContentWidget(content);
    // A click on a different row arrives twice, first as a selection change that closes the
    // pop-over and reports the choice, then as a click that finds it already hidden.
    connect(m_table, &QListWidget::itemSelectionChanged, this, &TVKAccountPickerViewController::tableViewSelectionDidChange);
    // The marked row chosen again (clicked, or Return): no selection change, the pop-over just closes.
    for (auto signal : {&QListWidget::itemClicked, &QListWidget::itemActivated})
        connect(m_table, signal, this, [this](QListWidgetItem*) { closePopover(); });
    connect(m_addButton, &QPushButton::clicked, this, &TVKAccountPickerViewController::addAccount);
    connect(m_settingsButton, &QPushButton::clicked, this, &TVKAccountPickerViewController::configureAccounts);
    connect(m_popover, &TVKPopover::closed, this, &TVKAccountPickerViewController::popoverDidClose);
}

// The order matters: popoverWillShow fills a table that makePopover creates, and the size depends
// on the number of accounts just loaded.
void TVKAccountPickerViewController::showPopover(QWidget* sender) {
    QWidget* anchor = sender ? sender : m_button.data();
    makePopover(anchor);
    popoverWillShow();
    // No accounts still give one row of height, and ten give six.
    const int rows = std::clamp(int(m_accounts.size()), 1, kVisibleRows);
    // The 6 is the column's spacing and the last 2 the button row's lower margin. Three accounts
    // make 3 × 36 + 2 + 6 + 2 = 118 plus the button's height.
    m_popover->setContentSize(QSize(kListWidth, rows * kRowHeight + 2 + 6 + m_addButton->sizeHint().height() + 2));
    const QRect rect = anchor ? anchor->rect().adjusted(5, 8, -5, -8) : QRect();
    m_popover->showRelativeToRect(rect, anchor, Qt::BottomEdge);
    if (auto* cell = qobject_cast<TVKAccountButton*>(m_button.data())) cell->setHideDropDown(true);
}

// Does nothing when the pop-over is hidden or not yet made, so callers need not check. It is
// hidden rather than deleted, ready for the next showing.
void TVKAccountPickerViewController::closePopover() {
    if (m_popover && m_popover->isVisible()) m_popover->hide();
}

bool TVKAccountPickerViewController::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

// Reads the accounts afresh, so changes since the last showing appear. Without a context or a
// shared account the list is empty.
void TVKAccountPickerViewController::popoverWillShow() {
    auto active = m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
    m_accounts = active ? sortedAccounts(active->connectAccounts()) : QList<std::shared_ptr<TVKConnectAccount>>{};
    // Clearing the list and setting the current row can emit selection changes. The flag keeps
    // tableViewSelectionDidChange from taking them for the user's choice.
    m_filling = true;
    m_table->clear();
    // Items are added in the order of m_accounts, and the selection handler relies on this to turn
    // a row into an account.
    for (const auto& account : std::as_const(m_accounts)) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(account->icon())), account->name(), m_table);
        item->setSizeHint(QSize(kListWidth, kRowHeight));
    }
    m_table->clearSelection();
    // The shown account's row is marked (and current, so the keyboard starts there);
    // without one no row is, rather than whichever the list's focus would pick.
    const auto shown = m_shownAccount.lock();
    // Compared by object id, so two objects that stand for the same account still match. It stays
    // −1 when no account is shown or the shown one is not in the list.
    qsizetype row = -1;
    for (qsizetype i = 0; shown && i < m_accounts.size(); ++i)
        if (m_accounts.at(i)->objectId() == shown->objectId()) row = i;
    if (row >= 0) m_table->setCurrentRow(int(row), QItemSelectionModel::ClearAndSelect);
    else m_table->setCurrentRow(-1);
    m_filling = false;
    // Asked at each showing, since what the commands allow can change in between. Without a
    // command object both buttons are disabled.
    m_addButton->setEnabled(m_services.commands && m_services.commands->canShowAddAccountDialog());
    m_settingsButton->setEnabled(m_services.commands && m_services.commands->canManageAccounts());
}

void TVKAccountPickerViewController::popoverDidClose() {
    if (auto* cell = qobject_cast<TVKAccountButton*>(m_button.data())) cell->setHideDropDown(false);
}

// Handles changes made by the user in an open pop-over only. If the selection was taken away
// rather than moved, the pop-over closes and nothing is reported.
void TVKAccountPickerViewController::tableViewSelectionDidChange() {
    if (m_filling || !isPopoverShown()) return;
    const QList<QListWidgetItem*> selected = m_table->selectedItems();
    closePopover();
    if (selected.isEmpty()) return;
    const int chosen = m_table->row(selected.first());
    // The controller only reports the choice; m_shownAccount is not changed here, so the mark
    // moves only once that is updated elsewhere.
    if (m_delegate && chosen >= 0 && chosen < m_accounts.size())
        m_delegate->accountPickerAccountSelected(this, m_accounts.at(chosen));
}

// The pop-over is closed first, so it is not left open beside the dialog.
void TVKAccountPickerViewController::addAccount() {
    closePopover();
    if (m_services.commands) m_services.commands->showAddAccountDialog();
}

void TVKAccountPickerViewController::configureAccounts() {
    closePopover();
    if (m_services.commands) m_services.commands->manageAccounts();
}
