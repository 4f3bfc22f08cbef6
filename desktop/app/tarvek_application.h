#pragma once
// The application object and the process entry.
//
// The entry refuses to run beside the previous major version: when one of the
// user's running processes is that version's executable (named by the information
// dictionary's "TVKPreviousMajorVersionExecutable"), it shows the critical alert
// "Tarvek 2 is Running" and ends with exit status 1, before any window, data folder
// or store is touched.
//
// The application object feeds the shared modifier-key record from its event stream
// (ModifierKeyFeeder) and keeps requests for the user's attention from flashing the
// window while a download runs.

#include "common/download_import/import_manager.h"

#include <QApplication>
#include <QString>

#include <functional>

class QWidget;

class TarvekApplication : public QApplication {
    Q_OBJECT
public:
    TarvekApplication(int& argc, char** argv);

    // NO at start; YES while a download runs.
    static bool suppressBouncingDockIcon();
    static void setSuppressBouncingDockIcon(bool suppress);
    // Asks for the user's attention on the window (QApplication::alert), unless
    // suppressed; answers whether it asked.
    static bool requestUserAttention(QWidget* window);
};

namespace desktop {

// The previous major version's executable name, from the information dictionary.
QString previousMajorVersionExecutable();

// YES when a process of the current user, other than this one, runs an executable
// of that name (the program's file name, or the name it was started under). The
// process table is read from procRoot (/proc; tests give their own).
bool isProcessRunning(const QString& executableName, const QString& procRoot = QStringLiteral("/proc"));

// The modal critical alert: "Tarvek 2 is Running", one button "OK".
void showPreviousVersionAlert();

// The process entry: with the previous version running, the alert and status 1 (the
// application is never run); otherwise the application's result.
int runProcessEntry(const QString& previousExecutable, const std::function<int()>& runApplication,
                    const std::function<void()>& alert = showPreviousVersionAlert);

// Ends the process once the application object is gone: output flushed, and no static
// destructor run, since a store queue may still be finishing a read that uses those
// statics (the store closed with the document, the defaults were written before the
// application object went).
[[noreturn]] void endProcess(int status);

// What the import manager asks of the application: the suppression of attention
// requests while it runs, and an attention request on the window when it is visible.
ImportManagerApplication attentionHooks(QWidget* window);

}  // namespace desktop
