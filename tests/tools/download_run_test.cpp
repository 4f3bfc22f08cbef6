// The command-line download as a user runs it, against the loopback fake of the
// maker's service that this test starts: it signs in, downloads and prints the
// store's figures; a second run fetches the report that failed in the first. With
// the ranking server's and the public store's addresses (fakes of their own) the
// run goes on with the rankings, reviews and icons of the products it imported.
#include "common/catalogue/store_front.h"

#include "support/fake_maker_service.h"
#include "support/store_fakes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

// The tool's own preferences go to the folder given as its configuration home.
ToolRun downloadRun(const QStringList& arguments, const QString& configHome) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("TARVEK_DOWNLOAD_RUN_FAST"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARVEK_DOWNLOAD_RUN_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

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
        return {"--service-url", maker.apiUrl().toString(), "--data-folder", dir.filePath("Data.tarvek"),
                "--email", MakerServiceFake::kEmail, "--password-file", file};
    }
    ToolRun downloadRun(const QStringList& arguments) { return ::downloadRun(arguments, dir.filePath("config")); }
};

const QStringList kStoreLines = {"rankings ", "reviews ", "ratings breakdowns ", "icons "};

TEST_F(DownloadRunTool, DownloadsEverythingAndFetchesTheFailedReportNextTime) {
    maker.setNotices({QJsonObject{{"error_type", "Info"}, {"severity", 1}, {"message", "Welcome"}}});
    maker.setIAdDays({QJsonObject{{"date", "2012-01-01T00:00:00Z"}, {"date_string", "2012-01-01"},
                                  {"revenue", "1.5"}, {"eCPM", "1"}, {"fill_rate", "1"},
                                  {"click_through_rate", "0.1"}, {"impressions", 10}, {"requests", 12}}});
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
            rankingServer.setResult(100 + p, store_fakes::json(QJsonObject{
                {"success", true}, {"last_server_update_date", 1367366400}, {"product", id},
                {"daily", QJsonObject{{"US-6014-freeapplications", QJsonObject{{"2013-04-29 00:00:00 -0700", 5},
                                                                              {"2013-04-30 00:00:00 -0700", 3}}},
                                      {"CA-6014-topgrossingapplications",
                                       QJsonObject{{"2013-04-30 00:00:00 -0700", 12}}}}},
                {"hourly", QJsonObject{{"MX-6014-freeapplications", QJsonObject{{"2013-04-30 00:00:00 -0700", 4},
                                                                               {"2013-04-30 01:00:00 -0700", 2}}}}}}));
            // Three pages in each store: four reviews, the first page with both breakdowns.
            for (const char* code : {"US", "CA", "MX"}) {
                const QString storeFront = StoreFront::storeFrontForCountryCode(QLatin1String(code))->code();
                int page = 0;
                for (const char* name : {"reviews_with_ratings.html", "reviews_without_ratings.html",
                                         "reviews_last_page.html"})
                    publicStore.setReviewPage(storeFront, id, ++page, {store_fakes::html(store_fakes::fixture(
                                                  QStringLiteral("common/services/public_store/fixtures/") + name))});
            }
            const QString art = QStringLiteral("/art/%1.png").arg(id);
            publicStore.setLookup(QStringLiteral("US"), id,
                                  {{"trackName", QStringLiteral("Product %1").arg(p)}, {"genreIds", QJsonArray{"6014"}},
                                   {"artworkUrl100", store.url(art).toString()}});
            publicStore.setPath(art, store_fakes::png("PNG" + id.toUtf8()));
        }
    }
    QStringList storeArguments() {
        return arguments() + QStringList{"--ranking-url", store.url().toString(), "--store-url", store.url().toString()};
    }

    FakeHttpService store;
    store_fakes::PublicStore publicStore{store};
    store_fakes::RankingServer rankingServer{store};
};

TEST_F(DownloadRunWithStore, GoesOnWithRankingsReviewsAndIcons) {
    const ToolRun run = downloadRun(storeArguments());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    std::fprintf(stderr, "run with the store:\n%s%s", qPrintable(run.out), qPrintable(run.err));
    // The standard lines first, unchanged; the store's four after them.
    EXPECT_TRUE(run.out.contains("reports imported 5 bad 1\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("iad days 0\n"
                                 "rankings 15\n"
                                 "reviews 36\n"
                                 "ratings breakdowns 18\n"
                                 "icons 3\n"))
        << run.out.toStdString();
    EXPECT_EQ(store.requestCount(QStringLiteral("/rankings/download_request_result")), kProducts);
    EXPECT_EQ(store.requestCount(QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews")), kProducts * 3 * 3);
    // The icons after the import, then once more, forced.
    for (int p = 0; p < kProducts; ++p) EXPECT_EQ(store.requestCount(QStringLiteral("/art/%1.png").arg(product(p))), 2);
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
