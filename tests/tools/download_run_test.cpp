// The command-line download as a user runs it, against the loopback fake of the
// maker's service that this test starts: it signs in, downloads and prints the
// store's figures; a second run fetches the report that failed in the first.
#include "support/fake_maker_service.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

ToolRun downloadRun(const QStringList& arguments) {
    QProcess process;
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
};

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
    EXPECT_TRUE(first.out.contains("notices 1\n"));
    EXPECT_TRUE(first.out.contains("iad days 1\n"));
    EXPECT_TRUE(first.out.contains("TVKDailySummary\t400000000\t")) << first.out.toStdString();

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

}  // namespace
