/*
 * Runs the first-launch window as a stage machine: the sign-in and store-account helpers and the
 * methods here prepare a view, show it in the container, and start the stage's work once it is on
 * screen. A stage ends through the Next button, a link, or its own work finishing, and then
 * transitionToStage starts the next one. Form values, the current stage and the Next button's
 * state live in the controller, and syncNext derives the button from them. m_transition numbers
 * the transitions, so that late callbacks of a stage already left do nothing.
 * runFirstLaunchExperience must come before the stages, since it creates the progress handler.
 */
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_sign_in_stages.h"
#include "desktop/dialogs/first_launch/first_launch_store_account_stages.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/themed_text_cells.h"
#include "desktop/dialogs/sign_in/login_sheet.h"
#include "desktop/shell/screen_save.h"

#include "common/download_import/import_manager.h"
#include "common/download_import/progress_handler.h"
#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMainWindow>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBrowser>

using namespace first_launch;

// Builds the window and its bindings but enters no stage; that waits for runFirstLaunchExperience.
// The views must exist before bindViews connects them, and before the stage helpers receive the
// controller.
TVKFirstLaunchWindowController::TVKFirstLaunchWindowController(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_nextButtonTitle(QStringLiteral("Next")) {
    const auto& document = m_environment.services.document;
    const ManagedObjectContextPtr root = document ? document->managedObjectContext() : nullptr;
    // Without a document m_context stays null; activeAccount then returns null and finished() has
    // no account to mark or save.
    if (root) m_context = tvk_mainThreadChildContext(root);

    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("FirstLaunchWindow"));
    window->setWindowTitle(QStringLiteral("Welcome to Tarvek"));
    window->setAccessibleName(QStringLiteral("First Launch"));
    m_window = window;
    m_views = FirstLaunchViews::build(window);
    // Fixes the height at the layout's own hint and the width at no less than 583: a hint of 500
    // by 460 gives 583 by 460, a hint of 620 by 460 stays as it is.
    window->setFixedSize(window->sizeHint().expandedTo(QSize(FirstLaunchViews::kContentWidth, 0)));
    window->installEventFilter(this);
    bindViews();
    m_signIn = new FirstLaunchSignInStages(*this);
    m_storeAccounts = new FirstLaunchStoreAccountStages(*this);
}

TVKFirstLaunchWindowController::~TVKFirstLaunchWindowController() {
    // Dropped, not run: a slide cut short here needs no tidy end, because the window goes next
    // with both of its views.
    m_finishSlide = nullptr;
    delete m_window;
}

// Answers true in doubt: a missing context or a missing account counts as a first launch not yet
// done, the same as an account without the finished mark.
bool TVKFirstLaunchWindowController::needsFirstLaunch(const ManagedObjectContextPtr& context) {
    if (!context) return true;
    const auto account = TVKTarvekAccount::sharedAccountForContext(context);
    return !account || !account->firstLaunchFinished();
}

std::shared_ptr<TarvekService> TVKFirstLaunchWindowController::service() const {
    const auto& remotes = m_environment.services.remotes;
    return remotes ? remotes->service() : nullptr;
}

std::shared_ptr<TVKTarvekAccount> TVKFirstLaunchWindowController::activeAccount() const {
    return m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
}

quint64 TVKFirstLaunchWindowController::previousConnectAccountCount() const { return m_signIn->previousConnectAccountCount(); }

// --- Awake ---

void TVKFirstLaunchWindowController::bindViews() {
    const FirstLaunchViews& v = m_views;
    // textEdited fires for the person's typing but not for setText, so a setter can write the
    // value back into the fields without calling itself again.
    const auto bind = [this](QLineEdit* edit, void (TVKFirstLaunchWindowController::*setter)(const QString&)) {
        connect(edit, &QLineEdit::textEdited, this, [this, setter](const QString& text) { (this->*setter)(text); });
    };
    bind(v.signUpEmailField, &TVKFirstLaunchWindowController::setTqEmail);
    bind(v.loginEmailField, &TVKFirstLaunchWindowController::setTqEmail);
    bind(v.signUpPasswordField, &TVKFirstLaunchWindowController::setTqPassword);
    bind(v.loginPasswordField, &TVKFirstLaunchWindowController::setTqPassword);
    bind(v.signUpConfirmField, &TVKFirstLaunchWindowController::setTqConfirmPassword);
    bind(v.itcNameField, &TVKFirstLaunchWindowController::setItcName);
    bind(v.itcUserNameField, &TVKFirstLaunchWindowController::setItcUserName);
    bind(v.itcPasswordField, &TVKFirstLaunchWindowController::setItcPassword);
    connect(v.currencyList, &QComboBox::textActivated, this, &TVKFirstLaunchWindowController::setTqSelectedCurrency);
    connect(v.nextButton, &QPushButton::clicked, this, &TVKFirstLaunchWindowController::nextPressed);
    connect(v.helpButton, &QPushButton::clicked, this, &TVKFirstLaunchWindowController::showHelp);
    connect(v.forgotPasswordButton, &QPushButton::clicked, this, &TVKFirstLaunchWindowController::forgotPassword);
    for (QTextBrowser* text : {v.accountTextView, v.accountLoginTextView, v.tarvekPrivacyTextView,
                               v.connectAccountPrivacyTextView, v.tq2connectAccountsPrivacyTextView})
        connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            // linkClicked has the first say, because the account links switch between the two
            // forms instead of opening a page. What it declines goes to the browser if
            // opensInBrowser accepts the address.
            if (!linkClicked(url) && login_sheet::opensInBrowser(url)) QDesktopServices::openUrl(url);
        });
}

// The setup runs once; a later call just shows the window and raises it, at the stage it had
// reached.
void TVKFirstLaunchWindowController::runFirstLaunchExperience() {
    if (!m_awake) {
        m_awake = true;
        m_signIn->awake();
        // The progress handler: every report of its import manager.
        setProgressTitle(QString());
        setProgressMessage(QString());
        m_views.activityIndicator->setStyle(1);
        m_progressHandler = std::make_unique<ProgressHandler>(m_environment.services.importRuns());
        // The callback holds a guarded pointer, so a report that arrives after the controller is
        // gone is dropped.
        QPointer<TVKFirstLaunchWindowController> self(this);
        m_progressHandler->setProgressCallback([self](const TVKDownloadProgressPtr& progress) {
            if (self) self->updateProgress(progress);
        });
        setNextButtonTitle(QStringLiteral("Next"));
        transitionToStage(kSignUpStage, 0);
    }
    m_window->show();
    m_window->raise();
}

// --- The stage machine ---

void TVKFirstLaunchWindowController::nextStage() { transitionToStage(followingStage(m_stage), 1); }

// Enters a stage in a fixed order: the counter goes up before the setup, so callbacks of the
// previous stage are already stale when the new one prepares itself. The animation is 0 for a
// plain swap, 1 to slide in from the right and 2 to slide in from the left.
void TVKFirstLaunchWindowController::transitionToStage(int stage, int animation) {
    // Quitting is allowed by default and must be reset before loadStage, since a setup such as
    // setupDownloadReports forbids it again for its own stage.
    setCanQuit(true);
    m_stage = stage;
    ++m_transition;
    emit stageChanged(stage);
    // Whether Next is enabled depends on the stage, so the button is brought up to date as soon as
    // m_stage has changed.
    syncNext();
    const quint64 transition = m_transition;
    QWidget* view = loadStage();
    // A setup that moved on has started a newer transition.
    if (view && transition == m_transition) loadContentView(view, animation);
}

// Prepares the current stage and returns its view. Null means there is nothing to show: either the
// stage is unknown or its setup has already moved on, as setupMigration does when there is no
// upgrade to run.
QWidget* TVKFirstLaunchWindowController::loadStage() {
    switch (m_stage) {
        case kSignUpStage:
            return m_signIn->setupSignUp();
        case kUpgradeStage:
            return setupMigration();
        case kPreviousAccountsStage:
            return m_storeAccounts->setupPreviousAccounts();
        case kSyncStage:
            return m_storeAccounts->setupSync();
        case kAddAccountStage:
            return m_storeAccounts->setupAddAccount();
        case kDownloadStage:
            return setupDownloadReports();
        case kGetStartedStage:
            return setupGetStarted();
        case kLogInStage:
            return m_signIn->setupLogIn();
        default:
            return nullptr;
    }
}

// Swaps the container to the view and sees that interfaceDoneLoading follows, after the slide if
// there is one.
void TVKFirstLaunchWindowController::loadContentView(QWidget* view, int animation) {
    // A slide still running is brought to its end state first, so the new swap starts with one
    // view in place at 0,0. The member is emptied before the call, so the same end cannot run
    // twice.
    if (m_finishSlide) std::exchange(m_finishSlide, nullptr)();
    const quint64 transition = m_transition;
    // Queued on the main queue rather than called, so the stage's work starts after the transition
    // that is still on the stack has returned. If another transition starts in between, the
    // numbers differ and the call does nothing.
    const auto done = [self = QPointer<TVKFirstLaunchWindowController>(this), transition] {
        platform::DispatchQueue::main().async([self, transition] {
            if (self && self->m_transition == transition) self->interfaceDoneLoading();
        });
    };
    // Stages can share a view, as the upgrade and the download share progressView. There is
    // nothing to swap then, but the stage's work must still be started.
    if (view == m_contentView) {
        done();
        return;
    }
    QWidget* old = m_contentView;
    m_contentView = view;
    view->move(0, 0);
    view->raise();
    view->show();
    if (old && (animation == 1 || animation == 2) && m_environment.slideDurationMs > 0) {
        slide(view, old, animation == 1 ? 1 : -1);
        return;
    }
    if (old) old->hide();
    done();
}

// Moves both views side by side by one container width. With a width of 583 and direction 1, the
// new view goes from x 583 to 0 while the old one goes from 0 to -583; direction -1 mirrors this.
void TVKFirstLaunchWindowController::slide(QWidget* view, QWidget* old, int direction) {
    const int width = m_views.containerView->width();
    auto* group = new QParallelAnimationGroup(this);
    const auto move = [&](QWidget* widget, QPoint from, QPoint to) {
        auto* animation = new QPropertyAnimation(widget, "pos", group);
        animation->setDuration(m_environment.slideDurationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    };
    move(view, QPoint(direction * width, 0), QPoint(0, 0));
    move(old, QPoint(0, 0), QPoint(-direction * width, 0));
    // loadContentView has just shown the view at 0,0, on top of the old one; this puts it at the
    // edge it slides in from.
    view->move(direction * width, 0);
    const quint64 transition = m_transition;
    QPointer<QWidget> oldView(old);
    QPointer<QWidget> newView(view);
    QPointer<QParallelAnimationGroup> animation(group);
    // The end state of the slide, used both when it finishes and when a newer swap cuts it short.
    // The guarded pointers allow for a view or the group having been deleted meanwhile.
    m_finishSlide = [this, oldView, newView, animation] {
        if (animation) {
            animation->stop();
            // Deleted later, because this can run inside the group's own finished signal.
            animation->deleteLater();
        }
        // The old view is hidden and moved back to 0,0 for its next use, unless it has become the
        // content view again.
        if (oldView && oldView != m_contentView) {
            oldView->hide();
            oldView->move(0, 0);
        }
        if (newView) newView->move(0, 0);
    };
    connect(group, &QAbstractAnimation::finished, this, [this, transition] {
        if (m_finishSlide) std::exchange(m_finishSlide, nullptr)();
        // A slide that outlived its stage still tidies its views but starts no work.
        if (transition == m_transition) interfaceDoneLoading();
    });
    group->start();
}

// Shows a stage without its work: m_previewing makes interfaceDoneLoading return at once, so no
// upgrade, sync or download starts from there. It must be set before the window is brought up.
void TVKFirstLaunchWindowController::previewStage(int stage) {
    m_previewing = true;
    // A hidden window comes up through the normal start, which loads the sign-up stage first;
    // raising the counter below makes that stage's pending callbacks stale.
    if (m_window->isHidden()) runFirstLaunchExperience();
    m_stage = stage;
    ++m_transition;
    QWidget* view = nullptr;
    switch (stage) {
        case kSignUpStage:
            view = m_signIn->previewSignUp();
            break;
        case kLogInStage:
            view = m_signIn->setupLogIn();
            break;
        case kPreviousAccountsStage:
            view = m_storeAccounts->setupPreviousAccounts();
            break;
        case kAddAccountStage:
            view = m_storeAccounts->previewAddAccount();
            break;
        case kGetStartedStage:
            view = setupGetStarted();
            break;
        default:  // the progress stages
            setNextVisible(stage == kSyncStage);
            setBar(true, std::nullopt);
            view = m_views.progressView;
            break;
    }
    syncNext();
    if (view) loadContentView(view, 0);
}

// Starts the work of the stages that run by themselves, now that their view is up. The form stages
// have nothing to start and wait for Next.
void TVKFirstLaunchWindowController::interfaceDoneLoading() {
    if (m_previewing) return;
    switch (m_stage) {
        case kUpgradeStage:
            if (m_environment.upgrade) m_environment.upgrade->run(*this);
            break;
        case kSyncStage:
            m_storeAccounts->sync();
            break;
        case kDownloadStage:
            downloadReports();
            break;
        default:
            break;
    }
    emit interfaceDidLoad(m_stage);
}

// --- Next ---

bool TVKFirstLaunchWindowController::nextEnabled() const {
    first_launch::FormValues form = m_form;
    form.disableNextButton = m_disableNextButton;
    return first_launch::nextEnabled(m_stage, form);
}

// The one place that writes the button's title, visibility and enabled state; the setters change a
// member and call it, so the button cannot drift from them.
void TVKFirstLaunchWindowController::syncNext() {
    if (!m_views.nextButton) return;
    m_views.nextButton->setText(m_nextButtonTitle);
    m_views.nextButton->setVisible(m_nextVisible);
    m_views.nextButton->setEnabled(nextEnabled());
    emit nextStateChanged();
}

void TVKFirstLaunchWindowController::setNextVisible(bool visible) {
    m_nextVisible = visible;
    syncNext();
}

void TVKFirstLaunchWindowController::setNextButtonTitle(const QString& title) {
    m_nextButtonTitle = title;
    syncNext();
}

void TVKFirstLaunchWindowController::setDisableNextButton(bool disable) {
    m_disableNextButton = disable;
    syncNext();
}

// Checks the button's conditions again, so a call that does not come from a click is held to the
// same rules.
void TVKFirstLaunchWindowController::nextPressed() {
    if (!nextEnabled() || !m_nextVisible) return;
    switch (m_stage) {
        case kSignUpStage:
            m_signIn->signUp();
            break;
        case kPreviousAccountsStage:
            nextStage();
            break;
        case kSyncStage:
            // Next on the sync stage runs the sync again instead of moving on.
            m_storeAccounts->sync();
            break;
        case kAddAccountStage:
            m_storeAccounts->addAccount();
            break;
        case kGetStartedStage:
            finished();
            break;
        case kLogInStage:
            m_signIn->logIn();
            break;
        default:
            break;  // 1 and 5 end by themselves
    }
}

// --- Form values: each shown in every field bound to it ---

namespace {
// Leaves a field alone when it already shows the text: setText would move the cursor to the end
// while the person types in the middle.
void showText(QLineEdit* edit, const QString& text) {
    if (edit && edit->text() != text) edit->setText(text);
}
}  // namespace

// The sign-up and log-in forms share this value, so an address typed in one is already there when
// the account link switches to the other.
void TVKFirstLaunchWindowController::setTqEmail(const QString& value) {
    m_form.email = value;
    showText(m_views.signUpEmailField, value);
    showText(m_views.loginEmailField, value);
    syncNext();
}

void TVKFirstLaunchWindowController::setTqPassword(const QString& value) {
    m_form.password = value;
    showText(m_views.signUpPasswordField, value);
    showText(m_views.loginPasswordField, value);
    syncNext();
}

void TVKFirstLaunchWindowController::setTqConfirmPassword(const QString& value) {
    m_form.confirmPassword = value;
    showText(m_views.signUpConfirmField, value);
    syncNext();
}

void TVKFirstLaunchWindowController::setTqSelectedCurrency(const QString& value) {
    m_tqSelectedCurrency = value;
    // setCurrentIndex does not emit textActivated, so this does not come back here. A currency
    // that is not in the list gives index -1, which leaves the list with no selection.
    if (m_views.currencyList && m_views.currencyList->currentText() != value)
        m_views.currencyList->setCurrentIndex(m_views.currencyList->findText(value));
}

void TVKFirstLaunchWindowController::setTqErrorString(const QString& value) {
    m_tqErrorString = value;
    // The same error goes to the labels of three views, so whichever of them is showing has it. A
    // label that was not built comes back null and is skipped.
    for (const char* name : {"tarvekViewErrorLabel", "loginViewErrorLabel", "connectAccountErrorLabel"})
        if (TVKTextField* label = m_views.label(QLatin1String(name))) label->setText(value);
}

void TVKFirstLaunchWindowController::setItcName(const QString& value) {
    m_form.accountName = value;
    showText(m_views.itcNameField, value);
    syncNext();
}

void TVKFirstLaunchWindowController::setItcUserName(const QString& value) {
    m_form.appleId = value;
    showText(m_views.itcUserNameField, value);
    syncNext();
}

void TVKFirstLaunchWindowController::setItcPassword(const QString& value) {
    m_form.accountPassword = value;
    showText(m_views.itcPasswordField, value);
    syncNext();
}

// --- Progress ---

void TVKFirstLaunchWindowController::setProgressTitle(const QString& title) {
    m_progressTitle = title;
    if (TVKTextField* label = m_views.label(QStringLiteral("progressTextField"))) label->setText(title);
}

void TVKFirstLaunchWindowController::setProgressMessage(const QString& message) {
    m_progressMessage = message;
    if (TVKTextField* label = m_views.label(QStringLiteral("progressMessageTextField"))) label->setText(message);
}

// Having a value at all shows the indicator and nullopt hides it; the number itself is kept but
// not passed to the widget.
void TVKFirstLaunchWindowController::setSpinnerProgress(std::optional<double> progress) {
    m_spinnerProgress = progress;
    if (m_views.spinner) m_views.spinner->setVisible(progress.has_value());
}

// No ratio means an amount still unknown, shown as indeterminate; a ratio of 1.0 fills the bar.
void TVKFirstLaunchWindowController::setBar(bool visible, std::optional<double> ratio) {
    TVKActivityIndicator* bar = m_views.activityIndicator;
    bar->setVisible(visible);
    bar->setInProgress(visible);
    bar->setIndeterminateProgress(!ratio.has_value());
    // At once, not animated: a report's progress arrives many times a second, and
    // each animation would start again from where the last one got, leaving the bar
    // far behind the count the message shows beside it.
    if (ratio) bar->setProgress(*ratio, false);
}

void TVKFirstLaunchWindowController::awaitRun(const TVKDownloadProgressPtr& run) { m_ownRun = run; }

// Follows the awaited run and leaves the stage when it is over. A failed run ends here like a good
// one; the get-started page reads the difference from the message log.
void TVKFirstLaunchWindowController::updateProgress(const TVKDownloadProgressPtr& progress) {
    // Only the run this stage asked for moves it on; other runs and the bare
    // dismissal are not its business.
    if (!m_ownRun || progress != m_ownRun) return;
    const auto& manager = m_environment.services.importManager;
    const bool running = progress->isDownloading() && manager && manager->downloadInProgress();
    if (running) {
        setBar(true, progress->isIndeterminate() ? std::nullopt : std::optional<double>(progress->currentRatio()));
        setProgressMessage(progress->message());
        return;
    }
    // Cleared before moving on, so a further report of the same run cannot skip a second stage.
    m_ownRun.reset();
    setBar(true, 1.0);
    setNextVisible(true);
    setProgressMessage(QString());
    nextStage();
}

// --- Stage 1: the upgrade's seam ---

QWidget* TVKFirstLaunchWindowController::setupMigration() {
    if (m_environment.upgrade && m_environment.upgrade->setup(*this)) {
        // Set after the setup has agreed, since transitionToStage had just allowed quitting.
        setCanQuit(false);
        return m_views.progressView;
    }
    // Starts a whole new transition inside the current one. The null returned below tells the
    // outer transitionToStage that it has no view to load.
    nextStage();
    return nullptr;
}

// --- Stages 5 and 7 ---

QWidget* TVKFirstLaunchWindowController::setupDownloadReports() {
    setProgressTitle(QStringLiteral("Downloading Reports"));
    setProgressMessage(QStringLiteral("Preparing to download reports"));
    setBar(true, std::nullopt);
    setNextVisible(false);
    setCanQuit(false);
    return m_views.progressView;
}

// Starts the first download and hands its run to updateProgress, which ends the stage. The two
// cases with no run to wait for end it here, because no report would ever do so.
void TVKFirstLaunchWindowController::downloadReports() {
    const auto& manager = m_environment.services.importManager;
    if (!manager) {
        qWarning("The first download cannot run without an import manager");
        awaitRun(nullptr);
        setNextVisible(true);
        nextStage();
        return;
    }
    const auto log = messageLog();
    // Marks where this download's log entries begin: with 12 entries already there,
    // firstDownloadOutcome reads from index 12 and ignores older errors.
    m_logEntriesBeforeDownload = log ? int(log->entries().size()) : 0;
    manager->importAllReports();
    if (!manager->downloadInProgress()) {
        // Nothing could be queued: there is no run to wait for.
        setBar(true, 1.0);
        setNextVisible(true);
        setProgressMessage(QString());
        nextStage();
        return;
    }
    // Awaited only once the run is known to be under way; one that ended inside importAllReports
    // was caught by the check above.
    awaitRun(manager->downloadProgress());
}

QWidget* TVKFirstLaunchWindowController::setupGetStarted() {
    setNextButtonTitle(QStringLiteral("Get Started"));
    setNextVisible(true);
    setDisableNextButton(false);
    // The download's error entries are written a moment after its end: the page follows them.
    disconnect(m_logConnection);
    if (const auto log = messageLog())
        m_logConnection =
            connect(log.get(), &MessageLog::entriesChanged, this, &TVKFirstLaunchWindowController::showGetStartedTexts);
    showGetStartedTexts();
    return m_views.getStartedView;
}

std::shared_ptr<MessageLog> TVKFirstLaunchWindowController::messageLog() const {
    const auto& document = m_environment.services.document;
    return document ? document->messageLog() : nullptr;
}

namespace {
// How every failure of a full disk begins, whichever step met it.
const QString kDiskFullText = QStringLiteral("The disk is full");
}  // namespace

// Judges the download by the active errors logged since it began. A full disk outweighs other
// failures wherever it stands: an ordinary error at index 12 sets SomeFailed, then a full-disk
// error at index 13 still returns DiskFull. Without a log, or with a negative mark, the answer is
// Succeeded.
TVKFirstLaunchWindowController::DownloadOutcome TVKFirstLaunchWindowController::firstDownloadOutcome() const {
    if (m_previewFailedDownload) return m_previewDiskFull ? DownloadOutcome::DiskFull : DownloadOutcome::SomeFailed;
    const auto log = messageLog();
    if (!log || m_logEntriesBeforeDownload < 0) return DownloadOutcome::Succeeded;
    DownloadOutcome outcome = DownloadOutcome::Succeeded;
    const auto& entries = log->entries();
    for (qsizetype i = m_logEntriesBeforeDownload; i < entries.size(); ++i) {
        const auto& entry = entries.at(i);
        if (!entry || !MessageLog::isActiveError(*entry)) continue;
        // A case-sensitive match on the wording, so messages about a full disk must keep this
        // exact phrase or they count as ordinary failures.
        if (entry->details().contains(kDiskFullText) || entry->title().contains(kDiskFullText)) return DownloadOutcome::DiskFull;
        outcome = DownloadOutcome::SomeFailed;
    }
    return outcome;
}

// Runs on entering the page and again whenever the log changes, so the success text can turn into
// a failure text while the page is open.
void TVKFirstLaunchWindowController::showGetStartedTexts() {
    TVKTextField* title = m_views.label(QStringLiteral("getStartedTitle"));
    TVKTextField* description = m_views.label(QStringLiteral("getStartedDescription"));
    if (!title || !description) return;
    const DownloadOutcome outcome = firstDownloadOutcome();
    if (outcome != DownloadOutcome::Succeeded) {
        title->setText(QStringLiteral("Some Reports Failed"));
        description->setText(
            outcome == DownloadOutcome::DiskFull
                ? QStringLiteral("The disk is full: not every report could be stored. Make room on the disk, then "
                                 "download again; the Message Log at the bottom of the window lists what failed.")
                : QStringLiteral("Not every report could be downloaded or imported. Click Get Started to see "
                                 "the others; the Message Log at the bottom of the window lists what failed."));
        return;
    }
    title->setText(QStringLiteral("You're All Set"));
    description->setText(
        QStringLiteral("Your reports are in. Click Get Started to see your sales; "
                       "rankings and reviews follow in the background."));
}

// Closes the window and lets go of the run and the log before starting anything new, so the
// rankings and reviews download cannot move a stage. The callback comes last, after the account
// has been marked and saved.
void TVKFirstLaunchWindowController::finished() {
    closeWindow();
    m_progressHandler.reset();
    m_ownRun.reset();
    disconnect(m_logConnection);
    if (const auto account = activeAccount()) {
        account->setFirstLaunchFinished(true);
        // Refused, the next start walks the first launch again: the person is told why.
        screens::saveOrReport(m_context, m_environment.services.alerts, nullptr);
    }
    if (const auto& manager = m_environment.services.importManager) manager->downloadRankingsAndReviews();
    if (m_onFinished) m_onFinished(true);
}

// --- Help, links, quitting ---

void TVKFirstLaunchWindowController::forgotPassword() { m_signIn->forgotPassword(); }

void TVKFirstLaunchWindowController::showHelp() { QDesktopServices::openUrl(sitePage(QStringLiteral("/help"))); }

// The account link is the same address under both forms, so the stage decides what it means: from
// sign-up it slides forward to log-in, from log-in back to sign-up. Returns false for anything
// else, which leaves the link to the caller.
bool TVKFirstLaunchWindowController::linkClicked(const QUrl& url) {
    const bool accountLink = url == sitePage(QStringLiteral("/"));
    if (accountLink && m_stage == kSignUpStage) {
        transitionToStage(kLogInStage, 1);
        return true;
    }
    if (accountLink && m_stage == kLogInStage) {
        transitionToStage(kSignUpStage, 2);
        return true;
    }
    return false;
}

// Keeps the value for the window's own close button and passes it to the environment, so both
// follow the same rule.
void TVKFirstLaunchWindowController::setCanQuit(bool value) {
    m_canQuit = value;
    if (m_environment.setCanQuit) m_environment.setCanQuit(value);
}

void TVKFirstLaunchWindowController::closeWindow() {
    if (!m_window) return;
    // Tells eventFilter that this close is the controller's own, which it must let through instead
    // of treating it as a wish to quit.
    m_closing = true;
    m_window->close();
    m_closing = false;
}

bool TVKFirstLaunchWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Without a quit function in the environment the window closes in the ordinary way.
    if (watched != m_window || event->type() != QEvent::Close || m_closing || !m_environment.quit)
        return QObject::eventFilter(watched, event);
    // The window is the only one: hidden, it would leave a process nobody can reach.
    // While an upgrade, the sync or the first download runs it stays; otherwise the
    // application quits, and the next start comes back to the stage onboarding needs.
    event->ignore();
    if (m_canQuit) m_environment.quit();
    return true;
}
