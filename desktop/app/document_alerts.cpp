#include "desktop/app/document_alerts.h"

#include "desktop/app/tarvek_application.h"
#include "desktop/shell/alerts.h"

#include "common/document/tvk_document.h"
#include "common/document/data_folder_lock.h"
#include "common/framework/utilities/errors/error_extensions.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <QThread>


namespace desktop {

namespace {

const QString kDiskFullText = QStringLiteral("The disk is full");

// Runs the block on the main thread and waits for it.
void onMainThread(const std::function<void()>& block) {
    if (!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread()) block();
    else platform::DispatchQueue::main().sync(block);
}

// The start-up alert while it shows.
QPointer<QMessageBox> s_startupAlert;

void runStartupAlert(const platform::Error& error) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(QCoreApplication::applicationName());
    // A full disk is what the person can mend, not support: the alert says so.
    const bool diskFull = platform::isDiskFull(error);
    alert.setText(diskFull ? QObject::tr("Tarvek could not start because the disk is full.")
                           : QObject::tr("Tarvek could not start because it couldn't load or create the Tarvek data file."));
    if (diskFull)
        alert.setInformativeText(QObject::tr("Make room on the disk that holds your Tarvek data, then open Tarvek again."));
    // Another running copy holds the folder: support cannot help with that, quitting it does.
    else if (error.domain() == DataFolderLock::kErrorDomain && error.code() == DataFolderLock::LockedError)
        alert.setInformativeText(error.localizedDescription());
    else
        alert.setInformativeText(
            QObject::tr("Please contact %1 for help diagnosing and fixing this issue.").arg(TVKDocument::kSupportAddress));
    alert.setStandardButtons(QMessageBox::Ok);
    alert.setDefaultButton(QMessageBox::Ok);
    s_startupAlert = &alert;
    alert.exec();  // the process ends after this alert
}

}  // namespace

void exitProcess(int status) {
    platform::UserDefaults::standard().synchronize();
    desktop::endProcess(status);
}

bool dismissStartupAlert() {
    if (!s_startupAlert) return false;
    s_startupAlert->done(QMessageBox::Ok);
    return true;
}

void presentCoreDataStartupError(const platform::Error& error, const ExitFunction& exit) {
    qCritical("An error occurred starting Tarvek: (%s)", qPrintable(error.debugString()));
    onMainThread([&] {
        runStartupAlert(error);
        if (exit) exit(1);
        else exitProcess(1);
    });
}

void askWhetherToQuitAnyway(const std::shared_ptr<Alerts>& alerts, QWidget* anchor, const platform::Error& error,
                            std::function<void(bool quit)> answer) {
    qWarning().noquote() << "The changes could not be saved while quitting:" << error.debugString();
    // The question follows the error once it is read: without a window to queue them
    // on, both would be up at once.
    QPointer<QWidget> window(anchor);
    // A full disk is what the person can mend: the alert leads with it whichever
    // write met it.
    Alert presented = Alert::fromError(error);
    if (platform::isDiskFull(error) && !presented.message.startsWith(kDiskFullText))
        presented.message = presented.message.isEmpty() ? kDiskFullText + QLatin1Char('.')
                                                        : kDiskFullText + QStringLiteral(": ") +
                                                              presented.message.front().toLower() + presented.message.mid(1);
    alerts->show(anchor, presented, [alerts, window, hadWindow = anchor != nullptr, answer](int) {
        Alert question;
        question.message = QObject::tr("Could not save changes while quitting. Quit anyway?");
        question.information = QObject::tr("Quitting now will lose any changes you have made since the last successful save");
        question.buttons = {QObject::tr("Quit anyway"), QObject::tr("Cancel")};
        question.name = QStringLiteral("QuitAnywayAlert");
        alerts->show(hadWindow ? window.data() : nullptr, question, [answer](int button) {
            if (answer) answer(button == 0);
        });
    });
}

void installDocumentAlerts(TVKDocument& document, ExitFunction exit) {
    document.setStartupErrorHandler(
        [exit = std::move(exit)](const platform::Error& error) { presentCoreDataStartupError(error, exit); });
}

}  // namespace desktop
