/*
 * Builds and runs the content of one account window: a sidebar that picks a module, a container
 * showing that module's view, and a bottom bar with download, status and log controls. A sidebar
 * selection passes through selectedModuleChanged, which shows either the module or, for an account
 * without products, the placeholder. New import data reloads the modules and can replace the
 * placeholder, while progress takes over the status text until the download ends. The account, the
 * current view and the downloading flag are shared by these paths, so they are updated before the
 * steps that read them.
 */
#include "desktop/shell/main_view_controller.h"

#include "desktop/shell/activity_pane.h"
#include "desktop/shell/message_log_model.h"
#include "desktop/shell/message_log_sheet.h"
#include "desktop/shell/module_sidebar.h"
#include "desktop/shell/no_selection_view.h"
#include "desktop/shell/shell_notifications.h"

#include "desktop/graphs/graph_notifications.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/support/keyboard_state.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/progress_handler.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/threads/timer_wrapper.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/bundle_images.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A panel that only paints its background.
class ShellPanel : public QWidget {
public:
    enum class Kind { Sidebar, Container, BottomBar };
    ShellPanel(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF r = rect();
        switch (m_kind) {
            case Kind::Sidebar: {
                QLinearGradient fill(r.topLeft(), r.bottomLeft());
                fill.setColorAt(0, QColor(0x35, 0x39, 0x3e));
                fill.setColorAt(1, QColor(0x2a, 0x2e, 0x32));
                painter.fillRect(r, fill);
                painter.fillRect(QRectF(r.right(), 0, 1, r.height()), QColor(0x1c, 0x1f, 0x22));
                break;
            }
            case Kind::Container:
                painter.fillRect(r, QColor(0x3b, 0x3f, 0x44));
                break;
            case Kind::BottomBar: {
                QLinearGradient fill(r.topLeft(), r.bottomLeft());
                fill.setColorAt(0, QColor(0x4a, 0x4f, 0x55));
                fill.setColorAt(1, QColor(0x33, 0x37, 0x3c));
                painter.fillRect(r, fill);
                painter.fillRect(QRectF(0, 0, r.width(), 1), QColor(0x1c, 0x1f, 0x22));
                painter.fillRect(QRectF(0, 1, r.width(), 1), QColor(255, 255, 255, 28));
                break;
            }
        }
    }

private:
    Kind m_kind;
};

// Reads the modifiers at the moment of the call, so the button's title and the command its click
// sends are both chosen from the same four keys.
KXModifierKeys currentKeys() {
    const KeyboardStateController& keys = KeyboardStateController::sharedKeyboardStateController();
    return {keys.commandKeyIsDown(), keys.controlKeyIsDown(), keys.optionKeyIsDown(), keys.shiftKeyIsDown()};
}

QString localized(const char* text) { return QCoreApplication::translate("KXMainViewController", text); }

}  // namespace

KXMainViewController::KXMainViewController(const AppServices& services, const ManagedObjectContextPtr& context,
                                           const std::shared_ptr<TVKConnectAccount>& account, ModuleNavigator* navigator,
                                           QWidget* parent)
    : QWidget(parent), m_services(services), m_context(context), m_account(account), m_navigator(navigator) {
    setAccessibleName(QStringLiteral("Main View"));
    // The layout comes first because everything below hands out or updates its widgets. The
    // message log and the placeholder must in turn exist before loadModules, whose first selection
    // may already need the placeholder.
    buildLayout();

    m_picker = new TVKAccountPickerViewController(m_services, this);
    m_picker->setManagedObjectContext(m_context);
    m_picker->setDelegate(this);
    m_picker->setShowPopoverButton(m_pickerButton);
    m_picker->setShownAccount(m_account);
    connect(m_pickerButton, &QAbstractButton::clicked, this, [this] { m_picker->showPopover(m_pickerButton); });
    connect(m_picker, &TVKAccountPickerViewController::downloadInProgressChanged, m_pickerButton,
            [this](bool downloading) { m_pickerButton->setEnabled(!downloading); });
    // The signal reports only later changes, so a window opened during a download has to take the
    // current state here.
    m_pickerButton->setEnabled(!m_picker->downloadInProgress());
    if (m_account) m_pickerButton->setAccountImage(m_account->icon());

    m_messageLog = new KXMessageLogController(m_services, this);
    // A failed download's entry waits in the log: the button says so until it is read.
    if (const auto log = m_messageLog->messageLog())
        connect(log.get(), &MessageLog::entriesChanged, this, &KXMainViewController::updateMessageLogButton);
    connect(m_messageLog, &QDialog::finished, this, &KXMainViewController::updateMessageLogButton);
    updateMessageLogButton();
    m_placeholder = new TVKNoSelectionViewController(m_services, m_account, this);
    m_placeholder->hide();

    loadModules();

    // Every main view reloads on the new data of its own import manager's runs, and
    // on an edit of the accounts from anywhere.
    auto& center = platform::NotificationCenter::defaultCenter();
    // The tokens hold the registrations; the destructor drops them so that no notification reaches
    // a view being taken apart.
    m_tokens.push_back(m_services.importRuns().onNewData([this](const platform::Notification&) { importComplete(); }));
    for (const QString& name : {KXAccountAddedNotification, KXAccountDataUpdatedNotification})
        m_tokens.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { importComplete(); }));
    KeyboardStateController& keys = KeyboardStateController::sharedKeyboardStateController();
    // Pressing or releasing a modifier can change what the download button would do, so each of
    // the four signals asks for the title again.
    for (auto signal : {&KeyboardStateController::commandKeyIsDownChanged, &KeyboardStateController::controlKeyIsDownChanged,
                        &KeyboardStateController::optionKeyIsDownChanged, &KeyboardStateController::shiftKeyIsDownChanged})
        connect(&keys, signal, this, &KXMainViewController::refreshDownloadButtonTitle);

    m_progressHandler = std::make_unique<ProgressHandler>(m_services.importRuns());
    m_progressHandler->setProgressCallback([this](const TVKDownloadProgressPtr& progress) { updateProgress(progress); });
    // Fills the status at once; the repeating timer below would leave it blank for its first
    // second. The later ticks matter because the text is worked out against the current time.
    updateStatusText();
    // The timer stops with this view; its block does not keep the view.
    QPointer<KXMainViewController> self(this);
    m_statusTimer = tvk_wrapperForScheduledTimerWithTimerInterval(1.0, QVariant(), true, [self](TVKTimerWrapper&) {
        if (self) self->updateStatusText();
    });
    if (m_services.application)
        connect(m_services.application, &ApplicationState::downloadInProgressChanged, this,
                &KXMainViewController::menuStateChanged);

    updateDisclosureImage();
    // While the layout was built the signed-in account had not been looked up yet, so this call
    // gives the download button its first visible text.
    updateActiveTarvekAccount();
    m_tokens.push_back(center.addObserver(TVKActiveAccountChangedNotification, nullptr,
                                          [this](const platform::Notification&) { updateActiveTarvekAccount(); }));
}

KXMainViewController::~KXMainViewController() {
    // The timer and the observers are stopped before any widget goes, since their handlers use the
    // labels, the sidebar and the modules.
    m_statusTimer->invalidate();
    m_tokens.clear();
    // Module views belong to their modules: hand the shown one back before the
    // container goes.
    if (m_currentModuleView && m_currentModuleView != m_placeholder) m_currentModuleView->setParent(nullptr);
}

// Lays out two rows: sidebar and container on top taking all the spare height, and a bottom bar of
// fixed height. It only creates and connects widgets; modules and account data are filled in later
// by the constructor.
void KXMainViewController::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_sidebarView = new ShellPanel(ShellPanel::Kind::Sidebar, this);
    m_sidebarView->setFixedWidth(kSidebarWidth);
    auto* sidebarColumn = new QVBoxLayout(m_sidebarView);
    sidebarColumn->setContentsMargins(0, 4, 0, 4);
    sidebarColumn->setSpacing(6);
    m_pickerButton = new TVKAccountButton(m_sidebarView);
    m_pickerButton->setFixedSize(m_pickerButton->sizeHint());
    sidebarColumn->addWidget(m_pickerButton);
    m_sidebar = new TVKModuleCollectionView(m_sidebarView);
    sidebarColumn->addWidget(m_sidebar, 1);
    top->addWidget(m_sidebarView);

    m_container = new ShellPanel(ShellPanel::Kind::Container, this);
    m_container->setAccessibleName(QStringLiteral("Module"));
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    top->addWidget(m_container, 1);
    column->addLayout(top, 1);

    auto* bar = new ShellPanel(ShellPanel::Kind::BottomBar, this);
    bar->setFixedHeight(kBottomBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);

    m_downloadButton = new TVKActivityButton(bar);
    m_downloadButton->setStyle(1);
    // Named by the title it shows ("Download All", "Sign In", ...), as a reader reads it.
    m_downloadButton->setAccessibleName(downloadButtonTitle());
    m_downloadButton->setFixedWidth(150);
    connect(m_downloadButton, &QAbstractButton::clicked, this, &KXMainViewController::importAll);
    row->addWidget(m_downloadButton);

    m_statusField = new QLabel(bar);
    m_statusField->setAccessibleName(QStringLiteral("Status"));
    m_statusField->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 12));
    QPalette palette = m_statusField->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    m_statusField->setPalette(palette);
    // Progress messages end up in this label, and QLabel would otherwise guess the format and
    // render text that looks like HTML as markup.
    m_statusField->setTextFormat(Qt::PlainText);
    row->addWidget(m_statusField, 1);

    m_disclosure = new QLabel(bar);
    m_disclosure->setAccessibleName(QStringLiteral("Notices"));
    m_disclosure->setFixedSize(12, 12);
    row->addWidget(m_disclosure);

    m_activityPaneButton = new SilkButton(localized("Activity"), bar);
    m_activityPaneButton->setAccessibleName(QStringLiteral("Activity"));
    m_activityPaneButton->setCheckable(true);
    // clicked, not toggled: the pane sets the button's state itself when it has shown
    // or hidden, and that must not toggle it again.
    connect(m_activityPaneButton, &QAbstractButton::clicked, this, &KXMainViewController::toggleActivityPane);
    // The cast holds because the button was created as a SilkButton just above; the same is true
    // of the message log button. Creating another class there would make these casts invalid.
    static_cast<SilkButton*>(m_activityPaneButton)->setFontSize(11);
    m_activityPaneButton->setFixedHeight(24);
    static_cast<SilkButton*>(m_activityPaneButton)->setStyle(2);
    row->addWidget(m_activityPaneButton);
    m_messageLogButton = new SilkButton(localized("Message Log"), bar);
    m_messageLogButton->setAccessibleName(QStringLiteral("Message Log"));
    connect(m_messageLogButton, &QAbstractButton::clicked, this, &KXMainViewController::showMessageLog);
    static_cast<SilkButton*>(m_messageLogButton)->setFontSize(11);
    m_messageLogButton->setFixedHeight(24);
    static_cast<SilkButton*>(m_messageLogButton)->setStyle(2);
    row->addWidget(m_messageLogButton);
    column->addWidget(bar);
}

void KXMainViewController::loadModules() {
    m_moduleDescriptions = TVKModule::makeModules(this);
    // The context carries the address of m_services rather than a copy, so a module that keeps it
    // depends on that member staying in place.
    const ModuleContext moduleContext{&m_services, m_context, m_account, m_navigator};
    for (ModuleType type : kModuleTypes) {
        // A type without a factory leaves a null entry, which is why the loops over m_modules and
        // the callers of viewControllerForModuleType test for null.
        if (m_services.modules[type]) m_modules[moduleIndex(type)] = m_services.modules[type](moduleContext);
    }
    // The content is set before the selection signal is connected, so filling the sidebar cannot
    // switch modules. The first switch is left to restoreModuleSelection at the end.
    m_sidebar->setContent(m_moduleDescriptions);
    connect(m_sidebar, &TVKModuleCollectionView::selectionIndexChanged, this, [this] {
        selectedModuleChanged();
        updateCanSetEndDate();
    });
    // Whether an end date can be set depends on the tab open inside Details as well as on the
    // sidebar, so both report to updateCanSetEndDate.
    if (Module* details = viewControllerForModuleType(ModuleType::Details))
        connect(details, &Module::currentTabChanged, this, &KXMainViewController::updateCanSetEndDate);
    restoreModuleSelection();
}

// Runs at startup and again on each change of account, because the new account may have products
// where the old one had none, or the reverse.
void KXMainViewController::restoreModuleSelection() {
    ModuleType type = ModuleType::Dashboard;
    if (m_services.document) {
        bool ok = false;
        const qint64 stored =
            m_services.document->settings().objectForKey(TVKDocumentSettings::kSelectedModuleKey).toLongLong(&ok);
        // Two fallbacks lead to the Dashboard: a missing or non-numeric setting leaves ok false,
        // and a number that matches no module type gives an empty optional.
        if (ok) type = moduleTypeForIndex(stored).value_or(ModuleType::Dashboard);
    }
    // A changed selection runs the switch through the sidebar's signal; an unchanged
    // one runs it here, so the placeholder comes and goes either way, exactly once.
    if (!m_sidebar->setSelectionIndex(moduleIndex(type))) {
        selectedModuleChanged();
        updateCanSetEndDate();
    }
}

bool KXMainViewController::accountHasProducts() const {
    if (!m_account || !m_context) return false;
    // One id, asked at every new data of a run: never the account's whole catalogue.
    const auto predicate =
        platform::store::Predicate::parse(QStringLiteral("connectAccount == %@"), {platform::objectVariant(m_account)});
    if (!predicate) return false;
    platform::store::FetchRequest request;
    request.entityName = TVKProduct::tvk_entityName();
    request.predicate = *predicate;
    request.resultType = platform::store::FetchResultType::ObjectIds;
    request.fetchLimit = 1;
    const auto ids = m_context->fetchObjectIds(request);
    // A failed fetch counts as no products, just like an empty result, so callers show the
    // placeholder and disable the product menus in both cases.
    return ids && !ids->isEmpty();
}

// Brings the screen in line with the sidebar's selection. It is also called without a selection
// change, when the account changes or its first products arrive, so it must give the right view
// when run again with the same index.
void KXMainViewController::selectedModuleChanged() {
    // Posted before the view is swapped, so observers hear of it while the old view is still in
    // the container.
    platform::NotificationCenter::defaultCenter().post(TVKGraphWillHideNotification, this);
    updateDisableProductMenus();
    if (!accountHasProducts()) {
        m_sidebar->setSelectable(false);
        setCurrentModuleView(m_placeholder);
        // Leaves before the setting is written, so showing the placeholder does not overwrite the
        // remembered module. With index 2 stored and no products, 2 stays stored for the next
        // restore.
        return;
    }
    m_sidebar->setSelectable(true);
    const int index = m_sidebar->selectionIndex();
    Module* module = viewControllerForModuleType(moduleTypeForIndex(index).value_or(ModuleType::Dashboard));
    // The module is told before its view is asked for and placed, which lets it prepare while it
    // is still off screen.
    if (module) module->willBecomeMainModule();
    setCurrentModuleView(module ? module->view() : nullptr);
    // A negative index means nothing is selected; the Dashboard may then be shown as the fallback,
    // but it is not stored as a choice.
    if (index >= 0 && m_services.document)
        m_services.document->settings().setObject(index, TVKDocumentSettings::kSelectedModuleKey);
    platform::NotificationCenter::defaultCenter().post(KXModuleChangedNotification, window());
}

// Keeps at most one view in the container: the old one leaves the layout, is hidden and changes
// parent before the new one is added. A null view leaves the container empty, and passing the view
// already shown does nothing.
void KXMainViewController::setCurrentModuleView(QWidget* view) {
    if (view == m_currentModuleView) return;
    if (QWidget* old = m_currentModuleView) {
        m_container->layout()->removeWidget(old);
        old->hide();
        // The placeholder stays this view's; a module's view goes back to its module.
        old->setParent(old == m_placeholder ? this : nullptr);
    }
    m_currentModuleView = view;
    if (!view) return;
    m_container->layout()->addWidget(view);
    view->show();
}

// Moves the whole window to another account, or to none when it is null. m_account is set first
// and the modules follow, because restoreModuleSelection then tests the new account for products
// and may put a module on screen, which must not still hold the old account.
void KXMainViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    if (m_activityPane) m_activityPane->setConnectAccount(account);
    for (const auto& module : m_modules)
        if (module) module->setConnectAccount(account);
    m_placeholder->setConnectAccount(account);
    m_pickerButton->setAccountImage(account ? account->icon() : QImage());
    m_picker->setShownAccount(account);
    restoreModuleSelection();
    updateStatusText();
    emit menuStateChanged();
}

void KXMainViewController::selectModule(ModuleType type, const QVariantMap& userInfo) {
    // Switching comes first, through the sidebar's signal, so the module is already the main one
    // when it receives the selection.
    m_sidebar->setSelectionIndex(moduleIndex(type));
    Module* module = viewControllerForModuleType(type);
    if (!module) return;
    // Details is given the map only when it names products, so a plain switch keeps what was
    // selected there. Finances gets the map even when it is empty, and other modules are only
    // brought to the front.
    if (type == ModuleType::Details && userInfo.contains(Module::kSelectedProductsKey)) module->select(userInfo);
    else if (type == ModuleType::Finances) module->select(userInfo);
}

void KXMainViewController::importAll() {
    DocumentCommands* commands = m_services.commands;
    if (!commands) return;
    // The keys are read again at the click instead of being derived from the title, so the
    // modifiers held now decide the command. A combination that maps to None sends nothing.
    switch (kx_downloadCommandForKeys(currentKeys())) {
        case KXDownloadCommand::All:
            commands->downloadAll();
            break;
        case KXDownloadCommand::Reviews:
            commands->downloadReviews();
            break;
        case KXDownloadCommand::Rankings:
            commands->downloadRankings();
            break;
        case KXDownloadCommand::Reports:
            commands->downloadReports();
            break;
        case KXDownloadCommand::None:
            break;
    }
}

// Moves the range of the dated tab in Details. It does not ask whether Details is on screen; that
// condition is part of updateCanSetEndDate. Without a dated tab, or when no range can be worked
// out, the dates stay as they are.
void KXMainViewController::setEndDateToToday() {
    Module* details = viewControllerForModuleType(ModuleType::Details);
    DatedModuleTab* tab = details ? details->currentDatedTab() : nullptr;
    if (!tab) return;
    const auto range =
        kx_rangeEndingToday(tab->startDate(), tab->endDate(), tab->maxDateForDateSelection(), tab->canIncludeToday(), kxf_now());
    if (range) tab->setStartDateEndDate(range->first, range->second);
}

Module* KXMainViewController::viewControllerForModuleType(ModuleType type) const {
    // The pointer is borrowed: m_modules keeps ownership, and callers must not delete it.
    return m_modules[std::size_t(moduleIndex(type))].get();
}

TVKModule* KXMainViewController::currentModule() const {
    const int index = m_sidebar->selectionIndex();
    // Both ends are checked, since -1 stands for no selection and, with five descriptions, index 5
    // would already be past the end.
    return index >= 0 && index < m_moduleDescriptions.size() ? m_moduleDescriptions.at(index) : nullptr;
}

bool KXMainViewController::detailsModuleSelected() const {
    const TVKModule* module = currentModule();
    return module && module->type() == ModuleType::Details;
}

void KXMainViewController::updateCanSetEndDate() {
    Module* details = viewControllerForModuleType(ModuleType::Details);
    // All three must hold: Details is selected in the sidebar, the module was made, and its open
    // tab has dates. Listeners are told only when the combined answer changes.
    const bool can = detailsModuleSelected() && details && details->currentDatedTab() != nullptr;
    if (can == m_canSetEndDate) return;
    m_canSetEndDate = can;
    emit menuStateChanged();
}

// Asks the store again instead of trusting the last answer, because an import can add the first
// product. The menus are told only when the result flips.
void KXMainViewController::updateDisableProductMenus() {
    const bool disable = !accountHasProducts();
    if (disable == m_disableProductMenus) return;
    m_disableProductMenus = disable;
    emit menuStateChanged();
}

QString KXMainViewController::downloadButtonTitle() const {
    const bool signedIn = m_activeTarvekAccount && m_activeTarvekAccount->loggedIn();
    return kx_downloadButtonTitle(signedIn, currentKeys());
}

void KXMainViewController::refreshDownloadButtonTitle() {
    const QString title = downloadButtonTitle();
    // Set before the early return so that the name a screen reader speaks follows the title even
    // when the visible text is already right.
    m_downloadButton->setAccessibleName(title);
    if (title == m_downloadButton->text()) return;
    m_downloadButton->setText(title);
    emit downloadButtonTitleChanged(title);
}

void KXMainViewController::updateActiveTarvekAccount() {
    m_activeTarvekAccount = m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
    refreshDownloadButtonTitle();
}

// Handles each progress report; a null one counts as not downloading, which gives the button and
// the status line back.
void KXMainViewController::updateProgress(const std::shared_ptr<TVKDownloadProgress>& progress) {
    const bool downloading = progress && progress->isDownloading();
    m_downloadButton->setInProgress(downloading);
    m_downloadButton->setIndeterminateProgress(progress && progress->isIndeterminate());
    m_downloadButton->setEnabled(!downloading);
    // Compared before m_downloading is overwritten. The flag must then be set before
    // updateStatusText runs below, because that method returns at once while it is still true and
    // the last progress message would stay on screen.
    const bool changed = downloading != m_downloading;
    m_downloading = downloading;
    if (downloading) {
        m_downloadButton->setProgress(progress->currentRatio(), true);
        setStatusText(progress->message());
    } else {
        updateStatusText();
    }
    // Sent last, and only at the start or end of a download, so listeners find the new state in
    // place and are not called for every step of the progress.
    if (changed) emit menuStateChanged();
}

void KXMainViewController::updateStatusText() {
    // The timer calls this every second, and without this check it would replace the running
    // download's message with the dates of the last downloads.
    if (m_downloading) return;
    if (!m_account) {
        setStatusText(QStringLiteral(""));
        return;
    }
    setStatusText(kx_statusText(m_account->salesDownloadDate(), m_account->reviewDownloadDate(), m_account->rankingDownloadDate(),
                                platform::Date::now()));
    if (m_activityPane && !m_statusText.isEmpty()) m_activityPane->updateDownloadMessages();
}

void KXMainViewController::setStatusText(const QString& text) {
    // Both the stored text and the label must match before the update is skipped. This keeps the
    // timer's ticks from emitting a signal each second for unchanged text.
    if (text == m_statusText && m_statusField->text() == text) return;
    m_statusText = text;
    m_statusField->setText(text);
    emit statusTextChanged(text);
}

// Runs for new import data and for account edits. Every module reloads, not just the visible one,
// so that switching later does not show old figures.
void KXMainViewController::importComplete() {
    updateDisableProductMenus();
    for (const auto& module : m_modules)
        if (module) module->reloadData();
    // The sidebar is not selectable only while the placeholder stands in for a module. When the
    // first products of an empty account arrive, this second pass finds them, unlocks the sidebar
    // and shows the selected module; if there are still none, the placeholder stays.
    if (!m_sidebar->isSelectable()) selectedModuleChanged();
    updateDisclosureImage();
}

void KXMainViewController::updateDisclosureImage() {
    const auto count = m_context ? tvk_countInContext(TVKUserNotification::tvk_entityName(), m_context) : std::nullopt;
    // A missing context or a failed count is treated as zero, so only a known positive count, such
    // as 3, selects the issues picture.
    m_disclosureImageName =
        count.value_or(0) > 0 ? QStringLiteral("activity_disclosure_issues") : QStringLiteral("activity_disclosure_open");
    // Never below two pixels per point: a screen at 1.0 gets a picture made for 2.0, and one at
    // 3.0 keeps 3.0. The pixmap must carry the same ratio, or it would be drawn too large for the
    // label.
    const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
    QPixmap picture = QPixmap::fromImage(platform::bundleImage(m_disclosureImageName, ratio));
    picture.setDevicePixelRatio(ratio);
    m_disclosure->setPixmap(picture);
}

// Called when the log's entries change and when its dialog closes, so the mark can appear and go
// without the window being reopened.
void KXMainViewController::updateMessageLogButton() {
    const auto log = m_messageLog ? m_messageLog->messageLog() : nullptr;
    const bool unread = log && log->hasUnreadErrors();
    QImage image;
    if (unread) {
        const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
        image = platform::bundleImage(kx_messageLogImageName(true), ratio);
        image.setDevicePixelRatio(ratio);
    }
    // The image is still empty when nothing is unread, so an earlier mark is replaced. The
    // description below gives the same news to those who cannot see the picture.
    static_cast<SilkButton*>(m_messageLogButton)->setImage(image);
    m_messageLogButton->setAccessibleDescription(unread ? localized("Unread errors") : QString());
}

void KXMainViewController::accountPickerAccountSelected(TVKAccountPickerViewController*,
                                                        const std::shared_ptr<TVKConnectAccount>& account) {
    // Accounts are compared by object id, because two objects may stand for the same stored
    // account. This view does not change its own account here; it sends the request to the
    // document and keeps showing m_account until setConnectAccount is called.
    if (!account || (m_account && account->objectId() == m_account->objectId())) return;
    if (m_services.commands) m_services.commands->setConnectAccountForWindow(account->objectId(), window());
}

// The strip lies right of the sidebar and directly above the bottom bar. In a view of 1000 by 700
// with a sidebar 100 wide and a bar 30 high, it starts at x 100 and y 700 - 30 - 150 = 520, and is
// 900 wide.
QRect KXMainViewController::activityPaneRect() const {
    const int x = m_sidebarView->geometry().x() + m_sidebarView->geometry().width();
    constexpr int kHeight = 150;
    return QRect(x, height() - kBottomBarHeight - kHeight, width() - x, kHeight);
}

void KXMainViewController::toggleActivityPane(bool on) {
    // The pane is made on first use, with the account and slide duration of that moment; later
    // changes reach it through their setters. Its rectangle is passed as a function so that it is
    // worked out from the window's current size.
    if (!m_activityPane) {
        m_activityPane = new TVKActivityWindowController(m_services, m_context, m_account, this);
        m_activityPane->setAnimationDuration(m_activityPaneSlideDuration);
        m_activityPane->setRectForActivityController([this](TVKActivityWindowController*) { return activityPaneRect(); });
        m_activityPane->setOnDisplayChanged([this](bool shown) { m_activityPaneButton->setChecked(shown); });
    }
    if (on) m_activityPane->showPane();
    else m_activityPane->hidePane();
}

// The value is kept even when no pane exists yet, since toggleActivityPane applies it when it
// creates one.
void KXMainViewController::setActivityPaneSlideDuration(double seconds) {
    m_activityPaneSlideDuration = seconds;
    if (m_activityPane) m_activityPane->setAnimationDuration(seconds);
}

void KXMainViewController::showMessageLog() { m_messageLog->show(); }
