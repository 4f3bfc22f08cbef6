// Imports report files into a store of the application's model and compares the
// time with a plain reference on the same files: their bytes split into lines and
// at tabs in C++ without decoding text, every data line inserted as text columns
// into a fresh SQLite table through one prepared statement in one transaction.
//
//   import_reports --data-folder DIR [--rates FILE] [--generate YEARS,PRODUCTS,COUNTRIES
//                  [--generate-into DIR]] [--import-manager] [--floor] PATH...
//
// --generate writes daily reports first (from 2012-01-01; as many countries as
// asked, up to the catalogue's store countries), into a scratch folder or, kept for
// later runs, into the folder --generate-into names. The data folder is locked as the
// application locks it; a folder in use by another program is refused. A store
// without exchange rates gets the seed of rates first, as the application's does;
// --rates adds rates from a file in the seed's layout (.json.gz) or in lines
// "CODE<TAB>YYYY-MM-DD<TAB>rate to USD".
//
// Prints one line per summary entity and product (sums of its summaries), then
// "reports imported N bad M", "import ratio R" (import time / reference time) and
// "peak memory MB" (the process's peak resident set).
//
// --floor also times SQLite alone writing the same rows: the report summaries and
// records the import stored, copied in plain SQL (no values bound, no objects) from
// the store into a fresh file with the store's pragmas, in as many transactions as
// the import's writes, once with the store's indexes on them and once with none.
// Prints "floor ratio R" and "floor ratio without indexes R" (replay time /
// reference time): what no importer writing these rows to that table can go below.
//
// --import-manager imports the files as the application does instead: the document
// over the data folder and its import manager running "Import from File(s)" with its
// steps (the cached totals rebuilt among them), then prints the summary lines,
// "reports imported N", "import manager seconds S" and "peak memory MB".
#include "common/analytics/calculations.h"
#include "common/document/data_folder_lock.h"
#include "common/document/tvk_document.h"
#include "common/download_import/import_file_step.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/import_step_factory.h"
#include "common/download_import/steps_reports/import_root_writer.h"
#include "common/services/remote/remote_services.h"
#include "common/model/report_metadata.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/store_indexes.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/exchange_rate_seed.h"
#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/log_lines.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"
#include "platform/foundation/user_defaults_settle.h"
#include "tools/report_generator/report_generator.h"

#include "disk_import.h"
#include "store_summary.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <sqlite3.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <functional>
#include <map>
#include <memory>

using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;
using AccountPtr = std::shared_ptr<TVKConnectAccount>;

namespace {

// The run's scratch folder: a failure ends the process without its destructor.
QTemporaryDir* g_importScratch = nullptr;

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "import_reports: %s\n", qPrintable(message));
    if (g_importScratch) g_importScratch->remove();
    platform::leaveProcess(1);
}

// An error with its reason (for a store failure, SQLite's message) and the errors
// under it.
QString describe(const platform::Error& error) {
    QString text = error.localizedDescription();
    const QString reason = error.localizedFailureReason();
    if (!reason.isEmpty()) text += QStringLiteral(" (%1)").arg(reason);
    text += QStringLiteral(" [%1 %2]").arg(error.domain()).arg(error.code());
    const QVariant underlying = error.userInfo().value(platform::Error::kUnderlyingErrorKey);
    if (underlying.canConvert<platform::Error>()) text += QStringLiteral("; ") + describe(underlying.value<platform::Error>());
    return text;
}

// The first warnings are shown; the rest only counted, so a large run stays readable.
int g_warnings = 0;
void countWarnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (++g_warnings <= 5) std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The processor time the queue's thread has used so far, in seconds.
double threadSeconds(const ContextPtr& context) {
    timespec time{};
    context->performAndWait([&] { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time); });
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

double peakMemoryMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Whether the name's bytes are valid UTF-8 (the only names Qt reads back as they are).
bool isValidUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// Every file under the folder. Hidden entries (a name starting with ".") are no
// reports of the store and entries whose name is not valid UTF-8 cannot be named
// to the import: each is skipped with a line saying so, never silently.
void walkFolder(const QString& folder, QStringList* found) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), code), end;
    if (code) fail(QStringLiteral("cannot read %1: %2").arg(folder, QString::fromLocal8Bit(code.message().c_str())));
    for (; it != end; it.increment(code)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().native();
        const QString shown = QString::fromUtf8(path.native());  // invalid bytes as U+FFFD
        const bool isFolder = it->is_directory(code);
        if (!isValidUtf8(name)) {
            std::fprintf(stderr, "skipped %s: the name is not valid UTF-8\n", qPrintable(shown));
            if (isFolder) it.disable_recursion_pending();
            continue;
        }
        if (name.starts_with('.')) {
            std::fprintf(stderr, "skipped hidden %s %s\n", isFolder ? "folder" : "file", qPrintable(shown));
            if (isFolder) it.disable_recursion_pending();
            continue;
        }
        if (isFolder) continue;
        if (it->is_regular_file(code)) found->append(QFile::decodeName(QByteArray::fromStdString(path.native())));
        else std::fprintf(stderr, "skipped %s: not a file\n", qPrintable(shown));
    }
    if (code) fail(QStringLiteral("cannot read %1: %2").arg(folder, QString::fromLocal8Bit(code.message().c_str())));
}

// Every report file under the paths; archives are expanded into the scratch folder.
QStringList collectReportFiles(const QStringList& paths, const QString& scratch) {
    QStringList found;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            walkFolder(path, &found);
        } else if (info.isFile()) {
            found << info.absoluteFilePath();
        } else {
            fail(QStringLiteral("no such file or folder: %1").arg(path));
        }
    }
    found.sort();
    QStringList files;
    int archive = 0;
    for (const QString& file : found) {
        if (!EncodingHandler::isArchive(file)) {
            files << file;
            continue;
        }
        platform::Error error;
        const QString target = QDir(scratch).filePath(QString::number(archive++));
        QDir().mkpath(target);
        const QStringList expanded = EncodingHandler::recursivelyExpandArchiveWithFilePath(file, target, &error);
        if (expanded.isEmpty()) std::fprintf(stderr, "skipped %s: %s\n", qPrintable(file), qPrintable(describe(error)));
        files << expanded;
    }
    return files;
}

AccountPtr ensureAccount(const ContextPtr& root) {
    AccountPtr account;
    root->performAndWait([&] {
        auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        if (!owner) {
            owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            // Stands for a person who finished setting up, so the application opens
            // its account windows on this folder.
            owner->setFirstLaunchFinished(true);
        }
        const auto accounts = owner->connectAccounts();
        if (!accounts.isEmpty()) {
            account = accounts.first();
            return;
        }
        account = tvk_insertIntoContext<TVKConnectAccount>(root);
        account->setName(QStringLiteral("Benchmark"));
        account->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        account->setTarvekAccount(owner);
        platform::Error error;
        if (!tvk_save(root, &error)) fail(describe(error));
    });
    return account;
}

// Rates in the layout of the seed of rates (gzip-compressed JSON, as
// resources/CurrencyRates.json.gz), or lines "CODE<TAB>YYYY-MM-DD<TAB>rate to USD"
// (midnight US Pacific). Stored through the exchange-rate step's own insertion,
// each with its currency's identifier (which the rate lookup finds it by); rates
// of currencies outside the supported list are left out and counted.
int storeRates(const ContextPtr& root, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const bool seedLayout = path.endsWith(QLatin1String(".gz")) || file.peek(2) == QByteArray("\x1f\x8b");
    int count = 0, unsupported = 0;
    root->performAndWait([&] {
        const auto converter = tvk_currencyConverterForContext(root);
        QList<DownloadCurrenciesStep::Rate> rates;
        auto insert = [&](const QString& code, const platform::Date& date, const platform::Decimal& rate) {
            if (!converter->currencyForCode(code)) {
                ++unsupported;
                return;
            }
            rates.append({code, date, rate});
        };
        if (seedLayout) {
            platform::Error error;
            const auto seed = ExchangeRateSeed::read(path, &error);
            if (!seed) fail(describe(error));
            for (const ExchangeRateSeed::Rate& rate : seed->rates) insert(rate.code, rate.date, rate.rateToUSD);
        } else {
            const QTimeZone pacific("America/Los_Angeles");
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QStringList fields = QString::fromUtf8(raw).trimmed().split(u'\t');
                if (fields.size() != 3) continue;
                const QDate day = QDate::fromString(fields[1], Qt::ISODate);
                const platform::Decimal rate = platform::Decimal::fromString(QStringView(fields[2]));
                if (!day.isValid() || rate.isNaN()) continue;
                insert(fields[0],
                       platform::Date::fromUnixMilliseconds(double(QDateTime(day, QTime(0, 0), pacific).toMSecsSinceEpoch())),
                       rate);
            }
        }
        count = DownloadCurrenciesStep::insertExchangeRates(root, *converter, rates);
        platform::Error error;
        if (!tvk_save(root, &error)) fail(describe(error));
    });
    if (unsupported > 0) std::fprintf(stderr, "rates left out (currency not supported) %d\n", unsupported);
    return count;
}

// As the application does on opening a data folder: the seed of rates into a store
// without rates, and rates stored without a currency identifier (as this tool
// stored them once) given theirs.
void prepareRates(const ContextPtr& root) {
    root->performAndWait([&] {
        if (!ExchangeRateSeed::storeIfNoRates(root)) fail(QStringLiteral("the seed of exchange rates cannot be stored"));
        const auto converter = tvk_currencyConverterForContext(root);
        const int fixed = ExchangeRateSeed::fixMissingCurrencyIdentifiers(root, *converter);
        platform::Error error;
        if (!tvk_save(root, &error)) fail(describe(error));
        if (fixed > 0) std::fprintf(stderr, "rates given their currency identifier %d\n", fixed);
    });
}

// The plain reference the import is measured against: each file's bytes read,
// split into lines and at tabs in place (no text decoding), every data line
// inserted as text columns into a fresh SQLite table through one prepared
// statement in one transaction. The seconds it took; *lines the lines inserted.
double baseline(const QStringList& files, const QString& databasePath, qint64* lines) {
    sqlite3* db = nullptr;
    auto check = [&](int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            fail(QStringLiteral("baseline: %1 failed (%2)").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
    };
    check(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), "open");
    constexpr int kColumns = 20;
    QByteArray create = "CREATE TABLE lines (file TEXT";
    QByteArray insert = "INSERT INTO lines VALUES (?";
    for (int i = 0; i < kColumns; ++i) {
        create += ", c" + QByteArray::number(i) + " TEXT";
        insert += ", ?";
    }
    check(sqlite3_exec(db, (create + ')').constData(), nullptr, nullptr, nullptr), "create");
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ')').constData(), -1, &statement, nullptr), "prepare");
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        // Bindings stay until bound again: the name once per file.
        check(sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_STATIC), "bind");
        const char* p = bytes.constData();
        const char* const end = p + bytes.size();
        bool header = true;
        while (p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* lineEnd = newline ? newline : end;
            const char* next = newline ? newline + 1 : end;
            if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
            if (header || lineEnd == p) {
                header = false;
                p = next;
                continue;
            }
            int column = 0;
            for (const char* field = p; column < kColumns; ++column) {
                const char* tab = static_cast<const char*>(std::memchr(field, '\t', size_t(lineEnd - field)));
                const char* fieldEnd = tab ? tab : lineEnd;
                sqlite3_bind_text(statement, column + 2, field, int(fieldEnd - field), SQLITE_STATIC);
                if (!tab) {
                    ++column;
                    break;
                }
                field = tab + 1;
            }
            for (; column < kColumns; ++column) sqlite3_bind_null(statement, column + 2);
            check(sqlite3_step(statement), "insert");
            sqlite3_reset(statement);
            ++*lines;
            p = next;
        }
    }
    sqlite3_finalize(statement);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sqlite3_close(db);
    return seconds;
}

// SQLite alone writing the rows the import stored in the summaries' table (see
// --floor): the seconds it took, with the store's indexes of that table or none.
double replayFloor(const QString& storePath, const QString& databasePath, bool withIndexes, int writes) {
    sqlite3* db = nullptr;
    auto check = [&](int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(QStringLiteral("floor: %1 failed (%2)").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
    };
    auto exec = [&](const QByteArray& sql, const char* what) {
        check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), what);
    };
    QFile::remove(databasePath);
    check(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), "open");
    // The store's own pragmas (TVKDocument::storeOptions and the store's open); the
    // store copies its log back on a thread of its own, so the writer here never does.
    exec("PRAGMA cache_size = -8192; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0",
         "pragmas");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS store", -1, &statement, nullptr), "attach");
    const QByteArray storeFile = QFile::encodeName(storePath);
    sqlite3_bind_text(statement, 1, storeFile.constData(), int(storeFile.size()), SQLITE_STATIC);
    check(sqlite3_step(statement), "attach");
    sqlite3_finalize(statement);
    // The table and, when asked, its indexes, as the store made them.
    QList<QByteArray> schema;
    check(sqlite3_prepare_v2(db,
                             "SELECT sql FROM store.sqlite_master WHERE tbl_name = 'TVKReportSummary' AND sql IS NOT NULL "
                             "ORDER BY type = 'index'",
                             -1, &statement, nullptr),
          "schema");
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray sql(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (withIndexes || !sql.trimmed().toUpper().startsWith("CREATE INDEX")) schema << sql;
    }
    sqlite3_finalize(statement);
    if (schema.isEmpty()) fail(QStringLiteral("floor: the store has no summaries' table"));
    for (const QByteArray& sql : schema) exec(sql, "create");
    qint64 first = 0, last = 0;
    check(sqlite3_prepare_v2(db, "SELECT MIN(_pk), MAX(_pk) FROM store.TVKReportSummary", -1, &statement, nullptr), "range");
    check(sqlite3_step(statement), "range");
    first = sqlite3_column_int64(statement, 0);
    last = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO main.TVKReportSummary SELECT * FROM store.TVKReportSummary "
                             "WHERE _pk >= ?1 AND _pk < ?2 ORDER BY _pk",
                             -1, &statement, nullptr),
          "prepare");
    const qint64 step = std::max<qint64>(1, (last - first + 1 + writes - 1) / std::max(1, writes));
    QElapsedTimer timer;
    timer.start();
    for (qint64 from = first; from <= last; from += step) {
        exec("BEGIN", "begin");
        sqlite3_bind_int64(statement, 1, from);
        sqlite3_bind_int64(statement, 2, from + step);
        check(sqlite3_step(statement), "insert");
        sqlite3_reset(statement);
        exec("COMMIT", "commit");
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath + QLatin1String(suffix));
    return seconds;
}

// The import as the application runs it, in a document of its own over the folder.
// The services' addresses are a loopback port nothing listens on: nothing is asked.
int importThroughManager(const QString& dataFolder, const QStringList& files) {
    const auto document = std::make_shared<TVKDocument>(dataFolder);
    const ContextPtr root = document->managedObjectContext();
    if (!root) fail(describe(document->startupError()));
    const AccountPtr account = ensureAccount(root);
    prepareRates(root);
    platform::store::ObjectId accountId;
    root->performAndWait([&] { accountId = account->objectId(); });
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = config.rankingUrl = config.publicStoreUrl = config.pressIconUrl = QUrl("http://127.0.0.1:9/");
    ImportFilePresenters presenters;
    presenters.chooseFiles = [&](const QStringList&, const QString&, auto answer) { answer(files); };
    presenters.chooseAccount = [&](const std::shared_ptr<ImportFileStep>& step, const platform::store::ObjectId&,
                                   const ManagedObjectContextPtr& context) {
        step->accountSelected(std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId)));
    };
    const auto manager = ImportManager::managerForDocument(
        document, ImportStepFactory::standard(presenters, std::make_shared<const RemoteServices>(config)));
    QElapsedTimer timer;
    timer.start();
    manager->importFromFilesWithSelectedAccount(accountId, false);
    while (manager->downloadInProgress()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    qint64 reports = 0;
    root->performAndWait([&] { reports = tvk_countInContext(QStringLiteral("TVKReport"), root).value_or(0); });
    store_summary::printSummaries(root);
    std::printf("reports imported %lld\nimport manager seconds %.3f\n", (long long)reports, seconds);
    std::printf("peak memory MB %.1f\n", peakMemoryMB());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(countWarnings);
    const platform::LogLineLimit logLineLimit;
    // What earlier runs that were killed left in the temporary folder.
    sweepAbandonedTemporaryFolders(QCoreApplication::applicationName());
    QString dataFolder, ratesFile, generate, generateInto;
    QStringList paths;
    bool throughManager = false, floor = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto next = [&] {
            if (i + 1 >= args.size()) fail(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        if (arg == QLatin1String("--data-folder")) dataFolder = next();
        else if (arg == QLatin1String("--rates")) ratesFile = next();
        else if (arg == QLatin1String("--generate")) generate = next();
        else if (arg == QLatin1String("--generate-into")) generateInto = next();
        else if (arg == QLatin1String("--import-manager")) throughManager = true;
        else if (arg == QLatin1String("--floor")) floor = true;
        else if (arg.startsWith(QLatin1String("--"))) fail(QStringLiteral("unknown option %1").arg(arg));
        else paths << arg;
    }
    if (dataFolder.isEmpty() || (paths.isEmpty() && generate.isEmpty()))
        fail(
            QStringLiteral("usage: import_reports --data-folder DIR [--rates FILE] "
                           "[--generate YEARS,PRODUCTS,COUNTRIES [--generate-into DIR]] [--import-manager] [--floor] PATH..."));

    QTemporaryDir scratch;
    if (!scratch.isValid()) fail(QStringLiteral("no temporary folder"));
    g_importScratch = &scratch;
    if (!generate.isEmpty()) {
        const QStringList parts = generate.split(u',');
        if (parts.size() != 3) fail(QStringLiteral("--generate takes YEARS,PRODUCTS,COUNTRIES"));
        report_generator::Options options;
        options.products = parts[1].toInt();
        options.countries = parts[2].toInt();
        options.firstDay = QDate(2012, 1, 1);
        options.lastDay = options.firstDay.addYears(parts[0].toInt()).addDays(-1);
        options.gzip = true;
        QString error;
        const QString folder = generateInto.isEmpty() ? scratch.filePath(QStringLiteral("generated")) : generateInto;
        if (report_generator::writeDailySalesReports(folder, options, &error).isEmpty()) fail(error);
        paths << folder;
    }

    if (!QDir().mkpath(dataFolder)) fail(QStringLiteral("cannot create %1").arg(dataFolder));
    if (throughManager) {
        if (!ratesFile.isEmpty()) fail(QStringLiteral("--rates goes with the tool's own import only"));
        return importThroughManager(dataFolder, collectReportFiles(paths, scratch.filePath(QStringLiteral("expanded"))));
    }
    platform::Error error;
    // The application's lock on the folder, held until the end: two programs must
    // never write one store, nor create it at the same time.
    DataFolderLock folderLock(dataFolder);
    if (!folderLock.tryLock(&error)) fail(describe(error));
    auto model = tvk_currentManagedObjectModel(&error);
    if (!model) fail(describe(error));
    auto store = platform::store::SqliteStore::open(QDir(dataFolder).filePath(QStringLiteral("Tarvek.storedata")), model,
                                                    TVKDocument::storeOptions(), &error);
    if (!store) fail(describe(error));
    // As the application opens its store.
    if (!tvk_addStoreIndexes(*store, &error)) fail(describe(error));
    const ContextPtr root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    const AccountPtr account = ensureAccount(root);
    prepareRates(root);
    if (!ratesFile.isEmpty()) std::fprintf(stderr, "rates stored %d\n", storeRates(root, ratesFile));

    const QStringList files = collectReportFiles(paths, scratch.filePath(QStringLiteral("expanded")));

    // As the import from disk does: the next files are read, and their copies started,
    // while this one is imported; the root writes a group of reports at a time.
    platform::store::ObjectId accountId;
    root->performAndWait([&] { accountId = account->objectId(); });
    ManagedObjectContextPtr child;
    double rootBefore = 0, childBefore = 0;
    const disk_import::Result result =
        disk_import::importFiles(root, accountId, dataFolder, files, [&](const ManagedObjectContextPtr& importing) {
            // Less bent by other work on the machine than the wall clock: where the time goes.
            child = importing;
            rootBefore = threadSeconds(root);
            childBefore = threadSeconds(child);
        });
    // A store that cannot be read or written is the run's failure, not the report's.
    for (const platform::Error& failure : result.failures)
        std::fprintf(stderr, "Store failure. (%s)\n", qPrintable(describe(failure)));
    if (!result.failures.isEmpty()) fail(QStringLiteral("%1 store reads or saves failed").arg(result.failures.size()));
    const int imported = result.imported, bad = result.bad;
    const double importSeconds = result.seconds;
    std::fprintf(stderr, "import seconds %.3f, peak memory MB after the import %.1f\n", importSeconds, peakMemoryMB());
    std::fprintf(stderr, "processor seconds of the import's queue %.3f, of the store's queue %.3f\n",
                 threadSeconds(child) - childBefore, threadSeconds(root) - rootBefore);

    // As the application's import ends: the cached product totals rebuilt (not timed),
    // so the screens of a generated folder show its figures.
    root->performAndWait([&] {
        const std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(root);
        if (auto calculations = Calculations::calculationsWithAccount(account, converter))
            calculations->updateCacheWithFullRebuild(true);
        if (!root->save(&error)) fail(describe(error));
    });

    store_summary::printSummaries(root);
    std::printf("reports imported %d bad %d\n", imported, bad);
    std::fprintf(stderr, "warnings %d\n", g_warnings);
    qint64 baselineLines = 0;
    const double baselineSeconds = baseline(files, scratch.filePath(QStringLiteral("baseline.sqlite")), &baselineLines);
    std::fprintf(stderr, "baseline seconds %.3f, data lines %lld\n", baselineSeconds, (long long)baselineLines);
    std::printf("import ratio %.3f\n", baselineSeconds > 0 ? importSeconds / baselineSeconds : 0.0);
    if (floor && baselineSeconds > 0) {
        // As many transactions as the import's writes of a group of reports.
        const int writes = (imported + ImportRootWriter::kReportsPerWrite - 1) / ImportRootWriter::kReportsPerWrite;
        const QString storePath = QDir(dataFolder).filePath(QStringLiteral("Tarvek.storedata"));
        const QString replayPath = scratch.filePath(QStringLiteral("floor.sqlite"));
        const double indexed = replayFloor(storePath, replayPath, true, writes);
        const double bare = replayFloor(storePath, replayPath, false, writes);
        std::fprintf(stderr, "floor seconds %.3f with the store's indexes, %.3f without\n", indexed, bare);
        std::printf("floor ratio %.3f\nfloor ratio without indexes %.3f\n", indexed / baselineSeconds, bare / baselineSeconds);
    }
    std::printf("peak memory MB %.1f\n", peakMemoryMB());
    std::fflush(stdout);
    return 0;
}
