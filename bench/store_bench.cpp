// The object store against plain SQLite: inserting a million report-summary rows
// through a private child context saved into the root every 10,000 objects, an
// indexed fetch of 1,000 of them, and a grouped integer sum over all of them.
// Prints "store-insert ratio R", "store-fetch ratio R", "store-aggregate ratio R"
// (store time / raw time), "peak memory MB" of the insert and the processor seconds
// of the two queues during the insert.
#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace platform::store;
using platform::Date;
using platform::Decimal;
using platform::Error;

namespace {

// Has to stay a multiple of kBatch: the insert loop in runStore fills whole batches, so 1,005,000
// would insert 1,010,000 there and only 1,005,000 in runRaw.
constexpr int kObjects = 1'000'000;
// Summaries go to products in turn, so each product gets 1,000,000 / 1,000 = 1,000 of them. The
// fetches pick products up to index 19 * 37 = 703, so there must be at least 704.
constexpr int kProducts = 1'000;
constexpr int kBatch = 10'000;

const char* kModel = R"({
  "name": "Bench", "version": "Bench 1",
  "entities": [
    { "name": "Product", "attributes": [ { "name": "name", "type": "string" } ],
      "relationships": [ { "name": "summaries", "destination": "Summary", "toMany": true, "inverse": "product" } ] },
    { "name": "Summary",
      "attributes": [ { "name": "startDate", "type": "date" }, { "name": "endDate", "type": "date" },
                      { "name": "paidUnits", "type": "integer" }, { "name": "freeUnits", "type": "integer" },
                      { "name": "updateUnits", "type": "integer" }, { "name": "refundUnits", "type": "integer" },
                      { "name": "totalUnits", "type": "integer" }, { "name": "countryIdentifier", "type": "integer" },
                      { "name": "revenue", "type": "decimal" }, { "name": "revenueInUSD", "type": "decimal" },
                      { "name": "proceeds", "type": "decimal" }, { "name": "proceedsInUSD", "type": "decimal" } ],
      "relationships": [ { "name": "product", "destination": "Product", "inverse": "summaries" } ] }
  ] })";

// The order matters: runStore derives each value from the key's position, and runRaw binds the
// same positions to its columns. With paidUnits first, both runs give it i % 100, which the
// checksum rests on.
const char* kIntegerKeys[] = {"paidUnits", "freeUnits", "updateUnits", "refundUnits", "totalUnits", "countryIdentifier"};
const char* kDecimalKeys[] = {"revenue", "revenueInUSD", "proceeds", "proceedsInUSD"};

// VmHWM is the highest resident size the process has reached, in kB. It never falls, so the moment
// of reading decides what it covers. Returns 0 where the file or the line does not exist.
double peakMemoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The second argument runs from 1 to 9972 * 7 + 1 = 69805 and repeats after 9,973 values of i.
// Both runs call this with the same numbers, so they store the same amounts.
Decimal money(int i) { return Decimal::fromParts(false, unsigned(i % 9973) * 7 + 1, -2); }

// Takes the results of exec, prepare and step alike: a step that succeeds answers SQLITE_DONE or
// SQLITE_ROW, not SQLITE_OK.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// --- The store ---

// The processor time the context's queue thread has used so far, in seconds.
double threadSeconds(const std::shared_ptr<ManagedObjectContext>& context) {
    timespec time{};
    // This clock belongs to the thread that calls it, so it is read inside the block; outside, it
    // would measure the caller. A single reading includes all earlier work of the thread, so
    // callers subtract two.
    context->performAndWait([&] { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time); });
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Filled by both runs, but runRaw leaves peakMB and the two processor times at 0; main prints
// those from the store's run only.
struct StoreRun {
    double insertMs = 0, fetchMs = 0, aggregateMs = 0, peakMB = 0;
    double importerSeconds = 0, writerSeconds = 0;
    qint64 checksum = 0;
};

// Times three phases in turn: the insert through importer and root, the fetches and the grouped
// sum through a second child context. runRaw repeats the same phases with the same values, so a
// change to the data or the queries here needs its twin there.
StoreRun runStore(const QString& path) {
    StoreRun run;
    Error error;
    auto model = ManagedObjectModel::fromJson(kModel, "bench", &error);
    auto root = ManagedObjectContext::makeRoot(SqliteStore::open(path, model, {{{"cache_size", "100000"}}}, &error));
    if (!root) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.localizedDescription()));
        std::exit(1);
    }
    auto importer = ManagedObjectContext::makeChild(root, ConcurrencyType::PrivateQueue);
    // Read before the timer starts, as a baseline to subtract after the insert.
    const double importerBefore = threadSeconds(importer), writerBefore = threadSeconds(root);
    QElapsedTimer timer;
    timer.start();
    // The products stay referenced for the whole insert, since every summary is linked to one. The
    // reader is another context, so it gets the ids instead of the importer's objects.
    QList<ManagedObjectPtr> products;
    QList<ObjectId> productIds;
    importer->performAndWait([&] {
        for (int p = 0; p < kProducts; ++p) {
            auto product = importer->insertNewObject("Product");
            product->setValueForKey("name", QStringLiteral("Product %1").arg(p));
            products << product;
        }
        importer->save(&error);
        for (const auto& p : products) productIds << p->objectId();
    });
    // Waits, unlike the root saves of the batches below, so this save has ended before the first
    // summary is made.
    root->performAndWait([&] { root->save(&error); });
    // Keys are converted once here; inside the loop it would be 13 conversions for each of the
    // million objects.
    const QString startKey = "startDate", endKey = "endDate", productKey = "product";
    QStringList integerKeys, decimalKeys;
    for (const char* key : kIntegerKeys) integerKeys << QString::fromLatin1(key);
    for (const char* key : kDecimalKeys) decimalKeys << QString::fromLatin1(key);
    for (int done = 0; done < kObjects; done += kBatch) {
        importer->performAndWait([&] {
            for (int i = done; i < done + kBatch; ++i) {
                auto s = importer->insertNewObject("Summary");
                // The dates repeat after 3,650 days: object 3651 gets day 1, which is 86400
                // seconds.
                const auto day = QVariant::fromValue(Date::fromReferenceSeconds(86400.0 * (i % 3650)));
                s->setValueForKey(startKey, day);
                s->setValueForKey(endKey, day);
                // k runs on through both loops, 0 to 5 for the integers and 6 to 9 for the
                // decimals. Object 250 gets paidUnits 50, countryIdentifier 55, revenue money(256)
                // and proceedsInUSD money(259).
                int k = 0;
                for (const QString& key : integerKeys) s->setValueForKey(key, qint64(i % 100 + k++));
                for (const QString& key : decimalKeys) s->setValueForKey(key, QVariant::fromValue(money(i + k++)));
                s->setValueForKey(productKey, platform::objectVariant(products[i % kProducts]));
            }
            if (!importer->save(&error)) std::fprintf(stderr, "save: %s\n", qPrintable(error.localizedDescription()));
        });
        // As the application saves with its parent: the root writes while the
        // importer makes the next batch.
        root->perform([root = root.get()] {
            // An error of its own, because the importer may be writing the shared one at the same
            // moment. The plain root pointer holds because this function keeps its shared pointer
            // past the wait below.
            Error rootError;
            if (!root->save(&rootError)) std::fprintf(stderr, "root save: %s\n", qPrintable(rootError.localizedDescription()));
        });
    }
    // An empty block that waits behind the queued saves. Without it the timer would stop while
    // batches were still being written.
    root->performAndWait([] {});
    run.insertMs = double(timer.nsecsElapsed()) / 1e6;
    // Taken before the fetches, whose objects could otherwise raise the mark.
    run.peakMB = peakMemoryMB();
    run.importerSeconds = threadSeconds(importer) - importerBefore;
    run.writerSeconds = threadSeconds(root) - writerBefore;

    // Indexed fetch: the summaries of one product (1,000 objects), for 20 products.
    auto reader = ManagedObjectContext::makeChild(root, ConcurrencyType::PrivateQueue);
    timer.restart();
    reader->performAndWait([&] {
        for (int p = 0; p < 20; ++p) {
            FetchRequest r;
            r.entityName = "Summary";
            // Steps of 37 spread the 20 fetches over products 0, 37, 74 and so on to 703.
            r.predicate = *Predicate::parse("product == %@", {QVariant::fromValue(productIds[p * 37])});
            auto found = reader->fetchObjects(r, &error);
            // Product q owns the objects q, q + 1000, q + 2000 and so on, which all have paidUnits
            // q % 100. Product 37 thus adds 37 * 1,000 = 37,000, and the 20 products together
            // 930,000.
            for (const auto& o : *found) run.checksum += o->valueForKey("paidUnits").toLongLong();
        }
    });
    run.fetchMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    reader->performAndWait([&] {
        FetchRequest r;
        r.entityName = "Summary";
        r.propertiesToFetch = {FetchProperty::key("product"),
                               FetchProperty::aggregate({"aggregateResult", "sum:", "paidUnits", AttributeType::Integer})};
        r.propertiesToGroupBy = {"product"};
        auto rows = reader->fetchDictionaries(r, &error);
        // The name must match the one given to the aggregate above. The groups add up to 1,000,000
        // * 49.5 = 49,500,000, which brings the checksum to 50,430,000.
        for (const auto& row : *rows) run.checksum += row.value("aggregateResult").toLongLong();
    });
    run.aggregateMs = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

// --- Raw SQLite ---

struct RawSummary {
    qint64 key = 0, product = 0;
    double start = 0, end = 0;
    qint64 units[6] = {};
    Decimal money[4];
};

StoreRun runRaw(const std::string& path) {
    StoreRun run;
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // Done before the timer starts, as the store is opened before its own. The index exists before
    // the rows do, so the timed insert includes keeping it up to date.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA cache_size = 100000;"
                       "CREATE TABLE Product (_pk INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE Summary (_pk INTEGER PRIMARY KEY, startDate REAL, endDate REAL, paidUnits INTEGER,"
                       " freeUnits INTEGER, updateUnits INTEGER, refundUnits INTEGER, totalUnits INTEGER,"
                       " countryIdentifier INTEGER, revenue TEXT, revenueInUSD TEXT, proceeds TEXT, proceedsInUSD TEXT,"
                       " product INTEGER);"
                       "CREATE INDEX Summary_product ON Summary(product);",
                       nullptr, nullptr, nullptr),
          db);
    QElapsedTimer timer;
    timer.start();
    // One transaction around all rows; without it SQLite would commit after every single insert.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insertProduct = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO Product (name) VALUES (?1)", -1, &insertProduct, nullptr), db);
    for (int p = 0; p < kProducts; ++p) {
        const std::string name = "Product " + std::to_string(p);
        // SQLITE_TRANSIENT makes SQLite copy the text, since name is gone after this pass of the
        // loop.
        sqlite3_bind_text(insertProduct, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insertProduct), db);
        sqlite3_reset(insertProduct);
    }
    sqlite3_finalize(insertProduct);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO Summary (startDate, endDate, paidUnits, freeUnits, updateUnits, refundUnits,"
                             " totalUnits, countryIdentifier, revenue, revenueInUSD, proceeds, proceedsInUSD, product)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                             -1, &insert, nullptr),
          db);
    for (int i = 0; i < kObjects; ++i) {
        const double day = 86400.0 * (i % 3650);
        sqlite3_bind_double(insert, 1, day);
        sqlite3_bind_double(insert, 2, day);
        int k = 0;
        for (int c = 0; c < 6; ++c) sqlite3_bind_int64(insert, 3 + c, i % 100 + k++);
        for (int c = 0; c < 4; ++c) {
            const QByteArray text = money(i + k++).toString().toLatin1();
            sqlite3_bind_text(insert, 9 + c, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        // The products went into an empty table in order, so product p has the key p + 1.
        sqlite3_bind_int64(insert, 13, i % kProducts + 1);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // Read after the COMMIT, so that its cost counts as part of the insert.
    run.insertMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    sqlite3_stmt* fetch = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT _pk, startDate, endDate, paidUnits, freeUnits, updateUnits, refundUnits, totalUnits,"
                             " countryIdentifier, revenue, revenueInUSD, proceeds, proceedsInUSD, product"
                             " FROM Summary WHERE product = ?1",
                             -1, &fetch, nullptr),
          db);
    // Keeps the rows of all 20 fetches, 20,000 in the end, so the cost of holding them is timed
    // too.
    std::vector<RawSummary> rows;
    for (int p = 0; p < 20; ++p) {
        sqlite3_bind_int64(fetch, 1, p * 37 + 1);
        // Every value read, as the store reads them into its objects.
        while (sqlite3_step(fetch) == SQLITE_ROW) {
            RawSummary row;
            row.key = sqlite3_column_int64(fetch, 0);
            row.start = sqlite3_column_double(fetch, 1);
            row.end = sqlite3_column_double(fetch, 2);
            for (int c = 0; c < 6; ++c) row.units[c] = sqlite3_column_int64(fetch, 3 + c);
            // The amounts are stored as text and parsed back here. SQLite's pointer lasts only
            // until the next step, so the text is turned into a Decimal at once.
            for (int c = 0; c < 4; ++c)
                row.money[c] =
                    Decimal::fromString(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(fetch, 9 + c)),
                                                         size_t(sqlite3_column_bytes(fetch, 9 + c))));
            row.product = sqlite3_column_int64(fetch, 13);
            run.checksum += row.units[0];
            rows.push_back(row);
        }
        // A statement must be reset before it takes the next product's key; binding to one still
        // in use fails.
        sqlite3_reset(fetch);
    }
    sqlite3_finalize(fetch);
    run.fetchMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    sqlite3_stmt* sum = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT product, SUM(paidUnits) FROM Summary GROUP BY product", -1, &sum, nullptr), db);
    while (sqlite3_step(sum) == SQLITE_ROW) run.checksum += sqlite3_column_int64(sum, 1);
    sqlite3_finalize(sum);
    run.aggregateMs = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An optional folder argument keeps the two files for inspection.
    QTemporaryDir temporary;
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    // Files left in a given folder by an earlier run have to go: CREATE TABLE in runRaw fails on a
    // table that exists.
    QFile::remove(dir.filePath("store.storedata"));
    QFile::remove(dir.filePath("raw.sqlite"));
    // The store goes first: peak memory counts for the whole process, so the raw run's rows would
    // otherwise be in its figure.
    const StoreRun store = runStore(dir.filePath("store.storedata"));
    const StoreRun raw = runRaw(dir.filePath("raw.sqlite").toStdString());
    std::printf("store insert %.0f ms, raw insert %.0f ms\n", store.insertMs, raw.insertMs);
    std::printf("store fetch %.2f ms, raw fetch %.2f ms (20 fetches of 1000)\n", store.fetchMs, raw.fetchMs);
    std::printf("store aggregate %.1f ms, raw aggregate %.1f ms\n", store.aggregateMs, raw.aggregateMs);
    // Above 1 the store is slower: 3000 ms against 1500 ms prints 2.00.
    std::printf("store-insert ratio %.2f\n", store.insertMs / raw.insertMs);
    std::printf("store-fetch ratio %.2f\n", store.fetchMs / raw.fetchMs);
    std::printf("store-aggregate ratio %.2f\n", store.aggregateMs / raw.aggregateMs);
    std::printf("peak memory MB %.0f\n", store.peakMB);
    // The same rows read back both ways: the sums must agree.
    std::printf("checksum store %lld raw %lld\n", (long long)store.checksum, (long long)raw.checksum);
    // The two queues work at the same time, so these seconds can add up to more than the insert's
    // elapsed time.
    std::printf("processor seconds of the insert: importer %.3f, root writer %.3f\n", store.importerSeconds, store.writerSeconds);
    return 0;
}
