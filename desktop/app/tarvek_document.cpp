#include "desktop/app/tarvek_document.h"

#include "desktop/app/auto_download_schedule.h"
#include "desktop/app/document_alerts.h"
#include "desktop/app/import_presenters.h"
#include "desktop/app/sleep_watcher.h"

#include "common/document/data_model.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/analytics/calculations.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/migration/store_fix_up_steps.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_report.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/network_reachability.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QThread>
#include <QWidget>


using platform::store::ObjectId;

namespace {

// Runs the block on the main thread: at once when already there, else later.
void onMain(std::function<void()> block) {
    if (!block) return;
    if (platform::DispatchQueue::main().isCurrent()) block();
    else platform::DispatchQueue::main().async(std::move(block));
}

// The same hooks, each handed to the main thread (the migration calls them on the
// queue that builds the document).
TVKDocument::MigrationProgress onMainThread(const TVKDocument::MigrationProgress& progress) {
    TVKDocument::MigrationProgress out;
    if (progress.show) out.show = [show = progress.show] { onMain(show); };
    if (progress.setMessage)
        out.setMessage = [set = progress.setMessage](const QString& message) { onMain([set, message] { set(message); }); };
    if (progress.hide) out.hide = [hide = progress.hide] { onMain(hide); };
    return out;
}

}  // namespace

// --- Creation ---

TarvekDocument::TarvekDocument(const QString& dataFolder, Environment environment)
    : TVKDocument(dataFolder, environment.defaults ? *environment.defaults : platform::UserDefaults::standard()),
      m_environment(std::move(environment)) {
    if (!m_environment.defaults) m_environment.defaults = &platform::UserDefaults::standard();
    m_reportStore = std::make_shared<ReportStore>(dataFolder, m_environment.defaults);
    setMigrationProgress(onMainThread(m_environment.migrationProgress));
    // The quit's question is asked without waiting for its answer (quitSaveFailed).
    setTerminateErrorHandler([this](const platform::Error& error) {
        quitSaveFailed(error);
        return false;
    });
    m_windows = std::make_unique<AccountWindowRegistry>(*this, *m_environment.defaults, this);
    connect(m_windows.get(), &AccountWindowRegistry::windowsChanged, this, &TarvekDocument::windowsChanged);
    m_windows->setShowFirstLaunch(m_environment.showFirstLaunch);
    SignInGate::Hooks gate;
    gate.mainWindow = [this]() -> QWidget* {
        AccountWindow* main = m_windows->mainWindowController();
        return main ? main->window() : nullptr;
    };
    gate.showLogIn = m_environment.showLogIn;
    gate.presentError = m_environment.presentError;
    gate.serviceAccountChanged = [this] { m_windows->closeAllWindowsAndShowFirstLaunchIfNecessary(); };
    m_gate = std::make_unique<SignInGate>(*this, m_services, m_environment.remotes, std::move(gate), this);
}

TarvekDocument::~TarvekDocument() {
    m_currencyObserver.reset();
    setAccountChangeHandler({});
    delete m_sleepWatcher;
    m_schedule.reset();
    // The windows go before the store they show, without telling the document.
    m_commands.reset();
    m_gate.reset();
    m_windows->disconnect(this);
    m_windows.reset();
    // The screens' loading ends before the store closes under it (and before the
    // application object goes): their fetches would fail, and run past both.
    if (m_dataModel) m_dataModel->endOperations();
}

std::shared_ptr<TarvekDocument> TarvekDocument::create(const QString& dataFolder, Environment environment,
                                                       const std::function<void(TarvekDocument&)>& setup) {
    std::shared_ptr<TarvekDocument> document(new TarvekDocument(dataFolder, std::move(environment)));
    // Everything the document hears and every timer of its schedule belong to the main thread.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        document->moveToThread(QCoreApplication::instance()->thread());
    if (setup) setup(*document);
    if (!document->finishConstruction()) return nullptr;
    return document;
}

void TarvekDocument::asyncCreate(const QString& dataFolder, Environment environment, std::function<void(TarvekDocument&)> setup,
                                 std::function<void(std::shared_ptr<TarvekDocument>)> completion) {
    platform::DispatchQueue::global().async(
        [dataFolder, environment = std::move(environment), setup = std::move(setup), completion = std::move(completion)] {
            // A store that cannot be opened ends the process in the start-up alert.
            const std::shared_ptr<TarvekDocument> document = create(dataFolder, environment, setup);
            if (!document) {
                qCritical("The document of %s could not be built", qPrintable(dataFolder));
                return;
            }
            platform::DispatchQueue::main().async([document, completion] {
                if (completion) completion(document);
            });
        });
}

bool TarvekDocument::finishConstruction() {
    ImportManagerApplication application;
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    application.setDownloadInProgress = [weak](bool value) {
        if (const auto self = weak.lock())
            if (self->m_environment.application) self->m_environment.application->setDownloadInProgress(value);
    };
    application.suppressBouncingDockIcon = m_environment.suppressBouncingDockIcon;
    application.checkForUpdates = m_environment.checkForUpdates;
    application.requestUserAttention = m_environment.requestUserAttention;
    ImportStepFactory factory = m_environment.stepFactory
                                    ? *m_environment.stepFactory
                                    : ImportStepFactory::standard(desktop::importPresenters(), m_environment.remotes);
    // Asks for the message log, which opens the store (migrated first when older).
    m_importManager = ImportManager::managerForDocument(shared_from_this(), std::move(factory), std::move(application));
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) return false;
    m_dataModel = std::make_shared<TVKDataModel>(root);

    // The windows the document owns never outlive it, so their services must not own
    // it (the document would keep itself alive). A pointer that owns nothing would
    // leave every weak reference made from it dead from the start (the Analysis tab's
    // events and settings); this one counts its own holders instead: the weak
    // references screens keep stay good while the document and its windows exist.
    m_services.document = std::shared_ptr<TVKDocument>(this, [](TVKDocument*) {});
    m_services.dataModel = m_dataModel;
    m_services.importManager = m_importManager;
    m_services.reportStore = m_reportStore;
    m_services.remotes = m_environment.remotes;
    m_services.defaults = m_environment.defaults;
    m_services.application = m_environment.application;
    DocumentCommandRouter::Parts parts;
    parts.document = this;
    parts.services = &m_services;
    parts.importManager = m_importManager;
    parts.reportStore = m_reportStore;
    parts.gate = m_gate.get();
    parts.windows = m_windows.get();
    parts.presentError = m_environment.presentError;
    m_commands = std::make_unique<DocumentCommandRouter>(std::move(parts));
    // A child of the document like the other rooms (its dialogs are found there), on
    // the document's thread, which create() made the main one.
    m_commands->moveToThread(thread());
    m_commands->setParent(this);
    m_services.commands = m_commands.get();

    installNewDataCheck();
    setAccountChangeHandler([weak](const ObjectIdList& deleted, const ObjectIdList& inserted) {
        if (const auto self = weak.lock()) self->m_windows->updateForDeletedAccountIds(deleted, inserted);
    });
    // Posted from any thread; the reload belongs to the main one.
    m_currencyObserver = platform::NotificationCenter::defaultCenter().addObserver(
        CurrencyConverter::kCurrencyChangedNotification, [weak](const platform::Notification&) {
            onMain([weak] {
                if (const auto self = weak.lock()) self->currencyChanged();
            });
        });

    // Kept up to date from the root's queue, so the schedule never fetches on the main thread.
    setSignInChangeHandler([weak](bool signedIn) {
        if (const auto self = weak.lock()) self->m_gate->setSignedIn(signedIn);
    });
    makeSchedule();
    // Read now, while nothing writes the root: later answers come from here.
    if (const ManagedObjectContextPtr root = managedObjectContext()) {
        bool signedIn = false;
        root->performAndWait([&] {
            const auto account = TVKTarvekAccount::sharedAccountForContext(root);
            signedIn = account && account->loggedIn();
        });
        m_gate->setSignedIn(signedIn);
    }
    return true;
}

void TarvekDocument::makeSchedule() {
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    AutoDownloadSchedule::Hooks hooks;
    hooks.signedIn = [weak] {
        const auto self = weak.lock();
        return self && self->m_gate->signedIn();
    };
    hooks.reachable = [weak] {
        const auto self = weak.lock();
        return !self || !self->m_environment.reachability || self->m_environment.reachability->reachableOrUnknown();
    };
    hooks.downloadInProgress = [weak] {
        const auto self = weak.lock();
        return self && self->m_commands->downloadInProgress();
    };
    hooks.preferencesVisible = [weak] {
        const auto self = weak.lock();
        return self && self->m_environment.preferencesWindowVisible && self->m_environment.preferencesWindowVisible();
    };
    hooks.checkForNewReports = [weak](std::function<void(TVKNewDataCheckResult)> completion) {
        if (const auto self = weak.lock()) self->autoDownloadCheckForNewReportsWithCompletion(std::move(completion));
        else if (completion) completion(TVKNewDataCheckResult::Failed);
    };
    hooks.checkSignIn = [weak](std::function<void(bool)> completion) {
        const auto self = weak.lock();
        if (!self) return;
        self->m_gate->checkAuthorizationWithoutUI(
            [completion](bool success, const QVariantList&, const platform::Error&) { completion(success); });
    };
    hooks.download = [weak](const QString& type) {
        const auto self = weak.lock();
        if (!self) return;
        if (type == AutoDownloadSchedule::kReports) self->m_importManager->importReportsForConnectAccount({});
        else if (type == AutoDownloadSchedule::kRankings) self->m_importManager->downloadRankingsForProductGroup({});
        else if (type == AutoDownloadSchedule::kReviews) self->m_importManager->downloadReviewsForProductGroup({});
    };
    m_schedule = std::make_unique<AutoDownloadSchedule>(*m_environment.defaults, std::move(hooks));
    // The schedule's timers belong to the main thread.
    platform::DispatchQueue::main().async([weak] {
        if (const auto self = weak.lock()) self->startSchedule();
    });
}

void TarvekDocument::startSchedule() {
    if (m_environment.reachability)
        connect(m_environment.reachability, &platform::net::NetworkReachability::statusChanged, this,
                [this] { m_schedule->reachabilityChanged(); });
    if (m_environment.watchSleep && !m_sleepWatcher)
        m_sleepWatcher =
            new SleepWatcher([this] { m_schedule->deviceWillSleep(); }, [this] { m_schedule->deviceDidWake(); }, this);
    m_schedule->startAutoDownloads();
}

void TarvekDocument::installNewDataCheck() {
    const std::weak_ptr<const RemoteServices> remotes = m_environment.remotes;
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    setNewDataCheck([remotes, weak](const NewDataRequest& request, NewDataResponse response) {
        const auto services = remotes.lock();
        const auto self = weak.lock();
        const ManagedObjectContextPtr context = self ? self->mainQueueManagedObjectContext() : nullptr;
        const auto account =
            context ? std::dynamic_pointer_cast<TVKTarvekAccount>(tvk_existingObjectWithId(context, request.tarvekAccountId))
                    : nullptr;
        if (!services || !account) {
            response(false, {});
            return;
        }
        TarvekService::DatesByAccount dates;
        for (auto it = request.dateInfo.cbegin(); it != request.dateInfo.cend(); ++it) {
            const QVariantMap info = it.value().toMap();
            auto date = [&](const char* key) -> std::optional<double> {
                const QVariant value = info.value(QLatin1String(key));
                if (!value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr) return std::nullopt;
                return value.toDouble();
            };
            dates.insert(it.key(), {date("report_date"), date("payment_date"), date("last_iad_download_date")});
        }
        services->service()->checkForNewData(account, dates,
                                             [response](bool success, const QJsonValue& result, const platform::Error&) {
                                                 response(success, result.toObject().toVariantMap());
                                             });
    });
}

// --- Quit ---

bool TarvekDocument::applicationWillTerminate() {
    if (m_quitAnyway) {
        setClosesStoreWhenDestroyed(true);
        return true;
    }
    if (m_endingDownloadForQuit || m_askingWhetherToQuit) return false;
    if (m_importManager && m_importManager->downloadInProgress()) {
        endDownloadThenQuit();
        return false;
    }
    m_windows->saveOpenWindows();
    if (!canTerminate()) return false;
    // The process ends right after the quit: the store must be closed by then.
    setClosesStoreWhenDestroyed(true);
    return true;
}

void TarvekDocument::quitSaveFailed(const platform::Error& error) {
    m_askingWhetherToQuit = true;
    AccountWindow* main = m_windows->mainWindowController();
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    desktop::askWhetherToQuitAnyway(m_services.alerts, main ? main->window() : nullptr, error, [weak](bool quit) {
        const auto self = weak.lock();
        if (!self) return;
        self->m_askingWhetherToQuit = false;
        if (!quit) return;  // the windows stay
        self->m_quitAnyway = true;
        if (self->m_environment.quit) self->m_environment.quit();
    });
}

void TarvekDocument::endDownloadThenQuit() {
    m_endingDownloadForQuit = true;
    const auto step = m_importManager->currentStep();
    const ManagedObjectContextPtr stepContext = step ? step->context() : nullptr;
    m_importManager->cancelImport();
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    whenDownloadWorkIsWritten(stepContext, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->m_endingDownloadForQuit = false;
        if (self->m_environment.quit) self->m_environment.quit();
    });
}

void TarvekDocument::whenDownloadWorkIsWritten(const ManagedObjectContextPtr& stepContext, std::function<void()> then) {
    // The step's queue first: a step that ended before the cancel saves its work
    // there, then into the root.
    if (stepContext) {
        stepContext->perform([weak = weak_from_this(), then] {
            platform::DispatchQueue::main().async([weak, then] {
                if (const auto self = weak.lock()) self->whenDownloadWorkIsWritten(nullptr, then);
            });
        });
        return;
    }
    // Then the report imports still writing their last group (they hold the root's
    // saves while they run), then the root's queue.
    static constexpr int kPollMs = 20;
    if (rootSavesHeld()) {
        if (!m_quitDeadline) m_quitDeadline = QDeadlineTimer(30000);
        if (!m_quitDeadline->hasExpired()) {
            platform::DispatchQueue::main().asyncAfter(std::chrono::milliseconds(kPollMs), [weak = weak_from_this(), then] {
                if (const auto self = weak.lock()) self->whenDownloadWorkIsWritten(nullptr, then);
            });
            return;
        }
        qWarning("TarvekDocument: the download's last writes did not end in time; quitting anyway");
    }
    m_quitDeadline.reset();
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) {
        then();
        return;
    }
    root->perform([then] { platform::DispatchQueue::main().async(then); });
}

void TarvekDocument::registerMigrationStepsWithManager(platform::store::MigrationManager& manager) {
    tvk_registerStoreFixUpSteps(manager, &TarvekDocument::rebuildAccountAfterRateFix);
}

void TarvekDocument::rebuildAccountAfterRateFix(const platform::store::ObjectId& accountId, const ManagedObjectList& reports,
                                                const ManagedObjectContextPtr& context, const QString& basePath) {
    auto helper = ReportImportHelper::helperForAccountWithId(accountId, context, basePath);
    // Each import saves itself or rolls back its own changes; a missing file is skipped.
    for (const auto& report : reports)
        if (auto typed = std::dynamic_pointer_cast<TVKReport>(report)) helper->reimportReport(typed);
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return;
    if (auto calculations = Calculations::calculationsWithAccount(account, tvk_currencyConverterForContext(context)))
        calculations->updateCacheWithFullRebuild(true);
}
