// Starts and quits the application again and again, and tells whether a quit ever
// hangs and how long the longest one took.
//
//   quit_bench [--runs N] [--download-runs D] [--loaded-runs L] [--xvfb-runs X]
//
// Each run is a process of its own that starts the application as the process entry
// does (the delegate, the document built off the main thread, the account windows
// restored) on a copy of a data folder with products, waits for the account window,
// and quits through the menu's Quit command; the run ends when the process has
// exited, the application object's end and the store's close included. The maker's
// service is a loopback fake in this process (the ranking server and the public
// store answer 404 on another); nothing leaves the machine.
//
// Of the N runs (200 by default): D (50) quit while a download runs (the reports
// are served slowly, so the quit has to end the download first: the cancel counts
// in the quit's time), L (50) run while the machine is loaded with other work (busy
// processes, one per core, ended with those runs), and X (50) draw on an X server
// (Xvfb, when installed; offscreen otherwise); the rest run offscreen.
//
// A quit that has not ended the process within 20 s is a hang: the process is
// killed and counted. Prints "quit hangs N" (target 0) and "longest quit ms M"
// (target ≤ 1,000), with the median and the slowest runs on standard error.
#include "desktop/app/app_startup.h"
#include "desktop/app/application.h"
#include "desktop/app/main_menu.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_application.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/shell/account_window.h"

#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_config.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/user_defaults.h"
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/net/network_reachability.h"
#include "platform/store/managed_object_context.h"

#include "support/fake_http_service.h"
#include "support/fake_maker_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "quit_bench: %s\n", qPrintable(message));
    std::fflush(stderr);
    std::_Exit(1);
}

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

RemoteConfig configFor(const QString& serviceUrl, const QString& storeUrl) {
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = QUrl(serviceUrl);
    config.rankingUrl = QUrl(storeUrl);
    config.publicStoreUrl = QUrl(storeUrl);
    config.reviewPageDelay = std::chrono::milliseconds(0);
    config.rankingPollInterval = std::chrono::milliseconds(20);
    return config;
}

// --- The application, in the child process ---

// What the process entry runs, with the data folder, the addresses and the
// preferences given, then a quit through the menu once the window is up (and, with
// --download, once a download runs). Prints "quit at NS" (the monotonic clock) just
// before the quit is asked for.
int runApplication(int argc, char** argv) {
    QString folder, serviceUrl, storeUrl, defaultsPath;
    bool download = false, prepare = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        auto next = [&] { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (argument == QLatin1String("--data-folder")) folder = next();
        else if (argument == QLatin1String("--service")) serviceUrl = next();
        else if (argument == QLatin1String("--store")) storeUrl = next();
        else if (argument == QLatin1String("--defaults")) defaultsPath = next();
        else if (argument == QLatin1String("--download")) download = true;
        else if (argument == QLatin1String("--prepare")) prepare = true;
    }
    TarvekApplication app(argc, argv);
    QApplication::setApplicationName(desktop::applicationName());
    QApplication::setOrganizationName(desktop::applicationName());
    // The passwords of the run stay in memory, not in the user's keyring; the
    // service's password is there as a signed-in person's keyring holds it.
    const auto keychain = std::make_shared<platform::MemoryKeychain>();
    keychain->storePassword(TVKTarvekAccount::kPasswordService, MakerServiceFake::kEmail, MakerServiceFake::kPassword);
    platform::Keychain::setShared(keychain);
    platform::UserDefaults defaults(defaultsPath);

    desktop::StartOptions options;
    options.dataFolder = folder;
    options.remotes = configFor(serviceUrl, storeUrl);
    options.defaults = &defaults;
    options.reachability = std::make_unique<platform::net::FixedNetworkReachability>();
    options.listenForReopen = false;
    const std::unique_ptr<desktop::RunningApplication> running = desktop::RunningApplication::start(std::move(options));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&running] {
        if (running->document() && !running->delegate().applicationShouldTerminate())
            qWarning("Tarvek quits without saving its last changes");
    });

    // The driver: the window up, then (a download started and running), then the quit.
    enum class Stage { Window, Downloading, Waiting, Quitting } stage = Stage::Window;
    QElapsedTimer sinceStage;
    sinceStage.start();
    int quitAfterMs = 0;
    bool sawDownload = false;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        TarvekDocument* document = running->document();
        TarvekAppDelegate& delegate = running->delegate();
        switch (stage) {
            case Stage::Window: {
                if (!document || document->windowControllers().empty()) return;
                QWidget* window = document->windowControllers().front()->window();
                if (!window || !window->isVisible()) return;
                if (!download && !prepare) {
                    quitAfterMs = int(QRandomGenerator::global()->bounded(200));
                    stage = Stage::Waiting;
                } else {
                    // A download is for the window's account, which the window loads after it shows.
                    if (!document->mainWindowController() || document->mainWindowController()->connectAccountId().isNull()) {
                        if (sinceStage.elapsed() > 20000) fail(QStringLiteral("the window never loaded its account"));
                        return;
                    }
                    // Everything is downloaded again: the reports are listed anew.
                    const ManagedObjectContextPtr root = document->managedObjectContext();
                    root->performAndWait([&] {
                        for (const auto& account : tvk_findInContext<TVKConnectAccount>(root, QString(), {})
                                                       .value_or(QList<std::shared_ptr<TVKConnectAccount>>())) {
                            account->setIncrementalReportDownloadDate(platform::Date());
                            account->setIncrementalPaymentDownloadDate(platform::Date());
                        }
                        platform::Error error;
                        if (!root->save(&error)) fail(error.localizedDescription());
                    });
                    document->downloadAll();
                    stage = Stage::Downloading;
                }
                sinceStage.restart();
                return;
            }
            case Stage::Downloading:
                if (prepare) {
                    sawDownload = sawDownload || delegate.downloadInProgress();
                    if (!sawDownload && sinceStage.elapsed() > 20000) fail(QStringLiteral("the download never started"));
                    if (!sawDownload || delegate.downloadInProgress()) return;
                    quitAfterMs = 0;
                } else {
                    if (!delegate.downloadInProgress()) {
                        if (sinceStage.elapsed() > 20000) fail(QStringLiteral("the download never started"));
                        return;
                    }
                    quitAfterMs = int(QRandomGenerator::global()->bounded(800));
                }
                stage = Stage::Waiting;
                sinceStage.restart();
                return;
            case Stage::Waiting:
                if (sinceStage.elapsed() < quitAfterMs) return;
                stage = Stage::Quitting;
                driver.stop();
                std::printf("quit at %lld%s\n", (long long)monotonicNs(),
                            download && delegate.downloadInProgress() ? " downloading" : "");
                std::fflush(stdout);
                delegate.terminate();
                return;
            case Stage::Quitting:
                return;
        }
    });
    driver.start();
    return app.exec();
}

// --- The runs, in the parent process ---

// Where every thread of a hung process waits, when a debugger is at hand.
void printStacks(qint64 pid) {
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) return;
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
                         QStringLiteral("thread apply all bt 30")});
    debugger.waitForFinished(60000);
    std::fprintf(stderr, "%s\n", debugger.readAll().constData());
}

struct Run {
    double quitMs = 0;
    bool hung = false;
    bool downloading = false;
    QString kind;
};

// Copies the folder's files (the store and the reports) into a new folder.
void copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(path, target)) fail(QStringLiteral("cannot copy %1").arg(path));
    }
}

class Bench {
public:
    Bench() {
        m_maker.setReportDelayMs(150);  // a download lasts long enough to be cancelled
        m_base = m_scratch.filePath(QStringLiteral("Base.tarvek"));
    }

    // Signed in, first launch finished, then one whole download: products and reports.
    void prepare() {
        QDir().mkpath(m_base);
        {
            auto document = std::make_shared<TVKDocument>(m_base);
            if (!document->managedObjectContext()) fail(QStringLiteral("no store in %1").arg(m_base));
            const auto remotes = std::make_shared<const RemoteServices>(config());
            std::optional<bool> signedIn;
            QString problem;
            service_sign_in::signInAndSyncAccounts(remotes->service(), document, MakerServiceFake::kEmail,
                                                   MakerServiceFake::kPassword, [&](bool ok, const QString& why) {
                                                       signedIn = ok;
                                                       problem = why;
                                                   });
            if (!waitUntil([&] { return signedIn.has_value(); }, 30000) || !*signedIn)
                fail(QStringLiteral("the sign-in failed: %1").arg(problem));
            const ManagedObjectContextPtr root = document->managedObjectContext();
            root->performAndWait([&] {
                const auto account = TVKTarvekAccount::sharedAccountForContext(root);
                account->setFirstLaunchFinished(true);
                platform::Error error;
                if (!tvk_save(root, &error)) fail(error.localizedDescription());
            });
            if (!document->canTerminate()) fail(QStringLiteral("the signed-in store could not be saved"));
        }
        // The service's password goes with the run's keychain; each child signs in
        // with the credentials in the store.
        m_maker.setReportDelayMs(0);
        QProcessEnvironment offscreen;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run first = runOnce(QStringLiteral("prepare"), m_base, offscreen, {QStringLiteral("--prepare")});
        m_maker.setReportDelayMs(150);
        if (first.hung) fail(QStringLiteral("the first download's quit hung"));
        qint64 products = 0;
        {
            auto document = std::make_shared<TVKDocument>(m_base);
            const ManagedObjectContextPtr root = document->managedObjectContext();
            if (!root) fail(QStringLiteral("the prepared store cannot be opened"));
            root->performAndWait([&] { products = tvk_countInContext(QStringLiteral("TVKProduct"), root).value_or(0); });
        }
        if (products == 0) fail(QStringLiteral("the prepared data folder has no products"));
        std::fprintf(stderr, "data folder with %lld products\n", (long long)products);
    }

    Run runOnce(const QString& kind, const QString& folder, const QProcessEnvironment& extra, const QStringList& arguments) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList all{QStringLiteral("--application"),
                        QStringLiteral("--data-folder"),
                        folder,
                        QStringLiteral("--service"),
                        m_maker.apiUrl().toString(),
                        QStringLiteral("--store"),
                        m_store.url().toString(),
                        QStringLiteral("--defaults"),
                        QFileInfo(folder).absolutePath() + QStringLiteral("/defaults.plist")};
        all << arguments;
        std::optional<qint64> quitAt;
        bool downloading = false;
        QByteArray out;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
            out += child.readAllStandardOutput();
            const qsizetype at = out.indexOf("quit at ");
            if (at >= 0 && !quitAt && out.indexOf('\n', at) > 0) {
                const QByteArray line = out.mid(at + 8, out.indexOf('\n', at) - at - 8);
                quitAt = line.split(' ').first().toLongLong();
                downloading = line.contains("downloading");
            }
        });
        std::optional<qint64> endedAt;
        QObject::connect(&child, &QProcess::finished, [&] { endedAt = monotonicNs(); });
        child.start(QCoreApplication::applicationFilePath(), all);
        if (!child.waitForStarted(10000)) fail(QStringLiteral("the application did not start"));
        if (!waitUntil([&] { return quitAt.has_value() || endedAt.has_value(); }, 120000)) {
            child.kill();
            child.waitForFinished(5000);
            fail(QStringLiteral("the %1 run never reached its quit: %2")
                     .arg(kind, QString::fromLocal8Bit(child.readAllStandardError())));
        }
        if (!quitAt)
            fail(QStringLiteral("the %1 run ended before its quit: %2")
                     .arg(kind, QString::fromLocal8Bit(child.readAllStandardError())));
        Run run;
        run.kind = kind;
        run.downloading = downloading;
        if (!waitUntil([&] { return endedAt.has_value(); }, 20000)) {
            run.hung = true;
            std::fprintf(stderr, "%s run: the quit hung; the process is killed (pid %lld)\n", qPrintable(kind),
                         (long long)child.processId());
            printStacks(child.processId());
            child.kill();
            waitUntil([&] { return endedAt.has_value(); }, 10000);
            return run;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            fail(QStringLiteral("the %1 run ended with status %2: %3")
                     .arg(kind)
                     .arg(child.exitCode())
                     .arg(QString::fromLocal8Bit(child.readAllStandardError())));
        run.quitMs = double(*endedAt - *quitAt) / 1e6;
        return run;
    }

    // One run on a fresh copy of the prepared folder.
    Run run(const QString& kind, const QProcessEnvironment& extra, bool download) {
        QTemporaryDir scratch(m_scratch.filePath(QStringLiteral("run-XXXXXX")));
        const QString folder = scratch.filePath(QStringLiteral("Data.tarvek"));
        copyFolder(m_base, folder);
        return runOnce(kind, folder, extra, download ? QStringList{QStringLiteral("--download")} : QStringList());
    }

    RemoteConfig config() const { return configFor(m_maker.apiUrl().toString(), m_store.url().toString()); }

private:
    QTemporaryDir m_scratch;
    MakerServiceFake m_maker;
    FakeHttpService m_store;  // the ranking server and the public store: 404 to all
    QString m_base;
};

// An X server of its own for the runs that draw on one; none when Xvfb is missing.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        for (int number = 90 + int(getpid() % 50); number < 200 && m_display.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted(5000)) return;
            if (waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 5000))
                m_display = QStringLiteral(":%1").arg(number);
            else {
                m_server.kill();
                m_server.waitForFinished(2000);
            }
        }
    }
    ~VirtualDisplay() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) m_server.kill();
        m_server.waitForFinished(2000);
    }
    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Other work on every core while it lives, for at most `seconds`.
class Load {
public:
    explicit Load(int seconds) {
        const int cores = std::max(1, QThread::idealThreadCount());
        for (int i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(unsigned(seconds));  // never outlives its bound
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    ~Load() {
        for (const pid_t pid : m_pids) kill(pid, SIGKILL);
        for (const pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_pids;
};

int runBench(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The sign-in's password stays in memory, never in the user's keyring.
    platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());
    int runs = 200, downloadRuns = 50, loadedRuns = 50, xvfbRuns = 50;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        auto next = [&] { return i + 1 < arguments.size() ? arguments.at(++i).toInt() : -1; };
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--runs")) runs = next();
        else if (argument == QLatin1String("--download-runs")) downloadRuns = next();
        else if (argument == QLatin1String("--loaded-runs")) loadedRuns = next();
        else if (argument == QLatin1String("--xvfb-runs")) xvfbRuns = next();
        else fail(QStringLiteral("usage: quit_bench [--runs N] [--download-runs D] [--loaded-runs L] [--xvfb-runs X]"));
    }
    if (runs < 0 || downloadRuns < 0 || loadedRuns < 0 || xvfbRuns < 0 || downloadRuns + loadedRuns + xvfbRuns > runs)
        fail(QStringLiteral("the download, loaded and X runs are part of the runs"));

    Bench bench;
    bench.prepare();
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::vector<Run> done;
    auto report = [&](const Run& run) {
        done.push_back(run);
        if (run.hung || done.size() % 25 == 0)
            std::fprintf(stderr, "%zu runs, last %s: %.1f ms%s\n", done.size(), qPrintable(run.kind), run.quitMs,
                         run.hung ? " (hung)" : "");
    };

    // Quits while a download runs: half of them while another half of the machine is busy.
    for (int i = 0; i < downloadRuns; ++i) report(bench.run(QStringLiteral("download"), offscreen, true));
    {
        // Bounded: every run ends within half a minute or is killed.
        Load load(60 * std::max(1, loadedRuns));
        for (int i = 0; i < loadedRuns; ++i) report(bench.run(QStringLiteral("loaded"), offscreen, i % 2 == 1));
    }
    {
        VirtualDisplay display;
        QProcessEnvironment x = offscreen;
        QString kind = QStringLiteral("offscreen (no Xvfb)");
        if (!display.display().isEmpty()) {
            x.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            x.insert(QStringLiteral("DISPLAY"), display.display());
            kind = QStringLiteral("xvfb");
        }
        for (int i = 0; i < xvfbRuns; ++i) report(bench.run(kind, x, false));
    }
    for (int i = int(done.size()); i < runs; ++i) report(bench.run(QStringLiteral("plain"), offscreen, false));

    int hangs = 0, downloading = 0;
    std::vector<double> times;
    for (const Run& run : done) {
        if (run.hung) ++hangs;
        else times.push_back(run.quitMs);
        if (run.downloading) ++downloading;
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::fprintf(stderr, "median quit ms %.1f; slowest %.1f %.1f %.1f; %d quits ended a running download\n",
                     times[times.size() / 2], times.back(), times[times.size() > 1 ? times.size() - 2 : 0],
                     times[times.size() > 2 ? times.size() - 3 : 0], downloading);
    std::printf("quit hangs %d\nlongest quit ms %.1f\n", hangs, times.empty() ? 0.0 : times.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--application") desktop::endProcess(runApplication(argc, argv));
    return runBench(argc, argv);
}
