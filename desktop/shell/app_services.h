#pragma once
// What every window of the application is given: one AppServices value, made once in
// desktop/app when the document exists and handed down through constructors. Nothing
// here is reached through a process-wide setter.

#include "common/download_import/import_notifications.h"
#include "common/model/managed_object_extensions.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/module_type.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/object_id.h"

#include <QObject>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

class ImportManager;
class Module;
class ReportStore;
class RemoteServices;
class TVKDataModel;
class TVKDocument;
struct ModuleContext;
class QDialog;
class QMenuBar;
class QWidget;

namespace platform {
class UserDefaults;
}

// The state of the application the windows follow (owned by the application
// delegate). Main thread.
class ApplicationState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // YES while an import or download runs.
    bool downloadInProgress() const { return m_downloadInProgress; }
    void setDownloadInProgress(bool value) {
        if (value == m_downloadInProgress) return;
        m_downloadInProgress = value;
        emit downloadInProgressChanged(value);
    }
    // YES while the reports reload after a change of display currency (the
    // preferences that changed it stay open for that download).
    bool currencyReloadInProgress() const { return m_currencyReloadInProgress; }
    void setCurrencyReloadInProgress(bool value) { m_currencyReloadInProgress = value; }

signals:
    void downloadInProgressChanged(bool downloading);

private:
    bool m_downloadInProgress = false;
    bool m_currencyReloadInProgress = false;
};

// The commands of the document that the account windows send (the document
// implements them). Main thread.
class DocumentCommands {
public:
    virtual ~DocumentCommands() = default;

    // The download button's commands; each takes the account of the main window and
    // runs behind the sign-in check.
    virtual void downloadAll() = 0;
    virtual void downloadReports() = 0;
    virtual void downloadRankings() = 0;
    virtual void downloadReviews() = 0;
    // Shows the account (an id of a connect account) in the account window that
    // holds `window`.
    virtual void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* window) = 0;
    // The add-account sheet and the accounts tab of the preferences.
    virtual void showAddAccountDialog() = 0;
    virtual void manageAccounts() = 0;
    // Whether the two above can be shown yet (their windows may not exist).
    virtual bool canShowAddAccountDialog() const = 0;
    virtual bool canManageAccounts() const = 0;
};

// Makes the module of one type for one account window.
using ModuleFactory = std::function<std::unique_ptr<Module>(const ModuleContext&)>;

// One factory per module type (an empty one: the window goes without that module).
class ModuleFactories {
public:
    ModuleFactory& operator[](ModuleType type) { return m_factories[std::size_t(type)]; }
    const ModuleFactory& operator[](ModuleType type) const { return m_factories[std::size_t(type)]; }

private:
    std::array<ModuleFactory, kModuleTypes.size()> m_factories;
};

struct AppServices {
    std::shared_ptr<TVKDocument> document;  // the store, its settings and message log
    std::shared_ptr<TVKDataModel> dataModel;  // the screens' background loading
    std::shared_ptr<ImportManager> importManager;  // downloads and imports
    // The runs of importManager, and only of it: progress, dismissal, new data. A
    // window hears the manager it was given through these (none: nothing).
    ImportRunEvents importRuns() const;
    std::shared_ptr<ReportStore> reportStore;  // the stored report files
    std::shared_ptr<const RemoteServices> remotes;  // null when the application runs without a service
    platform::UserDefaults* defaults = nullptr;  // the user defaults the windows read and write
    // The defaults above, or the standard ones when none were given.
    platform::UserDefaults& userDefaults() const { return defaults ? *defaults : platform::UserDefaults::standard(); }
    DocumentCommands* commands = nullptr;  // the document's commands
    ApplicationState* application = nullptr;  // the download flag
    ModuleFactories modules;  // by module type
    std::function<QMenuBar*()> makeMenuBar;  // each account window's menu bar (the shared menus); may be null
    // One sheet at a time on the main window (the application delegate's queue); may be null.
    std::function<void(QDialog*)> showSheet;
    std::function<void(QDialog*)> hideSheet;
    // The one road for errors and questions meant for the person; never null (a
    // copied AppServices shares it, so a test's seam reaches every screen it made).
    std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
};
