#include "desktop/app/app_startup.h"
#include "desktop/app/application.h"
#include "desktop/app/data_folder_upgrade.h"
#include "desktop/app/memory_arenas.h"
#include "desktop/app/quit_signals.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_application.h"
#include "platform/foundation/log_lines.h"

#include <QApplication>
#include <QtDebug>

#include <cstdio>

static int runApplication(TarvekApplication& app) {
    QString usageError;
    std::optional<desktop::StartOptions> options = desktop::StartOptions::fromArguments(app.arguments(), &usageError);
    if (!options) {
        std::fprintf(stderr, "tarvek: %s\nusage: tarvek [--data-folder DIR]\n", qPrintable(usageError));
        return 2;
    }
    // A second start only asks the running application for a window.
    const QString folder = options->dataFolder.isEmpty() ? DataFolderUpgrade().dataFolderPath() : options->dataFolder;
    if (desktop::RunningApplication::reopenRunningInstance(folder)) return 0;

    std::unique_ptr<desktop::RunningApplication> running;
    // A logout or a shutdown (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP)
    // quit as the Quit command does;
    // one that comes while the application starts is taken up once it has, and one
    // while it copies the previous version's folder stops the copy.
    bool quitAsked = false;
    const desktop::QuitSignals quitSignals([&running, &quitAsked] {
        desktop::dismissStartupAlertAtQuit();
        if (running) running->quit();
        else quitAsked = true;
    });
    running = desktop::RunningApplication::start(std::move(*options));
    if (quitAsked) running->quit();

    // A quit that does not come through the menu (the session ending) still saves.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&running] {
        if (running->document() && !running->delegate().applicationShouldTerminate())
            qWarning("Tarvek quits without saving its last changes");
    });
    const int status = app.exec();
    // Gone while the signals are still taken: the store closes whole.
    running.reset();
    return status;
}

int main(int argc, char** argv) {
    // Before any thread: the queues share a few pools (memory_arenas.h).
    desktop::limitMemoryArenas();
    // Every log line cut to its start, whatever outside text it quotes.
    const platform::LogLineLimit logLineLimit;
    int status = 0;
    {
        TarvekApplication app(argc, argv);
        QApplication::setApplicationName(desktop::applicationName());
        QApplication::setOrganizationName(desktop::applicationName());
        QApplication::setApplicationVersion(
            KXApplicationDelegate::propertyFromInfoDictionary(QStringLiteral("CFBundleShortVersionString")).toString());
        // Nothing is touched (no window, data folder or store) while the previous major
        // version runs.
        status = desktop::runProcessEntry(desktop::previousMajorVersionExecutable(), [&app] { return runApplication(app); });
    }
    desktop::endProcess(status);
}
