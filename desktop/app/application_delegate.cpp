/*
 * Carries posted errors to the user and runs the sheets, modal dialogs and folders around one main
 * window. An error from the notification centre is moved to the main thread if needed, logged,
 * given the application's name and handed to the replacement presenter or the alerts; a fatal one
 * ends in the quit function. Sheets, alerts and the return from a modal dialog share the window
 * given to setWindow.
 */
#include "desktop/app/application_delegate.h"

#include "common/framework/utilities/errors/error_extensions.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/sheet_queue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <QtDebug>

namespace {

bool onMainThread() {
    // Without an application object there is no main thread to compare with, so the caller counts
    // as being on it.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

KXApplicationDelegate::KXApplicationDelegate(QObject* parent)
    : QObject(parent),
      m_title(applicationName()),
      m_sheets(new platform::SheetQueue(this)),
      m_quit([] { QCoreApplication::quit(); }),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // The block queued for the main thread can run after the delegate is destroyed; the guarded
    // pointer is then null and the error is dropped.
    QPointer<KXApplicationDelegate> self(this);
    m_errorObserver = platform::NotificationCenter::defaultCenter().addObserver(
        KXErrorNotification, [self](const platform::Notification& notification) {
            const auto error = notification.object.value<platform::Error>();
            if (onMainThread()) {
                if (self) self->presentError(error);
                return;
            }
            // The interface lives on the main thread only.
            platform::DispatchQueue::main().async([self, error] {
                if (self) self->presentError(error);
            });
        });
}

KXApplicationDelegate::~KXApplicationDelegate() = default;

void KXApplicationDelegate::awakeFromNib(const platform::UserDefaults& defaults) {
    m_logging = defaults.boolForKey(QStringLiteral("logging"));
}

void KXApplicationDelegate::setWindow(QWidget* window) {
    // The sheet queue keeps its own window, so both have to change together.
    m_window = window;
    m_sheets->setWindow(window);
}

QVariant KXApplicationDelegate::propertyFromInfoDictionary(const QString& key) {
    // Read at the first call and kept for the life of the process; later changes to the file are
    // not seen.
    static const QVariantMap info =
        platform::readPropertyListFromFile(platform::pathInResources(QStringLiteral("Info.plist"))).toMap();
    return info.value(key);
}

QString KXApplicationDelegate::applicationName() { return propertyFromInfoDictionary(QStringLiteral("CFBundleName")).toString(); }

QString KXApplicationDelegate::applicationSupportFolder() const {
    const QString folder = KXFileUtils::applicationSupportDirectory() + QLatin1Char('/') + applicationName();
    platform::Error error;
    if (!KXFileUtils::createDirectory(folder, &error))
        qWarning().noquote() << "Cannot create the application support folder:" << error.debugString();
    return folder;
}

QString KXApplicationDelegate::temporaryDirectory() const {
    platform::Error error;
    const QString folder = applicationTemporaryDirectory(applicationName(), &error);
    if (folder.isEmpty()) qWarning().noquote() << "No private temporary folder:" << error.debugString();
    return folder;
}

void KXApplicationDelegate::cleanTemporaryDirectory() const { releaseApplicationTemporaryDirectory(applicationName()); }

void KXApplicationDelegate::showModalDialogForWindow(QWidget* dialog) {
    // A dialog that is already running is left alone: the second call returns at once, without
    // waiting for the first run to end.
    if (!dialog || m_modalRuns.contains(dialog)) return;
    QEventLoop run;
    // The loop lives on this stack frame, so its address may stay in the table only until exec
    // returns.
    m_modalRuns.insert(dialog, &run);
    // A dialog deleted during its run would otherwise leave the loop waiting. After that the
    // pointer serves only as a key for the removal below.
    const auto destroyed = connect(dialog, &QObject::destroyed, &run, &QEventLoop::quit);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    run.exec(QEventLoop::DialogExec);
    disconnect(destroyed);
    m_modalRuns.remove(dialog);
}

void KXApplicationDelegate::hideModalDialogForWindow(QWidget* dialog) {
    if (!dialog) return;
    // Only marks the loop to end; showModalDialogForWindow continues after control is back in it.
    // A dialog without a run yields null here and is just closed.
    if (QEventLoop* run = m_modalRuns.value(dialog)) run->quit();
    dialog->close();
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void KXApplicationDelegate::showSheet(QDialog* sheet) {
    if (!sheet) return;
    // The sheet already showing is not cancelled when it is shown again.
    QDialog* current = m_sheets->currentSheet();
    // The sheet it displaces is cancelled, not dropped: its owner may be waiting on it.
    if (current && current != sheet) m_sheets->cancelCurrent();
    m_sheets->enqueue(sheet);
}

void KXApplicationDelegate::hideSheet(QDialog* sheet) { m_sheets->end(sheet); }

QDialog* KXApplicationDelegate::currentSheet() const { return m_sheets->currentSheet(); }

platform::Error KXApplicationDelegate::replaceKeysInErrorDescription(const platform::Error& error) const {
    if (error.isNull()) return error;
    // With the title "Tarvek", "$APPLICATION_NAME cannot save" becomes "Tarvek cannot save".
    const QString description = kxf_stringByReplacingKeysWithValues(
        error.localizedDescription(), QList<QPair<QString, QString>>{{QStringLiteral("$APPLICATION_NAME"), m_title}});
    return kxf_errorWithNewLocalizedDescription(error, description);
}

void KXApplicationDelegate::presentError(const platform::Error& error) {
    if (error.isNull()) return;
    const QString logMessage = kxf_logMessage(error);
    // Only a null log message falls back to the debug text; an empty one is logged as it is.
    qWarning().noquote() << (logMessage.isNull() ? error.debugString() : logMessage);
    const bool fatal = kxf_isFatal(error);
    // Tests for a description the error itself carries. Without one there is nothing to show, so a
    // fatal error quits right after logging.
    if (!error.userInfo().contains(platform::Error::kLocalizedDescriptionKey)) {
        if (fatal) closeApplication();
        return;
    }
    const platform::Error shown = replaceKeysInErrorDescription(error);
    // The replacement presenter has to return only when the error has been dealt with, because a
    // fatal error quits straight after it.
    if (m_presentError) {
        m_presentError(shown, m_window);
        if (fatal) closeApplication();
        return;
    }
    // The alert does not block, so its answer can arrive after the delegate is gone.
    QPointer<KXApplicationDelegate> self(this);
    // A fatal error closes the application once the person has read it.
    m_alerts->show(m_window, Alert::fromError(shown), [self, fatal](int) {
        if (fatal && self) self->closeApplication();
    });
}

void KXApplicationDelegate::openSupportPage() {
    const QUrl page(propertyFromInfoDictionary(QStringLiteral("SupportPage")).toString());
    if (page.isValid() && !page.isEmpty() && m_openUrl) m_openUrl(page);
}

bool KXApplicationDelegate::openFile(const QString&) { return true; }

// The folder is deleted before the answer is given, so an override that calls this and then
// refuses has already lost it.
bool KXApplicationDelegate::shouldTerminate() {
    cleanTemporaryDirectory();
    return true;
}

void KXApplicationDelegate::closeApplication() {
    if (m_quit) m_quit();
}
