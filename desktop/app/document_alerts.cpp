#include "desktop/app/document_alerts.h"

#include "desktop/app/tarvek_application.h"

#include "common/document/tvk_document.h"
#include "common/document/data_folder_lock.h"
#include "common/framework/utilities/errors/error_extensions.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>


namespace desktop {

namespace {

// Runs the block on the main thread and waits for it.
void onMainThread(const std::function<void()>& block) {
    if (!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread())
        block();
    else
        platform::DispatchQueue::main().sync(block);
}

void runStartupAlert(const platform::Error& error) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setText(QObject::tr("Tarvek could not start because it couldn't load or create the Tarvek data file."));
    // Another running copy holds the folder: support cannot help with that, quitting it does.
    if (error.domain() == DataFolderLock::kErrorDomain && error.code() == DataFolderLock::LockedError)
        alert.setInformativeText(error.localizedDescription());
    else
        alert.setInformativeText(QObject::tr("Please contact %1 for help diagnosing and fixing this issue.")
                                     .arg(TVKDocument::kSupportAddress));
    alert.setStandardButtons(QMessageBox::Ok);
    alert.setDefaultButton(QMessageBox::Ok);
    alert.exec();  // the process ends after this alert
}

// The failed quit save's error, before the question: the quit is synchronous, so the
// person reads the error first and then answers (the application's alerts would show
// it only after the question).
void runQuitErrorAlert(const platform::Error& error) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setText(error.localizedDescription());
    alert.setInformativeText(error.localizedFailureReason());
    alert.setStandardButtons(QMessageBox::Ok);
    alert.exec();  // the quit waits for this answer (the document asks it synchronously)
}

bool runQuitAlert() {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setText(QObject::tr("Could not save changes while quitting. Quit anyway?"));
    alert.setInformativeText(
        QObject::tr("Quitting now will lose any changes you have made since the last successful save"));
    QPushButton* quit = alert.addButton(QObject::tr("Quit anyway"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.setEscapeButton(cancel);
    alert.exec();  // the quit waits for this answer (the document asks it synchronously)
    return alert.clickedButton() == quit;
}

}  // namespace

void exitProcess(int status) {
    platform::UserDefaults::standard().synchronize();
    desktop::endProcess(status);
}

void presentCoreDataStartupError(const platform::Error& error, const ExitFunction& exit) {
    qCritical("An error occurred starting Tarvek: (%s)", qPrintable(error.debugString()));
    onMainThread([&] {
        runStartupAlert(error);
        if (exit)
            exit(1);
        else
            exitProcess(1);
    });
}

bool displayTerminateError(const platform::Error& error) {
    bool quit = false;
    onMainThread([&] {
        qWarning().noquote() << "The changes could not be saved while quitting:" << error.debugString();
        runQuitErrorAlert(error);
        quit = runQuitAlert();
    });
    return quit;
}

void installDocumentAlerts(TVKDocument& document, ExitFunction exit) {
    document.setStartupErrorHandler(
        [exit = std::move(exit)](const platform::Error& error) { presentCoreDataStartupError(error, exit); });
    document.setTerminateErrorHandler([](const platform::Error& error) { return displayTerminateError(error); });
}

}  // namespace desktop
