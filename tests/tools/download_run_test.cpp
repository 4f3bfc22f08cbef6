// The command-line download as a user runs it, against the loopback fake of the
// maker's service that this test starts: it signs in, downloads and prints the
// store's figures; a second run fetches the report that failed in the first. With
// the ranking server's and the public store's addresses (fakes of their own) the
// run is the queue of the download button: rankings, reviews and the icons of the
// products it imported. Reports downloaded are stored as the same files imported
// from disk are.
#include "common/catalogue/store_front.h"
#include "tools/report_generator/report_generator.h"

#include "support/fake_maker_service.h"
#include "support/store_fakes.h"
#include "support/store_file_alone.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

// The tool's own preferences go to the folder given as its configuration home.
ToolRun downloadRun(const QStringList& arguments, const QString& configHome, int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("TARVEK_DOWNLOAD_RUN_FAST"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARVEK_DOWNLOAD_RUN_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ToolRun importReports(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TARVEK_IMPORT_REPORTS_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(600000)) return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The summary lines and the count of reports of a tool's output.
QString storedFigures(const QString& out) {
    const qsizetype end = out.indexOf(QStringLiteral("reports imported"));
    return end < 0 ? QString() : out.left(out.indexOf(u'\n', end) + 1);
}

double importRatio(const QString& out) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\nimport ratio ([0-9.]+)\n")).match(out);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// The maker's service with generated daily reports of its vendor in place of its
// eight: report n is the n-th day, updated at kFirstUpdate + 100 n, and the
// background request is finished at once.
class GeneratedReports {
public:
    GeneratedReports(MakerServiceFake& maker, report_generator::Options options) : m_options(std::move(options)) {
        m_options.vendorId = MakerServiceFake::kVendorId;
        FakeHttpService& http = maker.http();
        http.setHandler("GET", "/api/reports/check_download_requests", [](const FakeHttpService::Request&) {
            return json({{"success", true}, {"requests", QJsonArray()}});
        });
        http.setHandler("GET", "/api/reports/index", [this](const FakeHttpService::Request& request) {
            if (!authorized(request)) return FakeHttpService::Answer(401);
            const double after = request.param(QStringLiteral("dates[%1][report_date]").arg(MakerServiceFake::kAccountUuid))
                                     .value_or(QStringLiteral("0"))
                                     .toDouble();
            QJsonArray reports;
            for (int n = 1; n <= days(); ++n)
                if (updated(n) > after)
                    reports.append(QJsonObject{{"id", n},
                                               {"file_name", report_generator::dailyFileName(day(n), m_options)},
                                               {"updated_at", updated(n)},
                                               {"report_type", "Daily"}});
            const QJsonObject vendor{{"name", MakerServiceFake::kVendorName}, {"payments", QJsonArray()}, {"reports", reports}};
            return json({{"success", true},
                         {"accounts",
                          QJsonObject{{MakerServiceFake::kAccountUuid, QJsonObject{{MakerServiceFake::kVendorId, vendor}}}}}});
        });
        http.setHandler("GET", "/api/reports/download_report", [this](const FakeHttpService::Request& request) {
            const int n = request.param("id").value_or(QString()).toInt();
            if (!authorized(request)) return FakeHttpService::Answer(401);
            if (n < 1 || n > days()) return FakeHttpService::Answer(404, "gone");
            return FakeHttpService::Answer(200, report_generator::dailySalesReport(day(n), m_options).toUtf8())
                .withHeader("Content-Type", "text/plain");
        });
    }

    int days() const { return int(m_options.firstDay.daysTo(m_options.lastDay)) + 1; }
    // The same reports as files, for the import from disk.
    QStringList writeFiles(const QString& folder) const {
        QString error;
        const QStringList written = report_generator::writeDailySalesReports(folder, m_options, &error);
        EXPECT_EQ(written.size(), days()) << error.toStdString();
        return written;
    }

private:
    static FakeHttpService::Answer json(const QJsonObject& object) {
        return FakeHttpService::Answer(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static bool authorized(const FakeHttpService::Request& request) {
        return request.basicCredentials() == MakerServiceFake::kEmail + u':' + MakerServiceFake::kPassword;
    }
    QDate day(int n) const { return m_options.firstDay.addDays(n - 1); }
    static double updated(int n) { return MakerServiceFake::kFirstUpdate + 100 * n; }

    report_generator::Options m_options;
};

class DownloadRunTool : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MakerServiceFake maker;

    QStringList arguments(const QString& password = MakerServiceFake::kPassword) {
        const QString file = dir.filePath(QStringLiteral("password"));
        QFile secret(file);
        EXPECT_TRUE(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
        secret.write(password.toUtf8() + "\n");
        secret.close();
        return {"--service-url", maker.apiUrl().toString(), "--data-folder",   dir.filePath("Data.tarvek"),
                "--email",       MakerServiceFake::kEmail,  "--password-file", file};
    }
    ToolRun downloadRun(const QStringList& arguments) { return ::downloadRun(arguments, dir.filePath("config")); }
};

const QStringList kStoreLines = {"rankings ", "reviews ", "ratings breakdowns ", "icons "};

TEST_F(DownloadRunTool, DownloadsEverythingAndFetchesTheFailedReportNextTime) {
    maker.setNotices({QJsonObject{{"error_type", "Info"}, {"severity", 1}, {"message", "Welcome"}}});
    maker.setIAdDays({QJsonObject{{"date", "2012-01-01T00:00:00Z"},
                                  {"date_string", "2012-01-01"},
                                  {"revenue", "1.5"},
                                  {"eCPM", "1"},
                                  {"fill_rate", "1"},
                                  {"click_through_rate", "0.1"},
                                  {"impressions", 10},
                                  {"requests", 12}}});
    const ToolRun first = downloadRun(arguments());
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    std::fprintf(stderr, "first run:\n%s%s", qPrintable(first.out), qPrintable(first.err));
    // Reports 1-4 and 7 imported, 5 bad, 6 gone, 8 waiting for the next run.
    EXPECT_TRUE(first.out.contains("reports imported 5 bad 1\n")) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("payments 2\n"));
    EXPECT_TRUE(first.out.contains("download requests pending 1\n"));
    // The service's notice and the failure of report 8 noted in this run.
    EXPECT_TRUE(first.out.contains("notices 2\n")) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("iad days 1\n"));
    EXPECT_TRUE(first.out.contains("TVKDailySummary\t400000000\t")) << first.out.toStdString();
    for (const QString& line : kStoreLines) EXPECT_FALSE(first.out.contains("\n" + line)) << line.toStdString();
    // The store's file alone holds the run, and the folder is the user's alone
    // whatever the user's file-creation mask, as the application's is.
    const QString store = dir.filePath("Data.tarvek/Tarvek.storedata");
    expectNothingBesideTheStore(store);
    EXPECT_EQ(numberInStoreFileAlone(store, "SELECT COUNT(*) FROM TVKUserNotification"), 2);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    EXPECT_EQ(modeOf(dir.filePath("Data.tarvek")), 0700u);
    EXPECT_EQ(modeOf(store), 0600u);

    maker.setReportEightFails(false);
    const ToolRun second = downloadRun(arguments());
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    std::fprintf(stderr, "second run:\n%s%s", qPrintable(second.out), qPrintable(second.err));
    EXPECT_TRUE(second.out.contains("reports imported 1 bad 0\n")) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains("payments 2\n"));
    EXPECT_TRUE(second.out.contains("download requests pending 0\n"));
    EXPECT_EQ(maker.downloadsOf(MakerServiceFake::kFailingReport), 5);
}

TEST_F(DownloadRunTool, AWrongPasswordFailsTheRun) {
    const ToolRun run = downloadRun(arguments(QStringLiteral("wrong")));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("sign-in refused")) << run.err.toStdString();
    EXPECT_EQ(maker.requestsTo("reports/index"), 0);
}

TEST_F(DownloadRunTool, DownloadedReportsAreStoredAsTheSameFilesImportedFromDiskAre) {
    report_generator::Options options;
    options.products = 4;
    options.countries = 5;
    options.density = 0.5;
    options.lastDay = options.firstDay.addDays(40);  // more than two groups of a write
    GeneratedReports reports(maker, options);
    const ToolRun download = downloadRun(arguments());
    ASSERT_EQ(download.status, 0) << download.err.toStdString();
    EXPECT_TRUE(download.out.contains(QStringLiteral("reports imported %1 bad 0\n").arg(reports.days())))
        << download.out.toStdString();
    EXPECT_GT(importRatio(download.out), 0) << download.out.toStdString();

    reports.writeFiles(dir.filePath("files"));
    const ToolRun fromDisk = importReports({"--data-folder", dir.filePath("Disk.tarvek"), dir.filePath("files")});
    ASSERT_EQ(fromDisk.status, 0) << fromDisk.err.toStdString();
    EXPECT_EQ(storedFigures(download.out), storedFigures(fromDisk.out));
    EXPECT_FALSE(storedFigures(download.out).isEmpty());
    // Every report's copy is kept; the downloaded files are gone.
    EXPECT_EQ(QDir(dir.filePath("Data.tarvek/Reports/") + MakerServiceFake::kAccountUuid).entryList(QDir::Files).size(),
              reports.days());
}

// The figure of the import: three years of twenty products in ten countries, the
// size import_reports --generate 3,20,10 makes. A measurement, run by hand:
//   tools_tests --gtest_also_run_disabled_tests --gtest_filter='*ImportRatioOfThreeYears*'
TEST_F(DownloadRunTool, DISABLED_ImportRatioOfThreeYearsOfDailyReports) {
    report_generator::Options options;
    options.products = 20;
    options.countries = 10;
    options.firstDay = QDate(2012, 1, 1);
    options.lastDay = options.firstDay.addYears(3).addDays(-1);
    GeneratedReports reports(maker, options);
    const ToolRun run = ::downloadRun(arguments(), dir.filePath("config"), 1800000);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    std::fprintf(stderr, "%s", qPrintable(run.err));
    EXPECT_TRUE(run.out.contains(QStringLiteral("reports imported %1 bad 0\n").arg(reports.days())));
    const double ratio = importRatio(run.out);
    std::fprintf(stderr, "import ratio %.3f\n", ratio);
    EXPECT_GT(ratio, 0);
}

// The ranking server and the public store know the three products of the
// maker's reports, which sell in the United States, Canada and Mexico.
class DownloadRunWithStore : public DownloadRunTool {
protected:
    static constexpr int kProducts = 3;
    static QString product(int p) { return QString::number(400000000 + p); }

    void SetUp() override {
        const QJsonArray requestIds{100, 101, 102};
        rankingServer.setLastUpdate(store_fakes::json({{"date", 1367366400}}));
        rankingServer.setPolls({store_fakes::json({{"success", true}, {"successful_request_ids", requestIds}})});
        for (int p = 0; p < kProducts; ++p) {
            const QString id = product(p);
            rankingServer.setRequestIds(id, QJsonArray{100 + p});
            // Three daily rows in two stores and two hourly rows in a third.
            rankingServer.setResult(
                100 + p,
                store_fakes::json(QJsonObject{
                    {"success", true},
                    {"last_server_update_date", 1367366400},
                    {"product", id},
                    {"daily", QJsonObject{{"US-6014-freeapplications",
                                           QJsonObject{{"2013-04-29 00:00:00 -0700", 5}, {"2013-04-30 00:00:00 -0700", 3}}},
                                          {"CA-6014-topgrossingapplications", QJsonObject{{"2013-04-30 00:00:00 -0700", 12}}}}},
                    {"hourly", QJsonObject{{"MX-6014-freeapplications",
                                            QJsonObject{{"2013-04-30 00:00:00 -0700", 4}, {"2013-04-30 01:00:00 -0700", 2}}}}}}));
            // Three pages in each store: four reviews, the first page with both breakdowns.
            for (const char* code : {"US", "CA", "MX"}) {
                const QString storeFront = StoreFront::storeFrontForCountryCode(QLatin1String(code))->code();
                int page = 0;
                for (const char* name : {"reviews_with_ratings.html", "reviews_without_ratings.html", "reviews_last_page.html"})
                    publicStore.setReviewPage(storeFront, id, ++page,
                                              {store_fakes::html(store_fakes::fixture(
                                                  QStringLiteral("common/services/public_store/fixtures/") + name))});
            }
            const QString art = QStringLiteral("/art/%1.png").arg(id);
            publicStore.setLookup(QStringLiteral("US"), id,
                                  {{"trackName", QStringLiteral("Product %1").arg(p)},
                                   {"genreIds", QJsonArray{"6014"}},
                                   {"artworkUrl100", store.url(art).toString()}});
            publicStore.setPath(art, store_fakes::png(testing_support::pngBytes(4, 4, QColor(40 * p, 90, 160))));
        }
    }
    QStringList storeArguments() {
        return arguments() + QStringList{"--ranking-url", store.url().toString(), "--store-url", store.url().toString()};
    }

    FakeHttpService store;
    store_fakes::PublicStore publicStore{store};
    store_fakes::RankingServer rankingServer{store};
};

// The index of the first and of the last request to a path starting with the
// prefix, in the order the store saw them; -1 without one.
std::pair<qsizetype, qsizetype> requestSpan(const QList<FakeHttpService::Request>& requests, const QString& prefix) {
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (!requests[i].path.startsWith(prefix)) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

TEST_F(DownloadRunWithStore, RunsTheQueueOfTheDownloadButton) {
    const ToolRun run = downloadRun(storeArguments());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    std::fprintf(stderr, "run with the store:\n%s%s", qPrintable(run.out), qPrintable(run.err));
    // The standard lines first, unchanged; the store's four after them.
    EXPECT_TRUE(run.out.contains("reports imported 5 bad 1\n")) << run.out.toStdString();
    EXPECT_TRUE(
        run.out.endsWith("iad days 0\n"
                         "rankings 15\n"
                         "reviews 36\n"
                         "ratings breakdowns 18\n"
                         "icons 3\n"))
        << run.out.toStdString();
    EXPECT_EQ(store.requestCount(QStringLiteral("/rankings/download_request_result")), kProducts);
    EXPECT_EQ(store.requestCount(QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews")), kProducts * 3 * 3);
    // The icons of the new products once, after the import: nothing is forced.
    for (int p = 0; p < kProducts; ++p) EXPECT_EQ(store.requestCount(QStringLiteral("/art/%1.png").arg(product(p))), 1);
    // In the button's order: icons, then rankings, then reviews.
    const QList<FakeHttpService::Request> requests = store.requests();
    const auto icons = requestSpan(requests, QStringLiteral("/art/"));
    const auto rankings = requestSpan(requests, QStringLiteral("/rankings/"));
    const auto reviews = requestSpan(requests, QStringLiteral("/WebObjects/"));
    ASSERT_GE(icons.first, 0);
    EXPECT_LT(icons.second, rankings.first);
    EXPECT_LT(rankings.second, reviews.first);

    // Products that have their icon and genres are not asked for again.
    const ToolRun again = downloadRun(storeArguments());
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    for (int p = 0; p < kProducts; ++p) EXPECT_EQ(store.requestCount(QStringLiteral("/art/%1.png").arg(product(p))), 1);
    EXPECT_EQ(store.requestCount(QStringLiteral("/lookup")), kProducts);
}

TEST_F(DownloadRunWithStore, RefusesAnAddressThatIsNoWebAddressAndAnAddressAlone) {
    const QString good = store.url().toString();
    const struct {
        QStringList extra;
        const char* message;
    } cases[] = {
        {{"--ranking-url", "ftp://rankings.example/", "--store-url", good}, "the ranking server address is refused"},
        {{"--ranking-url", good, "--store-url", "file:///etc/"}, "the store address is refused"},
        {{"--ranking-url", good}, "--ranking-url and --store-url go together"},
        {{"--store-url", good}, "--ranking-url and --store-url go together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = downloadRun(arguments() + c.extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
    EXPECT_EQ(maker.requestsTo("users/verify"), 0);
    EXPECT_TRUE(store.requests().isEmpty());
}

}  // namespace
