#pragma once
// Crash reports: when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT,
// a short text file is left in a folder of the application's (the signal, the time,
// the application's identifier and name, a backtrace), and the next run can list the
// reports its predecessors left and discard them once dealt with. Nothing is sent
// anywhere: the reports stay on this machine for the user to look at or pass on.
//
// The handlers do only what is safe inside a signal handler: the report's path and
// its heading are made when the reporter starts, and the handler opens, writes and
// closes one new file, then dies of the same signal with its default action (so a
// core dump or the parent's wait sees the real cause). A stack overflow on the main
// thread is reported too (the handler runs on a stack of its own there); one on
// another thread is not.

#include "platform/foundation/error.h"

#include <QList>
#include <QString>

namespace platform {

struct CrashReport {
    QString filePath;
    QString text;
};

class CrashReporter {
public:
    inline static const QString kErrorDomain = QStringLiteral("TarvekCrashReportErrorDomain");
    enum ErrorCode {
        kInvalidIdentifier = 1,  // not 32 lower-case hexadecimal digits
        kFolderUnusable = 2,  // the folder cannot be made
        kAlreadyStarted = 3,  // the handlers of this process are installed already
    };
    // A report's file name ends so; nothing else in the folder is taken for one.
    inline static const QString kReportSuffix = QStringLiteral(".crash");

    // Makes the folder (private to the user) and installs the handlers for the
    // rest of the process. Refused, with nothing installed, for an identifier that
    // is not 32 lower-case hexadecimal digits or a folder that cannot be made.
    static bool start(const QString& folder, const QString& applicationIdentifier, const QString& companyName,
                      Error* error = nullptr);
    static bool isStarted();

    // The reports in the folder, oldest first: those of earlier runs, since a run
    // writes one only as it dies.
    static QList<CrashReport> pendingReports(const QString& folder);
    // Removes the report's file; true when it is gone.
    static bool discard(const CrashReport& report);

    static bool isValidIdentifier(const QString& identifier);
};

}  // namespace platform
