/*
 * Guards the start and end of the process and rations attention requests in between. At entry,
 * runProcessEntry scans the process table and either shows the alert or calls the caller's run
 * function, and its result serves as the exit status. The suppression flag is one file-wide
 * variable, set and read through static methods, so it holds for all windows at once.
 */
#include "desktop/app/tarvek_application.h"

#include "desktop/support/keyboard_state.h"
#include "desktop/app/application_delegate.h"
#include "desktop/app/main_thread_pauses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool suppressed = false;

// The suffix is 10 characters long: "/opt/tool (deleted)" is cut to "/opt/tool" and yields "tool".
// Uncut, the file name would be "tool (deleted)" and match nothing.
QString baseName(QString path) {
    // The link of a program replaced while it runs ends with " (deleted)".
    if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
    return QFileInfo(path).fileName();
}

}  // namespace

TarvekApplication::TarvekApplication(int& argc, char** argv) : QApplication(argc, argv) {
    installEventFilter(new ModifierKeyFeeder(this));
    MainThreadPauses::startFromEnvironment(this);  // benchmarks only
}

bool TarvekApplication::suppressBouncingDockIcon() { return suppressed; }

void TarvekApplication::setSuppressBouncingDockIcon(bool suppress) { suppressed = suppress; }

bool TarvekApplication::requestUserAttention(QWidget* window) {
    if (suppressed || !window) return false;
    // Qt does nothing here when the window is already active, so true means asked, not shown.
    QApplication::alert(window);
    return true;
}

namespace desktop {

QString previousMajorVersionExecutable() {
    return KXApplicationDelegate::propertyFromInfoDictionary(QStringLiteral("TVKPreviousMajorVersionExecutable")).toString();
}

bool isProcessRunning(const QString& executableName, const QString& procRoot) {
    // An unreadable link gives an empty base name, which would equal an empty name and count as a
    // match.
    if (executableName.isEmpty()) return false;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || pid == self) continue;
        const QString folder = procRoot + QLatin1Char('/') + pid;
        struct stat info {};
        // A process can end after the listing; its folder is then gone and the entry is skipped.
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != ::getuid()) continue;
        if (baseName(QFile::symLinkTarget(folder + QStringLiteral("/exe"))) == executableName) return true;
        QFile cmdline(folder + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // Arguments are separated by zero bytes, so "/opt/tool\0-x\0" yields "/opt/tool".
            const QByteArray arguments = cmdline.read(4096);
            const QString program = QFile::decodeName(arguments.left(arguments.indexOf('\0')));
            if (!program.isEmpty() && baseName(program) == executableName) return true;
        }
    }
    return false;
}

// Needs a living QApplication, as any widget does.
void showPreviousVersionAlert() {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setText(QObject::tr("Tarvek 2 is Running"));
    alert.setInformativeText(
        QObject::tr("Tarvek 2 must not be running at the same time as Tarvek 3. Please quit Tarvek 2 and relaunch Tarvek 3."));
    alert.addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
    alert.exec();  // the process ends after this alert
}

int runProcessEntry(const QString& previousExecutable, const std::function<int()>& runApplication,
                    const std::function<void()>& alert) {
    // An empty name matches no process, so the application then runs.
    if (isProcessRunning(previousExecutable)) {
        if (alert) alert();
        return 1;
    }
    return runApplication ? runApplication() : 0;
}

void endProcess(int status) {
    // _Exit need not flush stdio buffers, so this must come first.
    std::fflush(nullptr);
    std::_Exit(status);
}

ImportManagerApplication attentionHooks(QWidget* window) {
    ImportManagerApplication hooks;
    hooks.suppressBouncingDockIcon = &TarvekApplication::setSuppressBouncingDockIcon;
    // Becomes null when the window is destroyed, so the hook may outlive it.
    QPointer<QWidget> target(window);
    hooks.requestUserAttention = [target] {
        if (target && target->isVisible()) TarvekApplication::requestUserAttention(target);
    };
    return hooks;
}

}  // namespace desktop
