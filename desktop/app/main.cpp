#include "desktop/app/application.h"
#include "desktop/app/data_folder_upgrade.h"
#include "desktop/app/application_delegate.h"
#include "desktop/app/document_alerts.h"
#include "desktop/app/tarvek_application.h"
#include "desktop/app/tarvek_document.h"

#include "common/framework/utilities/files/temporary_folder.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>

namespace {

// The window shown until the account windows exist; closing it is a quit, which the
// document may refuse.
class PlaceholderWindow : public QMainWindow {
public:
    explicit PlaceholderWindow(std::function<bool()> mayClose) : m_mayClose(std::move(mayClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (m_mayClose && !m_mayClose())
            event->ignore();
        else
            event->accept();
    }

private:
    std::function<bool()> m_mayClose;
};

}  // namespace

static int runApplication(TarvekApplication& app) {
    // What earlier runs that were killed left in the temporary folder.
    sweepAbandonedTemporaryFolders(QCoreApplication::applicationName());

    // The data folder, taken over from the previous major version on the first start.
    DataFolderUpgrade upgrade;
    platform::Error upgradeError;
    bool previousVersionFound = false;
    if (!upgrade.migrateDataFolderIfNecessary(&previousVersionFound, &upgradeError))
        desktop::presentCoreDataStartupError(upgradeError);  // ends the process
    const QString dataFolder = upgrade.dataFolderPath();

    // The remote services, once, on the build's addresses or the environment's; the
    // windows and the import manager are handed them.
    platform::Error configError;
    const std::optional<RemoteConfig> config =
        RemoteConfig::fromEnvironment(QProcessEnvironment::systemEnvironment(), &configError);
    if (!config) desktop::presentCoreDataStartupError(configError);  // ends the process
    const auto remotes = std::make_shared<const RemoteServices>(*config);

    // A quit refused while the document is built is asked for again once it is there.
    desktop::QuitPermission quit([] { QCoreApplication::quit(); });
    PlaceholderWindow window([&quit] { return quit.mayQuit(); });
    window.setWindowTitle(desktop::applicationName());
    auto* label = new QLabel(QObject::tr("Tarvek is starting up. Account windows are not built yet."));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    window.setCentralWidget(label);
    window.resize(800, 500);
    window.show();

    // Sheets and posted errors are shown on the window.
    KXApplicationDelegate delegate;
    delegate.awakeFromNib(platform::UserDefaults::standard());
    delegate.setWindow(&window);

    // The migration's message goes to the window while the store is brought forward.
    QPointer<QLabel> status(label);
    TarvekDocument::Environment environment;
    environment.remotes = remotes;
    environment.defaults = &platform::UserDefaults::standard();
    environment.migrationProgress.setMessage = [status](const QString& message) {
        if (status) status->setText(message);
    };
    environment.quit = [] { QCoreApplication::quit(); };
    environment.watchSleep = true;
    TarvekDocument::asyncCreate(
        dataFolder, std::move(environment), [](TarvekDocument& document) { desktop::installDocumentAlerts(document); },
        [&quit, status](std::shared_ptr<TarvekDocument> document) {
            quit.setDocument(std::move(document));
            if (status) status->setText(QObject::tr("Tarvek is running. Account windows are not built yet."));
        });

    // A quit that does not come through the window (the session ending) still saves.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&quit] {
        if (quit.document() && !quit.mayQuit()) qWarning("Tarvek quits without saving its last changes");
    });
    return app.exec();
}

int main(int argc, char** argv) {
    TarvekApplication app(argc, argv);
    QApplication::setApplicationName(desktop::applicationName());
    QApplication::setOrganizationName(desktop::applicationName());
    // Nothing is touched (no window, data folder or store) while the previous major
    // version runs.
    return desktop::runProcessEntry(desktop::previousMajorVersionExecutable(), [&app] { return runApplication(app); });
}
