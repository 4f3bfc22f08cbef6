// The product analyzer against hand-written SQL on the same store file.
//
// The store: 3 years of daily summaries of 200 products, each day's sales of each
// product in 40 countries as report records of a daily report, ad days for 20 of
// the products, a year of daily rankings in 4 countries (lists of half the
// products stop the day before the newest day, which has hourly rankings), and a
// daily euro rate. It is written straight into a store file made by the store (the
// rows an import makes, without the import's cost); the display currency is the
// euro, so every amount is converted.
//
// Timed, each beside SQL computing the same figures (grouped sums, the ad days
// merged, amounts divided by the rate of their date; the SQL sums decimals as
// doubles): the daily sales rows of all products over the 3 years; the per-country
// rows of all products in all 40 countries for the last year; the daily rankings of
// 20 products over 90 days with the last hourly rank of every list that stops early.
// Prints "analyzer-sales ratio R", "analyzer-country ratio R", "analyzer-rankings
// ratio R" (analyzer time / SQL time, best of 3) and "peak memory MB".
// The sales graph of all products over the 3 years, daily and weekly, is timed
// too: "graph-daily ms", "graph-weekly ms" and "graph ratio R" (the daily graph's
// time / the analyzer's time for the same rows).
//
// Usage: analytics_bench [STORE-FILE [sales|country|rankings|graph]]  (a file from an
// earlier run is reused; a part named alone runs alone)
#include "common/analytics/plots/graph_calculation.h"
#include "common/analytics/product_analyzer.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/model/model_registration.h"
#include "common/catalogue/store_front.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/schema.h"
#include "platform/store/sqlite_store.h"
#include "platform/foundation/user_defaults_settle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace platform::store;
using platform::Date;
using platform::Decimal;

namespace {

// These sizes shape both the generated file and the queries: 200 products x 40 countries x 1,095
// days make 8,760,000 report records, beside 219,000 daily summaries. A store file made with other
// sizes is reused as it is, so a change here needs a new file; the date ranges in main are
// computed from these constants and would otherwise miss the file's days.
constexpr int kProducts = 200;
constexpr int kCountries = 40;
constexpr int kDays = 3 * 365;
constexpr int kAdProducts = 20;
constexpr int kRankingDays = 365;
constexpr int kRankingCountries = 4;
// Written as currencyIdentifier with the generated rates and used again as the filter of the
// hand-written SQL; it has to go on meaning the currency that main selects as "EUR".
constexpr int kEuro = 2;
// 1 January 2012, midnight US Pacific (PST), in seconds since 2001.
constexpr double kFirstDay = 4018 * 86400.0 + 8 * 3600.0;

// Reads the high-water mark of resident memory that Linux keeps for the process. The figure
// follows the six characters of "VmHWM:" in kB, and stod skips the blanks before it and stops at
// the unit, so "VmHWM: 204800 kB" gives 200. Where the line is absent the answer is 0.
double peakMemoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Starts a new peak for peakMemoryMB (Linux: clears the high-water mark).
// Freed memory goes back to the system first, so that one part's leftovers do not
// count as the next part's peak.
void resetPeak() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    // For this file, 5 is the kernel's command that sets the high-water mark back to the present
    // resident size. The stream is closed on return, which is when the text is sure to have been
    // written out, so the new peak starts as the function ends.
    clear << "5";
}

// Being noreturn, it lets callers go on to use a pointer or result right after testing it. In the
// generating process the status 1 is what main's exit code test sees.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "analytics_bench: %s\n", what.c_str());
    platform::leaveProcess(1);
}

// One test serves prepare and exec, which answer SQLITE_OK, and step, which answers SQLITE_ROW or
// SQLITE_DONE. The message is read from the connection, so call it before anything else uses that
// connection.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(sqlite3_errmsg(db));
}

// Day i as its Pacific midnight, in seconds since 2001 (across the clock changes
// too, as the reports date their days).
double day(int i) {
    // Made once per thread, since generate asks for days in its loops over products and rankings
    // too.
    thread_local const platform::Calendar pacific = tvk_pacificUSCalendar();
    // Aims at noon so that the hour gained or lost at a clock change cannot push the moment into a
    // neighbouring day. In summer the fixed 86,400-second steps land on 1 pm local time; taking
    // the start of that day then gives the true local midnight, an hour earlier than the steps
    // alone would.
    const platform::Date noon = platform::Date::fromReferenceSeconds(kFirstDay + 86400.0 * i + 12 * 3600.0);
    return tvk_dateForStartOfDayWithDate(pacific, noon).referenceSeconds();
}

// --- Writing the store ---

// An INSERT for one entity over the named properties, in the store's own columns.
class RowWriter {
public:
    // Takes table, column and entity code from the schema, so that the rows land where the store
    // itself looks for them. An unknown entity or property ends the program here, before a row is
    // written. The connection stays the caller's; the statement belongs to the writer.
    RowWriter(sqlite3* db, const Schema& schema, const QString& entityName, const QStringList& properties) : m_db(db) {
        const EntityDescription* entity = schema.model().entity(entityName);
        if (!entity) fail("no entity " + entityName.toStdString());
        m_code = schema.entityCode(entity);
        // The two fixed columns come first, which is why insert binds them as parameters 1 and 2
        // and starts the values at 3.
        QStringList columns = {"_pk", "_entity"}, marks = {"?", "?"};
        for (const QString& name : properties) {
            const PropertyDescription* p = entity->property(name);
            if (!p) fail("no property " + name.toStdString());
            // A relationship is kept in a column of its own mapping that holds the key of the
            // other row, so callers pass plain keys such as the product number for it.
            columns << Schema::quote(p->isRelationship() ? schema.mapping(static_cast<const RelationshipDescription*>(p)).column
                                                         : schema.column(static_cast<const AttributeDescription*>(p)));
            marks << "?";
        }
        // The three-argument arg replaces all places in one pass, so a percent sign inside a
        // quoted name would not be taken for another placeholder.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(Schema::quote(schema.tableName(entity)), columns.join(","), marks.join(","));
        // Prepared once and run again for each row; with millions of rows, parsing the INSERT each
        // time would cost far more than binding.
        check(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_statement, nullptr), db);
        m_table = schema.tableName(entity);
    }
    ~RowWriter() { sqlite3_finalize(m_statement); }

    // Binds the values (integers, doubles, texts) after _pk and _entity; answers the key.
    qint64 insert(qint64 pk, const std::vector<QVariant>& values) {
        // The values must come in the order of the property names given to the constructor, as
        // nothing but their position ties them to a column.
        sqlite3_bind_int64(m_statement, 1, pk);
        sqlite3_bind_int(m_statement, 2, m_code);
        for (size_t i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            const int at = int(i) + 3;
            // An invalid QVariant stands for NULL. Doubles and texts keep their kind, and whatever
            // is left is bound as a 64-bit integer, which suits keys, counts and identifiers.
            if (!v.isValid()) sqlite3_bind_null(m_statement, at);
            else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(m_statement, at, v.toDouble());
            else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
                const QByteArray utf8 = v.toString().toUtf8();
                // The UTF-8 bytes live only to the end of this block, while the statement runs
                // after the loop; SQLITE_TRANSIENT makes SQLite take its own copy at once.
                sqlite3_bind_text(m_statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else sqlite3_bind_int64(m_statement, at, v.toLongLong());
        }
        check(sqlite3_step(m_statement), m_db);
        // Makes the statement ready for the next row but leaves the bound values in place. A list
        // shorter than the properties would therefore repeat the tail of the row before it.
        sqlite3_reset(m_statement);
        return pk;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_code = 0;
    QString m_table;
};

// Cents as the store's canonical decimal text (no trailing fraction zeros, no "-0").
QString money(qint64 cents) {
    if (cents == 0) return "0";
    // Works on the magnitude, because integer division would lose the sign of small amounts: -5 /
    // 100 is 0. With the sign put back at the end, -5 becomes "-0.05".
    const qint64 magnitude = cents < 0 ? -cents : cents;
    QString text = QString::number(magnitude / 100);
    // A fraction ending in zero is cut to one digit and any other is padded to two: 1250 gives
    // "12.5", 1205 gives "12.05", and 1200 skips this step and gives "12".
    if (const qint64 fraction = magnitude % 100) {
        text += fraction % 10 ? QString(".%1").arg(fraction, 2, 10, QChar('0')) : QString(".%1").arg(fraction / 10);
    }
    return cents < 0 ? "-" + text : text;
}

// Lets the store create its own schema, then fills the tables through a plain SQLite connection.
// Keys are handed out here by hand, and rows point to each other by them, so the loops that write
// products, reports and summaries have to agree on the numbering.
void generate(const QString& path, const std::shared_ptr<const ManagedObjectModel>& model) {
    platform::Error error;
    {
        auto store = SqliteStore::open(path, model, {}, &error);  // the schema, then closed
        if (!store) fail(error.localizedDescription().toStdString());
    }
    const Schema schema(*model);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    // One transaction spans all the inserts up to the COMMIT at the end, so SQLite does not commit
    // row by row. A negative cache_size counts KiB, here 64 MiB, and synchronous OFF leaves out
    // the waits for the disk.
    check(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr), db);

    RowWriter products(db, schema, "TVKProduct", {"name", "appleIdentifier", "productTypeIdentifier"});
    // Product p gets key p, which the later rows use as their product. The identifiers run from
    // 400000001 to 400000200, all nine digits long, so sorting them as text gives the same order
    // as the keys.
    for (int p = 1; p <= kProducts; ++p) products.insert(p, {QString("App %1").arg(p), QString::number(400000000 + p), 2});

    // Shared by the daily summaries and the country records. Both inserts below must list their
    // last nine values in this order: six counts, then three amounts.
    const QStringList columns = {"paidUnits",
                                 "freeUnits",
                                 "upgrades",
                                 "refunds",
                                 "totalUnits",
                                 "totalUnitsWithRevenue",
                                 "paidUnitRevenueInUSD",
                                 "refundRevenueInUSD",
                                 "totalRevenueInUSD"};
    RowWriter reports(db, schema, "TVKReport", {"type", "startDate", "endDate"});
    RowWriter dailies(db, schema, "TVKDailySummary", QStringList{"product", "report", "startDate", "endDate"} + columns);
    RowWriter records(db, schema, "TVKReportRecord",
                      QStringList{"product", "report", "startDate", "endDate", "countryIdentifier"} + columns);
    // Takes the first 40 store fronts that have a country identifier. Main picks its countries by
    // the same rule, so its country query meets all the generated records.
    QList<qint64> countryIds;
    for (const StoreFront* storeFront : StoreFront::allStoreFronts())
        if (storeFront->countryIdentifier() && countryIds.size() < kCountries) countryIds << *storeFront->countryIdentifier();
    if (countryIds.size() < kCountries) fail("the store catalogue has too few countries");

    // One count for country records and daily summaries, since both lie in the table
    // TVKReportSummary and differ there by entity code. On the first day product 1 takes keys 1 to
    // 40 for its countries and 41 for its summary.
    qint64 summaryKey = 0;
    for (int d = 0; d < kDays; ++d) {
        const double date = day(d);
        // Day d is report d + 1, the key that the summaries and records of that day carry. Start
        // and end date are equal, as the report covers a single day.
        reports.insert(d + 1, {"Daily", date, date});
        for (int p = 1; p <= kProducts; ++p) {
            qint64 sums[6] = {};
            qint64 revenue[3] = {};
            for (int c = 0; c < kCountries; ++c) {
                // Figures that move with product, country and day.
                const qint64 seed = (p * 7919 + c * 104729 + d * 31) % 1000;
                // The first five countries sell at least 20 units a day. For p = 1, c = 0, d = 0
                // the seed is 919, so paid is 919 % 17 + 20 = 21, updates are 4, and free and
                // refunds are 0.
                const qint64 paid = seed % 17 + (c < 5 ? 20 : 0);
                const qint64 free = p % 3 == 0 ? seed % 23 : 0;
                const qint64 updates = seed % 5;
                const qint64 refunds = seed % 97 == 0 ? 1 : 0;
                // The modulo binds before the product, so prices run from 99 to 499 cents by p %
                // 5. Product 1 costs 199 cents, and its 21 units make 4179, stored as "41.79".
                const qint64 cents = paid * (99 + p % 5 * 100);
                // Negative, so that the total revenue is a plain sum of sales and refunds.
                const qint64 refundCents = -refunds * 99;
                // In the order of the first six names in columns. Refunds have a count of their
                // own and are not taken off the total units.
                const qint64 row[6] = {paid, free, updates, refunds, paid + free + updates, paid};
                for (int k = 0; k < 6; ++k) sums[k] += row[k];
                // Adds up whole cents, not decimals, so the day's summary equals the sum of its 40
                // country records exactly.
                revenue[0] += cents;
                revenue[1] += refundCents;
                revenue[2] += cents + refundCents;
                records.insert(++summaryKey,
                               {p, d + 1, date, date, countryIds[c], paid, free, updates, refunds, paid + free + updates, paid,
                                money(cents), money(refundCents), money(cents + refundCents)});
            }
            dailies.insert(++summaryKey, {p, d + 1, date, date, sums[0], sums[1], sums[2], sums[3], sums[4], sums[5],
                                          money(revenue[0]), money(revenue[1]), money(revenue[2])});
        }
    }
    RowWriter adDays(db, schema, "TVKIAdDayData", {"product", "date", "revenue", "impressions", "requests", "eCPM"});
    qint64 adKey = 0;
    for (int d = 0; d < kDays; ++d)
        for (int p = 1; p <= kAdProducts; ++p)
            adDays.insert(++adKey, {p, day(d), money((p * 13 + d) % 5000), (p + d) % 9000, (p + d) % 12000, "1.25"});

    RowWriter rates(db, schema, "TVKCurrencyExchangeRate", {"currencyCode", "currencyIdentifier", "date", "rateToUSD"});
    // One rate for each day, climbing from 1 to 1.299 dollars per euro and starting over after 300
    // days. As it is a rate to the dollar, dollar amounts are divided by it: 11 dollars at 1.1 are
    // 10 euros.
    for (int d = 0; d < kDays; ++d)
        rates.insert(d + 1, {"EUR", kEuro, day(d), QString::number(1.0 + (d % 300) / 1000.0, 'g', 10)});

    RowWriter rankingDays(db, schema, "TVKAppRankingDay",
                          {"product", "date", "countryIdentifier", "rank", "genreId", "appType", "saleType"});
    RowWriter rankingHours(db, schema, "TVKAppRankingHour",
                           {"product", "date", "countryIdentifier", "rank", "genreId", "appType", "saleType"});
    // Shared by the daily and hourly rankings, which main reads from one table, TVKRanking, by
    // entity code.
    qint64 rankingKey = 0;
    const int lastDay = kDays - 1;
    for (int d = lastDay - kRankingDays + 1; d <= lastDay; ++d)
        for (int p = 1; p <= kProducts; ++p)
            for (int c = 0; c < kRankingCountries; ++c) {
                if (d == lastDay && p % 2 == 0) continue;  // these lists stop a day early
                rankingDays.insert(++rankingKey, {p, day(d), countryIds[c], (p + d + c) % 200 + 1, "6014", "iPhone", "Free"});
            }
    // All products get the 24 hours of the newest day, including the odd ones whose daily lists
    // reach that day. The hours thus matter only to the lists that stop early, and the last one, h
    // = 23, is the rank to be found.
    for (int h = 0; h < 24; ++h)
        for (int p = 1; p <= kProducts; ++p)
            for (int c = 0; c < kRankingCountries; ++c)
                rankingHours.insert(
                    ++rankingKey, {p, day(lastDay) + 3600.0 * h, countryIds[c], (p + h + c) % 200 + 1, "6014", "iPhone", "Free"});
    // ANALYZE leaves statistics about the tables and indexes in the file, where the query planner
    // finds them for the analyzer's queries and the hand-written ones alike.
    check(sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// --- Timing ---

double bestOf3(const std::function<void()>& run) {
    // Higher than any real time in milliseconds, so the first run replaces it. The work is run
    // three times over, so a caller that adds up rows has to set its count back to 0 inside the
    // run.
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// A hand-written query, its rows read column by column into plain rows.
struct SqlRow {
    qint64 key = 0;
    double date = 0;
    double figures[24] = {};
};

// Copies the whole result into memory, so the SQL time includes reading the columns and holding
// the rows, not just stepping through them.
std::vector<SqlRow> query(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
    std::vector<SqlRow> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        SqlRow row;
        row.key = sqlite3_column_int64(s, 0);
        row.date = sqlite3_column_double(s, 1);
        // The first two columns are the key and the date; up to 24 more become figures. The widest
        // query here, the sales one, has nine. A NULL is read as 0.
        const int n = std::min(sqlite3_column_count(s) - 2, 24);
        for (int i = 0; i < n; ++i) row.figures[i] = sqlite3_column_double(s, i + 2);
        rows.push_back(row);
    }
    // The loop ends on the first code that is not a row: SQLITE_DONE after the last one, or an
    // error, which must not pass for a shorter result.
    check(rc, db);
    sqlite3_finalize(s);
    return rows;
}

// Writes the keys as the right side of an SQL IN. They are numbers, so they need no quoting.
std::string list(const QList<qint64>& values) {
    QStringList out;
    for (qint64 v : values) out << QString::number(v);
    return "(" + out.join(",").toStdString() + ")";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::Error error;
    auto model = tvk_currentManagedObjectModel(&error);
    if (!model) fail(error.localizedDescription().toStdString());

    // Generating is a process of its own ("--generate PATH"), so that what it leaves
    // in this process's heap does not count as the queries' memory.
    if (argc > 2 && QString::fromLatin1(argv[1]) == QLatin1String("--generate")) {
        QElapsedTimer timer;
        timer.start();
        generate(QString::fromLocal8Bit(argv[2]), model);
        std::fprintf(stderr, "generated in %.1f s, peak memory MB %.1f\n", double(timer.nsecsElapsed()) / 1e9, peakMemoryMB());
        return 0;
    }
    QTemporaryDir scratch;
    // Without an argument the store is made in a temporary directory that goes away with the
    // process, so such a run generates it afresh.
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.filePath("Tarvek.storedata");
    if (!QFileInfo::exists(path)) {
        QProcess generator;
        generator.setProcessChannelMode(QProcess::ForwardedChannels);
        generator.start(QCoreApplication::applicationFilePath(), {"--generate", path});
        // Waits without a time limit, as generating can take long. A process that could not start
        // makes the wait answer false, so its exit code is not asked for.
        if (!generator.waitForFinished(-1) || generator.exitCode() != 0) fail("generating the store failed");
    }
    resetPeak();
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();  // one part alone, for profiling
    // With no part named, all parts run. A name that matches none runs none, and the ratios then
    // come out as 0.00.
    const auto runs = [&](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    double queryPeak = 0;
    // Closes one measured stage: reads its peak, keeps the highest so far and starts a new one. It
    // has to stand right after the stage it names, or that memory is counted for the next.
    const auto notePeak = [&](const char* part) {
        const double peak = peakMemoryMB();
        std::fprintf(stderr, "%s: peak memory MB %.1f\n", part, peak);
        queryPeak = std::max(queryPeak, peak);
        resetPeak();
    };

    // The page cache the application gives its store; the SQL connection gets the same.
    auto store = SqliteStore::open(path, model, {{{"cache_size", "-8192"}}}, &error);
    if (!store) fail(error.localizedDescription().toStdString());
    // Still used by codeOf after the store's pointer has moved into the root context below, so
    // codeOf is for use while the root lives.
    const Schema& schema = store->schema();
    // Several entities share a table, so each hand-written query filters on _entity with the code
    // this answers.
    const auto codeOf = [&](const char* entity) { return std::to_string(schema.entityCode(model->entity(entity))); };
    auto root = ManagedObjectContext::makeRoot(std::move(store));
    // A context with a private queue: the fetches and analyzers below all run inside its
    // performAndWait.
    auto context = ManagedObjectContext::makeChild(root, ConcurrencyType::PrivateQueue);

    QTemporaryDir defaultsDir;
    // Defaults in a temporary directory, so the run neither reads nor changes the user's own
    // settings and the display currency is sure to be the one set here.
    platform::UserDefaults defaults(defaultsDir.filePath("defaults"));
    defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "EUR");

    TVKProductIds all, twenty;
    QList<qint64> allKeys, twentyKeys;
    context->performAndWait([&] {
        FetchRequest request;
        request.entityName = "TVKProduct";
        request.resultType = FetchResultType::ObjectIds;
        request.sortDescriptors = {SortDescriptor{"appleIdentifier", true, false}};
        const auto ids = context->fetchObjectIds(request, &error);
        if (!ids) fail(error.localizedDescription().toStdString());
        all = *ids;
    });
    for (int i = 0; i < all.size(); ++i) {
        allKeys << all[i].primaryKey();
        // Every tenth product, odd and even ones alike (the lists of even ones stop early).
        if (i % 10 == (i / 10) % 2) {
            // Takes i = 0, 11, 20, 31 and so on up to 191. As i stands for product i + 1, these
            // are products 1, 12, 21, 32: ten odd and ten even, so half of the twenty have lists
            // that need an hourly rank.
            twenty << all[i];
            twentyKeys << all[i].primaryKey();
        }
    }
    QList<qint64> countryIds;
    QVariantList storeFronts;
    for (const StoreFront* storeFront : StoreFront::allStoreFronts())
        if (storeFront->countryIdentifier() && countryIds.size() < kCountries) {
            // The same countries twice: keys for the SQL, and store front filters for the
            // analyzer.
            countryIds << *storeFront->countryIdentifier();
            storeFronts << StoreFront::filterFromStoreFront(*storeFront);
        }
    const Date first = Date::fromReferenceSeconds(day(0));
    const Date last = Date::fromReferenceSeconds(day(kDays - 1));
    const Date yearStart = Date::fromReferenceSeconds(day(kDays - 365));
    // Both ends of a range count, so the 90 days run from day 1005 to day 1094.
    const Date rankingStart = Date::fromReferenceSeconds(day(kDays - 90));

    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    check(sqlite3_exec(db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr), db);
    const std::string summaries = "\"TVKReportSummary\"";
    // These ten sums have no aliases because the outer selects name only amounts. In the sales
    // query the ad half of the UNION must put ten zeros in their place; a sum added here needs one
    // more zero there.
    const std::string units =
        "SUM(educationalUnits), SUM(freeUnits), SUM(giftRedemptions), SUM(gifts), SUM(paidUnits), "
        "SUM(promoUnits), SUM(refunds), SUM(upgrades), SUM(totalUnits), SUM(totalUnitsWithRevenue)";
    const std::string usd =
        "SUM(CAST(educationalRevenueInUSD AS REAL)) ed, SUM(CAST(giftRedemptionRevenueInUSD AS REAL)) gr, "
        "SUM(CAST(giftRevenueInUSD AS REAL)) gi, SUM(CAST(paidUnitRevenueInUSD AS REAL)) pa, "
        "SUM(CAST(refundRevenueInUSD AS REAL)) re, SUM(CAST(totalRevenueInUSD AS REAL)) tr";
    // latest holds the newest rate, the fallback for a row whose date has no rate of its own.
    const std::string rates =
        "rates AS (SELECT date d, CAST(rateToUSD AS REAL) r FROM \"TVKCurrencyExchangeRate\" "
        "WHERE currencyIdentifier = " +
        std::to_string(kEuro) +
        "), latest AS (SELECT r FROM rates "
        "ORDER BY d DESC LIMIT 1)";
    // Writes the seconds with six decimals, which is exact for midnights, so the comparisons with
    // stored dates hold at both ends.
    const auto at = [](const Date& d) { return std::to_string(d.referenceSeconds()); };

    // 1. Daily sales of all products over the 3 years.
    qint64 analyzerRows = 0;
    std::size_t sqlRows = 0;
    // The SQL times start at 1 so that a part that does not run prints the ratio 0.00 and nothing
    // is divided by zero.
    double salesAnalyzer = 0, salesSqlMs = 1, countryAnalyzer = 0, countrySqlMs = 1, rankingsAnalyzer = 0, rankingsSqlMs = 1;
    if (runs("sales"))
        salesAnalyzer = bestOf3([&] {
            context->performAndWait([&] {
                // Analyzer and converter are made inside the timed run, so their setup counts and
                // nothing they hold carries over to the next run.
                ProductAnalyzer analyzer(context, std::make_shared<CurrencyConverter>(
                                                      std::make_shared<ContextRateSource>(context), nullptr, defaults));
                analyzerRows = analyzer.salesDataForProductIds(all, first, last, 0).data().size();
            });
        });
    // Sums the summaries (s) and the ad days (i) apart, stacks them and groups once more by
    // product and day, so an ad day joins the sales row of its day. The ad half has no end date;
    // MIN skips that NULL and keeps the date from the sales, by which the rate is found. The
    // result has 200 x 1,095 = 219,000 rows.
    const std::string salesSql =
        "WITH " + rates + ", s AS (SELECT product p, startDate sd, MIN(endDate) e, " + units + ", " + usd + ", 0 ir, 0 im FROM " +
        summaries + " WHERE _entity = " + codeOf("TVKDailySummary") + " AND product IN " + list(allKeys) +
        " AND startDate >= " + at(first) + " AND startDate <= " + at(last) +
        " GROUP BY product, startDate), i AS (SELECT product p, date sd, NULL e, 0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0, "
        "SUM(CAST(revenue AS REAL)) ir, SUM(impressions) im FROM \"TVKIAdDayData\" WHERE product IN " +
        list(allKeys) + " AND date >= " + at(first) + " AND date <= " + at(last) +
        " GROUP BY product, date), "
        "u AS (SELECT * FROM s UNION ALL SELECT * FROM i), g AS (SELECT p, sd, MIN(e) e, SUM(ed) ed, SUM(gr) gr, SUM(gi) gi, "
        "SUM(pa) pa, SUM(re) re, SUM(tr) tr, SUM(ir) ir, SUM(im) im FROM u GROUP BY p, sd) "
        "SELECT p, sd, ed / k, gr / k, gi / k, pa / k, re / k, tr / k, ir / k, (tr + ir) / k, im FROM "
        "(SELECT g.*, COALESCE(rates.r, (SELECT r FROM latest)) k FROM g LEFT JOIN rates ON rates.d = g.e)";
    if (runs("sales")) {
        notePeak("sales, analyzer");
        // Where the time goes: the store's grouped fetch of the same summaries alone
        // (no ad days, no conversion), in the analyzer's slices of 27 products.
        const double fetchAlone = bestOf3([&] {
            context->performAndWait([&] {
                FetchRequest request;
                request.entityName = "TVKDailySummary";
                request.resultType = FetchResultType::Dictionaries;
                request.propertiesToFetch = {FetchProperty::key("product"), FetchProperty::key("startDate"),
                                             FetchProperty::aggregate({"endDate", "min:", "endDate", AttributeType::Date})};
                for (const char* key :
                     {"educationalUnits", "freeUnits", "giftRedemptions", "gifts", "paidUnits", "promoUnits", "refunds",
                      "upgrades", "totalUnits", "totalUnitsWithRevenue", "educationalRevenueInUSD", "giftRedemptionRevenueInUSD",
                      "giftRevenueInUSD", "paidUnitRevenueInUSD", "refundRevenueInUSD", "totalRevenueInUSD"})
                    request.propertiesToFetch << FetchProperty::aggregate({key, "sum:", key, AttributeType::Undefined});
                request.propertiesToGroupBy = {"product", "startDate"};
                analyzerRows = 0;
                // 200 products make eight slices: seven of 27 and a last one of 11, which mid cuts
                // short by itself.
                for (qsizetype from = 0; from < all.size(); from += 27) {
                    request.predicate = *Predicate::parse(
                        "product in %@ AND startDate >= %@ AND startDate <= %@",
                        {QVariant::fromValue(all.mid(from, 27)), QVariant::fromValue(first), QVariant::fromValue(last)});
                    analyzerRows += context->fetchDictionaries(request, &error)->size();
                }
            });
        });
        std::fprintf(stderr, "sales: the store's grouped fetch of the summaries alone %.0f ms (%lld rows)\n", fetchAlone,
                     (long long)analyzerRows);
        notePeak("sales, the store's fetch alone");
        salesSqlMs = bestOf3([&] { sqlRows = query(db, salesSql).size(); });
        notePeak("sales, SQL");
        std::fprintf(stderr, "sales: analyzer %.0f ms (%lld rows), SQL %.0f ms (%zu rows)\n", salesAnalyzer,
                     (long long)analyzerRows, salesSqlMs, sqlRows);
    }

    // 2. Per-country rows of all products in 40 countries for the last year.
    if (runs("country"))
        countryAnalyzer = bestOf3([&] {
            context->performAndWait([&] {
                ProductAnalyzer analyzer(context, std::make_shared<CurrencyConverter>(
                                                      std::make_shared<ContextRateSource>(context), nullptr, defaults));
                analyzerRows = 0;
                for (const auto& rows : analyzer.countryDataForProductIds(all, storeFronts, yearStart, last, 0))
                    analyzerRows += rows.size();
            });
        });
    // Reads the country records of daily reports only, the type coming from the joined report, and
    // sums the 40 countries into one row per product and end date. That turns 2,920,000 records
    // into 200 x 365 = 73,000 rows.
    const std::string countrySql =
        "WITH " + rates + ", g AS (SELECT product p, s.endDate e, " + units + ", " + usd + " FROM " + summaries +
        " s JOIN \"TVKReport\" r ON r._pk = s.report WHERE s._entity = " + codeOf("TVKReportRecord") + " AND product IN " +
        list(allKeys) + " AND countryIdentifier IN " + list(countryIds) +
        " AND r.type IN ('Daily') AND s.startDate >= " + at(yearStart) + " AND s.startDate <= " + at(last) +
        " GROUP BY product, s.endDate) SELECT p, e, ed / k, gr / k, gi / k, pa / k, re / k, tr / k FROM "
        "(SELECT g.*, COALESCE(rates.r, (SELECT r FROM latest)) k FROM g LEFT JOIN rates ON rates.d = g.e)";
    if (runs("country")) {
        notePeak("country, analyzer");
        countrySqlMs = bestOf3([&] { sqlRows = query(db, countrySql).size(); });
        notePeak("country, SQL");
        std::fprintf(stderr, "country: analyzer %.0f ms (%lld rows), SQL %.0f ms (%zu rows)\n", countryAnalyzer,
                     (long long)analyzerRows, countrySqlMs, sqlRows);
    }

    // 3. Daily rankings of 20 products over 90 days, with the trailing hours.
    if (runs("rankings"))
        rankingsAnalyzer = bestOf3([&] {
            context->performAndWait([&] {
                ProductAnalyzer analyzer(context, std::make_shared<CurrencyConverter>(
                                                      std::make_shared<ContextRateSource>(context), nullptr, defaults));
                analyzerRows = 0;
                for (const auto& rankings : analyzer.rankingsDataForProductIds(twenty, {}, rankingStart, last, false))
                    analyzerRows += rankings.size();
            });
        });
    const std::string rankingTable = "\"TVKRanking\"";
    // Twenty products in 4 countries over 90 days would be 7,200 rows; the ten even products lack
    // the last day in all four, which leaves 7,160.
    const std::string rankingsSql = "SELECT product, date, rank, countryIdentifier, genreId FROM " + rankingTable +
                                    " WHERE _entity = " + codeOf("TVKAppRankingDay") + " AND product IN " + list(twentyKeys) +
                                    " AND date >= " + at(rankingStart) + " AND date <= " + at(last) + " ORDER BY date";
    // stops finds the lists whose newest daily rank lies before the last day; h then takes the
    // newest hour of that day for their products. Beside a single MAX, SQLite fills the bare
    // column rank from the row that holds the maximum, so it is the rank of that hour. The range
    // ends 86,399 seconds after midnight, the day's last second. Here it gives 40 rows, one for
    // each of the 4 lists of ten products.
    const std::string hoursSql = "WITH stops AS (SELECT product, countryIdentifier, genreId, appType, saleType FROM " +
                                 rankingTable + " WHERE _entity = " + codeOf("TVKAppRankingDay") + " AND product IN " +
                                 list(twentyKeys) + " AND date >= " + at(rankingStart) + " AND date <= " + at(last) +
                                 " GROUP BY product, countryIdentifier, genreId, appType, saleType "
                                 "HAVING MAX(date) < " +
                                 at(last) +
                                 "), h AS (SELECT product, countryIdentifier, genreId, appType, saleType, "
                                 "MAX(date) d, rank FROM " +
                                 rankingTable + " WHERE _entity = " + codeOf("TVKAppRankingHour") +
                                 " AND product IN (SELECT product FROM stops) AND date >= " + at(last) +
                                 " AND date <= " + std::to_string(last.referenceSeconds() + 86399) +
                                 " GROUP BY product, countryIdentifier, genreId, appType, "
                                 "saleType) SELECT product, d, rank FROM h";
    if (runs("rankings")) {
        // Where the time goes: the store's fetch of the same daily ranking objects alone.
        qint64 alone = 0;
        const double fetchAlone = bestOf3([&] {
            context->performAndWait([&] {
                const auto found = tvk_findInContext(
                    "TVKAppRankingDay", context,
                    ProductAnalyzer::rankingPredicateForProductIds(twenty, {}, rankingStart, last, false, false));
                alone = found ? found->size() : 0;
            });
        });
        std::fprintf(stderr, "rankings: the store's fetch of the daily ranking objects alone %.0f ms (%lld)\n", fetchAlone,
                     (long long)alone);
        // Taken after the separate fetch above, so this peak is the higher one of the analyzer and
        // that fetch.
        notePeak("rankings, analyzer");
        // Both queries count as one run, because the analyzer's answer holds the daily ranks and
        // the trailing hours together.
        rankingsSqlMs = bestOf3([&] { sqlRows = query(db, rankingsSql).size() + query(db, hoursSql).size(); });
        notePeak("rankings, SQL");
        std::fprintf(stderr, "rankings: analyzer %.0f ms (%lld rankings), SQL %.0f ms (%zu rows)\n", rankingsAnalyzer,
                     (long long)analyzerRows, rankingsSqlMs, sqlRows);
    }
    // 4. The sales graph of all products over the 3 years.
    double graphDaily = 0, graphWeekly = 0, graphAnalyzer = 1;
    if (runs("graph")) {
        const auto converter = [&] {
            return std::make_shared<CurrencyConverter>(std::make_shared<ContextRateSource>(context), nullptr, defaults);
        };
        graphAnalyzer = bestOf3([&] {
            context->performAndWait([&] {
                ProductAnalyzer analyzer(context, converter());
                analyzerRows = 0;
                // A failed call counts as no rows. value_or answers a value of its own, which the
                // loop keeps alive; a reference into the temporary optional would not last through
                // the loop.
                for (const auto& rows : analyzer.dataForProductIds(all, first, last, 0).value_or(TVKRowsByObjectId()))
                    analyzerRows += rows.size();
            });
        });
        // Filled by the last run of whichever graph came last, so the daily count is printed
        // before the weekly graph overwrites it.
        qsizetype points = 0;
        const auto graph = [&](int scope) {
            return bestOf3([&] {
                context->performAndWait([&] {
                    // The analyzer's work is part of the graph's time, which is what makes the
                    // graph ratio a measure of what the graph adds to it.
                    ProductAnalyzer analyzer(context, converter());
                    auto calculation = TVKGraphCalculation::salesCalculation(analyzer, {}, TVKGraphCalculationStandard);
                    calculation.setProductIds(all);
                    calculation.setPropertyToGraph("totalRevenueWithIAds");
                    calculation.setDataScope(scope);
                    calculation.setStartDate(first);
                    calculation.setEndDate(last);
                    calculation.setSkipEvents(true);
                    const auto set = calculation.runCalculation();
                    points = 0;
                    if (set)
                        for (const auto& plot : set->plots()) points += plot->values().size();
                });
            });
        };
        graphDaily = graph(0);
        std::fprintf(stderr, "graph: analyzer %.0f ms (%lld rows), daily graph %.0f ms (%lld points)\n", graphAnalyzer,
                     (long long)analyzerRows, graphDaily, (long long)points);
        graphWeekly = graph(1);
        std::fprintf(stderr, "graph: weekly graph %.0f ms (%lld points)\n", graphWeekly, (long long)points);
        // One peak for the whole part: the analyzer alone and both graphs.
        notePeak("graph");
    }
    sqlite3_close(db);
    // The child context goes before its root, and both before the temporary directories, which are
    // removed when main returns.
    context.reset();
    root.reset();

    std::printf("analyzer-sales ratio %.2f\n", salesAnalyzer / salesSqlMs);
    std::printf("analyzer-country ratio %.2f\n", countryAnalyzer / countrySqlMs);
    std::printf("analyzer-rankings ratio %.2f\n", rankingsAnalyzer / rankingsSqlMs);
    // These lines are left out when the graph did not run, unlike the three ratios above, which
    // are printed in any case.
    if (runs("graph")) {
        std::printf("graph-daily ms %.0f\n", graphDaily);
        std::printf("graph-weekly ms %.0f\n", graphWeekly);
        std::printf("graph ratio %.2f\n", graphDaily / graphAnalyzer);
    }
    // The highest of the parts' peaks (each part's own is on the error output).
    std::printf("peak memory MB %.1f\n", queryPeak);
    return 0;
}
