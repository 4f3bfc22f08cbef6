/*
 * Prepares a crash report while the process is healthy and writes it from a signal handler when
 * the process dies. Starting fills global buffers with the path prefix and heading, loads the
 * unwinder and sets up a stack, and only then installs the handler, which reads those buffers. The
 * handler adds the pid, signal, time and backtrace, then raises the same signal again with its
 * default action. A later run reads the files back from the folder and removes them.
 */
#include "platform/foundation/crash_reports.h"

#include "platform/foundation/date.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;

// Everything the handler needs, made at start: it must not allocate, lock or
// format through the C library.
char g_pathPrefix[4096];  // "<folder>/crash-<start time>-"; the pid is added when it dies
char g_heading[2048];
size_t g_headingLength = 0;
// A stack for the handler, so an overflowed main-thread stack can still be reported.
alignas(16) char g_handlerStack[128 * 1024];
std::atomic<bool> g_started{false};
volatile sig_atomic_t g_handling = 0;

// Returns string literals, so the handler can call it without allocating.
const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV (segmentation fault)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGFPE:
            return "SIGFPE (arithmetic exception)";
        case SIGABRT:
            return "SIGABRT (abort)";
    }
    return "unknown signal";
}

// Async-signal-safe writing: write(2) and digits made by hand.
struct Out {
    int fd;
    void bytes(const char* data, size_t length) {
        // write may take only part of the data, so the loop goes on with the rest; a failed or
        // zero write drops what is left.
        while (length > 0) {
            const ssize_t written = ::write(fd, data, length);
            if (written <= 0) return;
            data += written;
            length -= size_t(written);
        }
    }
    void text(const char* s) { bytes(s, std::strlen(s)); }
    // Digits come out lowest first and are then reversed. The loop runs at least once, so 0 is
    // written as "0", and minDigits pads with zeros: 7 with two digits gives "07". A 64-bit value
    // needs 20 decimal digits at most, so 32 places are enough.
    void number(unsigned long long value, unsigned base = 10, int minDigits = 1) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while ((value > 0 || n < minDigits) && n < int(sizeof digits));
        char reversed[32];
        for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        bytes(reversed, size_t(n));
    }
};

// "2026-12-15 11:23:45 UTC" from seconds since 1970, by arithmetic alone (gmtime
// is not safe in a handler). Days to a civil date: the proleptic Gregorian rule.
void writeUtcTime(Out& out, long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, the last second of 1969.
    if (rest < 0) rest += 86400, --days;
    // Counts days from 1 March of year 0, so that a leap day is the last day of its year. Day
    // 20802 (2026-12-15) gives z 740270, era 5 and day 9785 of that 400-year era.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365: 9785 - 6 = 9779 gives year 26, and the next
    // line gives day 289 of the year that began in March.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on have 153 days, which this turns into a month index with March as
    // 0. Day 289 gives index 9, then day 289 - 275 + 1 = 15 and month 12.
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the March-based year before, so they get one more.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.number(static_cast<unsigned long long>(year), 10, 4);
    out.text("-");
    out.number(static_cast<unsigned long long>(month), 10, 2);
    out.text("-");
    out.number(static_cast<unsigned long long>(day), 10, 2);
    out.text(" ");
    out.number(static_cast<unsigned long long>(rest / 3600), 10, 2);
    out.text(":");
    out.number(static_cast<unsigned long long>(rest / 60 % 60), 10, 2);
    out.text(":");
    out.number(static_cast<unsigned long long>(rest % 60), 10, 2);
    out.text(" UTC");
}

// The default action must be in place before the raise, or onCrash would be entered again. Within
// the handler the signal is blocked, so it stays pending until the return.
void dieOfDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);  // delivered as the handler returns, if not at once
}

void onCrash(int signal, siginfo_t* info, void*) {
    if (g_handling) return dieOfDefault(signal);  // a crash while reporting one
    // Not cleared again, as the process ends with this call.
    g_handling = 1;

    // "<prefix><pid>.crash": the pid of the process that dies, forked children included.
    char path[sizeof g_pathPrefix + 32];
    size_t length = std::strlen(g_pathPrefix);
    std::memcpy(path, g_pathPrefix, length);
    char digits[24];
    // The pid's digits come out last first and are copied in reverse. The 32 spare bytes of path
    // hold up to 20 digits and the suffix.
    int n = 0;
    for (unsigned long long pid = static_cast<unsigned long long>(::getpid()); n == 0 || pid > 0; pid /= 10)
        digits[n++] = char('0' + pid % 10);
    while (n > 0) path[length++] = digits[--n];
    // Seven bytes: the suffix and its terminating zero, which open and the message below need.
    std::memcpy(path + length, ".crash", 7);

    // O_EXCL leaves an existing file of that name untouched. When the file cannot be opened, the
    // report is skipped but the process still dies of the signal.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Out out{fd};
        out.bytes(g_heading, g_headingLength);
        out.text("Signal: ");
        out.text(signalName(signal));
        out.text(", number ");
        out.number(static_cast<unsigned long long>(signal));
        out.text("\n");
        // The faulting address, when the kernel raised the signal for an instruction.
        if (info && info->si_code > 0 && signal != SIGABRT) {
            out.text("Address: 0x");
            out.number(reinterpret_cast<unsigned long long>(info->si_addr), 16);
            out.text("\n");
        }
        // The system's clock: the application's clock is not safe to ask here.
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        out.text("Time: ");
        writeUtcTime(out, now.tv_sec);
        out.text("\nBacktrace:\n");
        void* frames[kMaxFrames];
        // Takes up to 64 frames, the innermost first. backtrace_symbols_fd writes straight to the
        // file, where backtrace_symbols would allocate.
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);

        Out err{STDERR_FILENO};
        err.text("A crash report was written to ");
        err.text(path);
        err.text("\n");
    }
    dieOfDefault(signal);
}

bool refuse(Error* error, CrashReporter::ErrorCode code, const QString& why) {
    setError(error, Error::make(CrashReporter::kErrorDomain, code, why));
    return false;
}

}  // namespace

// Compares with the ASCII ranges directly, so upper-case letters and digits of other scripts are
// refused.
bool CrashReporter::isValidIdentifier(const QString& identifier) {
    if (identifier.size() != 32) return false;
    for (const QChar c : identifier)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

bool CrashReporter::isStarted() { return g_started.load(); }

bool CrashReporter::start(const QString& folder, const QString& applicationIdentifier, const QString& companyName, Error* error) {
    if (g_started.load())
        return refuse(error, kAlreadyStarted, QStringLiteral("The crash reporter of this process runs already."));
    if (!isValidIdentifier(applicationIdentifier))
        return refuse(error, kInvalidIdentifier,
                      QStringLiteral("The application identifier \"%1\" is not 32 lower-case hexadecimal digits.")
                          .arg(applicationIdentifier));
    // Made absolute now, so that a later change of working directory does not move the reports.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const bool existed = QFileInfo(absolute).isDir();
    if (folder.isEmpty() || !QDir().mkpath(absolute))
        return refuse(error, kFolderUnusable, QStringLiteral("The crash report folder %1 cannot be made.").arg(folder));
    // Only a folder made here is restricted to its owner; one that was there keeps its
    // permissions.
    if (!existed) QFile::setPermissions(absolute, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Encoded to the file system's bytes here, because the handler passes them to open as they
    // are. With pid 4321 a file is named like "crash-20261215-112345-4321.crash", its start time
    // in UTC.
    const QByteArray prefix = QFile::encodeName(absolute + QStringLiteral("/crash-") +
                                                QDateTime::fromMSecsSinceEpoch(qint64(Date::now().unixMilliseconds()), Qt::UTC)
                                                    .toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                                QLatin1Char('-'));
    // The extra byte is the terminating zero, copied along because the handler measures the prefix
    // with strlen.
    if (prefix.size() + 1 > qsizetype(sizeof g_pathPrefix))
        return refuse(error, kFolderUnusable, QStringLiteral("The crash report folder's path is too long."));
    std::memcpy(g_pathPrefix, prefix.constData(), size_t(prefix.size()) + 1);

    QString headingText = QStringLiteral("Crash report of %1\n").arg(QCoreApplication::applicationName());
    if (!QCoreApplication::applicationVersion().isEmpty())
        headingText += QStringLiteral("Version: %1\n").arg(QCoreApplication::applicationVersion());
    headingText += QStringLiteral("Application identifier: %1\nCompany: %2\n").arg(applicationIdentifier, companyName);
    // A longer heading is cut to the buffer. No terminating zero is copied, so the handler relies
    // on g_headingLength.
    const QByteArray heading = headingText.toUtf8().left(qsizetype(sizeof g_heading) - 1);
    std::memcpy(g_heading, heading.constData(), size_t(heading.size()));
    g_headingLength = size_t(heading.size());

    // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
    void* frame[1];
    ::backtrace(frame, 1);

    stack_t current{};
    // An alternate stack belongs to the calling thread, so start must run on the main thread to
    // cover its overflow. One that is already set up is kept.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = g_handlerStack;
        stack.ss_size = sizeof g_handlerStack;
        ::sigaltstack(&stack, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_SIGINFO selects the three-argument handler, and SA_ONSTACK runs it on the alternate stack
    // where the thread has one.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all five signals in the crashing thread while the handler runs.
    for (int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
    // Set last, so a refused start can be tried again with other arguments.
    g_started.store(true);
    return true;
}

QList<CrashReport> CrashReporter::pendingReports(const QString& folder) {
    QList<CrashReport> reports;
    // QDir::Time sorts the newest first, and Reversed turns that round.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QLatin1Char('*') + kReportSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QFile file(info.absoluteFilePath());
        // A report that cannot be opened is left out, and the others are still listed.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Reads at most 1 MiB of a file, which bounds the memory one report takes.
        reports.append({info.absoluteFilePath(), QString::fromUtf8(file.read(1024 * 1024))});
    }
    return reports;
}

bool CrashReporter::discard(const CrashReport& report) {
    // A file that was already gone counts as discarded; false means it is still there.
    return QFile::remove(report.filePath) || !QFileInfo::exists(report.filePath);
}

}  // namespace platform
