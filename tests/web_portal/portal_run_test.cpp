// bench/portal_run against the loopback portal: one run signs in (past the
// holiday page, into the sales site), reads the vendor number, fetches the
// reports it is given, stores them byte for byte, imports them as the import
// from disk does, imports the ad figures of the products that carry ads, and
// fetches the monthly financial reports from the earnings page.
#include "portal_pages.h"

#include "common/framework/utilities/files/gzip.h"
#include "tools/report_generator/report_generator.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Ran {
    QString out, err;
    int code = -1;
};

// Blocks for up to three minutes; the portal keeps answering meanwhile because it runs on its own
// thread. The arguments are passed as a list with no shell between, so they need no quoting.
Ran run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(180000);
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            process.exitCode()};
}

// Keeps the lines that can be compared between a portal run and an import from disk. Dropped are
// the run's own counters, such as "reports 2", and the ratio, memory and error lines.
QStringList summaryLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split(u'\n'))
        if (!line.isEmpty() && !line.startsWith("reports ") && !line.startsWith("iad days") &&
            !line.startsWith("financial reports") && !line.startsWith("errors") && !line.startsWith("import ratio") &&
            !line.startsWith("peak memory") && !line.startsWith("error:"))
            lines << line;
    return lines;
}

// The name is a wildcard pattern matched at any depth; the first hit is returned, or a null string
// when there is none.
QString findFile(const QString& folder, const QString& name) {
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

}  // namespace

TEST(PortalRun, StoresTheReportsByteForByteAndImportsThemAsFromDisk) {
    PortalPages pages;
    // Every character a careless form or script would mangle.
    pages.password = QStringLiteral("p\"a'ss\\w&o=r+d%20 ü");
    // A small generated report is enough: the test compares bytes and summaries, not volume.
    report_generator::Options options;
    options.products = 3;
    options.countries = 4;
    options.density = 0.6;
    const QDate days[] = {QDate(2012, 1, 15), QDate(2012, 1, 10)};
    // The key must be spelled the way the endpoint builds it from the request, type, slash and
    // date: "Daily/20120115".
    for (const QDate& day : days)
        pages.reports.insert("Daily/" + day.toString("yyyyMMdd"), report_generator::dailySalesReport(day, options).toUtf8());
    // "4/1" is the window the earnings page opens with by default, and r1 ties this row to the
    // file registered under the same identifier below.
    pages.earnings.insert("4/1", {"Jan 2012,Americas,r1"});
    const QByteArray financial =
        "Start Date\tEnd Date\tUPC\tISRC/ISBN\tVendor Identifier\tQuantity\tPartner Share\tExtended Partner Share\t"
        "Partner Share Currency\tSales or Return\tApple Identifier\tArtist/Show/Developer/Author\tTitle\t"
        "Label/Studio/Network/Developer/Publisher\tGrid\tProduct Type Identifier\tISAN/Other Identifier\t"
        "Country Of Sale\tPre-order Flag\tPromo Code\tCustomer Price\tCustomer Currency\n"
        "01/01/2012\t01/28/2012\t\t\tSKU1\t2\t0.70\t1.40\tUSD\tS\t400000001\tDev Co\tMy App\t\t\t1\t\tUS\t\t\t0.99\tUSD\n"
        "Total_Rows\t1\n";
    pages.financialReports.insert("r1", {"80012345_0112_US.txt", financial});
    pages.adProducts = {"400000001"};
    // Two dated rows for the one product are what the "iad days 2" expected below counts.
    pages.adCsv =
        "Date,Revenue,eCPM,Requests,Impressions,Fill Rate\n"
        "\"Saturday, January 14, 2012\",$1.50,$1.25,100,80,80%\n"
        "\"Sunday, January 15, 2012\",$2.50,$1.25,120,90,75%\n";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString passwordFile = dir.filePath("password");
    {
        // The inner scope closes the file, so its content is written out before the other process
        // reads it. The newline at the end is not part of the password, as the comparisons further
        // down require.
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pages.password.toUtf8() + "\n");
    }
    const QString data = dir.filePath("data");
    // A fixed --now keeps the set of dates asked for independent of the day the test is run.
    const Ran portal = run(TARVEK_PORTAL_RUN_BINARY, {"--portal-url", pages.base().toString(), "--data-folder", data, "--user",
                                                      pages.user, "--password-file", passwordFile, "--now", "2012-01-16"});
    ASSERT_EQ(portal.code, 0) << qPrintable(portal.err);
    // The leading newline ties "reports 2" to the start of a line, and the single string also
    // demands that the four counters follow each other in this order.
    EXPECT_TRUE(portal.out.contains("\nreports 2\niad days 2\nfinancial reports 1\nerrors 0\n"))
        << qPrintable(portal.out) << qPrintable(portal.err);
    EXPECT_FALSE(portal.out.contains(pages.password) || portal.err.contains(pages.password));
    // The password reached the sign-in form and the endpoint as it is.
    ASSERT_FALSE(pages.signInPasswords().isEmpty());
    // The check for an empty list comes first because this loop would pass without comparing
    // anything if no sign-in had arrived.
    for (const QString& given : pages.signInPasswords()) EXPECT_EQ(given, pages.password);
    ASSERT_FALSE(pages.endpointPasswords().isEmpty());
    for (const QString& given : pages.endpointPasswords()) EXPECT_EQ(given, pages.password);

    QStringList stored;
    for (const QDate& day : days) {
        // The endpoint offers this name with .gz added; the stored file is the unpacked text, so
        // it is compared with the report as it was before packing.
        const QString name = "S_D_80012345_" + day.toString("yyyyMMdd") + ".txt";
        const QString path = findFile(data, name);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), pages.reports.value("Daily/" + day.toString("yyyyMMdd")));
        // The paths are collected to feed the very same files to the import from disk at the end.
        stored << path;
    }
    {
        const QString path = findFile(data, "80012345_0112_US.txt");
        ASSERT_FALSE(path.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), financial);
        stored << path;
    }

    // A second run asks only for what is neither stored nor stubbed: the two
    // recent daily dates, and the recent date of each other type.
    const int before = pages.endpointRequests();
    const Ran again = run(TARVEK_PORTAL_RUN_BINARY, {"--portal-url", pages.base().toString(), "--data-folder", data, "--user",
                                                     pages.user, "--password-file", passwordFile, "--now", "2012-01-16"});
    ASSERT_EQ(again.code, 0) << qPrintable(again.err);
    EXPECT_TRUE(again.out.contains("\nreports 2\niad days 2\nfinancial reports 1\nerrors 0\n")) << qPrintable(again.out);
    // The portal object and its counter live on from the first run, so only the difference, four
    // requests, belongs to the second.
    EXPECT_EQ(pages.endpointRequests() - before, 1 /* Jan 14 */ + 1 + 1 + 1) << qPrintable(again.err);

    // The same files through the import from disk give the same summaries.
    const Ran disk = run(TARVEK_IMPORT_REPORTS_BINARY, QStringList{"--data-folder", dir.filePath("disk")} + stored);
    ASSERT_EQ(disk.code, 0) << qPrintable(disk.err);
    // Two empty lists would be equal too, so the comparison below means something only if lines
    // are left after filtering.
    EXPECT_FALSE(summaryLines(disk.out).isEmpty());
    EXPECT_EQ(summaryLines(again.out), summaryLines(disk.out));
}

// A report past the import's size, sent whole (with its length or without) or
// packed small: none is held whole nor stored, the run fails saying why, and it
// stays small.
TEST(PortalRun, AReportPastTheImportsSizeIsRefusedWithoutHoldingIt) {
    QByteArray packedText;
    {
        QByteArray line = "01/15/2012\t400000001\tMy App\t1\n";
        QByteArray text;
        // 70 MiB is 73400320 bytes, above the limit of 67108864 that the refusal names. The
        // 30-byte line is repeated until the text reaches that size, ending at 73400340, and the
        // scope frees the text once it is packed.
        text.reserve(70 << 20);
        while (text.size() < (70 << 20)) text += line;
        packedText = gzipDeflate(text);
    }
    // Three ways to be too large: a length announced up front, chunks whose total shows only while
    // reading, and a small body that grows past the limit only when unpacked. The first two offer
    // 268435456 bytes, four times the limit.
    const struct {
        const char* name;
        FakeHttpService::Answer answer;
    } cases[] = {
        {"256 MiB sent whole", FakeHttpService::Answer()
                                   .withHeader("Content-Type", "text/plain")
                                   .withHeader("Filename", "S_D_80012345_20120115.txt")
                                   .generated(qint64(256) << 20)},
        {"256 MiB without a length", FakeHttpService::Answer()
                                         .withHeader("Content-Type", "text/plain")
                                         .withHeader("Filename", "S_D_80012345_20120115.txt")
                                         .generated(qint64(256) << 20)
                                         .chunked(64 * 1024)},
        {"70 MiB packed small", FakeHttpService::Answer(200, packedText)
                                    .withHeader("Content-Type", "application/a-gzip")
                                    .withHeader("Filename", "S_D_80012345_20120115.txt.gz")},
    };
    // Each case gets a fresh portal and folder, so neither counters nor stored files carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortalPages pages;
        pages.password = QStringLiteral("pw");
        // Only this date has an answer; requests for other dates get the "no reports" message.
        pages.rawReports.insert("Daily/20120115", c.answer);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString passwordFile = dir.filePath("password");
        {
            QFile file(passwordFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("pw\n");
        }
        const QString data = dir.filePath("data");
        // time -v runs the program as its child and adds the peak memory to standard error, which
        // is why the figure is searched for in portal.err.
        const Ran portal =
            run("/usr/bin/time", {"-v", TARVEK_PORTAL_RUN_BINARY, "--portal-url", pages.base().toString(), "--data-folder", data,
                                  "--user", pages.user, "--password-file", passwordFile, "--now", "2012-01-16"});
        const auto match =
            QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): ([0-9]+)")).match(portal.err);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(portal.err);
        const double residentMB = match.captured(1).toDouble() / 1024.0;
        std::fprintf(stderr, "%s: time -v maximum resident %.1f MB\n", c.name, residentMB);
        // Holding the 256 MiB body whole would leave only 44 MB of this bound for everything else
        // in the process.
        EXPECT_LT(residentMB, 300);
        // The newline put in front lets the counter match even if it is the first line of the
        // output.
        EXPECT_TRUE(("\n" + portal.out).contains("\nreports 0\n")) << qPrintable(portal.out);
        EXPECT_TRUE(portal.out.contains("\nerrors 1\n")) << qPrintable(portal.out) << qPrintable(portal.err);
        // 64 * 1024 * 1024: the message has to name the size limit, so that a failure for some
        // other reason does not pass.
        EXPECT_TRUE(portal.out.contains("67108864 bytes")) << qPrintable(portal.out);
        // The trailing wildcard also catches a packed or partly written file with a further
        // suffix.
        EXPECT_TRUE(findFile(data, "S_D_80012345_20120115*").isEmpty());
    }
}
