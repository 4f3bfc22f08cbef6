/*
 * Crashes forked child processes on purpose and checks what the crash reporter leaves behind. Each
 * child starts the reporter on a folder and raises one kind of fault; the parent collects the
 * signal that ended it and then reads the folder through pendingReports. The reporter is never
 * started successfully in the test process itself, which the last test relies on when it checks
 * that refused starts leave it stopped.
 */
#include "platform/foundation/crash_reports.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::CrashReport;
using platform::CrashReporter;

namespace {

// 32 lower-case hexadecimal digits, the form that start accepts; the refusal test varies it one
// way at a time.
const QString kIdentifier = QStringLiteral("0123456789abcdef0123456789abcdef");

enum class Crash { NullWrite, Abort, Trap, RaiseFpe, RaiseBus };

// Abort and trap never return, so their cases need no break. A raised signal that did not end the
// process would return to the caller.
void crash(Crash how) {
    switch (how) {
        case Crash::NullWrite: {
            volatile int* volatile nowhere = nullptr;  // opaque to the optimiser: a real fault
            *nowhere = 1;
            break;
        }
        case Crash::Abort:
            std::abort();
        case Crash::Trap:
            // The signal depends on the processor; x86 gives the SIGILL that the table of cases
            // expects.
            __builtin_trap();
        case Crash::RaiseFpe:
            ::raise(SIGFPE);
            break;
        case Crash::RaiseBus:
            ::raise(SIGBUS);
            break;
    }
}

// Runs a child that starts the reporter on `folder` and crashes; the signal that
// ended it (0 when it ended otherwise or hung).
int crashInChild(const QString& folder, Crash how) {
    // The child leaves through _exit, which skips exit handlers and the flushing of buffers
    // inherited from the parent. Status 3 means the reporter did not start and 4 that the crash
    // was survived; the caller sees 0 for both.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);  // no core files from the tests
        if (!CrashReporter::start(folder, kIdentifier, QStringLiteral("The Maker"))) ::_exit(3);
        crash(how);
        ::_exit(4);
    }
    if (child < 0) return 0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 10 ms
    // until the deadline.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // The killed child was reaped just above; returning 0 keeps the SIGKILL sent here from
            // passing as the crash's own signal.
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

// Each crash leaves one report naming its signal, and the process still dies of
// that signal, as it would without the reporter.
TEST(CrashReporterTest, ACrashLeavesOneReportAndTheProcessDiesOfItsSignal) {
    struct Case {
        Crash how;
        int signal;
        const char* name;
    };
    const Case cases[] = {
        {Crash::NullWrite, SIGSEGV, "SIGSEGV"}, {Crash::Abort, SIGABRT, "SIGABRT"},  {Crash::Trap, SIGILL, "SIGILL"},
        {Crash::RaiseFpe, SIGFPE, "SIGFPE"},    {Crash::RaiseBus, SIGBUS, "SIGBUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Crash Reports");  // made by the reporter, spaces and all
        EXPECT_EQ(crashInChild(folder, c.how), c.signal);

        const QList<CrashReport> reports = CrashReporter::pendingReports(folder);
        // Fatal, because the checks below index the first report.
        ASSERT_EQ(reports.size(), 1);
        const QString& text = reports[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("Signal: %1").arg(c.name))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Application identifier: ") + kIdentifier));
        EXPECT_TRUE(text.contains(QStringLiteral("Company: The Maker")));
        EXPECT_TRUE(text.contains(QRegularExpression(R"(Time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")));
        // The backtrace has frames after its heading.
        const qsizetype backtrace = text.indexOf(QStringLiteral("Backtrace:\n"));
        ASSERT_GE(backtrace, 0);
        // The heading's own newline counts as one, so at least two more lines must follow it.
        EXPECT_GE(text.mid(backtrace).count(QLatin1Char('\n')), 3);
        EXPECT_EQ(QFile::permissions(reports[0].filePath) & (QFile::ReadGroup | QFile::ReadOther), 0);

        EXPECT_TRUE(CrashReporter::discard(reports[0]));
        EXPECT_TRUE(CrashReporter::pendingReports(folder).isEmpty());
    }
}

// Both children write to the same folder, possibly within the same second, so the reports need
// distinct names.
TEST(CrashReporterTest, ReportsOfSeveralRunsAreListedAndOtherFilesAreNot) {
    QTemporaryDir dir;
    EXPECT_EQ(crashInChild(dir.path(), Crash::Abort), SIGABRT);
    EXPECT_EQ(crashInChild(dir.path(), Crash::NullWrite), SIGSEGV);
    QFile other(dir.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));

    const QList<CrashReport> reports = CrashReporter::pendingReports(dir.path());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_NE(reports[0].filePath, reports[1].filePath);
    EXPECT_TRUE(reports[0].filePath.endsWith(CrashReporter::kReportSuffix));
}

// Refusals install nothing, so this test process keeps its own handlers.
TEST(CrashReporterTest, AnInvalidIdentifierOrFolderIsRefused) {
    QTemporaryDir dir;
    // One broken rule each: empty, upper case, 31 digits, 33 digits, a hyphen, and a letter beyond
    // f.
    for (const char* identifier :
         {"", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
          "0123456789abcdef-123456789abcdef", "g123456789abcdef0123456789abcdef"}) {
        platform::Error error;
        EXPECT_FALSE(CrashReporter::start(dir.path(), QString::fromLatin1(identifier), "The Maker", &error)) << identifier;
        EXPECT_EQ(error.code(), CrashReporter::kInvalidIdentifier) << identifier;
    }
    // A regular file stands where a parent folder is needed, so the report folder cannot be
    // created.
    QFile file(dir.filePath("a file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    platform::Error error;
    EXPECT_FALSE(CrashReporter::start(dir.filePath("a file/reports"), kIdentifier, "The Maker", &error));
    EXPECT_EQ(error.code(), CrashReporter::kFolderUnusable);
    EXPECT_FALSE(CrashReporter::isStarted());
    EXPECT_TRUE(CrashReporter::isValidIdentifier(kIdentifier));
}
