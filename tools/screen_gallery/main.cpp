// Opens the document of a data folder without a service and renders the account
// window in its main states, one PNG per state, and writes index.html showing them.
//
//   screen_gallery --data-folder DIR --out DIR [--scale 2]
//   screen_gallery --fixture --out DIR [--scale 2]   (the gallery's own data folder)
//
// The data folder given is never changed: each run works on a copy of it in a scratch
// folder of its own, so the shots that save (partners, payments) start from the same
// data every time and two runs of one build draw the same pictures. The states that
// need other data (an account without products, a finished download) are made in the
// window's own context and never saved. Later screens add their shots here.

#include "tools/gallery_common/gallery_writer.h"
#include "tools/screen_gallery/gallery_dialogs.h"
#include "tools/screen_gallery/gallery_accounts.h"
#include "tools/screen_gallery/gallery_activity.h"
#include "tools/screen_gallery/gallery_credentials.h"
#include "tools/screen_gallery/gallery_dashboard.h"
#include "tools/screen_gallery/gallery_analysis.h"
#include "tools/screen_gallery/gallery_details.h"
#include "tools/screen_gallery/gallery_finances.h"
#include "tools/screen_gallery/gallery_signin.h"
#include "tools/screen_gallery/gallery_migration.h"
#include "tools/screen_gallery/gallery_preferences.h"
#include "tools/screen_gallery/gallery_onboarding.h"
#include "tools/screen_gallery/gallery_stats.h"
#include "tools/screen_gallery/gallery_export.h"
#include "tools/screen_gallery/gallery_analysis_dates.h"
#include "tools/screen_gallery/gallery_analysis_rankings.h"
#include "tools/screen_gallery/gallery_fixture.h"

#include "desktop/app/app_startup.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/shell/account_picker.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/kit/popover.h"

#include "common/document/message_log.h"
#include "common/download_import/download_progress.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/model/entity_access.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

void settle(int ms = 60) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// The window as a person sees it, with the pop-overs it has open drawn where they are.
QImage grabWindow(QWidget* window, int settleMs = 60) {
    settle(settleMs);
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* popover = qobject_cast<TVKPopover*>(top);
        if (!popover || !popover->isVisible()) continue;
        const QPoint at = popover->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint());
        painter.drawImage(at, popover->grab().toImage());
    }
    return image;
}

std::shared_ptr<TVKConnectAccount> firstAccountWithProducts(const ManagedObjectContextPtr& context) {
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context);
    if (!owner) return nullptr;
    for (const auto& account : owner->connectAccounts())
        if (!account->products().isEmpty()) return account;
    return nullptr;
}

bool g_fatalWarnings = false;

// Warnings stay fatal when asked for, except the offscreen platform's own complaints
// that it cannot stack windows or grab the keyboard (Qt does both for every pop-up),
// and the log line of a failure the gallery makes up itself to picture it.
void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QLatin1String("Error: Error Domain=Gallery "))) return;
    if (message == QLatin1String("This plugin does not support raise()") ||
        message == QLatin1String("This plugin does not support grabbing the keyboard") ||
        message == QLatin1String("This plugin does not support grabbing the mouse") ||
        message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg || (g_fatalWarnings && type != QtDebugMsg && type != QtInfoMsg)) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    g_fatalWarnings = qEnvironmentVariableIntValue("QT_FATAL_WARNINGS") != 0;
    qunsetenv("QT_FATAL_WARNINGS");
    qInstallMessageHandler(messageHandler);
    gallery_common::applyScaleFromArguments(argc, argv);
    // --data-folder is this gallery's own; the shared reader sees the rest.
    QString dataFolder;
    bool fixture = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--data-folder" && i + 1 < argc) dataFolder = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--fixture") fixture = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("screen_gallery"));
    int status = 0;
    const QString directory = gallery_common::outputFolderFromArguments(
        app, QStringLiteral("screen_gallery"),
        QStringLiteral("Renders the account window of a data folder (--data-folder DIR) into PNG files."), &status);
    if (directory.isNull()) return status;
    // --fixture: the gallery's own data folder, made afresh in a scratch folder.
    QTemporaryDir fixtureFolder;
    if (fixture) dataFolder = fixtureFolder.filePath(QStringLiteral("Gallery.tarvek"));
    if (fixture && !QDir().mkpath(dataFolder)) {
        std::fprintf(stderr, "screen_gallery: no scratch folder for the fixture\n");
        return 1;
    }
    if (dataFolder.isEmpty() || !QDir(dataFolder).exists()) {
        std::fprintf(stderr, "screen_gallery: --data-folder names no folder\n");
        return 2;
    }
    QTemporaryDir copyFolder;
    if (!fixture) {
        const QString source = QDir::cleanPath(QDir(dataFolder).absolutePath());
        const QString name = QFileInfo(source).fileName();
        const QString copy = copyFolder.filePath(name.isEmpty() ? QStringLiteral("Data") : name);
        platform::Error error;
        if (!copyFolder.isValid() || !KXFileUtils::copyFileFromPath(source, copy, &error)) {
            std::fprintf(stderr, "screen_gallery: the data folder could not be copied: %s\n", qPrintable(error.debugString()));
            return 1;
        }
        dataFolder = copy;
    }

    // Private defaults: the person's own settings and window frames stay as they are.
    QTemporaryDir scratch;
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
    TarvekAppDelegate delegate(defaults, TarvekAppDelegate::Settings::standard());

    TarvekDocument::Environment environment;
    environment.defaults = &defaults;
    environment.application = &delegate.state();
    const std::shared_ptr<TarvekDocument> document = TarvekDocument::create(QDir(dataFolder).absolutePath(), environment);
    if (!document) {
        std::fprintf(stderr, "screen_gallery: the data folder's store cannot be opened\n");
        return 1;
    }
    desktop::wireDocument(*document, delegate);
    if (fixture) {
        QString error;
        if (!gallery_fixture::fill(document->managedObjectContext(), &error)) {
            std::fprintf(stderr, "screen_gallery: the fixture could not be saved: %s\n", qPrintable(error));
            return 1;
        }
    }

    // The account the window shows.
    platform::store::ObjectId accountId;
    {
        const ManagedObjectContextPtr context = document->mainQueueManagedObjectContext();
        if (const auto account = firstAccountWithProducts(context)) accountId = account->objectId();
    }
    if (accountId.isNull()) {
        std::fprintf(stderr, "screen_gallery: no account with products in the data folder\n");
        return 1;
    }

    gallery_common::GalleryWriter writer(QStringLiteral("screen_gallery"), directory, QStringLiteral("Screen gallery"));
    auto* window = static_cast<TVKAccountWindowController*>(document->createWindowForAccountId(accountId, QString()));
    QWidget* top = window->window();
    KXMainViewController* mainView = window->mainViewController();
    top->resize(1280, 800);
    settle(200);

    static const char* kModules[] = {"dashboard", "stats", "details", "finances"};
    for (ModuleType type : kModuleTypes) {
        mainView->selectModule(type);
        writer.addImage(QStringLiteral("account_window"), QString::fromLatin1(kModules[moduleIndex(type)]),
                        QStringLiteral("1280 × 800, module selected"), grabWindow(top));
    }
    mainView->selectModule(ModuleType::Dashboard);
    addDashboardShots(writer, window);

    top->resize(top->minimumSize());
    writer.addImage(QStringLiteral("account_window"), QStringLiteral("minimum_size"),
                    QStringLiteral("%1 × %2").arg(top->minimumWidth()).arg(top->minimumHeight()), grabWindow(top));
    top->resize(1280, 800);

    addActivityShots(writer, window);
    addFinancesShots(writer, window);

    mainView->accountPickerController()->showPopover();
    writer.addImage(QStringLiteral("account_window"), QStringLiteral("picker_open"), QStringLiteral("account picker"),
                    grabWindow(top));
    mainView->accountPickerController()->closePopover();

    // A download running: what the import manager posts while it works.
    const auto progress = postRunningDownload(window->services());
    writer.addImage(QStringLiteral("account_window"), QStringLiteral("download_running"),
                    QStringLiteral("progress in the button and the status line"),
                    grabWindow(top, 800));  // the bar moves to its value

    // After the download: the dates it leaves, in the window's context only.
    progress->finished();
    progress->finished();
    postAsImportManager(window->services(), kKXDismissProgressNotification);
    if (const auto account = window->connectAccount()) {
        const platform::Date now = platform::Clock::current().now();
        account->setSalesDownloadDate(now.addingSeconds(-4 * 60));
        account->setRankingDownloadDate(now.addingSeconds(-3 * 3600));
    }
    postAsImportManager(window->services(), KXProductDataUpdatedNotification);
    mainView->updateStatusText();
    writer.addImage(QStringLiteral("account_window"), QStringLiteral("after_download"),
                    QStringLiteral("status line \"Latest: …\""), grabWindow(top));

    // A download whose step failed: its entry waits unread in the message log, and the
    // log's button says so until the next run or a look at the log.
    if (const auto log = document->messageLog()) {
        log->addError(platform::Error::make(QStringLiteral("Gallery"), 1, QStringLiteral("The service answered 500.")),
                      QStringLiteral("Tarvek Reports download"),
                      QStringLiteral("The list of reports and payments could not be downloaded: the service answered 500."));
        writer.addImage(QStringLiteral("account_window"), QStringLiteral("after_failed_download"),
                        QStringLiteral("the message-log button with unread errors"), grabWindow(top, 200));
        log->markAllRead();
    }

    // An account without products, made in the window's context and never saved.
    {
        auto empty = tvk_insertIntoContext<TVKConnectAccount>(window->managedObjectContext());
        empty->setName(QStringLiteral("New Account"));
        empty->setTarvekAccount(TVKTarvekAccount::sharedAccountForContext(window->managedObjectContext()));
        window->setConnectAccount(empty);
        writer.addImage(QStringLiteral("account_window"), QStringLiteral("no_products"),
                        QStringLiteral("placeholder: an account without apps"), grabWindow(top));
    }
    window->setConnectAccount(nullptr);
    writer.addImage(QStringLiteral("account_window"), QStringLiteral("no_account"), QStringLiteral("placeholder: no account"),
                    grabWindow(top));

    window->window()->hide();
    window->window()->setAttribute(Qt::WA_DontShowOnScreen);
    window->managedObjectContext()->rollback();
    addDialogShots(writer, *document, accountId);
    addSignInShots(writer, *document);
    addCredentialsShots(writer, *document, accountId);
    addAccountShots(writer, *document, accountId);
    addMigrationShots(writer, *document);
    addPreferencesShots(writer, *document);
    addDetailsShots(writer, *document, accountId);
    addAnalysisShots(writer, *document, accountId);
    addOnboardingShots(writer, *document);
    addStatsShots(writer, *document, accountId);
    addExportShots(writer, *document, accountId);
    addAnalysisDateShots(writer, *document, accountId);
    addAnalysisRankingShots(writer, *document, accountId);
    return writer.finish();
}
