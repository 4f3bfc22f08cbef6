/*
 * Builds the placeholder and routes its button by whether m_account is set. The account decides
 * the texts, the picker's context and what a click does, and it changes only in setConnectAccount,
 * which refreshes the first two together. A choice made in the picker comes back through the
 * delegate call and goes out as a command for the window, without touching m_account here.
 */
#include "desktop/shell/no_selection_view.h"

#include "desktop/shell/main_view_model.h"

#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"

#include "common/model/tvk_connect_account.h"

#include "platform/store/managed_object_context.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The two lines' shared look: light grey on the dark container under a soft shadow.
void styleLine(QLabel* label, double size, double grey) {
    label->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue Light"), size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f));
    label->setPalette(palette);
    // Each label needs its own effect, since Qt lets an effect sit on one widget at a time; the
    // label owns it.
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(2 * 2);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, int(0.8 * 255)));
    label->setGraphicsEffect(shadow);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // Plain text keeps Qt from guessing that a message containing markup characters is rich text.
    label->setTextFormat(Qt::PlainText);
}

// Null without an account or when the account has no context. shared_from_this joins the context's
// existing ownership instead of starting a second one.
ManagedObjectContextPtr contextOf(const std::shared_ptr<TVKConnectAccount>& account) {
    return account && account->context() ? account->context()->shared_from_this() : nullptr;
}

}  // namespace

TVKNoSelectionViewController::TVKNoSelectionViewController(const AppServices& services,
                                                           const std::shared_ptr<TVKConnectAccount>& account, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_account(account),
      m_picker(new TVKAccountPickerViewController(services, this)),
      m_mainLabel(new QLabel(this)),
      m_secondaryLabel(new QLabel(this)),
      m_button(new SilkButton(QString(), this)) {
    setAccessibleName(QStringLiteral("No Account"));
    m_picker->setDelegate(this);
    m_picker->setManagedObjectContext(contextOf(account));
    m_picker->setShowPopoverButton(m_button);

    styleLine(m_mainLabel, 20, 0.84);
    styleLine(m_secondaryLabel, 16, 0.61);
    m_button->setStyle(2);
    m_button->setFontSize(14);
    m_button->setMinimumWidth(160);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(10);
    // This stretch and the equal one at the end keep the lines and the button vertically centred.
    column->addStretch(1);
    column->addWidget(m_mainLabel);
    column->addWidget(m_secondaryLabel);
    column->addSpacing(14);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_button, &QPushButton::clicked, this, &TVKNoSelectionViewController::switchOrAddAccounts);
    updateText();
}

// m_account is stored first because updateText reads it. Without an account the picker's context
// is cleared as well.
void TVKNoSelectionViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    m_picker->setManagedObjectContext(contextOf(account));
    updateText();
}

void TVKNoSelectionViewController::updateText() {
    const KXPlaceholderTexts texts = kx_placeholderTexts(m_account != nullptr);
    m_mainLabel->setText(texts.mainLine);
    m_secondaryLabel->setText(texts.secondLine);
    m_button->setText(texts.buttonTitle);
    m_button->setAccessibleName(texts.buttonTitle);
    // Adding needs the add-account sheet, which may not exist in this build.
    m_button->setEnabled(m_account || (m_services.commands && m_services.commands->canShowAddAccountDialog()));
}

void TVKNoSelectionViewController::switchOrAddAccounts() {
    if (m_account) switchAccounts();
    else createAccount();
}

void TVKNoSelectionViewController::switchAccounts() { m_picker->showPopover(m_button); }

void TVKNoSelectionViewController::createAccount() {
    if (m_services.commands) m_services.commands->showAddAccountDialog();
}

// Picking the account already shown does nothing. The comparison is by object id, so a different
// object for the same account still counts as the same.
void TVKNoSelectionViewController::accountPickerAccountSelected(TVKAccountPickerViewController*,
                                                                const std::shared_ptr<TVKConnectAccount>& account) {
    if (!account || (m_account && account->objectId() == m_account->objectId())) return;
    // The id is passed rather than the object, and window() names the top-level window whose
    // account is to change.
    if (m_services.commands) m_services.commands->setConnectAccountForWindow(account->objectId(), window());
}
