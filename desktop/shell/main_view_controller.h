#pragma once
// The whole content of an account window: the module sidebar with the account
// picker, the module container (the selected module's view, or the placeholder
// while the window has no account or the account no products), and the bottom bar
// with the download button, the status line, the notices image and the buttons of
// the activity pane and the message log.
//
// The four modules are made once, at construction, from the services' factories and
// kept for the view's life; switching modules only swaps their views. The selected
// module is remembered in the document settings ("SelectedModule", one value for all
// windows). Main thread only.

#include "desktop/shell/account_picker.h"
#include "desktop/shell/app_services.h"
#include "desktop/shell/main_view_model.h"
#include "desktop/shell/module.h"

#include "platform/foundation/notification_center.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class KXMessageLogController;
class ProgressHandler;
class QLabel;
class QPushButton;
class TVKActivityButton;
class TVKActivityWindowController;
class TVKConnectAccount;
class TVKDownloadProgress;
class TVKModule;
class TVKModuleCollectionView;
class TVKNoSelectionViewController;
class TVKTarvekAccount;
class TVKTimerWrapper;

class KXMainViewController : public QWidget, public TVKAccountPickerDelegate {
    Q_OBJECT
public:
    // The bottom bar's height; the activity pane sits just above it.
    static constexpr int kBottomBarHeight = 34;
    static constexpr int kSidebarWidth = 72;

    // The navigator is handed to the modules (the account window; may be null).
    KXMainViewController(const AppServices& services, const ManagedObjectContextPtr& context,
                         const std::shared_ptr<TVKConnectAccount>& account, ModuleNavigator* navigator = nullptr,
                         QWidget* parent = nullptr);
    ~KXMainViewController() override;

    ManagedObjectContextPtr managedObjectContext() const { return m_context; }
    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_account; }
    std::shared_ptr<TVKTarvekAccount> activeTarvekAccount() const { return m_activeTarvekAccount; }

    // Shows another account (or none): every module and the placeholder get it, the
    // remembered module is selected again and the status line follows.
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    // Selects a module and hands Details and Finances what to select (the keys of
    // Module).
    void selectModule(ModuleType type, const QVariantMap& userInfo = {});
    // The download the modifier keys held now pick, sent to the document's commands.
    void importAll();
    // Moves the Details module's date range to end today, keeping its length.
    void setEndDateToToday();

    // The module of a type; null for a type without a factory.
    Module* viewControllerForModuleType(ModuleType type) const;
    // The selected module's description; null when none is selected.
    TVKModule* currentModule() const;
    bool detailsModuleSelected() const;
    // The four descriptions of this view's sidebar, in type order.
    const QList<TVKModule*>& modules() const { return m_moduleDescriptions; }

    // The menus' questions.
    bool canSetEndDate() const { return m_canSetEndDate; }
    bool disableAccountMenus() const { return m_account == nullptr; }
    bool disableProductMenus() const { return m_disableProductMenus; }

    QString downloadButtonTitle() const;
    QString statusText() const { return m_statusText; }
    // "activity_disclosure_issues" while service notices wait, else "activity_disclosure_open".
    QString disclosureImageName() const { return m_disclosureImageName; }
    bool isDownloading() const { return m_downloading; }

    // The current content of the module container.
    QWidget* currentModuleView() const { return m_currentModuleView; }

    // Progress of a run (null: the progress was dismissed).
    void updateProgress(const std::shared_ptr<TVKDownloadProgress>& progress);
    void updateStatusText();
    // Reloads every module on new data; the placeholder gives way once products exist.
    void importComplete();

    // Shows the activity pane when `on`, else hides it; the pane is made on first use
    // and kept for this view's life.
    void toggleActivityPane(bool on);
    // Shows the message log sheet.
    void showMessageLog();
    // The pane's slide in seconds (0.3 unless changed; tests use 0).
    void setActivityPaneSlideDuration(double seconds);
    // The pane's place: right of the sidebar, above the bottom bar, 150 high.
    QRect activityPaneRect() const;

    void accountPickerAccountSelected(TVKAccountPickerViewController* picker,
                                      const std::shared_ptr<TVKConnectAccount>& account) override;

    // The parts, for the window, the menus and tests.
    TVKModuleCollectionView* moduleCollectionView() const { return m_sidebar; }
    QWidget* moduleContainerView() const { return m_container; }
    QWidget* sidebarView() const { return m_sidebarView; }
    TVKAccountPickerViewController* accountPickerController() const { return m_picker; }
    TVKAccountButton* accountPickerButton() const { return m_pickerButton; }
    TVKActivityButton* downloadButton() const { return m_downloadButton; }
    QLabel* statusTextField() const { return m_statusField; }
    QPushButton* activityPaneButton() const { return m_activityPaneButton; }
    QPushButton* messageLogButton() const { return m_messageLogButton; }
    QLabel* activityDisclosureButton() const { return m_disclosure; }
    TVKNoSelectionViewController* placeholderController() const { return m_placeholder; }
    // Null until the pane button was first used.
    TVKActivityWindowController* activityWindowController() const { return m_activityPane; }
    KXMessageLogController* messageLogController() const { return m_messageLog; }

signals:
    void statusTextChanged(const QString& text);
    void downloadButtonTitleChanged(const QString& title);
    // canSetEndDate, disableAccountMenus, disableProductMenus or the download state changed.
    void menuStateChanged();

private:
    void buildLayout();
    void loadModules();
    void restoreModuleSelection();
    void selectedModuleChanged();
    void setCurrentModuleView(QWidget* view);
    void updateCanSetEndDate();
    void updateDisableProductMenus();
    void updateDisclosureImage();
    // The log's "exclamation" on the message-log button while unread errors wait.
    void updateMessageLogButton();
    void updateActiveTarvekAccount();
    void refreshDownloadButtonTitle();
    void setStatusText(const QString& text);
    bool accountHasProducts() const;

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    ModuleNavigator* m_navigator;
    std::shared_ptr<TVKTarvekAccount> m_activeTarvekAccount;

    std::array<std::unique_ptr<Module>, kModuleTypes.size()> m_modules;
    QList<TVKModule*> m_moduleDescriptions;
    TVKNoSelectionViewController* m_placeholder = nullptr;
    TVKActivityWindowController* m_activityPane = nullptr;
    KXMessageLogController* m_messageLog = nullptr;
    double m_activityPaneSlideDuration = 0.3;
    QPointer<QWidget> m_currentModuleView;

    std::unique_ptr<ProgressHandler> m_progressHandler;
    // Refreshes the status line every second while the view lives.
    std::shared_ptr<TVKTimerWrapper> m_statusTimer;
    std::vector<platform::NotificationCenter::Token> m_tokens;

    bool m_downloading = false;
    bool m_canSetEndDate = false;
    bool m_disableProductMenus = true;
    QString m_statusText;
    QString m_disclosureImageName;

    QWidget* m_sidebarView = nullptr;
    TVKModuleCollectionView* m_sidebar = nullptr;
    TVKAccountButton* m_pickerButton = nullptr;
    TVKAccountPickerViewController* m_picker = nullptr;
    QWidget* m_container = nullptr;
    TVKActivityButton* m_downloadButton = nullptr;
    QLabel* m_statusField = nullptr;
    QLabel* m_disclosure = nullptr;
    QPushButton* m_activityPaneButton = nullptr;
    QPushButton* m_messageLogButton = nullptr;
};
