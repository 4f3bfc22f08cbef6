#include "desktop/app/tarvek_document.h"

#include "desktop/app/auto_download_schedule.h"
#include "desktop/app/import_presenters.h"
#include "desktop/app/sleep_watcher.h"

#include "common/document/data_model.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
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
#include <QHash>
#include <QJsonObject>
#include <QThread>
#include <QWidget>


using platform::store::ObjectId;

namespace {

// Runs the block on the main thread: at once when already there, else later.
void onMain(std::function<void()> block) {
    if (!block) return;
    if (platform::DispatchQueue::main().isCurrent())
        block();
    else
        platform::DispatchQueue::main().async(std::move(block));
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
    m_reportStore = std::make_shared<ReportStore>(dataFolder);
    setMigrationProgress(onMainThread(m_environment.migrationProgress));
}

TarvekDocument::~TarvekDocument() {
    m_currencyObserver.reset();
    setAccountChangeHandler({});
    delete m_sleepWatcher;
    m_schedule.reset();
    // The windows go before the store they show, without telling the document.
    for (const auto& window : m_windows) window->disconnect(this);
    m_mainWindow.clear();
    m_windows.clear();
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

void TarvekDocument::asyncCreate(const QString& dataFolder, Environment environment,
                                 std::function<void(TarvekDocument&)> setup,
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

bool TarvekDocument::signedInForSchedule() {
    if (!m_signedIn) {
        const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
        const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
        m_signedIn = account && account->loggedIn();
    }
    return *m_signedIn;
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
    m_services.commands = this;
    m_services.application = m_environment.application;

    installNewDataCheck();
    setAccountChangeHandler([weak](const ObjectIdList& deleted, const ObjectIdList& inserted) {
        if (const auto self = weak.lock()) self->updateForDeletedAccountIds(deleted, inserted);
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
        if (const auto self = weak.lock()) self->m_signedIn = signedIn;
    });
    AutoDownloadSchedule::Hooks hooks;
    hooks.signedIn = [weak] {
        const auto self = weak.lock();
        return self && self->signedInForSchedule();
    };
    hooks.reachable = [weak] {
        const auto self = weak.lock();
        return !self || !self->m_environment.reachability || self->m_environment.reachability->reachableOrUnknown();
    };
    hooks.downloadInProgress = [weak] {
        const auto self = weak.lock();
        return self && self->downloadInProgress();
    };
    hooks.preferencesVisible = [weak] {
        const auto self = weak.lock();
        return self && self->m_environment.preferencesWindowVisible && self->m_environment.preferencesWindowVisible();
    };
    hooks.checkForNewReports = [weak](std::function<void(TVKNewDataCheckResult)> completion) {
        if (const auto self = weak.lock())
            self->autoDownloadCheckForNewReportsWithCompletion(std::move(completion));
        else if (completion)
            completion(TVKNewDataCheckResult::Failed);
    };
    hooks.checkSignIn = [weak](std::function<void(bool)> completion) {
        const auto self = weak.lock();
        if (!self) return;
        self->checkAuthorizationWithoutUI(
            [completion](bool success, const QVariantList&, const platform::Error&) { completion(success); });
    };
    hooks.download = [weak](const QString& type) {
        const auto self = weak.lock();
        if (!self) return;
        if (type == AutoDownloadSchedule::kReports)
            self->m_importManager->importReportsForConnectAccount({});
        else if (type == AutoDownloadSchedule::kRankings)
            self->m_importManager->downloadRankingsForProductGroup({});
        else if (type == AutoDownloadSchedule::kReviews)
            self->m_importManager->downloadReviewsForProductGroup({});
    };
    m_schedule = std::make_unique<AutoDownloadSchedule>(*m_environment.defaults, std::move(hooks));
    // The schedule's timers belong to the main thread.
    platform::DispatchQueue::main().async([weak] {
        if (const auto self = weak.lock()) self->startSchedule();
    });
    // Read now, while nothing writes the root: later answers come from here.
    if (const ManagedObjectContextPtr root = managedObjectContext()) {
        bool signedIn = false;
        root->performAndWait([&] {
            const auto account = TVKTarvekAccount::sharedAccountForContext(root);
            signedIn = account && account->loggedIn();
        });
        m_signedIn = signedIn;
    }
    return true;
}

void TarvekDocument::startSchedule() {
    if (m_environment.reachability)
        connect(m_environment.reachability, &platform::net::NetworkReachability::statusChanged, this,
                [this] { m_schedule->reachabilityChanged(); });
    if (m_environment.watchSleep && !m_sleepWatcher)
        m_sleepWatcher = new SleepWatcher([this] { m_schedule->deviceWillSleep(); },
                                          [this] { m_schedule->deviceDidWake(); }, this);
    m_schedule->startAutoDownloads();
}

void TarvekDocument::installNewDataCheck() {
    const std::weak_ptr<const RemoteServices> remotes = m_environment.remotes;
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    setNewDataCheck([remotes, weak](const NewDataRequest& request, NewDataResponse response) {
        const auto services = remotes.lock();
        const auto self = weak.lock();
        const ManagedObjectContextPtr context = self ? self->mainQueueManagedObjectContext() : nullptr;
        const auto account = context ? std::dynamic_pointer_cast<TVKTarvekAccount>(
                                           tvk_existingObjectWithId(context, request.tarvekAccountId))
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
                                             [response](bool success, const QJsonValue& result,
                                                                 const platform::Error&) {
                                                 response(success, result.toObject().toVariantMap());
                                             });
    });
}

// --- Windows ---

AccountWindow* TarvekDocument::mainWindowController() const {
    if (m_mainWindow)
        for (const auto& window : m_windows)
            if (window.get() == m_mainWindow.data()) return window.get();
    return m_windows.empty() ? nullptr : m_windows.back().get();
}

AccountWindow* TarvekDocument::windowFor(QWidget* widget) const {
    if (!widget) return nullptr;
    for (const auto& window : m_windows)
        if (window->window() == widget || window->window() == widget->window()) return window.get();
    return nullptr;
}

QList<AccountWindow*> TarvekDocument::windowControllersForAccountID(const ObjectId& account) const {
    QList<AccountWindow*> out;
    for (const auto& window : m_windows)
        if (window->connectAccountId() == account) out << window.get();
    return out;
}

AccountWindow* TarvekDocument::createWindowForAccountId(const ObjectId& account, const QString& persistentId) {
    if (!m_windowFactory) {
        qWarning("TarvekDocument: no account window can be made before the window factory is set");
        return nullptr;
    }
    std::unique_ptr<AccountWindow> made = m_windowFactory(account);
    if (!made) return nullptr;
    AccountWindow* window = made.get();
    // Before the window loads, so it takes that id's saved frame.
    if (!persistentId.isEmpty()) window->setPersistentId(persistentId);
    connect(window, &AccountWindow::windowWillClose, this, [this](AccountWindow* closing) { windowClosed(closing); });
    connect(window, &AccountWindow::windowActivated, this, [this](AccountWindow* active) { windowActivated(active); });
    connect(window, &AccountWindow::menuStateChanged, this, &TarvekDocument::windowsChanged);
    m_windows.push_back(std::move(made));
    m_mainWindow = window;
    window->showWindow();
    emit windowsChanged();
    return window;
}

void TarvekDocument::createAccountWindow() {
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    findAccountToLoad([weak](const ObjectId& account) {
        const auto self = weak.lock();
        if (!self) return;
        const QString persistentId = self->m_windowIds.isEmpty() ? QString() : self->m_windowIds.takeFirst();
        // An id no window took waits for the next one.
        if (!self->createWindowForAccountId(account, persistentId) && !persistentId.isEmpty())
            self->m_windowIds.prepend(persistentId);
    });
}

void TarvekDocument::findAccountToLoad(std::function<void(const ObjectId&)> block) {
    QHash<ObjectId, int> windowCounts;
    for (const auto& window : m_windows) ++windowCounts[window->connectAccountId()];
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) {
        if (block) block(ObjectId());
        return;
    }
    root->perform([root, windowCounts, block = std::move(block)] {
        QList<ObjectId> accounts;
        if (const auto owner = TVKTarvekAccount::sharedAccountForContext(root))
            for (const auto& account : owner->connectAccounts())
                if (account) accounts << account->objectId();
        ObjectId chosen;
        const int n = int(accounts.size());
        // The account with the fewest windows; among equals the first one.
        for (int k = 0; n > 0; ++k) {
            const ObjectId& candidate = accounts[k % n];
            if (windowCounts.value(candidate) < k / n + 1) {
                chosen = candidate;
                break;
            }
        }
        platform::DispatchQueue::main().async([block, chosen] {
            if (block) block(chosen);
        });
    });
}

void TarvekDocument::restoreOpenWindows() {
    const QVariantList saved = m_environment.defaults->value(kOpenWindowPref).toList();
    const ManagedObjectContextPtr root = managedObjectContext();
    if (saved.isEmpty() || !root) {
        createAccountWindow();
        return;
    }
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    root->perform([root, saved, weak] {
        QList<QPair<ObjectId, QString>> restore;
        for (const QVariant& item : saved) {
            const QVariantMap entry = item.toMap();
            const QVariant account = entry.value(QStringLiteral("account"));
            if (account.metaType().id() != QMetaType::QString) continue;
            const ObjectId id = root->objectIdForUri(account.toString());
            if (id.isNull() || !root->existingObjectWithId(id)) continue;  // the account is gone
            restore.append({id, entry.value(QStringLiteral("persistentId")).toString()});
        }
        platform::DispatchQueue::main().async([weak, restore] {
            const auto self = weak.lock();
            if (!self) return;
            for (const auto& [id, persistentId] : restore) self->createWindowForAccountId(id, persistentId);
            if (restore.isEmpty()) self->createAccountWindow();
        });
    });
}

void TarvekDocument::saveOpenWindows() {
    QVariantList list;
    for (const auto& window : m_windows) {
        const ObjectId account = window->connectAccountId();
        list << QVariantMap{
            {QStringLiteral("account"),
             account.isNull() ? QVariant::fromValue(nullptr) : QVariant(account.uriRepresentation())},
            {QStringLiteral("persistentId"), window->persistentId()}};
    }
    m_environment.defaults->setValue(kOpenWindowPref, list);
}

void TarvekDocument::reloadAllWindows() {
    for (const auto& window : m_windows) window->reloadData();
    saveOpenWindows();
}

void TarvekDocument::windowClosed(AccountWindow* window) {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [window](const auto& kept) { return kept.get() == window; });
    if (found == m_windows.end()) return;
    m_windowIds.append(window->persistentId());
    // Deleted later: the window is still inside its own close.
    found->release()->deleteLater();
    m_windows.erase(found);
    emit windowsChanged();
}

void TarvekDocument::windowActivated(AccountWindow* window) {
    m_mainWindow = window;
    emit windowsChanged();
}

void TarvekDocument::closeWindow(AccountWindow* window) {
    window->close();
    // A window that closes later still leaves the list now.
    windowClosed(window);
}

void TarvekDocument::setConnectAccountForWindow(const ObjectId& account, QWidget* widget) {
    if (AccountWindow* window = windowFor(widget)) {
        window->loadConnectAccountId(account);
        emit windowsChanged();
    }
}

void TarvekDocument::updateForDeletedAccountIds(const ObjectIdList& deleted, const ObjectIdList& inserted) {
    for (const ObjectId& gone : deleted) {
        for (AccountWindow* window : windowControllersForAccountID(gone)) {
            if (m_windows.size() > 1) {
                closeWindow(window);
                continue;
            }
            QPointer<AccountWindow> only(window);
            findAccountToLoad([only](const ObjectId& account) {
                if (only) only->loadConnectAccountId(account);
            });
        }
    }
    if (!inserted.isEmpty())
        for (AccountWindow* window : windowControllersForAccountID(ObjectId())) window->loadConnectAccountId(inserted.first());
    emit windowsChanged();
}

void TarvekDocument::loadWindowsForActiveTarvekAccount() {
    if (m_windows.empty()) {
        createAccountWindow();
        return;
    }
    QList<AccountWindow*> others;
    for (std::size_t i = 1; i < m_windows.size(); ++i) others << m_windows[i].get();
    for (AccountWindow* window : others) closeWindow(window);
    QPointer<AccountWindow> first(m_windows.front().get());
    findAccountToLoad([first](const ObjectId& account) {
        if (first) first->loadConnectAccountId(account);
    });
}

void TarvekDocument::closeAllWindowsAndShowFirstLaunchIfNecessary() {
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) return;
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    root->perform([root, weak] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        const bool finished = account && account->firstLaunchFinished();
        platform::DispatchQueue::main().async([weak, finished] {
            const auto self = weak.lock();
            if (!self) return;
            if (finished) {
                self->loadWindowsForActiveTarvekAccount();
                return;
            }
            QList<AccountWindow*> all;
            for (const auto& window : self->m_windows) all << window.get();
            for (AccountWindow* window : all) self->closeWindow(window);
            if (!self->m_environment.showFirstLaunch) {
                qWarning("TarvekDocument: the first-launch window is not available; the windows stay closed");
                return;
            }
            self->m_environment.showFirstLaunch([weak] {
                if (const auto again = weak.lock()) again->loadAccountWindows();
            });
        });
    });
}

// --- Quit ---

bool TarvekDocument::applicationWillTerminate() {
    if (m_endingDownloadForQuit) return false;
    if (m_importManager && m_importManager->downloadInProgress()) {
        endDownloadThenQuit();
        return false;
    }
    saveOpenWindows();
    return canTerminate();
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
