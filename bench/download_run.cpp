// Runs the standard download of a data folder from the maker's service, as the
// application's download button does, for people without windows and for our
// measurements:
//
//   download_run --service-url URL --data-folder DIR --email EMAIL --password-file FILE [--keychain]
//                [--ranking-url URL --store-url URL]
//                [--request-time-limit SECONDS] [--answer-size-limit BYTES] [--report-size-limit BYTES]
//                [--run-time-limit SECONDS] [--reports-per-run N]
//
// Signs in with the e-mail and the password read from the file (its first line),
// merges the service's connect accounts into the store, then runs the import
// manager's report download steps: exchange rates, reports and payments, iAds,
// notices, and the steps after an import (a reports-only download). The document
// locks the data folder as the application's does. The password is kept in an
// in-memory keychain unless --keychain asks for the user's own.
//
// The remote addresses are the build's, or the environment's (remote_config.h),
// under the ones the command line gives. With --ranking-url and --store-url (given
// together) the ranking server's and the public store's clients are pointed there
// before anything runs, and the run is
// the queue of an account window's download button, for the first connect
// account: the report download steps, then the rankings and the reviews of the
// account's products (of every product while the account has none yet). Icons are
// asked for only for products without an icon or genres.
// TARVEK_DOWNLOAD_RUN_FAST=1 in the environment drops the pause between review
// pages and polls the ranking server every 20 ms in place of 3 s (for tests
// against a local fake).
//
// The report files the run imported are then imported once more, the way files
// picked from disk are and import_reports imports them, into a scratch data folder
// with accounts of the same uuids: "import ratio R" is the time the download's
// import took over the time of that one.
//
// The limits against a misbehaving server replace the HTTP layer's defaults: the
// most one request may take in all, the largest answer held in memory (-1: none,
// to measure what that costs) and the largest report file (the import's limit,
// which also stops a report's download); and the import manager's: the longest a
// whole run may take and the most reports one run takes on.
//
// Prints the summary lines import_reports prints (one per summary entity and
// product, then "reports imported N bad M": the reports and bad reports the
// store gained in this run), then "import ratio R", "payments N",
// "download requests pending N", "notices N" and "iad days N" (what the store
// holds); with the ranking and store addresses also "rankings N" (every daily and
// hourly ranking row, of products and competitors), "reviews N", "ratings
// breakdowns N" and "icons N" (products and competitors holding an icon). On
// standard error "run peak memory MB N", the process's peak resident set once the
// run ended (before the comparison's import, which holds the files again), and at
// the very end the run's seconds and the peak memory of the whole process.
#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/download_import/steps_service/download_reports_step.h"
#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "common/download_import/steps_store/download_rankings_step.h"
#include "common/download_import/steps_store/download_reviews_step.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/migration/data_folder_upgrade.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/exchange_rate_seed.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/log_lines.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_request.h"
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/store/sqlite_store.h"

#include "disk_import.h"
#include "store_summary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QHash>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "download_run: %s\n", qPrintable(message));
    std::fflush(stderr);
    std::_Exit(1);
}

qint64 countOf(const ManagedObjectContextPtr& root, const QString& entity) {
    qint64 count = 0;
    root->performAndWait([&] {
        platform::Error error;
        const auto found = tvk_countInContext(entity, root, &error);
        if (!found) fail(QStringLiteral("cannot count %1: %2").arg(entity, error.localizedDescription()));
        count = qint64(*found);
    });
    return count;
}

// The objects of the entity that hold icon data.
template <class T>
qint64 withIcons(const ManagedObjectContextPtr& root) {
    qint64 count = 0;
    root->performAndWait([&] {
        platform::Error error;
        const auto found = tvk_findInContext(T::tvk_entityName(), root, QString(), {}, &error);
        if (!found) fail(QStringLiteral("cannot read %1: %2").arg(T::tvk_entityName(), error.localizedDescription()));
        for (const auto& object : tvk_typed<T>(*found))
            if (!object->iconData().isEmpty()) ++count;
    });
    return count;
}

// Files under the folder, its subfolders included.
qint64 filesIn(const QString& folder) {
    qint64 count = 0;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

double peakMemoryMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Runs the main loop until the condition holds, asleep between events. (The
// timed processEvents drops WaitForMoreEvents and would spin.) The tick wakes
// the loop to look at the condition now and then.
void waitUntil(const std::function<bool()>& condition) {
    QTimer tick;
    tick.start(20);
    QEventLoop loop;
    while (!condition()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The stored report files by account folder (the account's uuid), each with the
// time it was last written.
using StoredFiles = QHash<QString, QHash<QString, QDateTime>>;

StoredFiles storedReportFiles(const QString& dataFolder) {
    StoredFiles files;
    const QDir reports(QDir(dataFolder).filePath(QStringLiteral("Reports")));
    for (const QString& account : reports.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator it(reports.filePath(account), QDir::Files);
        while (it.hasNext()) {
            it.next();
            files[account].insert(it.filePath(), it.fileInfo().lastModified());
        }
    }
    return files;
}

// The files of `after` that are not in `before` or were written again, sorted.
QHash<QString, QStringList> writtenSince(const StoredFiles& before, const StoredFiles& after) {
    QHash<QString, QStringList> written;
    for (auto account = after.cbegin(); account != after.cend(); ++account) {
        const QHash<QString, QDateTime> earlier = before.value(account.key());
        for (auto file = account->cbegin(); file != account->cend(); ++file)
            if (!earlier.contains(file.key()) || earlier.value(file.key()) != file.value()) written[account.key()] << file.key();
        written[account.key()].sort();
    }
    return written;
}

// Imports the files as import_reports does, one batch per account, into a new
// store whose accounts have the same uuids; the seconds the imports took.
double diskImportSeconds(const QHash<QString, QStringList>& files) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) fail(QStringLiteral("no temporary folder"));
    const QString folder = scratch.filePath(QStringLiteral("Compare.tarvek"));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("cannot create %1").arg(folder));
    platform::Error error;
    auto model = tvk_currentManagedObjectModel(&error);
    auto store = model ? platform::store::SqliteStore::open(QDir(folder).filePath(TVKDocument::kStoreFileName), model,
                                                            TVKDocument::storeOptions(), &error)
                       : nullptr;
    if (!store) fail(QStringLiteral("the scratch store cannot be opened: %1").arg(error.localizedDescription()));
    const ManagedObjectContextPtr root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    // The seed of rates, as every new store gets it.
    root->performAndWait([&] {
        if (!ExchangeRateSeed::storeIfNoRates(root)) fail(QStringLiteral("the seed of exchange rates cannot be stored"));
    });
    QHash<QString, platform::store::ObjectId> accounts;
    root->performAndWait([&] {
        auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
        owner->setActive(true);
        QList<std::shared_ptr<TVKConnectAccount>> made;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(it.key());
            account->setUuid(it.key());
            account->setTarvekAccount(owner);
            made << account;
        }
        platform::Error error;
        if (!tvk_save(root, &error))
            fail(QStringLiteral("cannot make the scratch accounts: %1").arg(error.localizedDescription()));
        for (const auto& account : made) accounts.insert(account->uuid(), account->objectId());
    });
    double seconds = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const disk_import::Result result = disk_import::importFiles(root, accounts.value(it.key()), folder, it.value());
        if (!result.failures.isEmpty())
            fail(QStringLiteral("the scratch import failed: %1").arg(result.failures.first().localizedDescription()));
        seconds += result.seconds;
    }
    return seconds;
}

// The first connect account of the signed-in service account (null without one).
platform::store::ObjectId firstConnectAccount(const ManagedObjectContextPtr& root) {
    platform::store::ObjectId id;
    root->performAndWait([&] {
        const auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        const auto accounts = owner ? owner->connectAccounts() : QList<std::shared_ptr<TVKConnectAccount>>();
        if (!accounts.isEmpty()) id = accounts.first()->objectId();
    });
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const platform::LogLineLimit logLineLimit;
    // What earlier runs that were killed left in the temporary folder.
    sweepAbandonedTemporaryFolders(QCoreApplication::applicationName());
    QString serviceUrl, dataFolder, email, passwordFile, rankingUrl, storeUrl;
    bool userKeychain = false;
    std::optional<std::chrono::milliseconds> runTimeLimit;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto next = [&] {
            if (i + 1 >= args.size()) fail(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        auto number = [&](const QString& text) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok) fail(QStringLiteral("%1 needs a number, not %2").arg(arg, text));
            return value;
        };
        if (arg == QLatin1String("--service-url")) serviceUrl = next();
        else if (arg == QLatin1String("--data-folder")) dataFolder = next();
        else if (arg == QLatin1String("--email")) email = next();
        else if (arg == QLatin1String("--password-file")) passwordFile = next();
        else if (arg == QLatin1String("--ranking-url")) rankingUrl = next();
        else if (arg == QLatin1String("--store-url")) storeUrl = next();
        else if (arg == QLatin1String("--keychain")) userKeychain = true;
        else if (arg == QLatin1String("--request-time-limit"))
            platform::net::setDefaultTotalTimeLimit(std::chrono::milliseconds(qint64(number(next()) * 1000)));
        else if (arg == QLatin1String("--answer-size-limit")) platform::net::setDefaultAnswerSizeLimit(qint64(number(next())));
        else if (arg == QLatin1String("--report-size-limit")) EncodingHandler::setMaximumFileSize(qint64(number(next())));
        else if (arg == QLatin1String("--run-time-limit"))
            runTimeLimit = std::chrono::milliseconds(qint64(number(next()) * 1000));
        else if (arg == QLatin1String("--reports-per-run"))
            DownloadReportsAndPaymentsStep::setMaxReportsPerRun(qsizetype(number(next())));
        else fail(QStringLiteral("unknown argument %1").arg(arg));
    }
    if (serviceUrl.isEmpty() || dataFolder.isEmpty() || email.isEmpty() || passwordFile.isEmpty())
        fail(
            QStringLiteral("usage: download_run --service-url URL --data-folder DIR --email EMAIL "
                           "--password-file FILE [--keychain] [--ranking-url URL --store-url URL] "
                           "[--request-time-limit SECONDS] [--answer-size-limit BYTES] [--report-size-limit BYTES] "
                           "[--run-time-limit SECONDS] [--reports-per-run N]"));
    if (rankingUrl.isEmpty() != storeUrl.isEmpty()) fail(QStringLiteral("--ranking-url and --store-url go together"));
    const bool storeSteps = !rankingUrl.isEmpty();

    QFile secret(passwordFile);
    if (!secret.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(passwordFile, secret.errorString()));
    const QString password = QString::fromUtf8(secret.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (password.isEmpty()) fail(QStringLiteral("%1 holds no password").arg(passwordFile));
    if (!userKeychain) platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());

    // The command line's addresses over the build's and the environment's.
    platform::Error error;
    std::optional<RemoteConfig> config = RemoteConfig::fromEnvironment(QProcessEnvironment::systemEnvironment(), &error);
    if (!config) fail(QStringLiteral("the environment's address is refused: %1").arg(error.localizedDescription()));
    QString refusal;
    config->serviceUrl = QUrl(serviceUrl);
    if (!RemoteConfig::acceptsServiceUrl(config->serviceUrl, &refusal))
        fail(QStringLiteral("the service address is refused: %1").arg(refusal));
    if (storeSteps) {
        config->rankingUrl = QUrl(rankingUrl);
        config->publicStoreUrl = QUrl(storeUrl);
        if (!RemoteConfig::acceptsFetchUrl(config->rankingUrl))
            fail(QStringLiteral("the ranking server address is refused: %1 is no http or https address").arg(rankingUrl));
        if (!RemoteConfig::acceptsFetchUrl(config->publicStoreUrl))
            fail(QStringLiteral("the store address is refused: %1 is no http or https address").arg(storeUrl));
    }
    if (storeSteps && qEnvironmentVariableIntValue("TARVEK_DOWNLOAD_RUN_FAST") == 1) {
        config->reviewPageDelay = std::chrono::milliseconds(0);
        config->rankingPollInterval = std::chrono::milliseconds(20);
    }
    const auto remotes = std::make_shared<const RemoteServices>(*config);

    // The user's alone, as the application makes its data folder.
    if (!DataFolderUpgrade::makePrivateDataFolder(dataFolder, &error))
        fail(QStringLiteral("cannot create %1: %2").arg(dataFolder, error.localizedDescription()));
    // The folder's own preferences: what the run records (the one-time repair of
    // rates) belongs to its store.
    platform::UserDefaults defaults(QDir(dataFolder).filePath(QStringLiteral(".download_run.defaults")));
    // The document takes the folder's lock: two programs never write one store.
    auto document = std::make_shared<TVKDocument>(dataFolder, defaults);
    const ManagedObjectContextPtr root = document->managedObjectContext();
    if (!root) fail(QStringLiteral("the store cannot be opened: %1").arg(document->startupError().localizedDescription()));
    const QString badFolder = QDir(dataFolder).filePath(QStringLiteral("Bad Reports"));
    const qint64 reportsBefore = countOf(root, QStringLiteral("TVKReport"));
    const qint64 badBefore = filesIn(badFolder);

    QElapsedTimer timer;
    timer.start();
    bool signedIn = false, finished = false;
    QString problem;
    service_sign_in::signInAndSyncAccounts(remotes->service(), document, email, password, [&](bool ok, const QString& why) {
        signedIn = ok;
        problem = why;
        finished = true;
    });
    waitUntil([&] { return finished; });
    if (!signedIn) fail(problem);
    std::fprintf(stderr, "signed in and accounts synced %.3f s, connect accounts %lld\n", double(timer.nsecsElapsed()) / 1e9,
                 (long long)countOf(root, QStringLiteral("TVKConnectAccount")));

    ImportStepFactory factory = ImportStepFactory::standard(remotes);
    const auto currencies = factory.downloadCurrencies;
    factory.downloadCurrencies = [currencies, &defaults](const ImportStepFactory::Document& doc) {
        auto step = std::static_pointer_cast<DownloadCurrenciesStep>(currencies(doc));
        step->setUserDefaults(&defaults);
        return step;
    };
    // The report step is kept for the time its import took.
    std::shared_ptr<DownloadReportsAndPaymentsStep> reportStep;
    const auto reports = factory.downloadReportsAndPayments;
    factory.downloadReportsAndPayments = [reports, &reportStep](const ImportStepFactory::Document& doc) {
        reportStep = std::static_pointer_cast<DownloadReportsAndPaymentsStep>(reports(doc));
        return reportStep;
    };
    const StoredFiles filesBefore = storedReportFiles(dataFolder);
    const auto manager = ImportManager::managerForDocument(document, factory);
    if (runTimeLimit) manager->setRunTimeLimit(*runTimeLimit);
    if (storeSteps) manager->importAllFromWebForConnectAccount(firstConnectAccount(root));
    else manager->importAllReports();
    waitUntil([&] { return !manager->downloadInProgress(); });
    // Everything written before the figures are read and the folder let go.
    if (!document->canTerminate()) fail(QStringLiteral("the store could not be saved"));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::fprintf(stderr, "run peak memory MB %.1f\n", peakMemoryMB());

    store_summary::printSummaries(root);
    std::printf("reports imported %lld bad %lld\n", (long long)(countOf(root, QStringLiteral("TVKReport")) - reportsBefore),
                (long long)(filesIn(badFolder) - badBefore));
    const double downloadImportSeconds = reportStep ? reportStep->importSeconds() : 0;
    const double diskSeconds = diskImportSeconds(writtenSince(filesBefore, storedReportFiles(dataFolder)));
    std::fprintf(stderr, "import seconds of the download %.3f, of the same files from disk %.3f\n", downloadImportSeconds,
                 diskSeconds);
    std::printf("import ratio %.3f\n", diskSeconds > 0 ? downloadImportSeconds / diskSeconds : 0.0);
    std::printf("payments %lld\n", (long long)countOf(root, QStringLiteral("TVKPayment")));
    std::printf("download requests pending %lld\n", (long long)countOf(root, QStringLiteral("TVKReportDownloadRequest")));
    std::printf("notices %lld\n", (long long)countOf(root, QStringLiteral("TVKUserNotification")));
    std::printf("iad days %lld\n", (long long)countOf(root, QStringLiteral("TVKIAdDayData")));
    if (storeSteps) {
        // The ranking entity is abstract: its count is that of every kind of row.
        std::printf("rankings %lld\n", (long long)countOf(root, QStringLiteral("TVKRanking")));
        std::printf("reviews %lld\n", (long long)countOf(root, QStringLiteral("TVKReview")));
        std::printf("ratings breakdowns %lld\n", (long long)countOf(root, QStringLiteral("TVKRatingsBreakdown")));
        std::printf("icons %lld\n", (long long)(withIcons<TVKProduct>(root) + withIcons<TVKCompetitiveProduct>(root)));
    }
    std::fprintf(stderr, "download seconds %.3f, peak memory MB %.1f\n", seconds, peakMemoryMB());
    // The store's file alone holds the run, with nothing left beside it.
    if (!document->closeStore(&error))
        fail(QStringLiteral("the store could not be closed: %1").arg(error.localizedDescription()));
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
