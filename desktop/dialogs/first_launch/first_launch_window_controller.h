#pragma once
// The first-launch window: one window that walks a new user through signing up for
// (or logging in to) the maker's service, the upgrade of an earlier version's data,
// linking the store accounts with the service, a first download and a closing page.
//
// Stages (first_launch_rules.h) follow each other 0, 1, 2, 3, 4, 5, 7; 8 (log-in) is
// reached from 0 by its link and leads back to 0 or on to 1. Each stage's setup either
// shows its view (sliding in from the right, from the left for the way back to 0) or
// moves on at once. Stages that work while their view shows start that work once it
// is on screen (after the slide, always after the current event).
//
// A download stage moves on only when the run its own request joined has ended; other
// runs (an automatic download) are not its business.
//
// The upgrade stage is a plug-in (FirstLaunchUpgradeStage); without one there is
// nothing to upgrade and stage 1 moves on. The service-account stages (0 and 8) and the
// store-account stages (2 to 4) are rooms of their own (first_launch_sign_in_stages.h,
// first_launch_store_account_stages.h) that the controller owns; it keeps the stage
// machine, the form, the progress page, the download and the closing page.
//
// Main thread. The e-mail and the passwords typed here go to the service and the
// keychain only: never to a log, a message-log entry or the store.

#include "desktop/dialogs/first_launch/connect_account_sync.h"
#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_views.h"
#include "desktop/shell/app_services.h"

#include "common/download_import/download_progress.h"
#include "common/model/managed_object_extensions.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FirstLaunchSignInStages;
class MessageLog;
class FirstLaunchStoreAccountStages;
class ProgressHandler;
class TarvekService;
class TVKFirstLaunchWindowController;
class TVKTarvekAccount;

// The upgrade stage's plug. setup runs when stage 1 loads: YES shows the progress
// view (and forbids quitting), after which run starts once the view is on screen; NO
// moves on. The plug moves the window on itself (nextStage, or awaitRun for a
// download it started).
class FirstLaunchUpgradeStage {
public:
    virtual ~FirstLaunchUpgradeStage() = default;
    virtual bool setup(TVKFirstLaunchWindowController& controller) = 0;
    virtual void run(TVKFirstLaunchWindowController& controller) = 0;
};

class TVKFirstLaunchWindowController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        AppServices services;  // the document, import manager, service, sheets
        std::function<void(bool)> setCanQuit;  // the application's quit permission
        std::shared_ptr<FirstLaunchUpgradeStage> upgrade;  // null: nothing to upgrade
        int slideDurationMs = 300;  // 0: stages change at once
        // Asks one store account's credentials; null: the credentials sheet on this window.
        ConnectAccountSync::Ask askCredentials;
        // The person closed the window while quitting is allowed: the application is
        // asked to quit (the only window goes with it). Null: the window just closes.
        std::function<void()> quit;
    };

    explicit TVKFirstLaunchWindowController(Environment environment, QObject* parent = nullptr);
    ~TVKFirstLaunchWindowController() override;

    // YES while the context has no active service account or it has not finished.
    static bool needsFirstLaunch(const ManagedObjectContextPtr& context);
    bool needsFirstLaunch() const { return needsFirstLaunch(m_context); }

    void setMigrateFromTarvek2(bool migrate) { m_migrateFromTarvek2 = migrate; }
    bool migrateFromTarvek2() const { return m_migrateFromTarvek2; }
    // Called with YES when onboarding ends.
    void setOnFinished(std::function<void(bool)> onFinished) { m_onFinished = std::move(onFinished); }
    // Shows the window; the first stage loads then.
    void runFirstLaunchExperience();

    QMainWindow* window() const { return m_window; }
    // Closes the window as onboarding's own end does (no quit is asked for).
    void closeWindow();
    // Whether a stage now forbids quitting (and closing the window).
    bool canQuit() const { return m_canQuit; }
    const AppServices& services() const { return m_environment.services; }
    const FirstLaunchViews& views() const { return m_views; }
    const ManagedObjectContextPtr& managedObjectContext() const { return m_context; }
    const Environment& environment() const { return m_environment; }
    std::shared_ptr<TarvekService> service() const;
    // The context's active service account; null before one signs in.
    std::shared_ptr<TVKTarvekAccount> activeAccount() const;

    // --- The stage machine ---
    int stage() const { return m_stage; }
    void nextStage();
    // animation: 0 none, 1 forward, 2 back.
    void transitionToStage(int stage, int animation);
    QWidget* contentView() const { return m_contentView; }
    // For the screen gallery: the stage's view as its setup leaves it, with none of
    // its work (no request, no download) and no move to another stage.
    void previewStage(int stage);
    // For the screen gallery: the closing page as after a first download that failed,
    // for want of room on the disk or not.
    void previewFailedFirstDownload(bool diskFull = false) {
        m_previewFailedDownload = true;
        m_previewDiskFull = diskFull;
        showGetStartedTexts();
    }

    // --- The Next button and the form ---
    bool nextEnabled() const;
    bool nextVisible() const { return m_nextVisible; }
    QString nextButtonTitle() const { return m_nextButtonTitle; }
    bool disableNextButton() const { return m_disableNextButton; }
    void setNextVisible(bool visible);
    void setNextButtonTitle(const QString& title);
    void setDisableNextButton(bool disable);
    QString tqEmail() const { return m_form.email; }
    QString tqPassword() const { return m_form.password; }
    QString tqConfirmPassword() const { return m_form.confirmPassword; }
    QString tqSelectedCurrency() const { return m_tqSelectedCurrency; }
    QString tqErrorString() const { return m_tqErrorString; }
    QString itcName() const { return m_form.accountName; }
    QString itcUserName() const { return m_form.appleId; }
    QString itcPassword() const { return m_form.accountPassword; }
    void setTqEmail(const QString& value);
    void setTqPassword(const QString& value);
    void setTqConfirmPassword(const QString& value);
    void setTqSelectedCurrency(const QString& value);
    void setTqErrorString(const QString& value);
    void setItcName(const QString& value);
    void setItcUserName(const QString& value);
    void setItcPassword(const QString& value);
    quint64 previousConnectAccountCount() const;

    // --- Progress ---
    QString progressTitle() const { return m_progressTitle; }
    QString progressMessage() const { return m_progressMessage; }
    void setProgressTitle(const QString& title);
    void setProgressMessage(const QString& message);
    std::optional<double> spinnerProgress() const { return m_spinnerProgress; }
    void setSpinnerProgress(std::optional<double> progress);
    // Shows or hides the bar; moving (indeterminate) or at a ratio.
    void setBar(bool visible, std::optional<double> ratio);
    // The stage moves on when this run (an import manager's progress) has ended.
    void awaitRun(const TVKDownloadProgressPtr& run);
    void updateProgress(const TVKDownloadProgressPtr& progress);

    // --- Actions ---
    void nextPressed();
    void showHelp();
    void forgotPassword();
    // The account links: YES when the click switched between sign-up and log-in.
    bool linkClicked(const QUrl& url);
    void finished();

    // The pages of the service's web site.
    static QUrl sitePage(const QString& path, bool secure = false, const QString& fragment = QString()) {
        return first_launch::sitePage(path, secure, fragment);
    }
    // The application's quit permission while a stage must not be left.
    void setCanQuit(bool value);

protected:
    // The window's close button: refused while a stage must not be left, else a quit.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void stageChanged(int stage);
    // The stage's view is on screen and its work (if any) has started.
    void interfaceDidLoad(int stage);
    void nextStateChanged();

private:
    // Stage setups (null: moved on) and the stages' own work.
    QWidget* loadStage();
    QWidget* setupMigration();
    QWidget* setupDownloadReports();
    QWidget* setupGetStarted();
    void downloadReports();
    void interfaceDoneLoading();
    std::shared_ptr<MessageLog> messageLog() const;
    // What the first download wrote into the message log: no error or warning, some,
    // or one that found the disk full.
    enum class DownloadOutcome { Succeeded, SomeFailed, DiskFull };
    DownloadOutcome firstDownloadOutcome() const;
    void showGetStartedTexts();

    void loadContentView(QWidget* view, int animation);
    void slide(QWidget* view, QWidget* old, int direction);
    void bindViews();
    void syncNext();

    Environment m_environment;
    ManagedObjectContextPtr m_context;
    QPointer<QMainWindow> m_window;
    FirstLaunchViews m_views;
    QPointer<QWidget> m_contentView;
    int m_stage = -1;
    bool m_awake = false;
    bool m_previewing = false;
    bool m_migrateFromTarvek2 = false;
    bool m_nextVisible = true;
    bool m_canQuit = true;
    bool m_closing = false;
    bool m_disableNextButton = false;
    QString m_nextButtonTitle;
    first_launch::FormValues m_form;
    QString m_tqSelectedCurrency, m_tqErrorString;
    QString m_progressTitle, m_progressMessage;
    std::optional<double> m_spinnerProgress;
    std::unique_ptr<ProgressHandler> m_progressHandler;
    TVKDownloadProgressPtr m_ownRun;
    int m_logEntriesBeforeDownload = -1;  // the log's length when the first download began
    bool m_previewFailedDownload = false;
    bool m_previewDiskFull = false;
    QMetaObject::Connection m_logConnection;  // one at a time: the stage may be set up again
    FirstLaunchSignInStages* m_signIn = nullptr;  // a child
    FirstLaunchStoreAccountStages* m_storeAccounts = nullptr;  // a child
    std::function<void(bool)> m_onFinished;
    quint64 m_transition = 0;
    std::function<void()> m_finishSlide;  // ends a slide still running
};
