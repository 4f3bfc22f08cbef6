// The command-line download against a maker's service that misbehaves: it
// redirects elsewhere, trickles or stalls, or sends far more than any answer
// should be. The run ends, says what went wrong, sends nothing to the other
// address and stays small.
#include "support/fake_maker_service.h"
#include "support/store_file_alone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using Answer = FakeHttpService::Answer;

struct ToolRun {
    int status = -1;
    QString out, err;
    double cpuSeconds = 0;  // the run's own processor time
    qint64 elapsedMs = 0;
};

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each case has a service and a data folder of its own.
class DownloadRunHostile : public ::testing::Test {
protected:
    // `inspect` sees the data folder once the run ended.
    static ToolRun run(const MakerServiceFake& maker, const QStringList& extra = {},
                       const std::function<void(const QString& dataFolder)>& inspect = {}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("password"));
        QFile secret(file);
        EXPECT_TRUE(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
        secret.write(MakerServiceFake::kPassword.toUtf8() + "\n");
        secret.close();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("config"));
        process.setProcessEnvironment(environment);
        const double cpuBefore = childrenCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QStringList arguments =
            QStringList{"--service-url", maker.apiUrl().toString(), "--data-folder",   dir.filePath("Data.tarvek"),
                        "--email",       MakerServiceFake::kEmail,  "--password-file", file} +
            extra;
        // Measured from outside as well where the system's time(1) is there.
        const QString time = QStringLiteral("/usr/bin/time");
        if (QFile::exists(time)) {
            arguments.prepend(QStringLiteral(TARVEK_DOWNLOAD_RUN_BINARY));
            arguments.prepend(QStringLiteral("-v"));
            process.start(time, arguments);
        } else {
            process.start(QStringLiteral(TARVEK_DOWNLOAD_RUN_BINARY), arguments);
        }
        ToolRun result;
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.elapsedMs = clock.elapsed();
        result.cpuSeconds = childrenCpuSeconds() - cpuBefore;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        if (inspect) inspect(dir.filePath("Data.tarvek"));
        return result;
    }
};

int linesWith(const QString& text, const QString& part) {
    int count = 0;
    for (const QString& line : text.split(u'\n'))
        if (line.contains(part)) ++count;
    return count;
}

// The run's own figure (its VmHWM), and time(1)'s when it ran under it; -1 when missing.
double peakMemoryMB(const QString& err) {
    const auto match = QRegularExpression(QStringLiteral("peak memory MB ([0-9.]+)")).match(err);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double maximumResidentMB(const QString& err) {
    const auto match = QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): ([0-9]+)")).match(err);
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

TEST_F(DownloadRunHostile, ARedirectElsewhereIsAnErrorAndTheOtherHostGetsNothing) {
    FakeHttpService elsewhere;
    for (const char* path : {"/api/users/verify", "/api/connect_accounts", "/api/reports/download_report"}) {
        elsewhere.setRoute("GET", path, Answer(200, R"({"success":true})"));
        elsewhere.setRoute("POST", path, Answer(200, R"({"success":true})"));
    }
    const struct {
        const char* method;
        const char* path;
        int status;  // of the run
    } cases[] = {
        {"POST", "/api/users/verify", 1},
        {"GET", "/api/connect_accounts", 1},
        {"GET", "/api/reports/download_report", 0},  // the run goes on without the reports
    };
    const QString refusal = QStringLiteral("redirected the request to ") + elsewhere.url("/api").toString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MakerServiceFake maker;
        maker.http().setRoute(c.method, c.path, Answer::redirect(307, elsewhere.url(c.path)));
        const ToolRun result = run(maker);
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_GE(linesWith(result.err, refusal), 1) << result.err.toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(result.out.contains("reports imported 0 bad 0\n")) << result.out.toStdString();
        }
        EXPECT_TRUE(elsewhere.requests().isEmpty());  // no form, no Authorization, no request at all
    }
}

TEST_F(DownloadRunHostile, ATricklingOrStalledServerEndsTheRunWithinItsLimits) {
    const QByteArray signedIn = R"({"success":true,"credentials":"77,k","credentials_digest":"dg"})";
    const struct {
        const char* name;
        const char* method;
        const char* path;
        Answer answer;
        int status;
        const char* says;
    } cases[] = {
        // A byte a second: a minute or more for the answer.
        {"sign-in trickles", "POST", "/api/users/verify", Answer(200, signedIn).trickled(1, 1000), 1, "timed out"},
        {"reports trickle", "GET", "/api/reports/download_report",
         Answer(200, QByteArray(100, 'x')).withHeader("Content-Type", "text/plain").trickled(1, 1000), 0, "timed out"},
        {"reports stall", "GET", "/api/reports/download_report",
         Answer(200, QByteArray(100, 'x')).withHeader("Content-Type", "text/plain").stalledAfter(1), 0, "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakerServiceFake maker;
        maker.http().setRoute(c.method, c.path, c.answer);
        const ToolRun result = run(maker, {"--request-time-limit", "1.5"});
        std::fprintf(stderr, "%s: %.1f s, %.2f s of processor time\n", c.name, double(result.elapsedMs) / 1000.0,
                     result.cpuSeconds);
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.says))) << result.err.toStdString();
        // Four tries of each report at most 1.5 s each, on the service's five lanes;
        // room for a loaded machine, and still short of one whole answer.
        EXPECT_LT(result.elapsedMs, 45000);
        if (c.status == 0) {
            EXPECT_TRUE(result.out.contains("reports imported 0 bad 0\n")) << result.out.toStdString();
        }
        // The waiting itself costs nothing; the run's own start and store are the rest.
        EXPECT_LT(result.cpuSeconds, 0.3 * double(result.elapsedMs) / 1000.0 + 1.0);
    }
}

TEST_F(DownloadRunHostile, AHugeListingOrReportLeavesTheRunSmall) {
    const Answer huge = Answer().withHeader("Content-Type", "text/plain").generated(qint64(1) << 30).chunked(1 << 20);
    const struct {
        const char* name;
        const char* path;
        FakeHttpService::Handler handler;
        QStringList options;
    } cases[] = {
        {"listing of 1 GiB", "/api/reports/index", [huge](const FakeHttpService::Request&) { return huge; }, {}},
        // Report 1 is huge, the others as they are.
        {"report of 1 GiB",
         "/api/reports/download_report",
         [huge](const FakeHttpService::Request& request) {
             const int id = request.param("id").value_or(QString()).toInt();
             if (id == 1) return huge;
             return Answer(200, MakerServiceFake::reportText(id).toUtf8()).withHeader("Content-Type", "text/plain");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakerServiceFake maker;
        maker.http().setHandler("GET", c.path, c.handler);
        const ToolRun result = run(maker, c.options);
        const double peak = peakMemoryMB(result.err);
        const double resident = maximumResidentMB(result.err);
        std::fprintf(stderr, "%s: peak memory %.1f MB, time -v maximum resident %.1f MB\n", c.name, peak, resident);
        EXPECT_EQ(result.status, 0) << result.err.toStdString();
        // One line of the process log; the user's error entry, which the message log
        // echoes there, is not one of its lines.
        const int entryLines = linesWith(result.err, QStringLiteral("Error: Error Domain=TarvekServiceDownload"));
        EXPECT_EQ(linesWith(result.err, QStringLiteral("is larger than")) - entryLines, 1) << result.err.toStdString();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 300);
        EXPECT_LT(resident, 300);
    }
}


int longestLine(const QString& text) {
    qsizetype longest = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) longest = std::max(longest, line.size());
    return int(longest);
}

// A listing whose one entry is hundreds of megabytes (a text, an array, a file
// name), or that names 200,000 reports: the run reads it without holding an
// entry whole, takes on its share of reports, says what it left out, quotes no
// outside text at length, and stays small.
TEST_F(DownloadRunHostile, AListingOfHugeEntriesOrTooManyReportsLeavesTheRunSmallAndSaysSo) {
    const QByteArray head = "{\"success\":true,\"accounts\":{\"" + MakerServiceFake::kAccountUuid.toUtf8() + "\":{\"" +
                            MakerServiceFake::kVendorId.toUtf8() + "\":{\"name\":\"Vendor Co\",\"payments\":[],\"reports\":[";
    const QByteArray report1 = "{\"id\":1,\"file_name\":\"" + MakerServiceFake::reportFileName(1).toUtf8() +
                               "\",\"updated_at\":1400000100,\"report_type\":\"Daily\"}";
    const QByteArray tail = "]}}}}";
    QByteArray many = head + report1;
    for (int n = 0; n < 200000; ++n)
        many += ",{\"id\":" + QByteArray::number(1000 + n) + ",\"file_name\":\"S_D_80012345_" + QByteArray::number(n) +
                ".txt\",\"updated_at\":" + QByteArray::number(1500000000 + n) + ",\"report_type\":\"Daily\"}";
    many += tail;
    const qint64 kMiB = 1 << 20;
    const struct {
        const char* name;
        Answer listing;
        QStringList options;
        const char* says;
    } cases[] = {
        {"a text entry of 200 MiB",
         Answer(200, head + report1 + ",\"").framed(200 * kMiB, "\"" + tail),
         {},
         "Entries of the list of reports and payments were left out (1): the first was a report longer than 1048576 bytes."},
        {"an array entry of 100 MiB",
         Answer(200, head + report1 + ",[").framed(100 * kMiB, "0]" + tail, "0,"),
         {},
         "Entries of the list of reports and payments were left out (1): the first was a report longer than 1048576 bytes."},
        {"a file name of 100 MiB",
         Answer(200, head + report1 + ",{\"id\":2,\"updated_at\":1400000200,\"report_type\":\"Daily\",\"file_name\":\"")
             .framed(100 * kMiB, "\"}" + tail),
         {},
         "Entries of the list of reports and payments were left out (1): the first was a report longer than 1048576 bytes."},
        {"a file name of 1 MiB less a little",
         Answer(200, head + report1 + ",{\"id\":2,\"updated_at\":1400000200,\"report_type\":\"Daily\",\"file_name\":\"")
             .framed(kMiB - 100, "\"}" + tail),
         {},
         "the first was a report holding a text longer than 4096 characters"},
        {"200,000 reports",
         Answer(200, many),
         {"--reports-per-run", "300"},
         "199701 more reports are ready than one download takes on (300); they are downloaded next time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakerServiceFake maker;
        const Answer listing = c.listing;
        maker.http().setHandler("GET", "/api/reports/index", [listing](const FakeHttpService::Request&) { return listing; });
        const ToolRun result = run(maker, c.options);
        const double peak = peakMemoryMB(result.err), resident = maximumResidentMB(result.err);
        std::fprintf(stderr, "%s: %.1f s, peak memory %.1f MB, time -v maximum resident %.1f MB, longest log line %d\n", c.name,
                     double(result.elapsedMs) / 1000.0, peak, resident, longestLine(result.err));
        EXPECT_EQ(result.status, 0) << result.err.right(3000).toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.says))) << result.err.right(3000).toStdString();
        // Report 1 still came.
        EXPECT_TRUE(result.out.contains("reports imported 1 bad 0\n")) << result.out.toStdString();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 300);
        EXPECT_LT(resident, 300);
        EXPECT_LT(longestLine(result.err), 10000);
        // What the run took on of the many reports, no more (each asked for once, gone).
        if (c.options.contains("--reports-per-run")) {
            EXPECT_EQ(maker.requestsTo("reports/download_report"), 300);
        }
    }
}

// Rates, notices and iAd days that are junk by the ten thousand, a currency code of
// 10 MiB among them: each answer's are told in one line, every line is cut, and
// the run's standard error stays a few kilobytes.
TEST_F(DownloadRunHostile, JunkAnswersMakeAFewShortLogLines) {
    constexpr int kJunk = 20000;
    MakerServiceFake maker;
    QJsonArray rates{
        QJsonObject{{"currency_code", QString(10 << 20, u'A')}, {"rate_to_usd", "-1"}, {"date", "2099-01-01T00:00:00Z"}}};
    QJsonArray notices, days;
    for (int i = 1; i < kJunk; ++i) {
        rates.append(QJsonObject{{"currency_code", "EUR"}, {"rate_to_usd", "one"}, {"date", "2099-01-01T00:00:00Z"}});
        notices.append(QJsonObject{{"message", "no type, no severity"}});
        days.append(i);
    }
    notices.append(QJsonObject{{"message", "no type, no severity"}});
    days.append(0);
    maker.setRates(rates);
    maker.setNotices(notices);
    maker.setIAdDays(days);
    const ToolRun result = run(maker);
    std::fprintf(stderr, "standard error %lld bytes, longest line %d\n", (long long)result.err.size(), longestLine(result.err));
    EXPECT_EQ(result.status, 0) << result.err.right(3000).toStdString();
    EXPECT_EQ(linesWith(result.err, QStringLiteral("Exchange rates: %1 entries left out").arg(kJunk)), 1)
        << result.err.left(3000).toStdString();
    EXPECT_EQ(linesWith(result.err, QStringLiteral("User notifications: %1 entries left out").arg(kJunk)), 1);
    EXPECT_EQ(linesWith(result.err, QStringLiteral("entries left out")), 3);
    EXPECT_LT(longestLine(result.err), 1000);
    EXPECT_LT(result.err.size(), 64 * 1024);
}

// A service that stalls every report just short of the request's time limit
// cannot hold the run: the run's own limit stops it, and the entry says so.
TEST_F(DownloadRunHostile, AServerThatStallsEveryReportIsStoppedByTheRunsLimit) {
    MakerServiceFake maker;
    maker.http().setRoute("GET", "/api/reports/download_report",
                          Answer(200, QByteArray(100, 'x')).withHeader("Content-Type", "text/plain").stalledAfter(1));
    qint64 stopEntries = -1;
    const ToolRun result = run(maker, {"--request-time-limit", "600", "--run-time-limit", "3"}, [&](const QString& folder) {
        const QString store = folder + "/Tarvek.storedata";
        expectNothingBesideTheStore(store);
        stopEntries = numberInStoreFileAlone(store, "SELECT COUNT(*) FROM TVKLogEntry WHERE title = 'Download stopped'");
    });
    // The entry is in the store the run leaves, not only in its output.
    EXPECT_EQ(stopEntries, 1);
    std::fprintf(stderr, "stalled reports: %.1f s, %.2f s of processor time\n", double(result.elapsedMs) / 1000.0,
                 result.cpuSeconds);
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains("The download took longer than 3 seconds and was stopped during "
                            "\u201cTarvek Reports download\u201d."))
        << result.err.toStdString();
    EXPECT_LT(result.elapsedMs, 60000);  // far short of one request's 600 s
    EXPECT_TRUE(result.out.contains("reports imported 0 bad 0\n")) << result.out.toStdString();
}

// The figures of the gigabyte cases, by hand (they write and read that much):
//   tools_tests --gtest_also_run_disabled_tests --gtest_filter='*GigabyteFigures*'
// A size given as BYTES in TARVEK_HOSTILE_REPORT_SIZE replaces the report's 1 GiB.
TEST_F(DownloadRunHostile, DISABLED_GigabyteFigures) {
    const qint64 reportSize = qEnvironmentVariableIsSet("TARVEK_HOSTILE_REPORT_SIZE")
                                  ? qEnvironmentVariable("TARVEK_HOSTILE_REPORT_SIZE").toLongLong()
                                  : qint64(1) << 30;
    const Answer listing = Answer().generated(qint64(1) << 30);
    const Answer report = Answer().withHeader("Content-Type", "text/plain").generated(reportSize);
    const struct {
        const char* name;
        const char* path;
        Answer answer;
        QStringList options;
    } cases[] = {
        {"listing of 1 GiB", "/api/reports/index", listing, {}},
        {"listing of 1 GiB, chunked", "/api/reports/index", listing.chunked(1 << 20), {}},
        {"listing of 1 GiB, no answer size limit", "/api/reports/index", listing, {"--answer-size-limit", "-1"}},
        {"report", "/api/reports/download_report", report, {}},
        {"report, chunked", "/api/reports/download_report", report.chunked(1 << 20), {}},
    };
    for (const auto& c : cases) {
        MakerServiceFake maker;
        maker.http().setHandler("GET", c.path, [&c](const FakeHttpService::Request& request) {
            // One report of the size; the others as they are.
            const int id = request.param("id").value_or(QString()).toInt();
            if (id > 1) return Answer(200, MakerServiceFake::reportText(id).toUtf8()).withHeader("Content-Type", "text/plain");
            return c.answer;
        });
        const ToolRun result = run(maker, c.options);
        std::fprintf(stderr, "%s: status %d, %.1f s, time -v maximum resident %.1f MB, %lld log lines\n", c.name, result.status,
                     double(result.elapsedMs) / 1000.0, maximumResidentMB(result.err),
                     static_cast<long long>(result.err.count(u'\n')));
    }
}

}  // namespace
