// One export of a data folder without windows, as the export sheet runs it:
//   export_run --data-folder DIR --type rankings|reviews|reports|archive --out DIR
//              [--from YYYY-MM-DD --to YYYY-MM-DD]
// prints "files N", "rows N", "bytes N", and for reports and archive the time of
// the same files copied with cp (or zipped with Python's zipfile at zlib's default
// level) beside the export's, as "export ratio R". The data folder is only read:
// its store file is copied into a scratch folder and opened there.
#include "common/document/tvk_document.h"
#include "common/download_import/export/export_text.h"
#include "common/download_import/export/original_report_exporter.h"
#include "common/download_import/export/text_exporters.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"
#include "platform/foundation/user_defaults_settle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Does not return, so the code after a failed check can use its result without an else branch.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "export_run: %s\n", qPrintable(message));
    platform::leaveProcess(1);
}

// Turns a day into noon of that day in local time, so 2024-03-10 becomes 12:00 on March 10. Noon
// lies far from both midnights, so a clock change of an hour cannot move it to a neighbouring day.
// A day that does not exist, such as 2024-02-30, ends the run.
platform::Date dayArgument(const QString& text) {
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) fail(QStringLiteral("not a date: %1").arg(text));
    return platform::Date::fromUnixSeconds(double(QDateTime(day, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()));
}

// Runs the program to its end, with no time limit, and returns the seconds it took. The time
// includes starting the process. A program that cannot be started or exits with a code other than
// 0 ends the run, with its standard error in the message.
double run(const QString& program, const QStringList& arguments) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvek"));
    QString dataFolder, type, out, from, to;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves the loop's own index on, so the value is not read again as an option: with --type
        // at 1 it returns argument 2 and the loop goes on at 3. The option's name was bound before
        // that, so the message still names the option.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) fail(QStringLiteral("%1 needs a value").arg(a));
            return args[++i];
        };
        if (a == "--data-folder") dataFolder = value();
        else if (a == "--type") type = value();
        else if (a == "--out") out = value();
        else if (a == "--from") from = value();
        else if (a == "--to") to = value();
        else fail(QStringLiteral("unknown argument %1").arg(a));
    }
    const QStringList types{"rankings", "reviews", "reports", "archive"};
    // The two emptiness tests differ when just one of the dates is given: a range needs both ends
    // or neither.
    if (dataFolder.isEmpty() || out.isEmpty() || !types.contains(type) || from.isEmpty() != to.isEmpty())
        fail(
            QStringLiteral("usage: export_run --data-folder DIR --type rankings|reviews|reports|archive --out DIR "
                           "[--from YYYY-MM-DD --to YYYY-MM-DD]"));
    if (!QDir().mkpath(out)) fail(QStringLiteral("cannot create %1").arg(out));

    // Declared before the store and its context, so it is destroyed after them: the copy is closed
    // before its folder is removed.
    QTemporaryDir scratch;
    if (!scratch.isValid()) fail(QStringLiteral("no temporary folder"));
    const QString storeCopy = scratch.filePath(TVKDocument::kStoreFileName);
    if (!QFile::copy(QDir(dataFolder).filePath(TVKDocument::kStoreFileName), storeCopy))
        fail(QStringLiteral("cannot read the store of %1").arg(dataFolder));
    platform::Error error;
    auto model = tvk_currentManagedObjectModel(&error);
    // Without a model the open is skipped, and the check below reports the error of whichever step
    // failed.
    auto store = model ? platform::store::SqliteStore::open(storeCopy, model, TVKDocument::storeOptions(), &error) : nullptr;
    if (!store) fail(QStringLiteral("the store cannot be opened: %1").arg(error.localizedDescription()));
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));

    ExportFilter filter;
    if (!from.isEmpty()) {
        filter.startDate = dayArgument(from);
        filter.endDate = dayArgument(to);
    }
    qint64 files = 0, rows = 0, bytes = 0;
    if (type == "rankings" || type == "reviews") {
        // Rankings are not split by account: the single null id only makes the loop below run
        // once. For reviews the list is replaced by the accounts' ids, and without a shared
        // account it stays empty, so no file is written and the counts are 0.
        QList<platform::store::ObjectId> accounts{platform::store::ObjectId()};
        if (type == "reviews") {
            accounts.clear();
            root->performAndWait([&] {
                if (const auto owner = TVKTarvekAccount::sharedAccountForContext(root))
                    for (const auto& account : owner->connectAccounts()) accounts << account->objectId();
            });
        }
        // One file per account for reviews, as the sheet exports the main window's account.
        for (int n = 0; n < accounts.size(); ++n) {
            // No value means that the read failed, which is not the same as a list without lines.
            std::optional<QStringList> lines;
            root->performAndWait([&] {
                lines = type == "rankings" ? RankingExport::reportContentsWithContext(root, filter, &error)
                                           : ReviewExport::reportContentsWithContext(root, accounts[n], filter, &error);
            });
            if (!lines) fail(QStringLiteral("the store cannot be read: %1").arg(error.localizedDescription()));
            const QString text = ExportText::reportFromLines(*lines);
            const QString name =
                type == "rankings" ? QStringLiteral("Rankings.txt") : QStringLiteral("Reviews %1.txt").arg(n + 1);
            if (!ExportText::writeTextFile(QDir(out).filePath(name), text, &error))
                fail(QStringLiteral("cannot write: %1 %2").arg(error.localizedDescription(), error.localizedFailureReason()));
            ++files;
            // One line of each file is not counted as a row: 11 lines add 10.
            rows += lines->size() - 1;
            // Counts the bytes of the text in UTF-8, not its characters.
            bytes += text.toUtf8().size();
        }
        std::printf("files %lld\nrows %lld\nbytes %lld\n", files, rows, bytes);
        return 0;
    }

    // The report files are read from the data folder itself; only the list of accounts comes from
    // the copied store.
    OriginalReportExporter exporter{ReportStore(dataFolder)};
    QList<OriginalReportExporter::AccountFolder> accounts;
    root->performAndWait([&] { accounts = exporter.accountFoldersWithContext(root); });
    const bool archive = type == "archive";
    const QString target = QDir(out).filePath(QStringLiteral("export"));
    // Clears what an earlier run left in the same output folder, before the timer starts.
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    OriginalReportExporter::Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    if (!exporter.doExportToPath(accounts, target, true,
                                 archive ? OriginalReportExporter::Packing::Archives : OriginalReportExporter::Packing::Folders,
                                 &outcome, &error))
        fail(QStringLiteral("the export failed: %1 %2").arg(error.localizedDescription(), error.localizedFailureReason()));
    const double exportSeconds = timer.nsecsElapsed() / 1e9;

    // The same stored files, copied or zipped by the standard tools.
    const QString plain = QDir(out).filePath(QStringLiteral("plain"));
    // The copy needs an empty folder too: cp -r into an existing folder 0 would put the account's
    // folder inside it instead of creating it under that name.
    QDir(plain).removeRecursively();
    QDir().mkpath(plain);
    double plainSeconds = 0;
    for (int n = 0; n < accounts.size(); ++n) {
        // An account without a stored folder has nothing to copy, and cp would fail on it and end
        // the run. Numbers are not closed up: if account 1 is skipped, the results are 0 and 2.
        if (!QFileInfo(accounts[n].storedFolder).isDir()) continue;
        if (archive) {
            // After -c, argument 1 is the stored folder and argument 2 the zip file. Names
            // starting with a dot are left out, and the entries carry bare file names in sorted
            // order. Python starts once per account, and that time counts too.
            const QString script = QStringLiteral(
                "import os,sys,zipfile\n"
                "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED,compresslevel=6)\n"
                "[z.write(os.path.join(sys.argv[1],f),f) for f in sorted(os.listdir(sys.argv[1])) if not f.startswith('.')]\n"
                "z.close()\n");
            plainSeconds += run(QStringLiteral("python3"), {QStringLiteral("-c"), script, accounts[n].storedFolder,
                                                            QDir(plain).filePath(QStringLiteral("%1.zip").arg(n))});
        } else {
            plainSeconds += run(QStringLiteral("cp"),
                                {QStringLiteral("-r"), accounts[n].storedFolder, QDir(plain).filePath(QString::number(n))});
        }
    }
    // Rows are not counted for these two types; the line is printed so that all types give the
    // same first three figures.
    std::printf("files %d\nrows 0\nbytes %lld\n", outcome.files, outcome.bytes);
    // A ratio above 1 means that the export was slower: 3 s against 2 s gives 1.50. It is 0 when
    // no folder was copied, which avoids dividing by zero.
    std::printf("export seconds %.3f\nplain %s seconds %.3f\nexport ratio %.2f\n", exportSeconds, archive ? "zipfile" : "cp",
                plainSeconds, plainSeconds > 0 ? exportSeconds / plainSeconds : 0.0);
    return 0;
}
