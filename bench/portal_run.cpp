// One run of the web-portal driver for one account against the given portal
// address (in the tests, loopback pages), storing into a data folder:
//
//   portal_run --portal-url URL --data-folder DIR --user U --password-file F
//              [--bypass-main-page] [--now YYYY-MM-DD] [--show-console]
//
// With --show-console, or with the user's setting "showWebConsole" on, each run
// opens the debug console on the driver's web view (on the display: the run is
// offscreen otherwise).
//
// The portal's parts are found under the address: "portal/" (the start and
// sign-in page), "trends/" (the sales and trends site), "autoingestion.tft"
// (the report endpoint), "itcportal/" (the ad portal) and "earnings/" (the
// earnings page). After the run, a second one starts on the earnings page in
// the same session (the first run's cookies) for the monthly financial reports. The password is read
// from the file (its one line, without the line end) and never printed.
//
// Prints "reports N" (sales reports stored, stubs not counted), "iad days N",
// "financial reports N" and "errors N", then the error's text when there was one;
// before them the summary lines of the store, as import_reports prints them.
#include "common/document/data_folder_lock.h"
#include "common/document/tvk_document.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/report_types.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/exchange_rate_seed.h"
#include "common/web_portal/connect_web_scraper.h"
#include "platform/foundation/log_lines.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"
#include "platform/web/portal_web_view.h"
#include "platform/foundation/user_defaults_settle.h"

#include "store_summary.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "portal_run: %s\n", qPrintable(message));
    platform::leaveProcess(1);
}

class Delegate : public WebScraperDelegate {
public:
    void finishedWithScraper(WebScraper*) override { done = true; }
    void errorWithScraper(const platform::Error& error, WebScraper*) override {
        ++errors;
        lastError = error.localizedDescription();
        const QVariant original = error.userInfo().value(kOriginalErrorKey);
        if (original.canConvert<platform::Error>()) {
            const platform::Error cause = original.value<platform::Error>();
            lastError += QStringLiteral(" (%1 %2: %3)").arg(cause.domain()).arg(cause.code()).arg(cause.localizedFailureReason());
        }
        done = true;
    }
    void warningWithScraper(const QString& title, const QString&, WebScraper*) override {
        std::fprintf(stderr, "warning: %s\n", qPrintable(title));
    }
    void authenticationSuccessfulWithScraper(WebScraper*) override {}
    void authenticationFailedWithMessage(const QString& message, WebScraper*) override {
        ++errors;
        lastError = message;
        done = true;
    }
    bool done = false;
    int errors = 0;
    QString lastError;
};

// Whether the console is asked for, by the option or by the user's setting; read
// before the application object, which it decides the platform of.
bool consoleAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--show-console") == 0) return true;
    // The application's own settings file.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvek"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvek"));
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("showWebConsole"));
}

}  // namespace

int main(int argc, char** argv) {
    const bool console = consoleAsked(argc, argv);
    // Offscreen, but for a console a person can look at on the display.
    const bool display = ::getenv("DISPLAY") || ::getenv("WAYLAND_DISPLAY");
    if (!console || !display) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A page's log text reaches the log cut, however long the page made it.
    const platform::LogLineLimit logLineLimit;

    QString portal, dataFolder, user, passwordFile, now;
    bool bypass = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto next = [&] {
            if (i + 1 >= args.size()) fail(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        if (arg == QLatin1String("--portal-url")) portal = next();
        else if (arg == QLatin1String("--data-folder")) dataFolder = next();
        else if (arg == QLatin1String("--user")) user = next();
        else if (arg == QLatin1String("--password-file")) passwordFile = next();
        else if (arg == QLatin1String("--now")) now = next();
        else if (arg == QLatin1String("--bypass-main-page")) bypass = true;
        else if (arg == QLatin1String("--show-console")) continue;  // read above
        else fail(QStringLiteral("unknown option %1").arg(arg));
    }
    if (portal.isEmpty() || dataFolder.isEmpty() || user.isEmpty() || passwordFile.isEmpty())
        fail(
            QStringLiteral("usage: portal_run --portal-url URL --data-folder DIR --user U --password-file F "
                           "[--bypass-main-page] [--now YYYY-MM-DD] [--show-console]"));
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(passwordFile));
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\n')) bytes.chop(1);
    if (bytes.endsWith('\r')) bytes.chop(1);
    const QString password = QString::fromUtf8(bytes);

    QUrl base(portal.endsWith(u'/') ? portal : portal + u'/');
    if (!base.isValid() || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")))
        fail(QStringLiteral("--portal-url must be an http or https address"));
    PortalSettings settings;
    settings.connectPortalAddress = base.resolved(QUrl(QStringLiteral("portal/")));
    settings.reportingSiteAddress = base.resolved(QUrl(QStringLiteral("trends/")));
    settings.autoIngestionAddress = base.resolved(QUrl(QStringLiteral("autoingestion.tft")));
    settings.adPortalAddress = base.resolved(QUrl(QStringLiteral("/")));
    settings.bypassMainPage = bypass;
    settings.showWebConsole = console;
    if (!now.isEmpty()) {
        const QDate day = QDate::fromString(now, Qt::ISODate);
        if (!day.isValid()) fail(QStringLiteral("--now takes YYYY-MM-DD"));
        const double ms = double(QDateTime(day, QTime(12, 0), QTimeZone("America/Los_Angeles")).toMSecsSinceEpoch());
        settings.clock = [ms] { return platform::Date::fromUnixMilliseconds(ms); };
    }

    if (!QDir().mkpath(dataFolder)) fail(QStringLiteral("cannot create %1").arg(dataFolder));
    platform::Error error;
    DataFolderLock folderLock(dataFolder);
    if (!folderLock.tryLock(&error)) fail(error.localizedDescription());
    auto model = tvk_currentManagedObjectModel(&error);
    if (!model) fail(error.localizedDescription());
    auto store = platform::store::SqliteStore::open(QDir(dataFolder).filePath(QStringLiteral("Tarvek.storedata")), model,
                                                    TVKDocument::storeOptions(), &error);
    if (!store) fail(error.localizedDescription());
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));

    platform::store::ObjectId accountId;
    root->performAndWait([&] {
        auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        if (!owner) {
            owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
        }
        std::shared_ptr<TVKConnectAccount> account;
        for (const auto& candidate : owner->connectAccounts())
            if (candidate->userName() == user) account = candidate;
        if (!account) {
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(user);
            account->setUserName(user);
            account->setTarvekAccount(owner);
        }
        // As the application does on opening a data folder, so that revenue converts.
        if (!ExchangeRateSeed::storeIfNoRates(root)) fail(QStringLiteral("the seed of exchange rates cannot be stored"));
        if (!tvk_save(root, &error)) fail(error.localizedDescription());
        accountId = account->objectId();
    });

    Delegate delegate;
    QList<QNetworkCookie> session;
    for (int pass = 0; pass < 2 && delegate.errors == 0; ++pass) {
        delegate.done = false;
        ConnectWebScraper scraper(settings, root, dataFolder);
        scraper.setProgressSink([](const QString& message, double, double) {
            if (!message.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        for (const QNetworkCookie& cookie : session) scraper.webView().injectCookie(cookie);
        if (pass == 0) scraper.scrapePagesForAccount(accountId, user, password, &delegate);
        else
            scraper.scrapeMonthlyFinancialReportsForAccount(accountId, user, password, &delegate,
                                                            base.resolved(QUrl(QStringLiteral("earnings/"))));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (delegate.done) loop.quit();
        });
        poll.start(20);
        if (!delegate.done) loop.exec();
        scraper.stopScraping();
        session = scraper.webView().cookies().cookies();
    }

    int reports = 0, financial = 0, adDays = 0;
    root->performAndWait([&] {
        tvk_save(root, &error);
        const auto stored =
            tvk_findInContext<TVKReport>(root, QStringLiteral("connectAccount == %@"), {QVariant::fromValue(accountId)});
        for (const auto& report : stored.value_or(QList<std::shared_ptr<TVKReport>>())) {
            if (report->isStub()) continue;
            if (report->type() == TVKReportTypeMonthlyFinancial) ++financial;
            else ++reports;
        }
        const auto days = tvk_findInContext<TVKIAdDayData>(root, QStringLiteral("product.connectAccount == %@"),
                                                           {QVariant::fromValue(accountId)});
        adDays = int(days.value_or(QList<std::shared_ptr<TVKIAdDayData>>()).size());
    });
    store_summary::printSummaries(root);
    std::printf("reports %d\niad days %d\nfinancial reports %d\nerrors %d\n", reports, adDays, financial, delegate.errors);
    if (!delegate.lastError.isEmpty()) std::printf("error: %s\n", qPrintable(delegate.lastError));
    return 0;
}
