// The import tool as a user runs it: it takes the data folder's lock, fails with a
// non-zero status when the store cannot be read or written (the reports are not
// filed as bad), and names every entry of a folder it does not import.
#include "common/document/data_folder_lock.h"
#include "tools/report_generator/report_generator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

// With `temporary`, the tool's temporary folder is there.
ToolRun importReports(const QStringList& arguments, const QString& temporary = {}) {
    QProcess process;
    if (!temporary.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(TARVEK_IMPORT_REPORTS_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(120000)) return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class ImportReportsTool : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString dataFolder() const { return dir.filePath(QStringLiteral("Data.tarvek")); }
    QString sources() const { return dir.filePath(QStringLiteral("sources")); }
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(QDir().mkpath(sources()));
        report_generator::Options options;
        options.products = 2;
        options.countries = 2;
        options.density = 1.0;
        options.lastDay = options.firstDay.addDays(1);
        QString error;
        ASSERT_EQ(report_generator::writeDailySalesReports(sources(), options, &error).size(), 2) << error.toStdString();
    }
};

TEST_F(ImportReportsTool, ImportsAFolderAndRefusesOneInUse) {
    const ToolRun first = importReports({"--data-folder", dataFolder(), sources()});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("reports imported 2 bad 0")) << first.out.toStdString();

    DataFolderLock lock(dataFolder());
    platform::Error error;
    ASSERT_TRUE(lock.tryLock(&error));
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const ToolRun locked = importReports({"--data-folder", dataFolder(), sources()}, temporary);
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.contains("is in use by another process")) << locked.err.toStdString();
    // The failed run took its scratch folder with it.
    const QStringList left = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ImportReportsTool, AStoreThatCannotBeReadFailsTheRunAndFilesNoBadReport) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath("empty")));
    ASSERT_EQ(importReports({"--data-folder", dataFolder(), dir.filePath("empty")}).status, 0);  // makes the store
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(dataFolder()).filePath("Tarvek.storedata").toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE TVKReport RENAME TO Elsewhere", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const ToolRun run = importReports({"--data-folder", dataFolder(), sources()});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains("no such table")) << run.err.toStdString();  // SQLite's reason
    EXPECT_FALSE(QDir(dataFolder()).exists("Bad Reports")) << run.err.toStdString();
}

// Rates given with --rates are stored as the application stores them (with their
// currency's identifier), so the lookup finds them: the Canadian lines' revenue
// follows the rate given.
TEST_F(ImportReportsTool, RatesGivenOnTheCommandLineConvertTheLines) {
    const QString rates = dir.filePath("rates.txt");
    QFile file(rates);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CAD\t2012-01-01\t1000\nCAD\t2012-01-02\t1000\n");
    file.close();
    const ToolRun seeded = importReports({"--data-folder", dataFolder(), sources()});
    ASSERT_EQ(seeded.status, 0) << seeded.err.toStdString();
    const QString other = dir.filePath("Other.tarvek");
    ASSERT_TRUE(QDir().mkpath(other));
    const ToolRun given = importReports({"--data-folder", other, "--rates", rates, sources()});
    ASSERT_EQ(given.status, 0) << given.err.toStdString();
    EXPECT_TRUE(given.err.contains("rates stored 2")) << given.err.toStdString();
    const auto summaries = [](const QString& out) {
        QStringList lines = out.split('\n').filter(QRegularExpression("^TVKDailySummary\t"));
        return lines;
    };
    ASSERT_FALSE(summaries(seeded.out).isEmpty()) << seeded.out.toStdString();
    EXPECT_NE(summaries(given.out), summaries(seeded.out));
}

// The seed's own file is taken as --rates too: its rates of supported currencies are stored.
TEST_F(ImportReportsTool, RatesInTheSeedsLayoutAreStored) {
    const QString seed = QStringLiteral(TARVEK_TESTS_DIR "/../resources/CurrencyRates.json.gz");
    ASSERT_TRUE(QFile::exists(seed));
    const ToolRun run = importReports({"--data-folder", dataFolder(), "--rates", seed, sources()});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QRegularExpressionMatch stored = QRegularExpression("rates stored (\\d+)").match(run.err);
    ASSERT_TRUE(stored.hasMatch()) << run.err.toStdString();
    EXPECT_GT(stored.captured(1).toInt(), 0);
    EXPECT_TRUE(run.out.contains("reports imported 2 bad 0")) << run.out.toStdString();
}

TEST_F(ImportReportsTool, SkippedEntriesAreNamed) {
    QFile hidden(QDir(sources()).filePath(".hidden.txt"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    const QByteArray badName = QFile::encodeName(sources()) + "/caf\xe9.txt";  // Latin-1, not UTF-8
    FILE* file = std::fopen(badName.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    const ToolRun run = importReports({"--data-folder", dataFolder(), sources()});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("skipped hidden file")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the name is not valid UTF-8")) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("reports imported 2 bad 0")) << run.out.toStdString();
    std::remove(badName.constData());  // a name Qt cannot remove for us
}

}  // namespace
