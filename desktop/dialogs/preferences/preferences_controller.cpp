/*
 * Builds and runs one preferences window with a General and an Accounts tab, and keeps it between
 * openings. The General tab's controls write straight to the user defaults, and some also post a
 * notification for the screens that depend on them; the Accounts tab works in a child context of
 * the document's, which is saved when the window closes. Activation and closing arrive through an
 * event filter on the panel, with m_displaying marking the span between them. A change of the
 * service account, from a sheet here or from a notification, ends in refreshServiceAccount.
 */
#include "desktop/dialogs/preferences/preferences_controller.h"

#include "desktop/dialogs/preferences/preferences_accounts_tab.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"
#include "desktop/kit/paging_selection_view.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/dialogs/sign_in/login_sheet.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/support/file_panels.h"

#include "common/catalogue/store_front.h"
#include "common/document/tvk_document.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/bundle_images.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/updater.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPanelWidth = 600;
// Part of kPanelChrome, not an addition to it: buildWindow gives the rest, 77 - 60 = 17, to the
// bottom margin, so this must not grow past 77.
constexpr int kToolbarHeight = 60;

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* noteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// For display only. With the home folder /home/me, "/home/me/Reports" becomes "~/Reports"; the
// slash in the test keeps "/home/me2" from turning into "~2".
QString displayedPath(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

}  // namespace

// The two picture strips share the window as their delegate; the palette strip is
// recognised by identity, any other is the background strip.
class KXPreferencesController::PagingDelegate : public TVKPagingSelectionViewDelegate {
public:
    PagingDelegate(KXPreferencesController& owner) : m_owner(owner) {}

    const QList<preferences::PictureChoice>& choices(TVKPagingSelectionView& view) const {
        // The view is compared by address, so m_graphColorSelectionView must be assigned before
        // that view is given this delegate; otherwise the palette strip would be offered the
        // backgrounds.
        return &view == m_owner.m_graphColorSelectionView ? preferences::graphColorChoices()
                                                          : preferences::dashboardBackgroundChoices();
    }
    size_t numberOfObjectsForPagingSelectionView(TVKPagingSelectionView& view) override { return size_t(choices(view).size()); }
    QString titleForPagingSelectionView(TVKPagingSelectionView& view, size_t index) override {
        return index < size_t(choices(view).size()) ? choices(view).at(qsizetype(index)).title : QString();
    }
    QString imageNameForPagingSelectionView(TVKPagingSelectionView& view, size_t index) override {
        return index < size_t(choices(view).size()) ? choices(view).at(qsizetype(index)).imageName : QString();
    }
    void selectionChangedForPagingSelectionView(TVKPagingSelectionView& view) override {
        const size_t index = view.selectedIndex();
        // An index past the table leaves the stored choice as it was.
        if (index >= size_t(choices(view).size())) return;
        // The two strips store different forms, a number for the palette and the image name for
        // the background, because storedGraphColorIndex and storedDashboardBackgroundIndex read
        // them back that way.
        if (&view == m_owner.m_graphColorSelectionView)
            m_owner.m_defaults.setValue(preferences::kGraphColorDefaults, qint64(index));
        else m_owner.m_defaults.setValue(preferences::kDashboardBackgroundDefaults, choices(view).at(qsizetype(index)).imageName);
    }

private:
    KXPreferencesController& m_owner;
};

KXPreferencesController::KXPreferencesController(const AppServices& services, PreferencesEnvironment environment,
                                                 std::shared_ptr<PreferencesSheets> sheets, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_environment(std::move(environment)),
      m_sheets(std::move(sheets)),
      m_defaults(services.defaults ? *services.defaults : platform::UserDefaults::standard()),
      m_pagingDelegate(std::make_unique<PagingDelegate>(*this)) {
    const ManagedObjectContextPtr root = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    // Without a document there is no context: the converter gets neither rate source nor
    // scheduler, the account stays null, and login, accountChanged and selectAccount return at
    // once. The window is built all the same.
    m_context = root ? tvk_mainThreadChildContext(root) : nullptr;
    m_converter =
        std::make_unique<CurrencyConverter>(m_context ? std::make_shared<ContextRateSource>(m_context) : nullptr,
                                            m_context ? ContextRateSource::schedulerForContext(m_context) : nullptr, m_defaults);
    m_tarvekAccount = m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
    // The QPointer turns a notification that comes after this object is gone into a no-op.
    m_accountObserver = platform::NotificationCenter::defaultCenter().addObserver(
        TVKActiveAccountChangedNotification, [self = QPointer<KXPreferencesController>(this)](const auto&) {
            if (self) self->accountChanged();
        });
    // Comes last because the tabs read the converter, the defaults and the account while they are
    // being built.
    buildWindow();
}

KXPreferencesController::~KXPreferencesController() {
    // The panel has no parent widget, so it is deleted here. This happens while the members still
    // exist, which matters because the two strips were given a bare pointer to m_pagingDelegate
    // and the panel's events are filtered by this object.
    if (m_panel) delete m_panel.data();
}

DialogPresenter KXPreferencesController::presenter() const {
    // Sheets of this window go on it, not on the main window's queue.
    return DialogPresenter{};
}

std::shared_ptr<TarvekService> KXPreferencesController::service() const {
    return m_services.remotes ? m_services.remotes->service() : nullptr;
}

// --- The window ---

void KXPreferencesController::buildWindow() {
    m_panel = new QWidget(nullptr, Qt::Window);
    m_panel->setObjectName(QStringLiteral("PreferencesView"));
    m_panel->setWindowTitle(QStringLiteral("Preferences"));
    m_panel->setFixedWidth(kPanelWidth);
    m_panel->installEventFilter(this);
    // The keyboard closes the window as its close button does (a sheet on it takes the keys first).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, m_panel);
        // Closing hides the panel without deleting it, since delete-on-close is not set, so
        // showWindow can bring the same widget back. It also sends the close event that runs
        // windowWillClose.
        connect(shortcut, &QShortcut::activated, m_panel, &QWidget::close);
    }

    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, preferences::kPanelChrome - kToolbarHeight);
    layout->setSpacing(0);
    // The window follows the selected tab, not the tallest one.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    m_toolbar = new QToolBar(m_panel);
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setFixedHeight(kToolbarHeight);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    // An action group is exclusive unless told otherwise, so checking one tab's action unchecks
    // the other.
    auto* group = new QActionGroup(m_toolbar);
    const QList<QPair<QString, QIcon>> items = {
        {QStringLiteral("General"), m_panel->style()->standardIcon(QStyle::SP_FileDialogDetailedView)},
        {QStringLiteral("Accounts"),
         QIcon(QPixmap::fromImage(platform::bundleImage(QStringLiteral("default_account_36"), m_panel->devicePixelRatioF())))},
    };
    const QStringList identifiers = {QStringLiteral("GeneralTab"), QStringLiteral("AccountsTab")};
    // The loop position is also the page number in m_tabView. The items, the identifiers and the
    // pages added further down must therefore keep the same order.
    for (int tab = 0; tab < items.size(); ++tab) {
        QAction* action = m_toolbar->addAction(items.at(tab).second, items.at(tab).first);
        action->setObjectName(identifiers.at(tab));
        action->setCheckable(true);
        group->addAction(action);
        // Connected to triggered rather than toggled: setChecked does not emit triggered, so
        // selectTab can check the action itself without being called again.
        connect(action, &QAction::triggered, this, [this, tab] { selectTab(tab); });
        if (auto* button = qobject_cast<QAbstractButton*>(m_toolbar->widgetForAction(action))) {
            button->setAccessibleName(items.at(tab).first);
            button->setObjectName(identifiers.at(tab));
            // A toolbar keeps its buttons off the keyboard; these switch the tabs.
            button->setFocusPolicy(Qt::TabFocus);
            // Together with m_tabButtons this lets eventFilter paint the focus ring for the
            // button.
            button->installEventFilter(this);
            m_tabButtons << button;
        }
    }
    layout->addWidget(m_toolbar);

    m_tabView = new QStackedWidget(m_panel);
    m_tabView->addWidget(buildGeneralTab());
    PreferencesAccountsTab::Hooks hooks;
    // The hooks look things up at the time of the call, so an account put in place by a later
    // sign-in reaches the Accounts tab without rebuilding it.
    hooks.tarvekAccount = [this] { return m_tarvekAccount; };
    hooks.service = [this] { return service(); };
    hooks.window = [this] { return m_panel.data(); };
    hooks.alerts = m_services.alerts;
    m_accountsTab = new PreferencesAccountsTab(m_context, m_sheets, std::move(hooks), m_tabView);
    m_tabView->addWidget(m_accountsTab);
    layout->addWidget(m_tabView, 1);

    m_resize = new QPropertyAnimation(m_panel, "geometry", this);

    // Opening: the General tab at its height, the stored choices shown.
    group->actions().first()->setChecked(true);
    m_tabView->setCurrentIndex(GeneralTab);
    // Sets the starting width and the height of an empty tab; the fit that follows keeps the
    // position and width it finds and works out only the height.
    m_panel->resize(kPanelWidth, preferences::kPanelChrome);
    fitPanelToContents(false);
    refreshPagingSelections();
    // This also emits tarvekAccountChanged, but during construction no outside listener can be
    // connected yet, so an owner has to read the first state itself.
    refreshServiceAccount();
}

// Within a row the label is placed at row and the control at row++, so the label has to be added
// first or it would land one row too low. The content widget stays the page's only direct child
// widget, because tabContent takes the first one it finds.
QWidget* KXPreferencesController::buildGeneralTab() {
    auto* page = new QWidget;
    auto* content = new QWidget(page);
    content->setObjectName(QStringLiteral("GeneralContent"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(20, 16, 20, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    int row = 0;

    m_currencyPopUp = new QComboBox(content);
    m_currencyPopUp->setAccessibleName(QStringLiteral("Display Currency"));
    m_currencyPopUp->addItems(m_converter->currencyNames());
    m_currencyPopUp->setCurrentText(m_converter->selectedCurrencyName());
    // activated reports only what the user picks, so setting the current entry from code writes
    // nothing back. The other pop-ups rely on this too, and the check boxes use clicked for the
    // same reason.
    connect(m_currencyPopUp, &QComboBox::activated, this,
            [this](int index) { currencyChanged(m_currencyPopUp->itemText(index)); });
    grid->addWidget(rowLabel(QStringLiteral("Display currency:"), content), row, 0);
    grid->addWidget(m_currencyPopUp, row++, 1, Qt::AlignLeft);

    m_roundingSwitch = new QCheckBox(QStringLiteral("Round amounts to whole units"), content);
    m_roundingSwitch->setAccessibleName(QStringLiteral("Rounding"));
    m_roundingSwitch->setChecked(m_defaults.boolForKey(details::kRoundAmountsKey));
    connect(m_roundingSwitch, &QCheckBox::clicked, this, &KXPreferencesController::roundingChanged);
    grid->addWidget(rowLabel(QStringLiteral("Rounding:"), content), row, 0);
    grid->addWidget(m_roundingSwitch, row++, 1);

    m_storeFrontPopUp = new QComboBox(content);
    m_storeFrontPopUp->setAccessibleName(QStringLiteral("Preferred Store"));
    m_storeFrontPopUp->setMaxVisibleItems(20);
    // Filled from countryList in its own order, so a position in the pop-up can go to
    // setSelectedCountryIndex unchanged.
    for (const StoreFront* front : preferences::countryList()) m_storeFrontPopUp->addItem(front->name());
    // -1 leaves the pop-up without a current entry when the stored identifier matches no store
    // front.
    m_storeFrontPopUp->setCurrentIndex(preferences::selectedCountryIndex(m_defaults).value_or(-1));
    connect(m_storeFrontPopUp, &QComboBox::activated, this, &KXPreferencesController::setSelectedCountryIndex);
    grid->addWidget(rowLabel(QStringLiteral("Preferred store:"), content), row, 0);
    grid->addWidget(m_storeFrontPopUp, row++, 1, Qt::AlignLeft);

    m_updatePopUp = new QComboBox(content);
    m_updatePopUp->setAccessibleName(QStringLiteral("Updates"));
    // The order is that of the update choices 0, 1 and 2. The entry to show is picked later, by
    // refreshUpdatePreferences, when the window becomes active.
    m_updatePopUp->addItems({QStringLiteral("Check and download automatically"), QStringLiteral("Check automatically"),
                             QStringLiteral("Check manually")});
    connect(m_updatePopUp, &QComboBox::activated, this, &KXPreferencesController::updatePreferencesChanged);
    // What the choice means where the package manager installs the software.
    auto* updates = new QVBoxLayout;
    updates->setSpacing(4);
    updates->addWidget(m_updatePopUp, 0, Qt::AlignLeft);
    QLabel* updatesNote = noteLabel(QStringLiteral("Tarvek is installed and updated by your package manager. An "
                                                   "automatic check tells you when a new version is out; nothing is "
                                                   "downloaded here."),
                                    content);
    // A known width, so the wrapped text takes exactly its lines.
    updatesNote->setFixedWidth(kPanelWidth - 180);
    // Asked only after the font and the width of 600 - 180 = 420 are set, since both decide how
    // many lines the text wraps to.
    updatesNote->setFixedHeight(updatesNote->heightForWidth(updatesNote->width()));
    updates->addWidget(updatesNote);
    QLabel* updatesLabel = rowLabel(QStringLiteral("Updates:"), content);
    // As high as the pop-up, so the vertically centred text sits level with it although the cell
    // beside it also holds the note.
    updatesLabel->setFixedHeight(m_updatePopUp->sizeHint().height());
    grid->addWidget(updatesLabel, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addLayout(updates, row++, 1);

    m_graphColorSelectionView = new TVKPagingSelectionView(content);
    m_graphColorSelectionView->setAccessibleName(QStringLiteral("Graph Colors"));
    m_graphColorSelectionView->setDelegate(m_pagingDelegate.get());
    m_graphColorSelectionView->setFixedHeight(m_graphColorSelectionView->sizeHint().height());
    grid->addWidget(rowLabel(QStringLiteral("Graph colors:"), content), row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_graphColorSelectionView, row++, 1);

    m_dashboardBackgroundSelectionView = new TVKPagingSelectionView(content);
    m_dashboardBackgroundSelectionView->setAccessibleName(QStringLiteral("Dashboard Background"));
    m_dashboardBackgroundSelectionView->setUsesPatternImages(true);
    m_dashboardBackgroundSelectionView->setDelegate(m_pagingDelegate.get());
    m_dashboardBackgroundSelectionView->setFixedHeight(m_dashboardBackgroundSelectionView->sizeHint().height());
    grid->addWidget(rowLabel(QStringLiteral("Dashboard:"), content), row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_dashboardBackgroundSelectionView, row++, 1);

    m_backupSwitch = new QCheckBox(QStringLiteral("Copy imported reports to the backup folder"), content);
    m_backupSwitch->setAccessibleName(QStringLiteral("Back Up Reports"));
    m_backupSwitch->setChecked(m_defaults.boolForKey(ReportStore::kBackupReportsOnImportKey));
    connect(m_backupSwitch, &QCheckBox::clicked, this,
            [this](bool on) { m_defaults.setValue(ReportStore::kBackupReportsOnImportKey, on); });
    grid->addWidget(rowLabel(QStringLiteral("Report backups:"), content), row, 0);
    grid->addWidget(m_backupSwitch, row++, 1);
    auto* pathRow = new QHBoxLayout;
    m_backupPathLabel = new QLabel(content);
    m_backupPathLabel->setAccessibleName(QStringLiteral("Backup Folder"));
    m_backupPathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), content);
    choose->setAccessibleName(QStringLiteral("Choose Backup Folder"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &KXPreferencesController::chooseBackupFolder);
    auto* backupNow = new QPushButton(QStringLiteral("Back Up Now"), content);
    backupNow->setAccessibleName(QStringLiteral("Back Up Now"));
    backupNow->setToolTip(QStringLiteral("Copies every stored report to the backup folder"));
    backupNow->setAutoDefault(false);
    // Without a backup hook there is nothing to run, so the button stays disabled.
    backupNow->setEnabled(bool(m_environment.backupReports));
    connect(backupNow, &QPushButton::clicked, this, &KXPreferencesController::backup);
    pathRow->addWidget(m_backupPathLabel, 1);
    pathRow->addWidget(choose);
    pathRow->addWidget(backupNow);
    grid->addLayout(pathRow, row++, 1);
    // An empty path stores nothing and just shows the folder already in the defaults.
    setBackupPath(QString());

    auto* serviceRow = new QHBoxLayout;
    m_serviceAccountLabel = new QLabel(content);
    m_serviceAccountLabel->setAccessibleName(QStringLiteral("Service Account"));
    auto* loginButton = new QPushButton(QStringLiteral("Sign In…"), content);
    loginButton->setAccessibleName(QStringLiteral("Sign In"));
    auto* logoutButton = new QPushButton(QStringLiteral("Sign Out…"), content);
    logoutButton->setAccessibleName(QStringLiteral("Sign Out"));
    for (QPushButton* button : {loginButton, logoutButton}) button->setAutoDefault(false);
    connect(loginButton, &QPushButton::clicked, this, &KXPreferencesController::login);
    connect(logoutButton, &QPushButton::clicked, this, &KXPreferencesController::logout);
    m_loginButton = loginButton;
    m_logoutButton = logoutButton;
    serviceRow->addWidget(m_serviceAccountLabel, 1);
    serviceRow->addWidget(loginButton);
    serviceRow->addWidget(logoutButton);
    grid->addWidget(rowLabel(QStringLiteral("%1:").arg(PreferencesAccountsTab::kServiceName), content), row, 0);
    grid->addLayout(serviceRow, row++, 1);

    content->setFixedWidth(kPanelWidth);
    // Measured once the rows are in. fitPanelToContents reads this fixed height, so a row added
    // after this line would not be counted in the window's size.
    content->setFixedHeight(grid->sizeHint().height());
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    // Takes up the spare height, so the content stays at the top at its own size while the panel
    // is taller than it needs, as during a shrinking animation.
    outer->addStretch(1);
    return page;
}

bool KXPreferencesController::isVisible() const { return m_panel && m_panel->isVisible(); }

void KXPreferencesController::showWindow() {
    if (!m_panel) return;
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    // Called directly as well as from the activation event, since the window system decides when,
    // or whether, the window is activated. Whichever comes first does the work, and m_displaying
    // makes the other a no-op.
    windowDidBecomeKey();
}

void KXPreferencesController::hideWindow() {
    if (m_panel) m_panel->hide();
}

bool KXPreferencesController::eventFilter(QObject* watched, QEvent* event) {
    // The style draws no focus frame on a toolbar's buttons: the tab switch rings the
    // one that has the keyboard over what the style drew.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (event->type() == QEvent::Paint && button && m_tabButtons.contains(button)) {
        if (!button->hasFocus()) return false;
        // A direct call to event() does not pass through event filters, so this filter is not
        // entered again; sending the event through the application would come straight back here.
        static_cast<QObject*>(button)->event(event);
        QPainter painter(button);
        tvk_drawFocusRing(painter, button->rect(), *button);
        // The button has already been painted above; letting the event through would paint it
        // again over the ring.
        return true;
    }
    if (watched == m_panel) {
        // Both events are only observed. The base class returns false below, so the panel still
        // handles them itself.
        if (event->type() == QEvent::WindowActivate) windowDidBecomeKey();
        else if (event->type() == QEvent::Close) windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

void KXPreferencesController::windowDidBecomeKey() {
    // Refreshes once per opening. Coming back from a sheet or another window activates the panel
    // again, and that must not reload the account list; windowWillClose clears the flag for the
    // next opening.
    if (m_displaying) return;
    m_displaying = true;
    refreshUpdatePreferences();
    m_accountsTab->loadConnectAccounts();
}

void KXPreferencesController::windowWillClose() {
    // Ends an edit in progress before the context is saved.
    if (QWidget* focus = m_panel ? m_panel->focusWidget() : nullptr) focus->clearFocus();
    m_displaying = false;
    if (m_context) {
        // Saves before the notification below is posted, so listeners that read the accounts do so
        // after the save was tried.
        screens::saveOrReport(m_context, m_services.alerts, m_panel);
    }
    // Taking the flag gives one notification per closing, however many accounts were changed, and
    // none when nothing was.
    if (m_accountsTab->takeRequiresNotification())
        platform::NotificationCenter::defaultCenter().post(KXAccountDataUpdatedNotification, this);
}

int KXPreferencesController::selectedTab() const { return m_tabView->currentIndex(); }

QWidget* KXPreferencesController::tabContent(int tab) const {
    QWidget* page = m_tabView->widget(tab);
    if (!page) return nullptr;
    // The content is the page's first direct child widget; its height is what the window follows,
    // while the page itself is stretched to fill the stack. A page without child widgets gives
    // null, which the caller counts as height 0.
    const QList<QWidget*> children = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

void KXPreferencesController::selectTab(int tab) {
    if (tab < 0 || tab >= m_tabView->count()) return;
    // Needed when the call does not come from the toolbar; after a click the action is already
    // checked and this changes nothing.
    if (tab < m_toolbar->actions().size()) m_toolbar->actions().at(tab)->setChecked(true);
    m_tabView->setCurrentIndex(tab);
    fitPanelToContents(true);
    m_accountsTab->updateAccountButtons();
}

void KXPreferencesController::selectAccountsTab() {
    m_toolbar->actions().at(AccountsTab)->setChecked(true);
    m_tabView->setCurrentIndex(AccountsTab);
    // Unlike selectTab, this sets the final size at once, so the panel already fits the Accounts
    // tab on return.
    fitPanelToContents(false);
    m_accountsTab->updateAccountButtons();
}

void KXPreferencesController::selectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    if (!account || !m_context) return;
    // The caller's account may live in another context: this window's copy is selected.
    const auto own = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(m_context, account->objectId()));
    // The pointer is null when the lookup or the cast yields no account in this context, and it is
    // passed on as null.
    m_accountsTab->selectAccount(own);
}

void KXPreferencesController::fitPanelToContents(bool animate) {
    QWidget* content = tabContent(m_tabView->currentIndex());
    const int height = content ? content->height() : 0;
    // A content 340 high gives a panel 417 high. Only position and width come from the current
    // geometry, so a fit that interrupts a running animation still reaches the right height.
    const QRect target = preferences::fittedPanelFrame(m_panel->geometry(), height);
    // A running animation would go on setting its own geometry and overwrite the new target, so it
    // is stopped on both paths.
    m_resize->stop();
    if (animate && m_environment.resizeMilliseconds > 0 && m_panel->isVisible()) {
        m_resize->setDuration(m_environment.resizeMilliseconds);
        m_resize->setStartValue(m_panel->geometry());
        m_resize->setEndValue(target);
        m_resize->start();
    } else {
        m_panel->setGeometry(target);
    }
}

// --- The General tab's actions ---

void KXPreferencesController::currencyChanged(const QString& name) {
    // The new currency is stored before the post, so a listener asking for it during the
    // notification gets the new one.
    m_converter->setSelectedCurrencyByName(name);
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification, this);
}

void KXPreferencesController::roundingChanged(bool rounded) {
    // Stored first for the same reason: listeners are expected to read the key when the
    // notification reaches them.
    m_defaults.setValue(details::kRoundAmountsKey, rounded);
    platform::NotificationCenter::defaultCenter().post(details::kRoundingChangedNotification, this);
}

void KXPreferencesController::refreshUpdatePreferences() {
    preferences::UpdateSwitches switches;
    if (m_environment.readUpdateSwitches) {
        switches = m_environment.readUpdateSwitches();
    } else {
        // The updater registers automatic checks as on.
        const QVariant checks = m_defaults.value(platform::net::Updater::kAutomaticChecksKey);
        // Presence is tested apart from the value, so an unset key counts as on while a stored
        // false stays off. Unset checks with downloads off thus show choice 1, "Check
        // automatically".
        switches.automaticChecks = !checks.isValid() || m_defaults.boolForKey(platform::net::Updater::kAutomaticChecksKey);
        switches.automaticDownloads = m_defaults.boolForKey(preferences::kAutomaticDownloadsKey);
    }
    m_updatePopUp->setCurrentIndex(preferences::updateChoiceForSwitches(switches));
}

void KXPreferencesController::updatePreferencesChanged(int choice) {
    const preferences::UpdateSwitches switches = preferences::switchesForUpdateChoice(choice);
    // The hook replaces only the write of the checks key; the downloads key below is written in
    // either case. Choice 1, for example, gives checks on and downloads off.
    if (m_environment.writeUpdateSwitches) m_environment.writeUpdateSwitches(switches);
    else m_defaults.setValue(platform::net::Updater::kAutomaticChecksKey, switches.automaticChecks);
    m_defaults.setValue(preferences::kAutomaticDownloadsKey, switches.automaticDownloads);
    m_defaults.synchronize();
    // Mapped back from the switches rather than taken from the argument, so a choice outside the
    // table, such as 7, shows as 2, which is what was stored.
    m_updatePopUp->setCurrentIndex(preferences::updateChoiceForSwitches(switches));
}

void KXPreferencesController::setSelectedCountryIndex(int index) { preferences::setSelectedCountryIndex(m_defaults, index); }

void KXPreferencesController::setBackupPath(const QString& path) {
    // Stores a non-empty path, then shows what the defaults hold, so the label and the stored
    // value agree. An empty path can therefore refresh the label but cannot clear the folder.
    if (!path.isEmpty()) m_defaults.setValue(ReportStore::kBackupReportsOnImportPathKey, path);
    QString shown = m_defaults.stringForKey(ReportStore::kBackupReportsOnImportPathKey);
    // A stored "~/Reports" is expanded to the full path for the tooltip, and displayedPath
    // shortens it again for the label.
    if (shown.startsWith(QLatin1Char('~'))) shown = QDir::homePath() + shown.mid(1);
    m_backupPathLabel->setText(shown.isEmpty() ? QStringLiteral("No folder chosen") : displayedPath(shown));
    m_backupPathLabel->setToolTip(shown);
}

void KXPreferencesController::chooseBackupFolder() {
    // The answer comes through a callback that may run after this object is gone, hence the weak
    // pointer.
    QPointer<KXPreferencesController> self(this);
    auto chosen = [self](const std::optional<QString>& folder) {
        if (!self) return;
        // No folder, or an empty one, keeps the stored path; the panel is brought forward again in
        // either case.
        if (folder && !folder->isEmpty()) self->setBackupPath(*folder);
        if (self->m_panel) {
            self->m_panel->raise();
            self->m_panel->activateWindow();
        }
    };
    if (m_environment.chooseFolder) m_environment.chooseFolder(m_panel, chosen);
    else kxf_browseDirectoryWithTitle(m_panel, QStringLiteral("Backup Folder"), true, chosen);
}

void KXPreferencesController::backup() {
    if (m_environment.backupReports) m_environment.backupReports();
}

void KXPreferencesController::refreshPagingSelections() {
    m_graphColorSelectionView->reloadData();
    m_graphColorSelectionView->setSelectedIndex(size_t(preferences::storedGraphColorIndex(m_defaults)), false);
    m_dashboardBackgroundSelectionView->reloadData();
    m_dashboardBackgroundSelectionView->setSelectedIndex(size_t(preferences::storedDashboardBackgroundIndex(m_defaults)), false);
}

// --- Signing in and out ---

void KXPreferencesController::accountChanged() {
    if (!m_context) return;
    m_tarvekAccount = TVKTarvekAccount::sharedAccountForContext(m_context);
    // Refreshed before refreshServiceAccount reads the sign-in state and the address from this
    // context's copy of the account.
    if (m_tarvekAccount) m_context->refreshObject(m_tarvekAccount, false);
    refreshServiceAccount();
    // The listed accounts belong to the signed-in service account, so they are loaded again
    // whenever it changes.
    m_accountsTab->loadConnectAccounts();
}

void KXPreferencesController::refreshServiceAccount() {
    // A missing account and a signed-out one look the same here. Exactly one of the two buttons is
    // visible afterwards, and the signal goes out even when nothing changed, so listeners must
    // cope with repeats.
    const bool signedIn = m_tarvekAccount && m_tarvekAccount->loggedIn();
    m_serviceAccountLabel->setText(signedIn ? QStringLiteral("Signed in as %1").arg(m_tarvekAccount->email())
                                            : QStringLiteral("Not signed in"));
    m_loginButton->setVisible(!signedIn);
    m_logoutButton->setVisible(signedIn);
    emit tarvekAccountChanged();
}

void KXPreferencesController::login() {
    if (!m_context) return;
    auto* sheet = new TVKLoginWindowController(presenter(), m_context, service(), this);
    sheet->setAlerts(m_services.alerts);
    QPointer<KXPreferencesController> self(this);
    sheet->setCallback([self, sheet](bool success, const auto& account, const auto& previous) {
        // The callback is called by the sheet itself, so the sheet is deleted from the event loop
        // later and not while its own code is still running.
        sheet->deleteLater();
        if (self) self->loggedIn(success, account, previous);
    });
    // The alerts and the callback are set before the sheet is shown, so an early answer finds both
    // in place.
    sheet->showLoginSheetInWindow(m_panel);
}

void KXPreferencesController::loggedIn(bool success, const std::shared_ptr<TVKTarvekAccount>& account,
                                       const std::shared_ptr<TVKTarvekAccount>& previous) {
    // An attempt that brings no account keeps the one already held.
    if (account) m_tarvekAccount = account;
    // Signing in again with the same account is not reported as a change; the hook runs only after
    // a success with a different one.
    if (success && !login_sheet::sameAccount(account, previous) && m_environment.serviceAccountChanged)
        m_environment.serviceAccountChanged();
    refreshServiceAccount();
    m_accountsTab->loadConnectAccounts();
}

void KXPreferencesController::logout() {
    Alert alert;
    alert.name = QStringLiteral("LogoutAlert");
    alert.message = QStringLiteral("Are you sure you want to log out of %1?").arg(PreferencesAccountsTab::kServiceName);
    alert.information =
        QStringLiteral("Logging out disables downloads and the other features of %1.").arg(PreferencesAccountsTab::kServiceName);
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    QPointer<KXPreferencesController> self(this);
    m_services.alerts->show(m_panel, alert, [self](int button) {
        // Button numbers follow alert.buttons, so 0 is "OK" and anything else leaves the account
        // signed in. The account is tested again because accountChanged may have replaced it with
        // null while the alert was open.
        if (!self || button != 0 || !self->m_tarvekAccount) return;
        // A refused sign-out is told; the panel then shows the account still signed in.
        self->m_tarvekAccount->logout([self](const ManagedObjectContextPtr& context) {
            screens::saveOrReport(context, self->m_services.alerts, self->m_panel, [self] {
                if (self) self->refreshServiceAccount();
            });
        });
        self->refreshServiceAccount();
    });
}
